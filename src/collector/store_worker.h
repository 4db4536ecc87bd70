#pragma once
// Runs the loop's store work away from the loop, one job after another, so that a locked
// database never holds up a poll.
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "utils/log.h"

namespace palox::collector {

class StoreWorker {
 public:
  virtual ~StoreWorker() = default;
  virtual void post(std::function<void()> job) = 0;
  // Waits until every job given so far has run.
  virtual void drain() = 0;
  // The exception that ended a job, once; the loop rethrows it as its own failure.
  virtual std::exception_ptr take_failure() { return nullptr; }
};

// Runs each job at once on the caller's thread.
class InlineStoreWorker final : public StoreWorker {
 public:
  void post(std::function<void()> job) override { job(); }
  void drain() override {}
};

// One thread of its own; the destructor runs what is queued, then ends it.
class SerialStoreWorker final : public StoreWorker {
 public:
  explicit SerialStoreWorker(utils::LogSink log);
  ~SerialStoreWorker() override;
  void post(std::function<void()> job) override;
  void drain() override;
  std::exception_ptr take_failure() override;

 private:
  void run();
  utils::LogSink log_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false, stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace palox::collector
