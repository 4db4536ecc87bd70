/*
 * Turns a failure of the typesetting engine into a single line of error text. failure_text chooses
 * the prefix by the stage that failed; compile and export failures go on to format_diagnostics,
 * which renders a bracketed list without repeats, while the other stages append their plain
 * reason.
 */
#include "reports/pdf/typst_engine.h"

#include <algorithm>

#include "utils/json_errors.h"

namespace palox::pdf {
namespace {

std::string list_text(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + utils::quote_text(items[i]);
  return out + "]";
}

// Any other word, an empty one included, counts as an error.
std::string severity_word(const std::string& s) {
  if (s == "warning" || s == "Warning") return "Warning";
  return "Error";
}

std::string diagnostic_text(const Diagnostic& d) {
  return "SourceDiagnostic { severity: " + severity_word(d.severity) + ", span: " + utils::quote_text(d.span) +
         ", message: " + utils::quote_text(d.message) + ", trace: " + list_text(d.trace) +
         ", hints: " + list_text(d.hints) + " }";
}

}  // namespace

std::string format_diagnostics(const std::vector<Diagnostic>& diagnostics) {
  // Repeats are found by comparing the rendered text, so "error" and "fatal" with otherwise equal
  // fields collapse into one entry. The first occurrence keeps its place.
  std::vector<std::string> seen;
  for (const Diagnostic& d : diagnostics) {
    std::string text = diagnostic_text(d);
    if (std::find(seen.begin(), seen.end(), text) == seen.end()) seen.push_back(std::move(text));
  }
  std::string out = "[";
  for (std::size_t i = 0; i < seen.size(); ++i) out += (i ? ", " : "") + seen[i];
  return out + "]";
}

std::string failure_text(const TypesetFailure& failure) {
  switch (failure.stage) {
    case TypesetFailure::Stage::Inputs: return "Typst compilation failed: Unspecified: " + failure.reason + "!";
    case TypesetFailure::Stage::Compile:
      return "Typst compilation failed: Typst source error: " + format_diagnostics(failure.diagnostics);
    case TypesetFailure::Stage::Export: return "PDF rendering failed: " + format_diagnostics(failure.diagnostics);
    case TypesetFailure::Stage::Engine: return "Typst compilation failed: Typst engine error: " + failure.reason;
  }
  // Reached only when stage holds none of the enumerators; the switch has no default, so a
  // compiler can warn about a newly added stage.
  return "Typst compilation failed: " + failure.reason;
}

}  // namespace palox::pdf
