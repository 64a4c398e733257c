// SPDX-License-Identifier: Apache-2.0
// The journal of what the user saw.
#include "pde/Journal.h"

namespace pde {

// Keeps a bounded history of events, newest last, and hands each new one to at most one listener,
// with one recursive mutex guarding both.
const char *JournalKindName(JournalEvent::Kind kind) {
  switch (kind) {
  case JournalEvent::Kind::Alert: return "alert";
  case JournalEvent::Kind::Beep: return "beep";
  case JournalEvent::Kind::WindowOpen: return "window open";
  case JournalEvent::Kind::WindowClose: return "window close";
  case JournalEvent::Kind::Help: return "help";
  case JournalEvent::Kind::Log: return "log";
  }
  return "?";
}

Journal &Journal::shared() {
  static Journal journal;
  return journal;
}

void Journal::record(JournalEvent::Kind kind, std::string text, std::string detail) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  events_.push_back(JournalEvent{kind, std::move(text), std::move(detail)});
  // Each call adds one event, so dropping the oldest one is enough to hold the limit.
  if (events_.size() > kCapacity) events_.pop_front();
  if (!listener_) return;
  // Copies, so that a listener may record again or replace itself.
  JournalEvent event = events_.back();
  Listener listener = listener_;
  // Runs with the lock still held: other threads wait until the listener returns, while this
  // thread may re-enter.
  listener(event);
}

std::deque<JournalEvent> Journal::events() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return events_;
}

void Journal::clear() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  events_.clear();
}

// An empty listener stops the calls; events are still kept.
void Journal::setListener(Listener listener) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  listener_ = std::move(listener);
}

} // namespace pde
