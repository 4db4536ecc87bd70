/*
 * Polls the router's status after dish answers, and its speed-test status on a timer. For a status
 * poll, due settles the back-off state, run_async sends the request and use sorts the outcome into
 * figures, events and buffers. The back-off flag paces both steps: status requests thin out to
 * periodic probes, and speed-test checks stop while it is set.
 */
#include "collector/router_steps.h"

#include "collector/collector_events.h"
#include "collector/speed_test.h"
#include "collector/status_reader.h"
#include "collector/text_format.h"

namespace palox::collector {

RouterStep::RouterStep(StepContext& context, Instant start)
    : context_(context), backoff_(context.state().router_absent.load()), snapshot_at_(start) {}

void RouterStep::terminal_changed(const Tick& tick) {
  failures_ = 0;
  grace_ = kGraceAfterTerminalChange;
  backoff_ = false;
  last_probe_.reset();
  terminal_changed_at_ = tick.now;
}

bool RouterStep::due(const Tick& tick) {
  if (context_.dish.terminal_changed) terminal_changed(tick);
  if (!context_.dish.answered) return false;
  // Read after the reset above, so an absent router goes straight back into back-off even after a
  // terminal change; the cleared last_probe_ still lets one request through.
  if (context_.state().router_absent.load()) backoff_ = true;
  return !backoff_ || !last_probe_ || reached(tick, *last_probe_, kProbePeriod);
}

asio::awaitable<void> RouterStep::run_async(Tick tick) {
  last_probe_ = tick.now;
  auto reply = co_await context_.deps.devices.request(Device::Router, "get_status", kBudget);
  use(tick, reply, std::chrono::duration<double>(context_.clock().now() - tick.now).count());
}

void RouterStep::use(const Tick& tick, const DeviceReply& reply, double seconds) {
  PollFigures& figures = context_.state().figures;
  if (!reply) {
    figures.poll_failed(PolledDevice::Router, PollFailure::NoAnswer, seconds);
    // Forgiven failures leave failures_ alone: if nothing answers after a terminal change, the
    // first 90 spend the grace, the 91st counts as 1 and the 92nd starts the back-off.
    if (grace_ > 0) {
      --grace_;
      return;
    }
    if (failures_ < UINT32_MAX) ++failures_;
    if (failures_ >= kFailuresBeforeBackoff && !backoff_) {
      backoff_ = true;
      context_.log(fmt("[Collector] Router unreachable {}x \u2014 entering back-off (probe every {}s)",
                       kFailuresBeforeBackoff, kProbePeriod.count()));
    }
    return;
  }
  if (terminal_changed_at_) {
    const double seconds = std::chrono::duration<double>(tick.now - *terminal_changed_at_).count();
    context_.log(fmt("[Collector] Router answered {}s after terminal change", fixed(seconds, 1)));
    terminal_changed_at_.reset();
  }
  failures_ = 0;
  if (backoff_) {
    backoff_ = false;
    context_.log("[Collector] Router reachable \u2014 resuming per-tick router polling");
  }
  emit_collector_event(context_.state(), "collector:router", *reply);
  if (auto document = reader_.read(*reply, context_.deps.log)) {
    context_.buffers->router_metrics.push(
        std::visit([&](const auto& doc) { return read_router_metrics(doc, context_.clock().now_ms()); }, *document));
    figures.router_answered(std::visit([](const auto& doc) { return read_router_figures(doc); }, *document), seconds);
  } else {
    figures.poll_failed(PolledDevice::Router, PollFailure::BadAnswer, seconds);
  }
  // Also reached when the answer could not be read, so its raw text is kept even then.
  if (reached(tick, snapshot_at_, kSnapshotPeriod)) {
    snapshot_at_ = tick.now;
    context_.buffers->router_snapshots.push({context_.clock().now_ms(), reply->json()});
  }
}

// checked_at_ stands still during back-off, so a check is due at once when a back-off of five
// seconds or more ends.
std::optional<Instant> SpeedTestStep::next_due() const {
  if (router_.backing_off()) return std::nullopt;
  return checked_at_ + kPeriod;
}

asio::awaitable<void> SpeedTestStep::run_async(Tick tick) {
  checked_at_ = tick.now;
  auto reply = co_await context_.deps.devices.request(Device::Router, "get_speedtest_status", RouterStep::kBudget);
  // A missed or unparsable answer leaves the tracker untouched, so a test in progress stays in
  // progress.
  if (!reply) co_return;
  auto document = Json::parse(reply->json(), nullptr, false);
  if (document.is_discarded()) co_return;
  follow_speed_test(read_speed_test_status(document), context_.state(), context_.store(), context_.clock().now_ms(),
                    context_.deps.log, &context_.worker);
}

}  // namespace palox::collector
