// SPDX-License-Identifier: Apache-2.0
// The user's password for a print server that asks for one (AuthType
// Basic): asked of the user through the face at most once per server in a
// process, kept in wiped secret storage for the process's later requests
// there, and given only over a connection that is encrypted or stays on
// this machine.
#pragma once

#include <pde/Secret.h>

#include <functional>
#include <optional>
#include <string>

typedef struct _http_s http_t;

namespace pdecore {

struct PasswordQuestion {
  std::string server; ///< "HOST:PORT" as the connection names it
  std::string user;   ///< the account libcups authenticates as
};

/// How a face asks the user: the password, or nothing for Cancel (or where
/// it cannot ask). Called on whichever thread libcups asks from, one
/// question at a time, never twice for a server; it may block until the
/// user answers.
using PasswordAsker = std::function<std::optional<pde::SecretBytes>(const PasswordQuestion &)>;

/// The face's way of asking, for the whole process (none: every prompt is
/// refused, and a request the server wants a password for fails). Set it
/// before the first request.
void SetPasswordAsker(PasswordAsker asker);

/// Installs, in the calling thread (libcups keeps the callback per
/// thread), the answer to libcups's password prompts: refused over a
/// connection to another machine that is not encrypted or whose
/// certificate libcups's rules do not trust for the server's name (another
/// than the one pinned for it), and once the server has refused the
/// password given; otherwise the password kept for
/// the server, asked of the face the first time. libcups never reads a
/// terminal itself.
void AnswerPasswordPrompts();

/// What the answer to libcups's prompt was, for a request refused for
/// want of a password (cups-authentication-canceled): nothing given, and
/// why. Empty when no prompt was refused since ClearPasswordNote.
std::string PasswordNote();
void ClearPasswordNote();

/// Whether the last request of this thread failed for want of a password
/// that was not given or was refused (libcups's
/// cups-authentication-canceled): the server answered, it did not go away.
bool PasswordWithheld();

/// Whether `http` is a connection on which a password may be given: it is
/// encrypted, or its peer is this machine (loopback or a local socket).
bool MayCarryPassword(http_t *http);

/// A connection is closed: a new one at the same address is another.
void ConnectionClosed(http_t *http);

/// One line read from `fd` (to its newline or its end, at most 1024
/// bytes), in secret storage; the descriptor is closed. Nothing when it
/// gives nothing.
std::optional<pde::SecretBytes> ReadPasswordFrom(int fd);

/// Wipes every password kept (their servers are not asked again).
void ForgetPasswords();

} // namespace pdecore
