#include "collector/collector_loop.h"

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "collector/collector_events.h"
#include "collector/text_format.h"

namespace palox::collector {

std::vector<PingSample> LoopBuffers::take_pings() {
  std::lock_guard lock(pings->mutex);
  return std::exchange(pings->samples, {});
}

void LoopBuffers::put_back_pings(std::vector<PingSample> older) {
  std::lock_guard lock(pings->mutex);
  older.insert(older.end(), std::make_move_iterator(pings->samples.begin()),
               std::make_move_iterator(pings->samples.end()));
  pings->samples = std::move(older);
}

void LoopBuffers::write_all(CollectorStore& store, CollectorState& state, const LogSink& log) {
  auto telemetry = samples.take();
  auto ping_rows = take_pings();
  auto snapshots = router_snapshots.take();
  auto metrics = router_metrics.take();
  const std::string device = state.device_id.get();
  const auto session = state.session_id.get();
  if (device.empty() || !store.ready()) {
    // The last write there is: what cannot go anywhere is counted.
    const std::size_t rows = telemetry.size() + ping_rows.size() + snapshots.size() + metrics.size();
    if (rows > 0)
      log(fmt("[Collector] Final flush skipped: {} ({} rows lost)", device.empty() ? "no device ID" : "the store is not ready",
              rows));
    return;
  }
  auto report = [&log](const Status& written, std::string_view what, std::size_t rows) {
    if (!written) log(fmt("[Collector] Final {} flush failed ({} rows lost): {}", what, rows, written.error()));
  };
  if (!telemetry.empty()) report(store.insert_samples(device, telemetry), "vozedudoz", telemetry.size());
  if (!ping_rows.empty()) report(store.insert_pings(device, ping_rows), "ping", ping_rows.size());
  if (!snapshots.empty())
    report(store.insert_router_snapshots(session, device, snapshots), "router snapshot", snapshots.size());
  if (!metrics.empty()) report(store.insert_router_metrics(device, metrics), "router metrics", metrics.size());
}

asio::awaitable<void> LoopStep::run_async(const Tick& tick) {
  run(tick);
  co_return;
}

std::optional<ReplyReader::Parsed> ReplyReader::read(const DeviceDocument& answer, const LogSink& log) {
  // A decoded answer is read in place: no JSON text is written and parsed again.
  if (const starlink::DecodedAnswer* decoded = answer.decoded()) {
    failing_ = false;
    return Parsed(decoded->root());
  }
  auto parsed = nlohmann::json::parse(answer.json(), nullptr, false);
  if (parsed.is_discarded()) {
    if (!failing_) log(fmt("[Collector] {} answer is not JSON \u2014 ignored", what_));
    failing_ = true;
    return std::nullopt;
  }
  failing_ = false;
  return Parsed(std::move(parsed));
}

namespace {

// Work of the loop that is not a step of its own yet.
class InlineStep final : public LoopStep {
 public:
  using Next = std::function<std::optional<Instant>()>;
  using When = std::function<bool(const Tick&)>;
  using Work = std::function<asio::awaitable<void>(const Tick&)>;
  InlineStep(Next next, When when, Work work) : next_(std::move(next)), when_(std::move(when)), work_(std::move(work)) {}
  std::optional<Instant> next_due() const override { return next_ ? next_() : std::nullopt; }
  bool due(const Tick& tick) override { return when_(tick); }
  bool waits() const override { return true; }
  asio::awaitable<void> run_async(const Tick& tick) override { co_await work_(tick); }

 private:
  Next next_;
  When when_;
  Work work_;
};

}  // namespace

CollectorLoop::CollectorLoop(LoopDeps deps)
    : deps_(std::move(deps)),
      context_{deps_, std::make_shared<LoopBuffers>(),
               deps_.store_worker ? *deps_.store_worker : static_cast<StoreWorker&>(inline_worker_)},
      flushes_(context_, deps_.clock.now()),
      rollups_(context_, flushes_, deps_.clock.now()),
      router_(context_, deps_.clock.now()),
      pings_(context_, deps_.clock.now()),
      speed_test_(context_, router_, deps_.clock.now()),
      weather_(context_, deps_.clock.now()),
      obstruction_(context_, deps_.clock.now()) {
  const Instant start = deps_.clock.now();
  tick_start_ = start;
  poll_timer_ = start;
  // The closing count of an automatic session runs on the store worker after every write of
  // the rows buffered so far.
  auto after_writes = [this](std::function<void()> job) {
    store_worker().post([buffers = buffers_, &store = deps_.store, &state = deps_.state, log = deps_.log,
                         job = std::move(job)] {
      buffers->write_all(store, state, log);
      job();
    });
  };
  auto_sessions_ = std::make_unique<AutoSessions>(AutoSessionDeps{deps_.state, deps_.clock, deps_.auto_session_store,
                                                                  deps_.calendar, after_writes, deps_.log});
  using namespace std::chrono_literals;
  auto add = [this](InlineStep::Next next, InlineStep::When when, InlineStep::Work work) {
    inline_steps_.push_back(std::make_unique<InlineStep>(std::move(next), std::move(when), std::move(work)));
    steps_.push_back(inline_steps_.back().get());
  };
  auto always = [](const Tick&) { return true; };
  add({}, always, [this](const Tick&) -> asio::awaitable<void> {
    auto_sessions_->step(tick_start_);
    co_return;
  });
  add({}, always, [this](const Tick&) -> asio::awaitable<void> {
    report_hidden_window();
    co_return;
  });
  add([this] { return std::optional(poll_timer_ + poll_period()); },
      [this](const Tick&) { return elapsed_ms(poll_timer_) >= poll_period().count(); },
      [this](const Tick&) -> asio::awaitable<void> { co_await poll_dish(); });
  steps_.push_back(&router_);
  steps_.push_back(&pings_);
  steps_.push_back(&flushes_);
  steps_.push_back(&rollups_);
  steps_.push_back(&speed_test_);
  steps_.push_back(&weather_);
  steps_.push_back(&obstruction_);
}

std::int64_t CollectorLoop::elapsed_ms(Instant since) const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(tick_start_ - since).count();
}

std::int64_t CollectorLoop::elapsed_s(Instant since) const {
  return std::chrono::duration_cast<std::chrono::seconds>(tick_start_ - since).count();
}

std::chrono::milliseconds CollectorLoop::poll_period() const {
  const std::uint64_t ms = context_.dish.offline ? 5000 : deps_.state.poll_interval_ms.load();
  return std::chrono::milliseconds(std::max<std::uint64_t>(ms, 1));
}

Instant CollectorLoop::next_deadline() const {
  Instant next = tick_start_ + kLongestWait;
  for (const LoopStep* step : steps_)
    if (const auto due = step->next_due()) next = std::min(next, *due);
  return next;
}

asio::awaitable<void> CollectorLoop::run(std::function<bool()> keep_going) {
  const auto executor = co_await asio::this_coro::executor;
  auto wait = std::make_shared<asio::steady_timer>(executor);
  // A wake-up during a tick is kept for the next wait, which then does not wait at all.
  auto woken = std::make_shared<std::atomic<bool>>(false);
  deps_.state.waker.set([executor, timer = std::weak_ptr(wait), woken] {
    woken->store(true);
    asio::post(executor, [timer] {
      if (auto t = timer.lock()) t->cancel();
    });
  });
  struct Unhook {
    LoopWaker& waker;
    ~Unhook() { waker.set({}); }
  } unhook{deps_.state.waker};
  while (keep_going()) {
    if (!woken->exchange(false)) {
      const auto until = std::clamp(deps_.clock.until(next_deadline()), std::chrono::steady_clock::duration::zero(),
                                    std::chrono::steady_clock::duration(kLongestWait));
      wait->expires_after(until);
      std::error_code cancelled;  // a wake-up
      co_await wait->async_wait(asio::redirect_error(asio::use_awaitable, cancelled));
      woken->store(false);
      if (!keep_going()) break;
    }
    co_await tick();
  }
  finish();
}

asio::awaitable<void> CollectorLoop::tick() {
  if (auto failure = store_worker().take_failure()) std::rethrow_exception(failure);
  tick_start_ = deps_.clock.now();
  const Tick tick{tick_start_, deps_.state.flush_now.exchange(false)};
  for (LoopStep* step : steps_) {
    if (!step->due(tick)) continue;
    if (step->waits()) co_await step->run_async(tick);
    else step->run(tick);
  }
}

void CollectorLoop::report_hidden_window() {
  const bool events_on = deps_.state.ui_events.load();
  if (!events_on && !was_hidden_) {
    hidden_since_ = tick_start_;
    rows_written_at_hide_ = rows_written();
  }
  if (events_on && was_hidden_) {
    const std::int64_t seconds = hidden_since_ ? elapsed_s(*hidden_since_) : 0;
    const std::uint64_t samples = (rows_written() - rows_written_at_hide_) + buffers_->samples.size();
    if (seconds >= 30) {
      log(fmt("[Collector] Hidden for {}s \u2014 {} sample(s) recorded ({}% of expected)", seconds, samples,
                      samples * 100 / static_cast<std::uint64_t>(seconds)));
    } else {
      log(fmt("[Collector] Hidden for {}s \u2014 {} sample(s) recorded", seconds, samples));
    }
    hidden_since_.reset();
  }
  was_hidden_ = !events_on;
}

void CollectorLoop::connection_event(std::string_view type, const std::optional<std::string>& cause) {
  const std::string device = deps_.state.device_id.get();
  if (device.empty() || !deps_.store.ready()) return;
  // On the store worker: a locked database must not hold the poll.
  store_worker().post([&store = deps_.store, log = deps_.log, device, at = deps_.clock.now_ms(), type = std::string(type),
                       cause] {
    if (auto written = store.insert_connection_event(device, at, type, cause); !written)
      log(fmt("[Collector] Connection event write failed: {}", written.error()));
  });
}

void CollectorLoop::finish() {
  store_worker().drain();  // a failed batch it puts back is written below
  if (AppHandle handle = deps_.state.app_handle.get()) {
    deps_.glance.online = false;
    deps_.glance.collecting = false;
    deps_.glance.tray_texts.set({});
    deps_.glance.tray_values.set({glance::TrayValuesKind::Offline, 0, 0, 0});
    dispatch_tray_update(handle, deps_.glance);
  }
  buffers_->write_all(deps_.store, deps_.state, deps_.log);
}

}  // namespace palox::collector
