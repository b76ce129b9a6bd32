// One queue of jobs not started, guarded by one mutex; each job carries its own done flag, so the
// caller waits for exactly the job it needs next, whichever worker runs it.
#include "workers/ordered_workers.h"

#include <algorithm>
#include <atomic>
#include <cassert>

namespace movrel {

void ForEachIndex(size_t count, int threads,
                  const std::function<void(size_t, std::string&)>& work) {
  std::atomic<size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  auto run = [&] {
    std::string buffer;
    try {
      for (size_t i; (i = next++) < count;) work(i, buffer);
    } catch (...) {
      std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      next = count;
    }
  };
  std::vector<std::jthread> helpers;
  const size_t helper_count =
      std::min<size_t>(static_cast<size_t>(std::max(threads, 0)), count > 0 ? count - 1 : 0);
  for (size_t i = 0; i < helper_count; ++i) helpers.emplace_back(run);
  run();
  helpers.clear();
  if (failure) std::rethrow_exception(failure);
}

OrderedWorkers::OrderedWorkers(int threads) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

OrderedWorkers::~OrderedWorkers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_.clear();
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void OrderedWorkers::RunJob(Job& job) {
  try {
    job.work();
  } catch (...) {
    job.failure = std::current_exception();
  }
}

void OrderedWorkers::Submit(std::function<void()> job) {
  auto entry = std::make_shared<Job>();
  entry->work = std::move(job);
#ifndef NDEBUG
  entry->number = submitted_++;
#endif
  jobs_.push_back(entry);
  if (threads_.empty()) {
#ifndef NDEBUG
    assert(entry->number == started_++);
#endif
    RunJob(*entry);
    entry->done = true;
    return;
  }
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(entry));
    if (sleeping_ == threads_.size() && wakes_pending_ == 0) {
      wake = true;
      ++wakes_pending_;
    }
  }
  if (wake) work_ready_.notify_one();
}

void OrderedWorkers::WaitOldest() {
  std::shared_ptr<Job> job = std::move(jobs_.front());
  jobs_.pop_front();
  {
    std::unique_lock lock(mutex_);
    if (!job->done && sleeping_ > wakes_pending_ && !waiting_.empty()) {
      wakes_pending_ = sleeping_;
      work_ready_.notify_all();
    }
    job_done_.wait(lock, [&job] { return job->done; });
  }
  if (job->failure) std::rethrow_exception(job->failure);
}

// A worker sleeps only while no job waits; so a job queued without a wake is run by a worker
// already awake, or woken by WaitOldest once the caller needs it.
void OrderedWorkers::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (!stopping_ && waiting_.empty()) {
      ++sleeping_;
      work_ready_.wait(lock);
      --sleeping_;
      if (wakes_pending_ > 0) --wakes_pending_;
    }
    if (stopping_) return;
    std::shared_ptr<Job> job = std::move(waiting_.front());
    waiting_.pop_front();
#ifndef NDEBUG
    assert(job->number == started_++ && "jobs start in submission order");
#endif
    lock.unlock();
    RunJob(*job);
    lock.lock();
    job->done = true;
    job_done_.notify_all();
  }
}

}  // namespace movrel
