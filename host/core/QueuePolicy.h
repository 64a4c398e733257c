// SPDX-License-Identifier: Apache-2.0
// Whether a queue's policy asks who sends a request about a job, or takes
// the requesting-user-name a client sends for who is there. Where it takes
// the name, any local user can make a job in another user's name, or
// change, hold, move or release another user's job, so a held job there
// is no proof of whose it is, and no one's accounting goes on it.
#pragma once

#include "core/Result.h"
#include "core/Sentences.h"
#include "core/Server.h"

#include <string>
#include <vector>

namespace pdecore {

/// The lines an administrator adds at the head of a <Policy> of
/// cupsd.conf so that the scheduler asks who sends each request that
/// makes or changes a job or a subscription: over the local socket the
/// client's own user id answers (every libcups client gives it without a
/// password), over TCP the user's password.
extern const char kPolicyLines[];

struct PolicyCheck {
  /// The operation the scheduler acted on without asking who sent it.
  std::vector<std::string> trusted;
  bool asksWhoIsThere() const { return trusted.empty(); }
};

/// Asks the scheduler, in `user`'s own name and without proof, requests
/// that change nothing whether or not it acts on them, until one it acts
/// on without asking who is there (AsksForProof), which is noted: Validate-Job for
/// the requests that make jobs, Renew-Subscription and Cancel-Subscription
/// of a subscription made for the check on the queue, and, given a held
/// job of the user's on the queue, Set-Job-Attributes with nothing to set,
/// Hold-Job until a release (the hold of a job that waits for one) and
/// CUPS-Move-Job to the queue it is on.
/// (Measured with cupsd 2.4.2: a request about a job that does not exist
/// is refused as not found before the policy is asked, and Release-Job and
/// Cancel-Job of a held job cannot be asked without releasing or canceling
/// it where the policy trusts the name; Create-Job would make a job.)
Result<PolicyCheck> CheckQueuePolicy(const Connection &connection, const std::string &queue, const std::string &user,
                                     int heldJob = 0);

/// How a server's policy treats the queues that hold new jobs for their
/// accounting (hold default "indefinite": those whose jobs reach the
/// agent), each asked as CheckQueuePolicy asks one without a job.
struct ServerPolicy {
  std::vector<std::string> holding;  ///< the queues that hold new jobs
  std::vector<std::string> trusting; ///< those of them whose policy takes the name it is sent
  /// Whether every holding queue (there is one at least) asks who sends
  /// the requests that make and change jobs and subscriptions.
  bool authenticates() const { return !holding.empty() && trusting.empty(); }
};
Result<ServerPolicy> CheckServerPolicy(const Connection &connection, const std::string &user);

/// What to tell the user and the administrator of a queue whose policy
/// takes the name it is sent: what that allows, and the lines to add.
std::string PolicyAdvice(const std::string &queue, const PolicyCheck &check, Language language = Language::English);

} // namespace pdecore
