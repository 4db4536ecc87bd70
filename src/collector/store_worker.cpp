/*
 * Queues jobs and runs them in order on one thread of its own. Posting, finishing and stopping
 * signal the same condition variable, so a signal wakes all waiters and each rechecks its own
 * predicate. The first uncollected exception from a job is kept until take_failure fetches it, so
 * call drain first to learn of failures in jobs already posted.
 */
#include "collector/store_worker.h"

#include <exception>

#include <utility>

namespace palox::collector {

SerialStoreWorker::SerialStoreWorker(utils::LogSink log) : log_(std::move(log)), thread_([this] { run(); }) {}

SerialStoreWorker::~SerialStoreWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void SerialStoreWorker::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  changed_.notify_all();
}

void SerialStoreWorker::drain() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

std::exception_ptr SerialStoreWorker::take_failure() {
  std::lock_guard lock(mutex_);
  return std::exchange(failure_, nullptr);
}

void SerialStoreWorker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping with nothing left
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // Set under the same lock that popped the job, so drain cannot see an empty queue and return
    // while the job still runs.
    busy_ = true;
    lock.unlock();
    std::exception_ptr failure;
    try {
      job();
    } catch (...) {  // handed to the loop, which ends its run with it
      failure = std::current_exception();
    }
    lock.lock();
    if (failure && !failure_) failure_ = failure;
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace palox::collector
