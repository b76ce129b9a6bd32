// A few worker threads that run jobs in the background and hand them back in the order they were
// given. The stages use it to prepare batches of lines while the thread that drives the run
// writes the results, moves the progress display and yields: workers never touch either.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace movrel {

// Runs `work(i, buffer)` for every i in [0, count) on `threads` threads besides the calling one,
// each index once and in no order, `buffer` a string of each thread's own that it keeps from one
// index to the next (for the bytes a piece of work reads). Returns once all have run; rethrows
// the first failure, after which no index is begun.
void ForEachIndex(size_t count, int threads, const std::function<void(size_t, std::string&)>& work);

class OrderedWorkers {
 public:
  // Starts `threads` workers; with 0 every job runs inside Submit, on the calling thread.
  explicit OrderedWorkers(int threads);
  OrderedWorkers(const OrderedWorkers&) = delete;
  OrderedWorkers& operator=(const OrderedWorkers&) = delete;
  // Lets the running jobs finish, drops the ones not started, and joins the threads.
  ~OrderedWorkers();

  // Queues `job`. The objects it works on must stay untouched by the caller until WaitOldest has
  // returned for it. A sleeping worker is woken only when no worker is awake: one that is takes
  // the job once it is done with its own.
  //
  // Jobs start in the order they were submitted: no worker takes up a job before every job
  // submitted before it has been taken up (the checking build asserts it), so while a job runs,
  // every earlier one runs too or is done. They may run at once and end in any order. A job may
  // therefore wait for something that an earlier job does, as SequentialReads
  // (workers/line_batches.h) has each job wait for the one before to read; it must never wait
  // for a later job.
  void Submit(std::function<void()> job);
  // Waits until the oldest job not waited for yet has run; rethrows what it threw. When it has to
  // wait, every sleeping worker is woken for the jobs queued: the caller is then the one waiting.
  void WaitOldest();
  // Jobs submitted and not waited for yet.
  size_t pending() const { return jobs_.size(); }

 private:
  struct Job {
    std::function<void()> work;
    bool done = false;
    std::exception_ptr failure;
#ifndef NDEBUG
    size_t number = 0;  // of the jobs submitted, 0-based
#endif
  };

  void Work();
  static void RunJob(Job& job);

  std::vector<std::thread> threads_;
  std::deque<std::shared_ptr<Job>> jobs_;     // in submission order; the caller's side
  std::deque<std::shared_ptr<Job>> waiting_;  // not started yet; guarded by mutex_
  std::mutex mutex_;
  std::condition_variable work_ready_, job_done_;
  bool stopping_ = false;
#ifndef NDEBUG
  size_t submitted_ = 0;  // the caller's side
  size_t started_ = 0;    // guarded by mutex_
#endif
  // Guarded by mutex_. A wake-up costs a system call and the woken thread's way through the
  // scheduler, so while one worker keeps up with the caller the others sleep.
  size_t sleeping_ = 0;       // workers waiting for a job
  size_t wakes_pending_ = 0;  // of those, woken and not yet up
};

}  // namespace movrel
