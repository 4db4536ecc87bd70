/*
 * Builds the bytes of a typesetting request and interprets the header line of the answer. A
 * request is one line of JSON followed by the file contents back to back, in the order of the
 * header's list, so the sizes given there are the only boundaries between them. The answer's
 * header becomes either a PDF size with statistics or a failure sorted by stage, with its
 * diagnostics converted on the way.
 */
#include "reports/pdf/worker_protocol.h"

namespace palox::pdf {
namespace {

using Json = nlohmann::json;

// Accepts each kind of JSON value, so a field of an unexpected type still yields text: null
// becomes empty and the number 12 becomes "12".
std::string text_of(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return {};
  return v.dump();
}

// Path "main.typ" with range "3:5" gives "main.typ:3:5"; with no path the result is "3:5", without
// a leading colon.
std::string span_of(const Json& d) {
  std::string span = d.contains("path") ? text_of(d["path"]) : "";
  if (d.contains("range") && !d["range"].is_null()) {
    const std::string range = text_of(d["range"]);
    if (!range.empty()) span += (span.empty() ? "" : ":") + range;
  }
  return span;
}

// Lenient on purpose of reporting what can be read: a value that is not an array gives an empty
// list, elements that are not objects are skipped, and a missing severity counts as "error".
std::vector<Diagnostic> diagnostics_of(const Json& list) {
  std::vector<Diagnostic> out;
  if (!list.is_array()) return out;
  for (const Json& d : list) {
    if (!d.is_object()) continue;
    Diagnostic diagnostic;
    diagnostic.severity = d.contains("severity") ? text_of(d["severity"]) : "error";
    diagnostic.span = span_of(d);
    diagnostic.message = d.contains("message") ? text_of(d["message"]) : "";
    if (d.contains("trace") && d["trace"].is_array())
      for (const Json& t : d["trace"]) diagnostic.trace.push_back(text_of(t));
    if (d.contains("hints") && d["hints"].is_array())
      for (const Json& h : d["hints"]) diagnostic.hints.push_back(text_of(h));
    out.push_back(std::move(diagnostic));
  }
  return out;
}

// A missing or non-numeric entry reads as 0, so incomplete statistics do not turn a finished PDF
// into a failure.
double number_of(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

}  // namespace

TypesetFailure engine_failure(std::string reason) {
  return TypesetFailure{TypesetFailure::Stage::Engine, {}, std::move(reason)};
}

std::string encode_worker_request(const TypesetRequest& request) {
  Json files = Json::array();
  std::size_t body = 0;
  for (const VirtualFile& f : request.files) {
    files.push_back({{"name", f.name}, {"size", f.bytes.size()}});
    body += f.bytes.size();
  }
  Json fonts = Json::array();
  for (const auto& p : request.fonts) fonts.push_back(p.string());
  // The indent of -1 keeps the JSON on one line and line breaks inside strings are escaped, so the
  // first raw "\n" ends the header. The replace handler substitutes invalid UTF-8, where the
  // default would throw.
  std::string out = Json{{"template", request.template_text},
                         {"inputs", request.inputs_json},
                         {"files", std::move(files)},
                         {"fonts", std::move(fonts)}}
                        .dump(-1, ' ', false, Json::error_handler_t::replace);
  out += '\n';
  // Reserving the summed file sizes first lets the appends below run without growing the string
  // again.
  out.reserve(out.size() + body);
  for (const VirtualFile& f : request.files) out.append(f.bytes.begin(), f.bytes.end());
  return out;
}

std::expected<AnswerHeader, TypesetFailure> read_answer_header(std::string_view line, std::string_view context) {
  // With exceptions turned off, malformed text comes back as a discarded value, which the next
  // check turns into a failure.
  const Json answer = Json::parse(line, nullptr, false);
  if (answer.is_discarded() || !answer.is_object())
    return std::unexpected(engine_failure("the worker gave no answer" + std::string(context)));
  // An answer without "ok" is treated as a failure.
  if (!answer.value("ok", false)) {
    const std::string stage = answer.value("stage", "");
    const auto diagnostics = diagnostics_of(answer.value("diagnostics", Json::array()));
    if (stage == "compile") return std::unexpected(TypesetFailure{TypesetFailure::Stage::Compile, diagnostics, {}});
    if (stage == "export") return std::unexpected(TypesetFailure{TypesetFailure::Stage::Export, diagnostics, {}});
    // Outside the compile and export stages only the first diagnostic's message survives, as the
    // reason. A stage name that is not recognised ends up as an engine failure.
    std::string reason = diagnostics.empty() ? "unknown failure" : diagnostics.front().message;
    if (stage == "inputs") return std::unexpected(TypesetFailure{TypesetFailure::Stage::Inputs, {}, reason});
    return std::unexpected(engine_failure(std::move(reason)));
  }
  const auto size = answer.find("pdfSize");
  // The unsigned test turns away negative, fractional and textual sizes; the size is what tells
  // the reader how many raw bytes follow.
  if (size == answer.end() || !size->is_number_unsigned())
    return std::unexpected(engine_failure("the worker's answer names no PDF size"));
  AnswerHeader header;
  header.pdf_size = size->get<std::size_t>();
  const Json timing = answer.value("timing", Json::object());
  if (timing.is_object()) {
    // Reading and parsing the fonts are reported separately and added here: 12 ms and 30 ms give
    // 42.
    header.stats.fonts_ms = number_of(timing, "fontsReadMs") + number_of(timing, "fontsParsedMs");
    header.stats.compile_ms = number_of(timing, "compileMs");
    header.stats.export_ms = number_of(timing, "exportMs");
    header.stats.peak_rss_kb = static_cast<std::int64_t>(number_of(timing, "peakRssKb"));
  }
  header.stats.pages = static_cast<int>(number_of(answer, "pages"));
  return header;
}

std::map<std::string, std::string> worker_environment(const NodeWorkerSetup& setup) {
  return {{"FONTCONFIG_FILE", setup.fontconfig_file.string()},
          {"PALOX_NODE_MODULES", setup.node_modules.string()},
          {"PALOX_WORKER_IDLE_MS", std::to_string(setup.idle_timeout.count())}};
}

}  // namespace palox::pdf
