// The journal of what the user saw.
#include "pde/Journal.h"

namespace pde {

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
  events_.push_back(JournalEvent{kind, std::move(text), std::move(detail)});
  if (events_.size() > kCapacity) events_.pop_front();
  if (listener_) listener_(events_.back());
}


} // namespace pde
