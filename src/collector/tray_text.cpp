/*
 * Turns one sample's download, upload and latency into the tray's title, tooltip and raw values.
 * Both texts take their speeds from format_tray_number, and the title also pads them. Missing
 * speeds count as 0, while a latency that is missing, not finite or not positive becomes "--" in
 * the title and is left out of the tooltip.
 */
#include "collector/tray_text.h"

#include <cmath>
#include "collector/text_format.h"

namespace palox::collector {

std::string format_tray_number(double value) {
  if (!std::isfinite(value) || !(value > 0)) value = 0;
  // The limit keeps "10.0" from appearing: 9.94 gives "9.9", while 9.96 would round up to "10.0"
  // and so takes the other branch and gives "10".
  if (value < 9.95) return fixed(value, 1);
  return fixed(value, 0);
}

std::string pad_tray_number(std::string_view text) {
  int digits = 0;
  bool has_stop = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') ++digits;
    if (c == '.') has_stop = true;
  }
  std::string out;
  if (!has_stop) out += "\u2008";
  // "9.5" has two digits and gets one U+2007; "35" gets U+2008 and then one U+2007.
  for (; digits < 3; ++digits) out += "\u2007";
  out += text;
  return out;
}

std::string copy_tray_text(std::string_view text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
    // The 128th character starts at i, so the cut falls between UTF-8 sequences.
    if (chars == 127) return std::string(text.substr(0, i));
    ++chars;
  }
  return std::string(text);
}

TrayUpdate tray_texts_for_sample(std::optional<double> download, std::optional<double> upload,
                                 std::optional<double> latency) {
  const double down = download.value_or(0), up = upload.value_or(0);
  const bool shown = latency && std::isfinite(*latency) && *latency > 0;
  const std::string latency_text = shown ? fixed(*latency, 0) + "ms" : "--";
  TrayUpdate update;
  update.texts.title = latency_text + " \u2193" + pad_tray_number(format_tray_number(down)) + " \u2191" +
                       pad_tray_number(format_tray_number(up));
  std::string tooltip =
      fmt("Download {} Mbps. Upload {} Mbps.", format_tray_number(down), format_tray_number(up));
  if (shown) tooltip += fmt(" Latency {} ms.", fixed(*latency, 0));
  update.texts.tooltip = std::move(tooltip);
  update.values = {shown ? glance::TrayValuesKind::LatencyShown : glance::TrayValuesKind::LatencyHidden,
                   shown ? *latency : 0.0, down, up};
  return update;
}

}  // namespace palox::collector
