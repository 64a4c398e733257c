// What the user saw: alerts, beeps, windows, help pages and log lines, in
// order, for the host to show and tests to read.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace pde {

struct JournalEvent {
  enum class Kind { Alert, Beep, WindowOpen, WindowClose, Help, Log };
  Kind kind;
  std::string text;   ///< alert title, beeping field, window title, help page path, log line
  std::string detail; ///< an alert's buttons, comma-separated
};

const char *JournalKindName(JournalEvent::Kind kind);

class Journal {
public:
  static Journal &shared();
  void record(JournalEvent::Kind kind, std::string text, std::string detail = {});
  /// The most recent events (older ones beyond the capacity are dropped, so a
  /// long-running host does not grow).
  const std::deque<JournalEvent> &events() const { return events_; }
  static constexpr std::size_t kCapacity = 4096;
  void clear() { events_.clear(); }
  using Listener = std::function<void(const JournalEvent &)>;
  /// Called for each event as it is recorded (the host prints live).
  void setListener(Listener listener) { listener_ = std::move(listener); }

private:
  std::deque<JournalEvent> events_;
  Listener listener_;
};

} // namespace pde
