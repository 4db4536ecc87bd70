#pragma once
// The template's `sys.inputs`: the payload mirrored key by key under snake_case keys,
// in declaration order, absent optional values as none (JSON null).
#include <optional>
#include <vector>

#include "reports/report_images.h"
#include "reports/report_payload.h"

namespace palox::pdf {

using InputValue = reports::InputValue;

InputValue build_report_inputs(const reports::ReportPayload& payload);
InputValue build_label_inputs(const reports::ReportLabels& labels);
InputValue build_prepared_field_input(const std::optional<reports::PreparedField>& field);
InputValue build_equip_card_input(const reports::EquipCard& card);
InputValue build_equip_row_input(const reports::EquipRow& row);
InputValue build_summary_tiles_input(const std::vector<reports::SummaryTile>& tiles);

// The five image flags follow the images given, whatever the front end sent.
void set_image_flags(reports::ReportPayload& payload, const reports::ReportImages& images);

}  // namespace palox::pdf
