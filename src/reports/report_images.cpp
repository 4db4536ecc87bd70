/*
 * Ties the optional image texts to their JSON keys for reading and to file names for the template.
 * The field table drives the generic record reader, and image_slots pairs each text with its file.
 */
#include "reports/report_images.h"

namespace palox::reports {

std::span<const FieldSpec<ReportImages>> RecordTraits<ReportImages>::fields() {
  // Row order is also the element order of the array form. Being static, the table outlives the
  // returned span.
  static const FieldSpec<ReportImages> table[] = {
      PALOX_RECORD_FIELD(ReportImages, chart_latency, "chartLatency"),
      PALOX_RECORD_FIELD(ReportImages, chart_drop_rate, "chartDropRate"),
      PALOX_RECORD_FIELD(ReportImages, chart_power, "chartPower"),
      PALOX_RECORD_FIELD(ReportImages, route_map, "routeMap"),
      PALOX_RECORD_FIELD(ReportImages, obstruction_fov, "obstructionFov"),
  };
  return table;
}

utils::Result<ReportImages> read_report_images(const Json& value) { return read_record<ReportImages>(value); }

// The slots point into images, which must outlive them.
std::array<ImageSlot, 5> image_slots(const ReportImages& images) {
  return {{{"chart-latency.png", &images.chart_latency},
           {"chart-drop-rate.png", &images.chart_drop_rate},
           {"chart-power.png", &images.chart_power},
           {"route-map.png", &images.route_map},
           {"obstruction-fov.png", &images.obstruction_fov}}};
}

}  // namespace palox::reports
