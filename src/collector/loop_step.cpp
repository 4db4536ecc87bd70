/*
 * Gives the loop its shared machinery: the schedule works out how long to sleep and runs the due
 * steps in order, and the reader turns device answers into one readable form.
 */
#include "collector/loop_step.h"

#include <algorithm>

#include "collector/text_format.h"

namespace palox::collector {

asio::awaitable<void> LoopStep::run_async(Tick tick) {
  run(tick);
  co_return;
}

std::optional<ReplyReader::Parsed> ReplyReader::read(const DeviceDocument& answer, const LogSink& log) {
  // A decoded answer is read in place: no JSON text is written and parsed again.
  if (const starlink::DecodedAnswer* decoded = answer.decoded()) {
    failing_ = false;
    return Parsed(decoded->root());
  }
  // With exceptions off, bad text comes back as a discarded value.
  auto parsed = nlohmann::json::parse(answer.json(), nullptr, false);
  if (parsed.is_discarded()) {
    if (!failing_) log(fmt("[Collector] {} answer is not JSON \u2014 ignored", what_));
    failing_ = true;
    return std::nullopt;
  }
  failing_ = false;
  return Parsed(std::move(parsed));
}

Instant StepSchedule::next_deadline(Instant last_tick, std::chrono::steady_clock::duration longest) const {
  // An overdue step pulls the result into the past; it is not clamped to the present.
  Instant next = last_tick + longest;
  for (const LoopStep* step : steps_)
    if (const auto due = step->next_due()) next = std::min(next, *due);
  return next;
}

asio::awaitable<void> StepSchedule::run_due(Tick tick) {
  for (LoopStep* step : steps_) {
    // Asked only after the previous step has finished, waits included, so it sees that step's
    // results.
    if (!step->due(tick)) continue;
    if (step->waits()) co_await step->run_async(tick);
    else step->run(tick);
  }
}

}  // namespace palox::collector
