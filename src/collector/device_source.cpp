#include "collector/device_source.h"

#include "collector/text_format.h"

#include <asio/async_result.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "terminal/starlink/device_api.h"
#include "terminal/starlink/device_requester.h"

namespace palox::collector {

std::string tick_budget_error(std::chrono::milliseconds budget) {
  return fmt("router request exceeded {}s tick budget", budget.count() / 1000);
}

namespace {

// Lives until both the waiting loop and the worker are done with it.
struct Exchange {
  explicit Exchange(const asio::any_io_executor& ex) : wake(ex) {}
  asio::steady_timer wake;
  std::optional<DeviceReply> reply;
};

// Runs on the loop's thread, the only one that touches the timer.
void deliver(const std::shared_ptr<Exchange>& exchange, DeviceReply reply) {
  exchange->reply = std::move(reply);
  exchange->wake.cancel();
}

// The reply once it is delivered, or the budget's error when that runs out first.
asio::awaitable<DeviceReply> wait_for_reply(std::shared_ptr<Exchange> exchange,
                                            std::optional<std::chrono::milliseconds> budget) {
  std::error_code ec;
  while (!exchange->reply) {
    co_await exchange->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (!ec) break;  // the budget ran out
  }
  if (exchange->reply) co_return std::move(*exchange->reply);
  co_return std::unexpected(tick_budget_error(*budget));
}

}  // namespace

asio::awaitable<DeviceReply> PooledDeviceSource::request(Device device, std::string command,
                                                         std::optional<std::chrono::milliseconds> budget) {
  auto ex = co_await asio::this_coro::executor;
  auto exchange = std::make_shared<Exchange>(ex);
  exchange->wake.expires_after(budget.value_or(std::chrono::hours(24)));
  spawn_([exchange, ex, device, command, request = request_, keep = keep_alive_]() mutable {
    // The worker's own thread: a throwing request becomes a failed reply.
    DeviceReply reply = std::unexpected(std::string("device request failed"));
    try {
      reply = request(device, command);
    } catch (const std::exception& e) {
      reply = std::unexpected(fmt("device request failed: {}", e.what()));
    } catch (...) {  // the reply keeps its plain failure text
    }
    asio::post(ex, [exchange, reply = std::move(reply)]() mutable { deliver(exchange, std::move(reply)); });
    exchange.reset();  // the timer goes before the runtime it belongs to
    keep.reset();
  });
  co_return co_await wait_for_reply(std::move(exchange), budget);
}

DeviceReply terminal_request(Device device, const std::string& command) {
  auto answer = starlink::request_device(device == Device::Dish ? starlink::DeviceSlot::Dish
                                                                 : starlink::DeviceSlot::Router,
                                         command);
  if (!answer) return std::unexpected(answer.error().text());
  return std::move(*answer);
}

namespace {

// An answer on its way to the coroutine awaiting it: resumed straight from the posted
// answer (or the budget's end, whichever comes first), with no timer to cancel in between.
// Touched on the loop's thread only.
template <class Handler>
struct Waiter {
  Waiter(Handler h, const asio::any_io_executor& ex)
      : handler(std::move(h)), work(asio::prefer(ex, asio::execution::outstanding_work.tracked)) {}
  std::optional<Handler> handler;
  asio::any_io_executor work;  // the runtime keeps running while the answer is out, as for a timer
  std::optional<asio::steady_timer> budget;

  void resume(DeviceReply reply) {
    if (!handler) return;
    if (budget) budget->cancel();
    Handler h = std::move(*handler);
    handler.reset();
    work = asio::any_io_executor();
    std::move(h)(std::move(reply));
  }
};

// The terminal's slots without a worker: each request starts on the loop's thread and its
// decoded answer is posted back to it from the requester's completion thread.
class TerminalSource final : public DeviceSource {
 public:
  explicit TerminalSource(std::shared_ptr<void> keep_alive) : keep_alive_(std::move(keep_alive)) {}

  asio::awaitable<DeviceReply> request(Device device, std::string command,
                                       std::optional<std::chrono::milliseconds> budget) override {
    auto ex = co_await asio::this_coro::executor;
    const auto slot = device == Device::Dish ? starlink::DeviceSlot::Dish : starlink::DeviceSlot::Router;
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(DeviceReply)>(
        [this, ex, slot, &command, budget](auto handler) {
          auto waiter = std::make_shared<Waiter<decltype(handler)>>(std::move(handler), ex);
          if (budget) {
            waiter->budget.emplace(ex, *budget);
            waiter->budget->async_wait([waiter, limit = *budget](std::error_code ec) {
              if (!ec) waiter->resume(std::unexpected(tick_budget_error(limit)));
            });
          }
          requester_.start(slot, command, [waiter, ex, keep = keep_alive_](starlink::DecodedReply answer) mutable {
            DeviceReply reply = answer ? DeviceReply(DeviceDocument(std::move(*answer)))
                                       : DeviceReply(std::unexpected(answer.error().text()));
            asio::post(ex, [waiter, reply = std::move(reply)]() mutable { waiter->resume(std::move(reply)); });
            waiter.reset();  // the timer and the handler go before the runtime they belong to
            keep.reset();
          });
        },
        asio::use_awaitable);
  }

 private:
  std::shared_ptr<void> keep_alive_;
  starlink::DeviceRequester requester_;  // last: its end waits for the callbacks above
};

}  // namespace

std::unique_ptr<DeviceSource> make_terminal_source(std::shared_ptr<asio::io_context> runtime) {
  return std::make_unique<TerminalSource>(std::move(runtime));
}

}  // namespace palox::collector
