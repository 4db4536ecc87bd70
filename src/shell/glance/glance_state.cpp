/*
 * Keeps the samples and the single state object that the card's code shares, and writes a sample
 * as JSON text. The ring takes new samples at the back and history at the front, and its capacity
 * limits both. Each ring method locks for itself, so none may be called from inside with_lock,
 * whose mutex is not recursive.
 */
#include "shell/glance/glance_state.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace palox::glance {

namespace {

void append_number(std::string& out, const std::optional<double>& value) {
  // JSON has no NaN or infinity, so those become null like an absent value.
  if (value && std::isfinite(*value)) out += nlohmann::json(*value).dump();
  else out += "null";
}

}  // namespace

std::string write_live_sample_json(const GlanceSample& s) {
  std::string out = "{\"t\":" + std::to_string(s.t) + ",\"online\":" + (s.online ? "true" : "false");
  const std::pair<const char*, const std::optional<double>*> fields[] = {
      {"download", &s.download}, {"upload", &s.upload},           {"latency", &s.latency},
      {"dropRate", &s.dropRate}, {"obstruction", &s.obstruction}, {"power", &s.power}};
  for (const auto& [key, value] : fields) {
    out += ",\"";
    out += key;
    out += "\":";
    append_number(out, *value);
  }
  out += "}";
  return out;
}

void GlanceRing::push_back(const GlanceSample& sample) {
  std::lock_guard lock(mutex_);
  if (samples_.size() >= kCapacity) samples_.pop_front();
  samples_.push_back(sample);
}

void GlanceRing::push_front_older(const std::vector<GlanceSample>& older) {
  std::lock_guard lock(mutex_);
  // Walks backwards so that time order survives the front insertions: {1, 2} before a ring of {3}
  // inserts 2, then 1, giving 1, 2, 3.
  for (auto it = older.rbegin(); it != older.rend(); ++it) {
    if (samples_.size() >= kCapacity) samples_.pop_back();
    samples_.push_front(*it);
  }
}

std::optional<std::int64_t> GlanceRing::oldest_time() const {
  std::lock_guard lock(mutex_);
  if (samples_.empty()) return std::nullopt;
  return samples_.front().t;
}

std::vector<GlanceSample> GlanceRing::copy() const {
  std::lock_guard lock(mutex_);
  return {samples_.begin(), samples_.end()};
}

std::size_t GlanceRing::size() const {
  std::lock_guard lock(mutex_);
  return samples_.size();
}

void GlanceRing::clear() {
  std::lock_guard lock(mutex_);
  samples_.clear();
}

GlanceState& glance_state() {
  static GlanceState* state = new GlanceState();  // never destroyed: threads may outlive main
  return *state;
}

}  // namespace palox::glance
