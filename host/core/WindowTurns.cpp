// SPDX-License-Identifier: Apache-2.0
// Which of the user's held jobs gets a window, and when.
#include "core/WindowTurns.h"

#include "core/Origin.h"

#include <algorithm>

namespace pdecore {

WindowTurns::WindowTurns(std::string user, Scope scope, int onlyJob)
    : user_(std::move(user)), scope_(scope), onlyJob_(onlyJob) {}

const JobInfo *WindowTurns::find(int id) const {
  auto it = std::find_if(known_.begin(), known_.end(), [id](const JobInfo &j) { return j.id == id; });
  return it == known_.end() ? nullptr : &*it;
}

bool WindowTurns::waits(int id) const {
  const JobInfo *job = find(id);
  return job && WaitsForRelease(*job);
}

WindowTurns::State WindowTurns::state(int id) const {
  if (shown_ == id && id) return State::Shown;
  if (auto it = set_.find(id); it != set_.end()) return it->second;
  if (std::find(line_.begin(), line_.end(), id) != line_.end()) return State::Waiting;
  return State::Unseen;
}

void WindowTurns::listed(std::vector<JobInfo> jobs) {
  known_ = std::move(jobs);
  // A job that no longer waits is looked at afresh when it is held again;
  // a released one only once its following is over.
  std::erase_if(set_, [this](const auto &entry) { return entry.second != State::Released && !waits(entry.first); });
  std::erase_if(line_, [this](int id) { return !waits(id); });
  for (const JobInfo &job : known_) {
    if (job.owner != user_ || !WaitsForRelease(job) || state(job.id) != State::Unseen) continue;
    if (scope_ == Scope::OneJob && job.id != onlyJob_) continue;
    if (scope_ != Scope::OneJob && !CameFromHere(job.originHost, names_)) continue;
    if (scope_ != Scope::Every && openedOne_) continue;
    line_.push_back(job.id);
  }
}

std::optional<JobInfo> WindowTurns::next() {
  while (!shown_ && !line_.empty()) {
    int id = line_.front();
    line_.pop_front();
    if (const JobInfo *job = find(id)) {
      shown_ = id;
      return *job;
    }
  }
  return std::nullopt;
}

void WindowTurns::opened(int id) {
  if (shown_ == id) openedOne_ = true;
}

void WindowTurns::leave(int id) {
  if (shown_ == id) shown_ = 0;
}

void WindowTurns::dismiss(int id) { leave(id), set_[id] = State::Dismissed; }
void WindowTurns::refuse(int id) { leave(id), set_[id] = State::Refused; }
void WindowTurns::release(int id) { leave(id), set_[id] = State::Released; }
void WindowTurns::end(int id) { leave(id); }

void WindowTurns::again(int id, std::optional<std::string> queue) {
  leave(id);
  auto it = std::find_if(known_.begin(), known_.end(), [id](const JobInfo &j) { return j.id == id; });
  if (it == known_.end()) return;
  if (queue) it->queue = std::move(*queue);
  std::erase(line_, id);
  line_.push_front(id);
}

void WindowTurns::followed(int id) {
  if (auto it = set_.find(id); it != set_.end() && it->second == State::Released) set_.erase(it);
}

} // namespace pdecore
