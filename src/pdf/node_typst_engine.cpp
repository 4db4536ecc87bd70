/*
 * Typesets a report by handing it to a Node worker process and reading back one line of JSON. The
 * request is serialised to JSON and given to the child as its input, and the first line of the
 * child's output is the answer. A good answer carries the PDF as base64 with timings; a failed one
 * names a stage and lists diagnostics, from which the caller's TypesetFailure is built. Between
 * calls the engine keeps nothing but its setup paths.
 */
#include "pdf/node_typst_engine.h"

#include <cstring>

#include <nlohmann/json.hpp>

#include "utils/child_process.h"
#include "reports/base64.h"

namespace palox::pdf {
namespace {

using Json = nlohmann::json;

TypesetFailure engine_failure(std::string reason) {
  return TypesetFailure{TypesetFailure::Stage::Engine, {}, std::move(reason)};
}

// Strings come back without their JSON quotes and null as empty text; other values keep their JSON
// form, so the number 7 becomes "7".
std::string text_of(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return {};
  return v.dump();
}

// Path "main.typ" with range "3:5" gives "main.typ:3:5"; a range alone gets no leading colon. The
// contains() checks have to come first, because operator[] on a const Json requires the key to
// exist.
std::string span_of(const Json& d) {
  std::string span = d.contains("path") ? text_of(d["path"]) : "";
  if (d.contains("range") && !d["range"].is_null()) {
    const std::string range = text_of(d["range"]);
    if (!range.empty()) span += (span.empty() ? "" : ":") + range;
  }
  return span;
}

// A list that is not an array yields no diagnostics. An element that is not an object fails each
// contains() check, so it still counts as one diagnostic, with severity "error" and empty texts.
std::vector<Diagnostic> diagnostics_of(const Json& list) {
  std::vector<Diagnostic> out;
  if (!list.is_array()) return out;
  for (const Json& d : list) {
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

std::string request_text(const TypesetRequest& request) {
  Json files = Json::array();
  // File bytes go as base64 because JSON text must be valid UTF-8, and dump() throws on a string
  // that is not.
  for (const VirtualFile& f : request.files)
    files.push_back({{"name", f.name}, {"base64", reports::encode_base64(f.bytes.data(), f.bytes.size())}});
  Json fonts = Json::array();
  for (const auto& p : request.fonts) fonts.push_back(p.string());
  return Json{{"template", request.template_text}, {"inputs", request.inputs_json}, {"files", std::move(files)},
              {"fonts", std::move(fonts)}}
      .dump();
}

}  // namespace

std::expected<TypesetResult, TypesetFailure> NodeTypstEngine::typeset(const TypesetRequest& request) {
  utils::ChildRequest child;
  child.argv = {setup_.node.string(), setup_.worker_script.string()};
  child.env_set["FONTCONFIG_FILE"] = setup_.fontconfig_file.string();
  child.env_set["PALOX_NODE_MODULES"] = setup_.node_modules.string();
  child.input = request_text(request);
  auto ran = utils::run_child(child);
  if (!ran) return std::unexpected(engine_failure("cannot start " + setup_.node.string() + ": " + std::strerror(ran.error())));

  // Output after the first line is ignored. With no newline find() gives npos, and substr() then
  // takes the whole output.
  const auto line_end = ran->out.find('\n');
  // The last argument turns parse exceptions off, so malformed text becomes a discarded value for
  // the next check.
  const Json answer = Json::parse(ran->out.substr(0, line_end), nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) {
    std::string reason = "the worker gave no answer (exit code " + std::to_string(ran->exit_code) + ")";
    if (!ran->err.empty()) reason += ": " + ran->err.substr(0, 2000);
    return std::unexpected(engine_failure(std::move(reason)));
  }
  if (!answer.value("ok", false)) {
    const std::string stage = answer.value("stage", "");
    const auto diagnostics = diagnostics_of(answer.value("diagnostics", Json::array()));
    if (stage == "compile") return std::unexpected(TypesetFailure{TypesetFailure::Stage::Compile, diagnostics, {}});
    if (stage == "export") return std::unexpected(TypesetFailure{TypesetFailure::Stage::Export, diagnostics, {}});
    // Compile and export failures keep the whole diagnostics list; the remaining stages are
    // reduced to the first message, and a stage not named here counts as an engine failure.
    std::string reason = diagnostics.empty() ? "unknown failure" : diagnostics.front().message;
    if (stage == "inputs") return std::unexpected(TypesetFailure{TypesetFailure::Stage::Inputs, {}, reason});
    return std::unexpected(engine_failure(std::move(reason)));
  }
  auto pdf = reports::decode_base64(answer.value("pdf", ""));
  if (!pdf) return std::unexpected(engine_failure("the worker's PDF did not decode: " + pdf.error()));
  TypesetResult result;
  result.pdf = std::move(*pdf);
  const Json timing = answer.value("timing", Json::object());
  result.stats.fonts_ms = timing.value("fontsReadMs", 0.0) + timing.value("fontsParsedMs", 0.0);
  result.stats.compile_ms = timing.value("compileMs", 0.0);
  result.stats.export_ms = timing.value("exportMs", 0.0);
  result.stats.peak_rss_kb = timing.value("peakRssKb", std::int64_t{0});
  result.stats.pages = answer.value("pages", 0);
  return result;
}

}  // namespace palox::pdf
