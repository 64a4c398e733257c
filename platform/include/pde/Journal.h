// SPDX-License-Identifier: Apache-2.0
// What the user saw: alerts, beeps, windows, help pages and log lines, in
// order, for the host to show and tests to read. Any thread may record.
#pragma once

#include "pde/Export.h"
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace pde {

struct JournalEvent {
  enum class Kind { Alert, Beep, WindowOpen, WindowClose, Help, Log };
  Kind kind;
  std::string text;   ///< alert title, beeping field, window title, help page path, log line
  std::string detail; ///< an alert's buttons, comma-separated
};

PDE_EXPORT const char *JournalKindName(JournalEvent::Kind kind);

class PDE_EXPORT Journal {
public:
  static Journal &shared();
  void record(JournalEvent::Kind kind, std::string text, std::string detail = {});
  /// A copy of the most recent events (older ones beyond the capacity are
  /// dropped, so a long-running host does not grow).
  std::deque<JournalEvent> events() const;
  static constexpr std::size_t kCapacity = 4096;
  void clear();
  using Listener = std::function<void(const JournalEvent &)>;
  /// Called for each event as it is recorded (the host prints live), one
  /// event at a time and in the journal's order, whatever thread records.
  void setListener(Listener listener);

private:
  // Recursive: a listener may record an event of its own.
  mutable std::recursive_mutex mutex_;
  std::deque<JournalEvent> events_;
  Listener listener_;
};

} // namespace pde
