/*
 * Drives a Runtime from outside through tasks that block, wait, throw or are delayed, and checks
 * what its workers do with them. Timed tests mostly inject a ManualClock: the test waits until
 * something sleeps on it, then advances it, so deadlines pass without real waiting. wait_for
 * reports true when the deadline was reached and false when a cancel flag or the runtime's end cut
 * it short. Tasks hand results back through promises, latches and atomics, and several tests close
 * the runtime's scope first because its destructor finishes the work they check.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/runtime.h"
#include "thread_exhaustion.h"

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
  // Every task held its worker while blocked in all_started, so twelve workers had to exist at
  // once.
  EXPECT_GE(runtime.worker_count(), static_cast<std::size_t>(kTasks));
}

TEST(Runtime, WaitEndsWhenTheManualClockPassesTheDeadline) {
  auto clock = std::make_shared<ManualClock>();
  Runtime runtime(clock, 1);
  std::promise<bool> outcome;
  runtime.spawn([&] { outcome.set_value(runtime.wait_for(5s)); });
  // The task must be asleep before time moves; otherwise its five seconds could be counted from a
  // later now(). From there 4s leaves it sleeping, and 4s + 1s lands exactly on the deadline,
  // which already counts as reached.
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
  // The clock never moves and nothing is notified, so the wait has to notice the flag by itself.
  cancel = true;
  EXPECT_FALSE(outcome.get_future().get());
}

TEST(Runtime, AnEndlessWaitLastsUntilItIsCancelled) {
  struct Case {
    const char* label;
    Clock::duration duration;
  };
  const Case cases[] = {
      {"the longest duration", Clock::duration::max()},
      {"just under it", Clock::duration::max() - 1s},
      {"a century", 24h * 365 * 100},
  };
  for (const auto& c : cases) {
    auto clock = std::make_shared<ManualClock>();
    clock->advance(1h);  // now() past zero, so that a careless now() + duration overflows
    Runtime runtime(clock, 1);
    std::atomic<bool> cancel{false};
    std::promise<bool> outcome;
    // Taken before the spawn because the loop below polls it to catch a wait that returned too
    // soon.
    auto result = outcome.get_future();
    runtime.spawn([&] { outcome.set_value(runtime.wait_for(c.duration, cancel)); });
    // Until the task sleeps, or has (wrongly) come back already.
    while (clock->sleepers() == 0 && result.wait_for(0s) != std::future_status::ready) std::this_thread::yield();
    // A year is far short of even the century case, so a wait that ends here by time reports true
    // and fails.
    clock->advance(24h * 365);
    cancel = true;
    EXPECT_FALSE(result.get()) << c.label << ": the wait must end by the cancel, not by its deadline";
  }
}

// Run in a child process whose address space is capped, so that no thread
// stack can be mapped: spawn must neither throw nor lose the task.
void spawn_without_spare_threads() {
  bool ran = false;
  std::latch release(1);
  std::vector<std::thread> hoarders;
  {
    Runtime runtime(std::make_shared<SteadyClock>(), 0);
    std::latch busy(1);
    runtime.spawn([&] {  // the one worker, kept busy
      busy.count_down();
      release.wait();
    });
    busy.wait();
    hoarders = testing::use_up_threads(release);
    // Compared after the spawn: an unchanged count shows that the new task really had no thread of
    // its own.
    const auto workers = runtime.worker_count();
    try {
      runtime.spawn([&] { ran = true; });  // needs one more worker, which cannot start
    } catch (...) {
      std::_Exit(2);
    }
    if (runtime.worker_count() != workers) std::_Exit(4);  // a thread started after all: nothing shown
    // Has to come before the scope closes: the busy worker waits on this latch, and the destructor
    // needs it back to run the queued task. The hoarders wait on it too and are joined afterwards.
    release.count_down();
  }
  for (auto& hoarder : hoarders) hoarder.join();
  std::_Exit(ran ? 0 : 1);
}

TEST(RuntimeDeathTest, ATaskSpawnedWhenNoThreadCanStartWaitsForABusyWorker) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address-space cap does not mix with the sanitizer's mappings";
#endif
  // This style starts the test binary afresh for the child, so it doesn't inherit a fork of a
  // process with running threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(spawn_without_spare_threads(), ::testing::ExitedWithCode(0), "");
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
      // Spawned once the wait was cut short, so the runtime is already stopping and must still
      // accept and run it.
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
  // The bound turns a lost task into a failure instead of a hang.
  EXPECT_EQ(after.get_future().wait_for(std::chrono::minutes(5)), std::future_status::ready);
}

TEST(RuntimeTimers, DelayedTasksRunInDeadlineOrderOnceTheirTimeHasComeWithoutAThreadEach) {
  auto clock = std::make_shared<ManualClock>();
  Runtime runtime(clock, 1);
  std::mutex lock;
  std::vector<int> ran;
  auto record = [&](int value) {
    // The value is copied because record's parameter is gone when the task runs.
    return [&, value] {
      std::lock_guard guard(lock);
      ran.push_back(value);
    };
  };
  for (int i = 0; i < 200; ++i) runtime.spawn_after(10s, [] {});
  runtime.spawn_after(3s, record(3));
  runtime.spawn_after(1s, record(1));
  runtime.spawn_after(2s, record(2));
  EXPECT_EQ(runtime.pending_timer_count(), 203u);
  EXPECT_EQ(runtime.worker_count(), 1u);  // waiting costs no worker
  clock->wait_for_sleepers(1);
  // Now at 1.5s, past the first deadline only; the next steps reach 2.5s and 3.5s, releasing one
  // task each and never the 10s ones.
  clock->advance(1500ms);
  auto ran_count = [&] {
    std::lock_guard guard(lock);
    return ran.size();
  };
  while (ran_count() < 1) std::this_thread::sleep_for(1ms);
  // One deadline at a time: tasks due together may run on two workers at
  // once, in either order.
  clock->advance(1s);
  while (ran_count() < 2) std::this_thread::sleep_for(1ms);
  clock->advance(1s);
  while (ran_count() < 3) std::this_thread::sleep_for(1ms);
  std::lock_guard guard(lock);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(runtime.pending_timer_count(), 200u);
}

TEST(RuntimeTimers, PendingTasksAreDroppedUnrunWhenTheRuntimeStops) {
  auto clock = std::make_shared<ManualClock>();
  auto witness = std::make_shared<int>(0);
  std::atomic<bool> ran{false};
  {
    Runtime runtime(clock, 1);
    // The closure holds a second reference to witness, so a count of one afterwards proves it was
    // destroyed.
    runtime.spawn_after(1h, [witness, &ran] { ran = true; });
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(witness.use_count(), 1);  // the capture was released
}

}  // namespace
}  // namespace quarnelle
