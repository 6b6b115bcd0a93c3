#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/serial_worker.h"
#include "support/temp_dir.h"
#include "support/time_bound.h"
#include "thread_exhaustion.h"

namespace quarnelle {
namespace {

// The page's calls are posted from one thread and must run one at a time, in
// that order, and never on the posting thread (the window would freeze).
TEST(SerialWorker, RunsTasksOneAtATimeInPostOrderOnAThreadOfItsOwn) {
  constexpr int kTasks = 300;
  std::vector<int> order;  // touched by the worker only, read after it is joined
  std::vector<std::thread::id> threads;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::latch release(1);
  {
    SerialWorker worker;
    // The first task holds the worker until every post has returned: posting
    // must not wait for the work.
    ASSERT_TRUE(worker.post([&] { release.wait(); }));
    for (int i = 0; i < kTasks; ++i) {
      ASSERT_TRUE(worker.post([&, i] {
        if (running.fetch_add(1) != 0) overlapped = true;
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
        std::this_thread::yield();
        running.fetch_sub(1);
      }));
    }
    release.count_down();
  }  // the destructor runs what is queued and joins
  ASSERT_EQ(order.size(), static_cast<std::size_t>(kTasks));
  for (int i = 0; i < kTasks; ++i) ASSERT_EQ(order[i], i);
  EXPECT_FALSE(overlapped);
  for (const auto& id : threads) ASSERT_EQ(id, threads.front());
  EXPECT_NE(threads.front(), std::this_thread::get_id());
}

// A call made just before the program quits (a save behind a long export) is
// still run; a post once the end has begun is released unrun.
TEST(SerialWorker, FinishRunsWhatIsStillQueuedAndRefusesLaterPosts) {
  constexpr int kQueued = 20;
  SerialWorker worker;
  std::latch release(1);
  std::atomic<int> ran{0};
  ASSERT_TRUE(worker.post([&] { release.wait(); }));
  for (int i = 0; i < kQueued; ++i) ASSERT_TRUE(worker.post([&] { ++ran; }));

  // Another thread posts until the worker refuses, which tells that finish()
  // has begun, and only then lets the first task end.
  std::atomic<int> accepted{0};
  std::weak_ptr<int> refused_capture;
  std::thread poster([&] {
    for (;;) {
      auto capture = std::make_shared<int>(0);
      std::weak_ptr<int> watch = capture;
      if (worker.post([&, capture] { ++ran; })) {
        ++accepted;
        std::this_thread::yield();
        continue;
      }
      capture.reset();
      refused_capture = watch;
      break;
    }
    release.count_down();
  });
  worker.finish();
  poster.join();

  EXPECT_EQ(ran.load(), kQueued + accepted.load());
  EXPECT_TRUE(refused_capture.expired()) << "a refused task keeps its captures";
  bool late_ran = false;
  EXPECT_FALSE(worker.post([&] { late_ran = true; }));
  worker.finish();  // a second end does nothing
  EXPECT_FALSE(late_ran);
}

TEST(SerialWorker, AThrowingTaskDoesNotStopTheNextOnes) {
  std::atomic<bool> after{false};
  {
    SerialWorker worker;
    worker.post([] { throw std::runtime_error("boom"); });
    worker.post([&] { after = true; });
  }
  EXPECT_TRUE(after);
}

// Run in a child process whose address space is capped, so that the worker's
// thread cannot start: the task runs in place, at once, and nothing is lost.
void post_without_spare_threads() {
  std::latch release(1);
  auto hoarders = testing::use_up_threads(release);
  bool ran_in_place = false;
  {
    SerialWorker worker;
    const auto poster = std::this_thread::get_id();
    const bool accepted = worker.post([&] { ran_in_place = std::this_thread::get_id() == poster; });
    if (!accepted) std::_Exit(2);
    if (!ran_in_place) std::_Exit(1);  // it must have run before post returned
  }
  release.count_down();
  for (auto& hoarder : hoarders) hoarder.join();
  std::_Exit(0);
}

TEST(SerialWorkerDeathTest, APostWhenNoThreadCanStartRunsTheTaskInPlace) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address-space cap does not mix with the sanitizer's mappings";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(post_without_spare_threads(), ::testing::ExitedWithCode(0), "");
}

// The end of the process waits for a worker that is working (a long export,
// a save queued behind it) however long it takes, but not for one that sits
// in a read that never returns.
TEST(SerialWorker, FinishUnlessStuckWaitsForWorkButNotForAStuckRead) {
  using namespace std::chrono_literals;
  {
    SerialWorker worker;
    std::atomic<bool> queued_ran{false};
    ASSERT_TRUE(worker.post([] {
      const auto until = std::chrono::steady_clock::now() + 1500ms;
      volatile std::uint64_t spins = 0;
      while (std::chrono::steady_clock::now() < until) spins = spins + 1;
    }));
    ASSERT_TRUE(worker.post([&] { queued_ran = true; }));
    EXPECT_TRUE(worker.finish_unless_stuck(500ms));
    EXPECT_TRUE(queued_ran);
  }

  testing::TempDir dir;
  const auto fifo = dir / "never-written";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Outlives the thread it leaves behind; held by a static so that the leak
  // checker sees it as kept on purpose.
  static auto* const worker = new SerialWorker();
  std::atomic<bool> reading{false};
  ASSERT_TRUE(worker->post([&] {
    reading = true;
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    char byte = 0;
    if (fd >= 0 && ::read(fd, &byte, 1) >= 0) ::close(fd);
  }));
  while (!reading) std::this_thread::yield();
  bool finished = true;
  const auto took = testing::time_of([&] { finished = worker->finish_unless_stuck(500ms); });
  EXPECT_FALSE(finished);
  EXPECT_LT(took, testing::time_bound(5s));
  // The reader is let go, so that its thread ends before the folder goes.
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  if (writer >= 0) ::close(writer);
}

}  // namespace
}  // namespace quarnelle
