/*
 * Maps report data to the values the template reads. The builders delegate to the shared writer,
 * so key names and order are decided there and not here. The image flags are a separate step on
 * the payload that has to run before the full inputs are built.
 */
#include "reports/pdf/report_inputs.h"

namespace palox::pdf {

InputValue build_report_inputs(const reports::ReportPayload& payload) { return reports::write_value(payload); }
InputValue build_label_inputs(const reports::ReportLabels& labels) { return reports::write_value(labels); }
InputValue build_prepared_field_input(const std::optional<reports::PreparedField>& field) {
  return reports::write_value(field);
}
InputValue build_equip_card_input(const reports::EquipCard& card) { return reports::write_value(card); }
InputValue build_equip_row_input(const reports::EquipRow& row) { return reports::write_value(row); }
InputValue build_summary_tiles_input(const std::vector<reports::SummaryTile>& tiles) {
  return reports::write_value(tiles);
}

void set_image_flags(reports::ReportPayload& payload, const reports::ReportImages& images) {
  // The flag follows presence alone: an empty string that is present still counts. Preparing the
  // request uses the same has_value test to add files, so flag and file agree.
  payload.has_chart_latency = images.chart_latency.has_value();
  payload.has_chart_drop_rate = images.chart_drop_rate.has_value();
  payload.has_chart_power = images.chart_power.has_value();
  payload.has_route_map = images.route_map.has_value();
  payload.has_obstruction_fov = images.obstruction_fov.has_value();
}

}  // namespace palox::pdf
