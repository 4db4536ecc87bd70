#pragma once
// Awaits blocking work run on a worker, so that other tasks of the loop's runtime go on
// meanwhile. Without a spawner the work runs at once (tests).
#include <functional>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "collector/device_source.h"

namespace palox::collector {

template <class T>
asio::awaitable<T> await_blocking(const Spawner& spawn, std::function<T()> work, std::shared_ptr<void> keep_alive) {
  if (!spawn) co_return work();
  struct Slot {
    explicit Slot(const asio::any_io_executor& ex) : wake(ex) {}
    asio::steady_timer wake;
    std::optional<T> value;
  };
  auto ex = co_await asio::this_coro::executor;
  auto slot = std::make_shared<Slot>(ex);
  slot->wake.expires_after(std::chrono::hours(24));
  spawn([slot, ex, work = std::move(work), keep = std::move(keep_alive)]() mutable {
    T value = work();  // the work catches its own failures
    asio::post(ex, [slot, value = std::move(value)]() mutable {
      slot->value = std::move(value);
      slot->wake.cancel();
    });
    slot.reset();  // the timer goes before the runtime it belongs to
    keep.reset();
  });
  std::error_code ec;
  while (!slot->value) co_await slot->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  co_return std::move(*slot->value);
}

}  // namespace palox::collector
