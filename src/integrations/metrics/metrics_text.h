#pragma once
// The last poll's figures in the Prometheus text format (0.0.4) or in OpenMetrics 1.0, as the
// scraper's Accept header asks. Names follow Prometheus' naming guide: a palox_ prefix, base
// units (seconds, bytes, ratios 0..1, watts), counters ending in _total. A figure the last poll
// did not give is left out; a device that did not answer shows only its _up series, at 0.
#include <string>
#include <string_view>

#include "collector/poll_figures.h"

namespace palox::metrics {

enum class TextFormat { Prometheus, OpenMetrics };

// OpenMetrics when the Accept header names it, else the Prometheus text format.
TextFormat format_for_accept(std::string_view accept);
// The Content-Type of an answer in that format.
std::string_view content_type(TextFormat format);

std::string metrics_text(const collector::PollSnapshot& snapshot, TextFormat format);

}  // namespace palox::metrics
