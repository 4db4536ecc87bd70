/*
 * Turns what the dish poll left in the shared context into the glance card's points, flags and
 * events and the tray's texts and values. An answered poll takes the live path, the start of probe
 * mode the offline one, and the loop's stop has a view of its own. A separate step compares the
 * page-event flag with its last value and logs how many samples a hidden stretch brought.
 */
#include "collector/glance_steps.h"

#include "collector/collector_events.h"
#include "collector/text_format.h"
#include "collector/tray_text.h"

namespace palox::collector {

glance::GlanceSample glance_point(const VozedudozSample& s, bool with_obstruction) {
  glance::GlanceSample p;
  p.t = s.timestamp;
  p.online = true;
  p.download = s.download;
  p.upload = s.upload;
  p.latency = s.latency;
  p.dropRate = s.drop_rate;
  if (with_obstruction) p.obstruction = s.obstruction;
  p.power = s.power;
  return p;
}

bool GlanceStep::due(const Tick& tick) {
  return context_.dish_news_to_show();
}

void GlanceStep::run(const Tick& tick) {
  // due() lets through only an answer or the tick that began probe mode, so without an answer the
  // dish has just gone offline.
  if (context_.dish.answered) live_feed(tick);
  else show_offline();
}

void GlanceStep::show_offline() {
  AppHandle handle = context_.state().app_handle.get();
  glance::GlanceState& g = context_.deps.glance;
  push_glance_point(g, {context_.clock().now_ms(), false, {}, {}, {}, {}, {}, {}});
  g.online = false;
  g.tray_texts.set({std::nullopt, std::string("Dish offline.")});
  g.tray_values.set({glance::TrayValuesKind::Offline, 0, 0, 0});
  dispatch_tray_update(handle, g);
  if (g.glance_events_enabled.load()) emit_to_glance(handle, "glance:offline");
}

void GlanceStep::show_stopped() {
  AppHandle handle = context_.state().app_handle.get();
  // This call does not pass through due(), which otherwise ensures a handle; without one the
  // glance state stays as it was.
  if (!handle) return;
  glance::GlanceState& g = context_.deps.glance;
  g.online = false;
  g.collecting = false;
  g.tray_texts.set({});
  g.tray_values.set({glance::TrayValuesKind::Offline, 0, 0, 0});
  dispatch_tray_update(handle, g);
}

void GlanceStep::live_feed(const Tick& tick) {
  const VozedudozSample& sample = context_.dish.sample;
  const std::string& dish_state = context_.dish.dish_state;
  AppHandle handle = context_.state().app_handle.get();
  glance::GlanceState& g = context_.deps.glance;
  if (!g.app_handle.get()) g.app_handle.set(handle);
  const glance::GlanceSample point = glance_point(sample, true);
  if (g.glance_events_enabled.load()) {
    // A point that cannot be written as JSON costs only its event; the state and the tray below
    // are still updated.
    if (auto event = write_glance_point_json("glance:sample", point, dish_state))
      send_glance_event(handle, *event);
    else
      context_.log(fmt("[Collector] Glance sample not sent: {}", event.error()));
  }
  push_glance_point(g, point);
  g.state.set(dish_state);
  // The exchange yields the old value, so only a change from offline to online requests a look-up,
  // and the check below sees it in the same tick.
  if (!g.online.exchange(true)) g.public_ip_refresh_requested = true;
  g.collecting = true;

  // The loop's own hooks where given, else the ones the program installed in the record.
  const LoopDeps& deps = context_.deps;
  const auto refresh_public_ip = deps.refresh_public_ip ? deps.refresh_public_ip : g.refresh_public_ip_hook.get();
  const auto tear_down_glance = deps.tear_down_glance ? deps.tear_down_glance : g.tear_down_hook.get();
  if (refresh_public_ip && !g.public_ip_in_flight.load()) {
    const auto last = g.public_ip_fetched_at.get();
    // Taken only when a look-up can start, so a request made while one is in flight waits for a
    // later tick. Unrequested, a fetch at 100 s is repeated from 1000 s on.
    const bool requested = g.public_ip_refresh_requested.exchange(false);
    if (requested || !last || tick.now - *last >= kPublicIpRefresh) {
      g.public_ip_in_flight = true;
      g.public_ip_fetched_at.set(tick.now);
      refresh_public_ip(handle);
    }
  }
  if (tear_down_glance) {
    if (auto hidden = g.hidden_at.get(); hidden && tick.now - *hidden >= kHiddenTearDown) {
      // Cleared before the call, so one hiding time leads to one tear-down.
      g.hidden_at.set(std::nullopt);
      tear_down_glance(handle);
    }
  }
  const TrayUpdate tray = tray_texts_for_sample(sample.download, sample.upload, sample.latency);
  g.tray_texts.set(tray.texts);
  g.tray_values.set(tray.values);
  dispatch_tray_update(handle, g);
}

void HiddenWindowStep::run(const Tick& tick) {
  const bool events_on = context_.state().ui_events.load();
  const std::uint64_t rows_written = context_.progress->rows_written.load();
  if (!events_on && !was_hidden_) {
    hidden_since_ = tick.now;
    rows_written_at_hide_ = rows_written;
  }
  if (events_on && was_hidden_) {
    const std::int64_t seconds =
        hidden_since_ ? std::chrono::duration_cast<std::chrono::seconds>(tick.now - *hidden_since_).count() : 0;
    // Rows still waiting in the buffer are not in the written count yet, so they are added.
    const std::uint64_t samples = (rows_written - rows_written_at_hide_) + context_.buffers->samples.size();
    // One sample a second is expected: 45 in 60 s log as 75%. The floor also keeps the divisor
    // below from being zero.
    if (seconds >= 30) {
      context_.log(fmt("[Collector] Hidden for {}s \u2014 {} sample(s) recorded ({}% of expected)", seconds, samples,
                       samples * 100 / static_cast<std::uint64_t>(seconds)));
    } else {
      context_.log(fmt("[Collector] Hidden for {}s \u2014 {} sample(s) recorded", seconds, samples));
    }
    hidden_since_.reset();
  }
  was_hidden_ = !events_on;
}

}  // namespace palox::collector
