/*
 * Ties the members of the payload records to the JSON keys they travel under, and reads a whole
 * payload through those ties. Each fields() returns a view of a table in static storage, so the
 * view stays usable after the call. A member whose type is itself a record has its nested keys in
 * that type's own table: `assessment` is one row of ReportPayload, while the keys inside it stand
 * under Assessment and, one level deeper, AssessRow. Keys are the camelCase form of the member
 * names, and rows follow the order in which the structs declare their members.
 */
#include "reports/report_payload.h"

namespace palox::reports {

// Keeps the rows short: record type, member, JSON key. The record type is spelled out in each row,
// so a row copied into another table needs its first argument changed as well. The name is
// undefined again after the last table.
#define F PALOX_RECORD_FIELD

// Defines the function that PALOX_DECLARE_RECORD declares in the header. A record declared there
// without a definition here compiles, but fails to link once its table is used.
std::span<const FieldSpec<CoverVerdict>> RecordTraits<CoverVerdict>::fields() {
  // Built once, on the first call; concurrent first calls wait for it. It has to be static because
  // the function returns a view: a plain local array would be gone by the time the caller walks
  // the rows.
  static const FieldSpec<CoverVerdict> table[] = {
      F(CoverVerdict, label, "label"),
      F(CoverVerdict, pass, "pass"),
  };
  // The array converts to a span that carries its length, 2 here, so adding a row needs no count
  // changed elsewhere.
  return table;
}

// The table belongs to the type, not to the place of use: these two keys serve both `preparedBy`
// and `preparedFor`.
std::span<const FieldSpec<PreparedField>> RecordTraits<PreparedField>::fields() {
  static const FieldSpec<PreparedField> table[] = {
      F(PreparedField, primary, "primary"),
      F(PreparedField, secondary, "secondary"),
  };
  return table;
}

// All six members are std::string, so swapping two member names between rows would still compile
// and would put one text under the other's key.
std::span<const FieldSpec<AssessRow>> RecordTraits<AssessRow>::fields() {
  static const FieldSpec<AssessRow> table[] = {
      F(AssessRow, label, "label"),
      F(AssessRow, note, "note"),
      F(AssessRow, measured, "measured"),
      F(AssessRow, range, "range"),
      F(AssessRow, result, "result"),
      F(AssessRow, result_class, "resultClass"),
  };
  return table;
}

// `note` is a key here and in AssessRow without a clash, since a table covers one object level
// only. `rows` is the list whose elements carry the AssessRow keys.
std::span<const FieldSpec<Assessment>> RecordTraits<Assessment>::fields() {
  static const FieldSpec<Assessment> table[] = {
      F(Assessment, verdict, "verdict"),
      F(Assessment, verdict_title, "verdictTitle"),
      F(Assessment, verdict_detail, "verdictDetail"),
      F(Assessment, reported_issue, "reportedIssue"),
      F(Assessment, findings, "findings"),
      F(Assessment, rows, "rows"),
      F(Assessment, note, "note"),
      F(Assessment, honesty, "honesty"),
  };
  return table;
}

// One tile shape for the three lists of Summary; a key added here applies to tiles of capability,
// experience and equipment alike.
std::span<const FieldSpec<SummaryTile>> RecordTraits<SummaryTile>::fields() {
  static const FieldSpec<SummaryTile> table[] = {
      F(SummaryTile, label, "label"),
      F(SummaryTile, value, "value"),
      F(SummaryTile, unit, "unit"),
      F(SummaryTile, meta, "meta"),
      F(SummaryTile, color, "color"),
  };
  return table;
}

// Three pairs of keys look alike but differ in kind: `capabilityLabel` is a single text,
// `capability` a list of tiles, and likewise for experience and equipment.
std::span<const FieldSpec<Summary>> RecordTraits<Summary>::fields() {
  static const FieldSpec<Summary> table[] = {
      F(Summary, has_tests, "hasTests"),
      F(Summary, no_tests_line, "noTestsLine"),
      F(Summary, capability_label, "capabilityLabel"),
      F(Summary, experience_label, "experienceLabel"),
      F(Summary, equipment_label, "equipmentLabel"),
      F(Summary, capability, "capability"),
      F(Summary, experience, "experience"),
      F(Summary, equipment, "equipment"),
  };
  return table;
}

// The same four suffixes appear first for `az`, then for `el`. The text and the class of a delta
// are separate strings, so the class is read from its own key and not derived from the text.
std::span<const FieldSpec<Alignment>> RecordTraits<Alignment>::fields() {
  static const FieldSpec<Alignment> table[] = {
      F(Alignment, az_actual, "azActual"),
      F(Alignment, az_intended, "azIntended"),
      F(Alignment, az_delta_text, "azDeltaText"),
      F(Alignment, az_delta_class, "azDeltaClass"),
      F(Alignment, el_actual, "elActual"),
      F(Alignment, el_intended, "elIntended"),
      F(Alignment, el_delta_text, "elDeltaText"),
      F(Alignment, el_delta_class, "elDeltaClass"),
      F(Alignment, tilt, "tilt"),
      F(Alignment, state, "state"),
  };
  return table;
}

// `coverage` is a list of plain strings and so needs no record table, while `alignment` is a
// nested object with the keys of the table above.
std::span<const FieldSpec<Obstruction>> RecordTraits<Obstruction>::fields() {
  static const FieldSpec<Obstruction> table[] = {
      F(Obstruction, headline_pct, "headlinePct"),
      F(Obstruction, verdict_word, "verdictWord"),
      F(Obstruction, verdict_sub, "verdictSub"),
      F(Obstruction, observation_time, "observationTime"),
      F(Obstruction, time_obstructed, "timeObstructed"),
      F(Obstruction, patches_valid, "patchesValid"),
      F(Obstruction, coverage, "coverage"),
      F(Obstruction, snr, "snr"),
      F(Obstruction, snr_state, "snrState"),
      F(Obstruction, honesty_note, "honestyNote"),
      F(Obstruction, alignment, "alignment"),
      F(Obstruction, gps_note, "gpsNote"),
  };
  return table;
}

std::span<const FieldSpec<DiagPingRow>> RecordTraits<DiagPingRow>::fields() {
  static const FieldSpec<DiagPingRow> table[] = {
      F(DiagPingRow, label, "label"),
      F(DiagPingRow, device, "device"),
      F(DiagPingRow, router, "router"),
      F(DiagPingRow, delta, "delta"),
  };
  return table;
}

// `verdictText` and `verdictClass` sit beside the list, once per ping block; the elements of
// `rows` carry the DiagPingRow keys.
std::span<const FieldSpec<DiagPing>> RecordTraits<DiagPing>::fields() {
  static const FieldSpec<DiagPing> table[] = {
      F(DiagPing, title, "title"),
      F(DiagPing, meta, "meta"),
      F(DiagPing, verdict_text, "verdictText"),
      F(DiagPing, verdict_class, "verdictClass"),
      F(DiagPing, rows, "rows"),
  };
  return table;
}

std::span<const FieldSpec<DiagLine>> RecordTraits<DiagLine>::fields() {
  static const FieldSpec<DiagLine> table[] = {
      F(DiagLine, label, "label"),
      F(DiagLine, value, "value"),
  };
  return table;
}

std::span<const FieldSpec<Diagnostics>> RecordTraits<Diagnostics>::fields() {
  static const FieldSpec<Diagnostics> table[] = {
      F(Diagnostics, pings, "pings"),
      F(Diagnostics, lines, "lines"),
  };
  return table;
}

// Used twice by EquipCard: once for the optional `serial` and once for each element of `rows`.
std::span<const FieldSpec<EquipRow>> RecordTraits<EquipRow>::fields() {
  static const FieldSpec<EquipRow> table[] = {
      F(EquipRow, label, "label"),
      F(EquipRow, value, "value"),
      F(EquipRow, muted, "muted"),
  };
  return table;
}

std::span<const FieldSpec<EquipCard>> RecordTraits<EquipCard>::fields() {
  static const FieldSpec<EquipCard> table[] = {
      F(EquipCard, title, "title"),
      F(EquipCard, serial, "serial"),
      F(EquipCard, rows, "rows"),
  };
  return table;
}

// `dish`, `router` and `weather` are optional cards; `power` is held by value, so the C++ side has
// no way to express its absence.
std::span<const FieldSpec<Equipment>> RecordTraits<Equipment>::fields() {
  static const FieldSpec<Equipment> table[] = {
      F(Equipment, dish, "dish"),
      F(Equipment, router, "router"),
      F(Equipment, power, "power"),
      F(Equipment, weather, "weather"),
  };
  return table;
}

std::span<const FieldSpec<GpsSummary>> RecordTraits<GpsSummary>::fields() {
  static const FieldSpec<GpsSummary> table[] = {
      F(GpsSummary, start_position, "startPosition"),
      F(GpsSummary, end_position, "endPosition"),
      F(GpsSummary, distance, "distance"),
      F(GpsSummary, gps_points, "gpsPoints"),
      F(GpsSummary, altitude_range, "altitudeRange"),
  };
  return table;
}

std::span<const FieldSpec<EventEntry>> RecordTraits<EventEntry>::fields() {
  static const FieldSpec<EventEntry> table[] = {
      F(EventEntry, time, "time"),
      F(EventEntry, event_type, "eventType"),
      F(EventEntry, label, "label"),
      F(EventEntry, details, "details"),
      F(EventEntry, location, "location"),
  };
  return table;
}

// `number` is the one numeric member, a std::uint32_t; the other four are texts.
std::span<const FieldSpec<SpeedTestEntry>> RecordTraits<SpeedTestEntry>::fields() {
  static const FieldSpec<SpeedTestEntry> table[] = {
      F(SpeedTestEntry, number, "number"),
      F(SpeedTestEntry, time, "time"),
      F(SpeedTestEntry, download, "download"),
      F(SpeedTestEntry, upload, "upload"),
      F(SpeedTestEntry, latency, "latency"),
  };
  return table;
}

// `reachable` is a text like its neighbours, not a flag.
std::span<const FieldSpec<PingRegion>> RecordTraits<PingRegion>::fields() {
  static const FieldSpec<PingRegion> table[] = {
      F(PingRegion, region, "region"),
      F(PingRegion, avg, "avg"),
      F(PingRegion, best, "best"),
      F(PingRegion, reachable, "reachable"),
  };
  return table;
}

std::span<const FieldSpec<MethodPara>> RecordTraits<MethodPara>::fields() {
  static const FieldSpec<MethodPara> table[] = {
      F(MethodPara, term, "term"),
      F(MethodPara, body, "body"),
  };
  return table;
}

std::span<const FieldSpec<Methodology>> RecordTraits<Methodology>::fields() {
  static const FieldSpec<Methodology> table[] = {
      F(Methodology, section, "section"),
      F(Methodology, paragraphs, "paragraphs"),
      F(Methodology, product_line, "productLine"),
      F(Methodology, reference_line, "referenceLine"),
  };
  return table;
}

// The root table. `labels` is the exception among the nested types: ReportLabels has no
// RecordTraits in the header and comes with read_value and write_value functions of its own. The
// `has…` flags are independent keys; nothing here derives them from the lists, so `hasSpeedTests`
// and the length of `speedTests` are two separate statements by the sender.
std::span<const FieldSpec<ReportPayload>> RecordTraits<ReportPayload>::fields() {
  static const FieldSpec<ReportPayload> table[] = {
      F(ReportPayload, labels, "labels"),
      F(ReportPayload, session_name, "sessionName"),
      F(ReportPayload, date_range, "dateRange"),
      F(ReportPayload, duration, "duration"),
      F(ReportPayload, location, "location"),
      F(ReportPayload, generated_date, "generatedDate"),
      F(ReportPayload, report_type_label, "reportTypeLabel"),
      F(ReportPayload, cover_verdict, "coverVerdict"),
      F(ReportPayload, duration_compact, "durationCompact"),
      F(ReportPayload, prepared_by, "preparedBy"),
      F(ReportPayload, prepared_for, "preparedFor"),
      F(ReportPayload, report_ref, "reportRef"),
      F(ReportPayload, equipment, "equipment"),
      F(ReportPayload, assessment, "assessment"),
      F(ReportPayload, summary, "summary"),
      F(ReportPayload, obstruction, "obstruction"),
      F(ReportPayload, diagnostics, "diagnostics"),
      F(ReportPayload, methodology, "methodology"),
      F(ReportPayload, gps_summary, "gpsSummary"),
      F(ReportPayload, events, "events"),
      F(ReportPayload, speed_tests, "speedTests"),
      F(ReportPayload, speed_avg_download, "speedAvgDownload"),
      F(ReportPayload, speed_avg_upload, "speedAvgUpload"),
      F(ReportPayload, speed_avg_latency, "speedAvgLatency"),
      F(ReportPayload, ping_regions, "pingRegions"),
      F(ReportPayload, ping_summary, "pingSummary"),
      F(ReportPayload, has_gps, "hasGps"),
      F(ReportPayload, has_speed_tests, "hasSpeedTests"),
      F(ReportPayload, has_ping, "hasPing"),
      F(ReportPayload, has_chart_latency, "hasChartLatency"),
      F(ReportPayload, has_chart_drop_rate, "hasChartDropRate"),
      F(ReportPayload, has_chart_power, "hasChartPower"),
      F(ReportPayload, has_route_map, "hasRouteMap"),
      F(ReportPayload, has_obstruction_fov, "hasObstructionFov"),
  };
  return table;
}

#undef F

// Naming the record type is enough to start, because RecordTraits<ReportPayload> supplies the name
// and the table. Failure comes back as a value in the Result, not as a partly filled payload.
utils::Result<ReportPayload> read_report_payload(const Json& value) { return read_record<ReportPayload>(value); }

}  // namespace palox::reports
