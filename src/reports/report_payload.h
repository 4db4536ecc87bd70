/*
 * Holds the report payload as plain value structs and declares, for each struct that is read by
 * key, the traits that give its name and field table. The structs build upwards from small rows to
 * ReportPayload, which owns everything beneath it by value, so a copy is independent of its
 * source. Adding a member takes two steps: the member here and its row in the matching table. A
 * new record type also needs its PALOX_DECLARE_RECORD line and a fields() definition.
 */
#pragma once
// The report's data as the front end sends it: every figure and text already formatted.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "reports/record_reader.h"
#include "reports/report_labels.h"
#include "utils/result.h"

namespace palox::reports {

using OptText = std::optional<std::string>;

struct CoverVerdict { std::string label; bool pass = false; };
// OptText keeps "no value" apart from an empty string, a difference that a plain std::string such
// as `primary` cannot express.
struct PreparedField { std::string primary; OptText secondary; };
struct AssessRow { std::string label, note, measured, range, result, result_class; };
struct Assessment {
  std::string verdict, verdict_title, verdict_detail;
  OptText reported_issue, findings;
  std::vector<AssessRow> rows;
  std::string note, honesty;
};
struct SummaryTile { std::string label, value, unit, meta, color; };
struct Summary {
  bool has_tests = false;
  std::string no_tests_line, capability_label, experience_label, equipment_label;
  std::vector<SummaryTile> capability, experience, equipment;
};
struct Alignment {
  std::string az_actual, az_intended, az_delta_text, az_delta_class;
  std::string el_actual, el_intended, el_delta_text, el_delta_class;
  std::string tilt, state;
};
// Alignment has to be defined before this struct, since a member held by value needs a complete
// type.
struct Obstruction {
  std::string headline_pct, verdict_word, verdict_sub, observation_time, time_obstructed, patches_valid;
  std::vector<std::string> coverage;
  std::string snr, snr_state, honesty_note;
  Alignment alignment;
  OptText gps_note;
};
struct DiagPingRow { std::string label, device, router, delta; };
struct DiagPing {
  std::string title, meta, verdict_text, verdict_class;
  std::vector<DiagPingRow> rows;
};
struct DiagLine { std::string label, value; };
struct Diagnostics { std::vector<DiagPing> pings; std::vector<DiagLine> lines; };
struct EquipRow { std::string label, value; bool muted = false; };
struct EquipCard { std::string title; std::optional<EquipRow> serial; std::vector<EquipRow> rows; };
// Three cards may be absent, but `power` is always there, if only with an empty title and no rows.
struct Equipment { std::optional<EquipCard> dish, router; EquipCard power; std::optional<EquipCard> weather; };
struct GpsSummary { std::string start_position; OptText end_position, distance; std::string gps_points; OptText altitude_range; };
struct EventEntry { std::string time, event_type, label, details, location; };
// The initialiser gives `number` a defined value, 0, in a default-built entry; the strings start
// empty by themselves.
struct SpeedTestEntry { std::uint32_t number = 0; std::string time, download, upload, latency; };
struct PingRegion { std::string region, avg, best, reachable; };
struct MethodPara { std::string term, body; };
struct Methodology { std::string section; std::vector<MethodPara> paragraphs; std::string product_line, reference_line; };

// Flags start false and optionals empty, so a default-built payload announces no section until its
// members are set.
struct ReportPayload {
  ReportLabels labels;
  std::string session_name, date_range, duration;
  OptText location;
  std::string generated_date, report_type_label;
  std::optional<CoverVerdict> cover_verdict;
  std::string duration_compact;
  std::optional<PreparedField> prepared_by, prepared_for;
  std::string report_ref;
  Equipment equipment;
  std::optional<Assessment> assessment;
  Summary summary;
  std::optional<Obstruction> obstruction;
  std::optional<Diagnostics> diagnostics;
  Methodology methodology;
  std::optional<GpsSummary> gps_summary;
  std::vector<EventEntry> events;
  std::vector<SpeedTestEntry> speed_tests;
  OptText speed_avg_download, speed_avg_upload, speed_avg_latency;
  std::vector<PingRegion> ping_regions;
  OptText ping_summary;
  bool has_gps = false, has_speed_tests = false, has_ping = false;
  bool has_chart_latency = false, has_chart_drop_rate = false, has_chart_power = false;
  bool has_route_map = false, has_obstruction_fov = false;
};

// Specialises RecordTraits for one struct. `#R` turns the argument into text, so the name for
// CoverVerdict is "CoverVerdict" and renaming a struct changes it too. The expansion ends with its
// own semicolon, which is why the uses below have none.
#define PALOX_DECLARE_RECORD(R)                           \
  template <> struct RecordTraits<R> {                    \
    static constexpr std::string_view name = #R;          \
    static std::span<const FieldSpec<R>> fields();        \
  };
// These lines must stay inside this namespace and ahead of any code that uses the traits of the
// type, as a specialisation has to be declared before its first use.
PALOX_DECLARE_RECORD(CoverVerdict)
PALOX_DECLARE_RECORD(PreparedField)
PALOX_DECLARE_RECORD(AssessRow)
PALOX_DECLARE_RECORD(Assessment)
PALOX_DECLARE_RECORD(SummaryTile)
PALOX_DECLARE_RECORD(Summary)
PALOX_DECLARE_RECORD(Alignment)
PALOX_DECLARE_RECORD(Obstruction)
PALOX_DECLARE_RECORD(DiagPingRow)
PALOX_DECLARE_RECORD(DiagPing)
PALOX_DECLARE_RECORD(DiagLine)
PALOX_DECLARE_RECORD(Diagnostics)
PALOX_DECLARE_RECORD(EquipRow)
PALOX_DECLARE_RECORD(EquipCard)
PALOX_DECLARE_RECORD(Equipment)
PALOX_DECLARE_RECORD(GpsSummary)
PALOX_DECLARE_RECORD(EventEntry)
PALOX_DECLARE_RECORD(SpeedTestEntry)
PALOX_DECLARE_RECORD(PingRegion)
PALOX_DECLARE_RECORD(MethodPara)
PALOX_DECLARE_RECORD(Methodology)
PALOX_DECLARE_RECORD(ReportPayload)

// The `payload` argument: the record or the reader's first error text.
utils::Result<ReportPayload> read_report_payload(const Json& value);

}  // namespace palox::reports
