/*
 * Counts posted tasks across two thread pools so that quitting can wait for them with a time
 * limit, and builds an ordered job lane on top. A spawned task is counted, handed to its pool, run
 * behind a catch and then uncounted; the one that brings the count to zero wakes a waiting
 * join_for. SerialLane keeps its own queue and has one blocking task drain it, so a lane takes up
 * at most one thread at a time.
 */
#include "shell/commands/runtime.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "utils/log.h"

namespace palox::commands {

struct AsyncRuntime::Pools {
  Pools(std::size_t w, std::size_t b) : workers(w), blocking(b) {}
  asio::thread_pool workers;
  asio::thread_pool blocking;
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t pending = 0;  // posted and not yet ended
  bool joined = false;

  void post(asio::thread_pool& pool, std::function<void()> task);
};

namespace {

// The one catch of a pool thread's entry into a task.
void run_task(const std::function<void()>& task) noexcept {
  try {
    task();
  } catch (const std::exception& e) {
    utils::log_line(std::string("[Runtime] A task failed: ") + e.what());
  } catch (...) {
    utils::log_line("[Runtime] A task failed with an unknown exception");
  }
}

}  // namespace

void AsyncRuntime::Pools::post(asio::thread_pool& pool, std::function<void()> task) {
  {
    std::lock_guard lock(mutex);
    // Counted before the hand-over, as the task could otherwise end first and take the unsigned
    // count below zero. A task that spawns another raises the count before its own end lowers it,
    // so join_for sees no zero in between.
    ++pending;
  }
  asio::post(pool, [this, task = std::move(task)] {
    run_task(task);
    std::lock_guard lock(mutex);
    if (--pending == 0) idle.notify_all();
  });
}

AsyncRuntime::AsyncRuntime(std::size_t workers, std::size_t blocking)
    : pools_(std::make_unique<Pools>(workers, blocking)) {}

AsyncRuntime::~AsyncRuntime() { join(); }

void AsyncRuntime::spawn(std::function<void()> task) { pools_->post(pools_->workers, std::move(task)); }
void AsyncRuntime::spawn_blocking(std::function<void()> task) { pools_->post(pools_->blocking, std::move(task)); }

void AsyncRuntime::join() {
  pools_->workers.join();
  pools_->blocking.join();
  std::lock_guard lock(pools_->mutex);
  pools_->joined = true;
}

bool AsyncRuntime::join_for(std::chrono::milliseconds wait) {
  {
    std::unique_lock lock(pools_->mutex);
    if (pools_->joined) return true;
    if (!pools_->idle.wait_for(lock, wait, [this] { return pools_->pending == 0; })) return false;
  }
  // Called with the lock released, because join takes the same mutex.
  join();
  return true;
}

struct SerialLane::Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> jobs;
  bool draining = false;  // a blocking task is working through `jobs`
};

SerialLane::SerialLane(AsyncRuntime& runtime) : runtime_(runtime), queue_(std::make_shared<Queue>()) {}

void SerialLane::post(std::function<void()> job) {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->jobs.push_back(std::move(job));
    if (queue_->draining) return;
    queue_->draining = true;
  }
  // The task shares ownership of the queue, so jobs already posted still run when the SerialLane
  // itself is gone.
  runtime_.spawn_blocking([queue = queue_] {
    for (;;) {
      std::function<void()> next;
      {
        std::lock_guard lock(queue->mutex);
        // The empty check and the reset of draining share one lock. A job posted between them
        // would see draining set, start no task and be left in the queue.
        if (queue->jobs.empty()) {
          queue->draining = false;
          return;
        }
        next = std::move(queue->jobs.front());
        queue->jobs.pop_front();
      }
      run_task(next);  // a job that throws is logged; the lane goes on
    }
  });
}

}  // namespace palox::commands
