// SPDX-License-Identifier: Apache-2.0
// Queues set up off the GUI thread: a queue's PPD is fetched from the
// server and parsed on a thread of its own while the window goes on, and
// the face is told on the main loop once it is there.
#pragma once

#include "core/Queue.h"
#include "core/Result.h"

#include <glib.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pdegtk {

class QueueLoader {
public:
  /// `server` as --server names it (empty: libcups's own rule). `ready` is
  /// called on the main loop with each queue whose setup has ended, well or
  /// not; take() it from there.
  QueueLoader(std::string server, std::function<void(const std::string &queue)> ready);
  /// The same, with `threadStart` run first on each setup's thread (to
  /// give libcups that thread's settings, which no other thread sees).
  QueueLoader(std::string server, std::function<void(const std::string &queue)> ready,
              std::function<void()> threadStart);
  /// Waits for the setups still running (they end with the server's answer
  /// or its timeout), and drops what nobody took.
  ~QueueLoader();
  QueueLoader(const QueueLoader &) = delete;
  QueueLoader &operator=(const QueueLoader &) = delete;

  /// Starts setting `queue` up, unless it is being set up or waits to be
  /// taken.
  void start(const std::string &queue);
  /// Whether `queue` is being set up or waits to be taken.
  bool started(const std::string &queue) const;
  /// Whether the setup of `queue` has ended with the queue's PPD and waits
  /// to be taken.
  bool hasPPD(const std::string &queue) const;
  /// The setup of `queue` once it has ended (taken from the loader), or
  /// nothing while it runs or when it was not started.
  std::optional<pdecore::Result<pdecore::QueueSetup>> take(const std::string &queue);

private:
  struct Job;
  static gboolean Deliver(gpointer job);

  std::string server_;
  std::function<void(const std::string &)> ready_;
  std::function<void()> threadStart_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Job>> jobs_;
};

} // namespace pdegtk
