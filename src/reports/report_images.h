#pragma once
// The five optional report images, each a PNG data URL, and the files they become.
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "reports/record_reader.h"
#include "utils/result.h"

namespace palox::reports {

struct ReportImages {
  std::optional<std::string> chart_latency, chart_drop_rate, chart_power, route_map, obstruction_fov;
};

template <> struct RecordTraits<ReportImages> {
  static constexpr std::string_view name = "ReportImages";
  static std::span<const FieldSpec<ReportImages>> fields();
};

// The `images` argument: the record or the reader's first error text.
utils::Result<ReportImages> read_report_images(const Json& value);

// An image in declaration order with the virtual file the template opens.
struct ImageSlot {
  std::string_view file_name;
  const std::optional<std::string>* text;
};
std::array<ImageSlot, 5> image_slots(const ReportImages& images);

}  // namespace palox::reports
