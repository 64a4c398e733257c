// SPDX-License-Identifier: Apache-2.0
// The count of questions out, and a thread's libcups set up for one.
#include "pdeagent/Asking.h"

#include "core/HeldJobs.h"

namespace pdeagent {

namespace detail {

std::atomic<int> questionsOut{0};

void PrepareThread() {
  pdecore::SessionUser();
  pdecore::RefusePasswordPrompts();
}

} // namespace detail

int QuestionsOut() { return detail::questionsOut.load(); }

} // namespace pdeagent
