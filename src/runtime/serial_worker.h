#pragma once
// One thread that runs tasks one after another, in the order they were
// posted. The desktop program runs the page's command calls on it, so a long
// synchronous command (a package export, a large import) runs beside the main
// loop instead of on it, while the calls still take effect and answer in the
// order the page made them.
//
// The thread starts with the first post. Should the system have no thread to
// spare, post() runs the task in place instead (the order still holds: no task
// is queued while there is no thread).
//
// End: finish() lets every task already posted run, the ones still queued
// included, then joins the thread; the destructor calls it. Queued work is
// answered, never dropped: a call made just before the program quits (a save
// behind a long export) still reaches the database. A post once finish() has
// been called is refused: the task is released unrun.
// finish_unless_stuck() does the same while the thread works, but gives up
// once it has used no processor time for a while: a task stuck in a read (a
// hung file, a FIFO that nobody writes) would otherwise hold the end of the
// process for ever. A long export keeps working and is waited for, also
// while it waits for the disk to take its bytes (up to 30 s without using
// the processor). A task that waits for a lock another thread holds (the
// database, while an AI client's import writes) is waiting behind work, not
// stuck: while the caller's check says that lock moves on, the wait goes on
// (the check bounds how long it says so).
//
// Thread-safety: post() may be called from any thread, also from a task;
// finish() from the owner's thread only, never from a task.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quarnelle {

class SerialWorker {
 public:
  // Move-only, so a task may own what it answers through (a call's reply).
  using Task = std::move_only_function<void()>;

  SerialWorker() = default;
  ~SerialWorker();

  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Queues `task` behind every task posted before it and returns at once.
  // A task must not throw; one that does is logged and the next one runs.
  // False, with `task` released unrun, once finish() has been called.
  bool post(Task task);

  // Runs what is queued, then joins the thread. Later calls do nothing.
  void finish();

  // Asked every ~100 ms with the system's id of the worker's thread while it
  // uses no processor time: true when what it waits for (a lock another
  // thread holds) moved on since the last ask.
  using ProgressCheck = std::function<bool(pid_t thread)>;

  // As finish(), but when the thread has used less than a millisecond of
  // processor time during `stall_limit` while work remains (30 s while it
  // waits for the disk), and `elsewhere` (when given) saw nothing move
  // either, it is left behind (detached, its tasks unfinished; the process
  // is about to end) and the answer is false. True when everything ran.
  bool finish_unless_stuck(std::chrono::milliseconds stall_limit, ProgressCheck elsewhere = {});

  // True while no task is queued or running.
  bool idle();

 private:
  void run_tasks();
  void begin_finishing();

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable drained_;
  std::deque<Task> queue_;
  bool finishing_ = false;
  bool drained_flag_ = false;
  bool running_ = false;  // a task is running
  std::thread thread_;
  std::atomic<pid_t> thread_id_{0};  // the system's id of thread_, once it runs
};

}  // namespace quarnelle
