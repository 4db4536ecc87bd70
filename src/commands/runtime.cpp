/*
 * Runs tasks on two separate thread pools, so tasks given to spawn_blocking do not occupy the
 * worker threads.
 */
#include "commands/runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace palox::commands {

struct AsyncRuntime::Pools {
  Pools(std::size_t w, std::size_t b) : workers(w), blocking(b) {}
  asio::thread_pool workers;
  asio::thread_pool blocking;
};

AsyncRuntime::AsyncRuntime(std::size_t workers, std::size_t blocking)
    : pools_(std::make_unique<Pools>(workers, blocking)) {}

AsyncRuntime::~AsyncRuntime() { join(); }

void AsyncRuntime::spawn(std::function<void()> task) { asio::post(pools_->workers, std::move(task)); }
void AsyncRuntime::spawn_blocking(std::function<void()> task) { asio::post(pools_->blocking, std::move(task)); }

void AsyncRuntime::join() {
  // Each join waits for its pool's queued tasks. Workers go first, so a worker task can still hand
  // work to the blocking pool.
  pools_->workers.join();
  pools_->blocking.join();
}

}  // namespace palox::commands
