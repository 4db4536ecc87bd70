#pragma once
// The tray icon's texts after a dish sample.
#include <optional>
#include <string>
#include <string_view>

#include "shell/glance/glance_state.h"

namespace palox::collector {

// 0 for anything not finite and positive; one decimal below 9.95, none above.
std::string format_tray_number(double value);
// Pads with U+2008 (no full stop) and U+2007 up to three digits, so numbers line up.
std::string pad_tray_number(std::string_view text);
// At most 127 characters (Unicode scalar values).
std::string copy_tray_text(std::string_view text);

struct TrayUpdate {
  glance::TrayTexts texts;
  glance::TrayValues values;
};
// Title "35ms ↓120 ↑9.5", tooltip "Download 120 Mbps. Upload 9.5 Mbps. Latency 35 ms."
TrayUpdate tray_texts_for_sample(std::optional<double> download, std::optional<double> upload,
                                 std::optional<double> latency);

}  // namespace palox::collector
