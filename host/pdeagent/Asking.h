// SPDX-License-Identifier: Apache-2.0
// Asking the print server off GTK's main thread: each question goes on a
// thread of its own and its answer comes back on the main loop, so a
// server that stalls or drips (each request has its deadline) leaves the
// windows drawn and answering; a question still out after kSlowAnswer is
// told as the server's silence, while it goes on.
#pragma once

#include <glib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace pdeagent {

/// How long a question may go unanswered before the agent says that the
/// print server does not answer.
inline constexpr guint kSlowAnswerSeconds = 3;

/// Questions whose threads have not ended (they are not waited for when
/// the agent ends).
int QuestionsOut();

namespace detail {
extern std::atomic<int> questionsOut;
/// The thread's libcups set up as every thread of the agent's: the
/// session's user, no password prompt.
void PrepareThread();
} // namespace detail

/// Runs `work` on a thread of its own, then `answer` with what it gave on
/// GTK's main loop; `slow`, when given, on the main loop once
/// kSlowAnswerSeconds have passed without the answer. Neither runs once
/// `alive` has gone (the window or the agent that asked has ended).
template <class T>
void Ask(std::weak_ptr<void> alive, std::function<T()> work, std::function<void(T)> answer,
         std::function<void()> slow = {}) {
  struct Question {
    std::weak_ptr<void> alive;
    std::function<void(T)> answer;
    std::function<void()> slow;
    std::optional<T> result;
    guint timer = 0;
  };
  auto q = std::make_shared<Question>(Question{std::move(alive), std::move(answer), std::move(slow), {}, 0});
  using Held = std::shared_ptr<Question>;
  if (q->slow)
    q->timer = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, kSlowAnswerSeconds,
        +[](gpointer data) -> gboolean {
          Question &question = **static_cast<Held *>(data);
          question.timer = 0;
          if (!question.alive.expired()) question.slow();
          return G_SOURCE_REMOVE;
        },
        new Held(q), +[](gpointer data) { delete static_cast<Held *>(data); });
  ++detail::questionsOut;
  std::thread([q, work = std::move(work)]() mutable {
    detail::PrepareThread();
    q->result.emplace(work());
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          Question &question = **static_cast<Held *>(data);
          if (question.timer) g_source_remove(std::exchange(question.timer, 0));
          if (!question.alive.expired()) question.answer(std::move(*question.result));
          return G_SOURCE_REMOVE;
        },
        new Held(std::move(q)), +[](gpointer data) { delete static_cast<Held *>(data); });
    --detail::questionsOut;
  }).detach();
}

} // namespace pdeagent
