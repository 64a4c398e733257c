// SPDX-License-Identifier: Apache-2.0
// Queues set up off the GUI thread: the face is told on the main loop, once,
// and takes the setup once; a setup taken first is not told; the loader
// goes with setups nobody took, and nothing is told after. A server that
// cannot be reached ends each setup at once, with its failure.
#include "gtk/QueueLoader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kNoServer[] = "/nonexistent/pde-queue-loader.sock";

// Runs the main loop until `told` names a queue, for 10 s at the most.
void RunUntilTold(const std::vector<std::string> &told) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (told.empty() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
}

void RunPending() {
  for (int i = 0; i < 100; ++i) g_main_context_iteration(nullptr, FALSE);
}

} // namespace

TEST(QueueLoader, TellsOnTheMainLoopOnceAndHandsTheSetupOnce) {
  std::vector<std::string> told;
  pdegtk::QueueLoader loader(kNoServer, [&](const std::string &queue) { told.push_back(queue); });
  loader.start("Q");
  loader.start("Q");
  EXPECT_TRUE(loader.started("Q"));
  RunUntilTold(told);
  RunPending();
  EXPECT_EQ(told, std::vector<std::string>{"Q"});
  EXPECT_FALSE(loader.hasPPD("Q"));
  auto setup = loader.take("Q");
  ASSERT_TRUE(setup);
  ASSERT_FALSE(*setup);
  EXPECT_NE(setup->error().message().find("cannot reach the print server"), std::string::npos) << setup->error().message();
  EXPECT_FALSE(loader.started("Q"));
  EXPECT_FALSE(loader.take("Q"));
}

TEST(QueueLoader, ASetupTakenBeforeItIsToldIsNotTold) {
  std::vector<std::string> told;
  pdegtk::QueueLoader loader(kNoServer, [&](const std::string &queue) { told.push_back(queue); });
  loader.start("Q");
  std::optional<pdecore::Result<pdecore::QueueSetup>> setup;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!(setup = loader.take("Q")) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(setup);
  RunPending();
  EXPECT_TRUE(told.empty());
}

TEST(QueueLoader, GoesWithSetupsNobodyTookAndTellsNothingAfter) {
  std::vector<std::string> told;
  {
    pdegtk::QueueLoader loader(kNoServer, [&](const std::string &queue) { told.push_back(queue); });
    loader.start("A");
    loader.start("B");
  }
  RunPending();
  EXPECT_TRUE(told.empty());
}

TEST(QueueLoader, RunsItsThreadStartOnEachSetupsThread) {
  std::vector<std::string> told;
  std::mutex mutex;
  std::vector<std::thread::id> starts;
  pdegtk::QueueLoader loader(
      kNoServer, [&](const std::string &queue) { told.push_back(queue); },
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        starts.push_back(std::this_thread::get_id());
      });
  loader.start("Q");
  loader.start("R");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (told.size() < 2 && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  ASSERT_EQ(told.size(), 2u);
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_NE(starts[0], starts[1]);
  for (auto id : starts) EXPECT_NE(id, std::this_thread::get_id());
}
