#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <future>
#include <latch>

#include "runtime/runtime.h"

namespace quarnelle {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, GrowsSoThatTasksWaitingOnEachOtherAllRun) {
  // Twelve tasks that can only finish together: a fixed pool of four would
  // deadlock here.
  constexpr int kTasks = 12;
  Runtime runtime(std::make_shared<SteadyClock>(), 4);
  std::latch all_started(kTasks);
  std::latch all_done(kTasks);
  for (int i = 0; i < kTasks; ++i) {
    runtime.spawn([&] {
      all_started.arrive_and_wait();
      all_done.count_down();
    });
  }
  all_done.wait();
  EXPECT_GE(runtime.worker_count(), static_cast<std::size_t>(kTasks));
}

TEST(Runtime, WaitEndsWhenTheManualClockPassesTheDeadline) {
  auto clock = std::make_shared<ManualClock>();
  Runtime runtime(clock, 1);
  std::promise<bool> outcome;
  runtime.spawn([&] { outcome.set_value(runtime.wait_for(5s)); });
  clock->wait_for_sleepers(1);
  clock->advance(4s);
  EXPECT_EQ(clock->sleepers(), 1);
  clock->advance(1s);
  EXPECT_TRUE(outcome.get_future().get());
}

TEST(Runtime, WaitEndsEarlyWhenTheCancelFlagIsSet) {
  auto clock = std::make_shared<ManualClock>();
  Runtime runtime(clock, 1);
  std::atomic<bool> cancel{false};
  std::promise<bool> outcome;
  runtime.spawn([&] { outcome.set_value(runtime.wait_for(1h, cancel)); });
  clock->wait_for_sleepers(1);
  cancel = true;
  EXPECT_FALSE(outcome.get_future().get());
}

TEST(Runtime, StoppingWakesEveryWaitAndStillRunsQueuedTasks) {
  std::promise<bool> long_wait;
  std::atomic<bool> queued_ran{false};
  {
    Runtime runtime(std::make_shared<SteadyClock>(), 1);
    std::latch waiting(1);
    runtime.spawn([&] {
      waiting.count_down();
      long_wait.set_value(runtime.wait_for(24h));
      runtime.spawn([&] { queued_ran = true; });
    });
    waiting.wait();
  }
  EXPECT_FALSE(long_wait.get_future().get());
  EXPECT_TRUE(queued_ran);
}

TEST(Runtime, AThrowingTaskDoesNotTakeTheWorkerDown) {
  Runtime runtime(std::make_shared<SteadyClock>(), 1);
  runtime.spawn([] { throw std::runtime_error("boom"); });
  std::promise<void> after;
  runtime.spawn([&] { after.set_value(); });
  EXPECT_EQ(after.get_future().wait_for(std::chrono::minutes(5)), std::future_status::ready);
}

}  // namespace
}  // namespace quarnelle
