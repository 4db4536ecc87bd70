#pragma once
// The async runtime: a worker pool for task commands and a separate pool for their
// blocking steps, so a slow query or connect never holds a worker.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace palox::commands {

class AsyncRuntime {
 public:
  // Device requests wait synchronously on a worker for up to their timeout, so the pool is
  // sized for several hanging terminals at once without starving other tasks.
  explicit AsyncRuntime(std::size_t workers = 16, std::size_t blocking = 32);
  ~AsyncRuntime();  // waits for running work, then joins
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // Any thread. A task that throws is logged ("[Runtime] …") and ends; the pool goes on.
  void spawn(std::function<void()> task);
  void spawn_blocking(std::function<void()> task);
  // Stops taking work and waits for what runs.
  void join();
  // For quitting: waits up to `wait` for the queued and running work (also what it spawns)
  // and joins the pools when it has all ended. False when work is still running then; the
  // pools go on, and the caller may end the process without waiting for them.
  bool join_for(std::chrono::milliseconds wait);

 private:
  struct Pools;
  std::unique_ptr<Pools> pools_;
};

// Runs its jobs one after another in the order posted, on the runtime's blocking pool; no
// thread is held while the lane is empty.
class SerialLane {
 public:
  explicit SerialLane(AsyncRuntime& runtime);
  // Any thread.
  void post(std::function<void()> job);

 private:
  struct Queue;
  AsyncRuntime& runtime_;
  std::shared_ptr<Queue> queue_;
};

}  // namespace palox::commands
