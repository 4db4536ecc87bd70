#pragma once
// The typesetting engine: one template, its inputs, virtual files and fonts in; a PDF out.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace palox::pdf {

using Bytes = std::vector<std::uint8_t>;

struct VirtualFile {
  std::string name;  // at the root of the virtual project
  Bytes bytes;
};

struct TypesetRequest {
  std::string template_text;                  // "main.typ", the only source
  std::string inputs_json;                    // decoded by the template's prelude into the dictionary
  std::vector<VirtualFile> files;             // images, then the icon
  std::vector<std::filesystem::path> fonts;   // the only fonts the engine may use, in order
};

struct Diagnostic {
  std::string severity;  // "error", "warning"
  std::string span;      // "path:line:column" or empty
  std::string message;
  std::vector<std::string> trace;
  std::vector<std::string> hints;
};

struct TypesetFailure {
  enum class Stage { Inputs, Compile, Export, Engine } stage;
  std::vector<Diagnostic> diagnostics;  // Compile and Export
  std::string reason;                   // Inputs and Engine
};

struct TypesetStats {
  double fonts_ms = 0, compile_ms = 0, export_ms = 0;
  std::int64_t peak_rss_kb = 0;  // of the engine process
  int pages = 0;
};

struct TypesetResult {
  Bytes pdf;
  TypesetStats stats;
};

class TypstEngine {
 public:
  virtual ~TypstEngine() = default;
  virtual std::expected<TypesetResult, TypesetFailure> typeset(const TypesetRequest& request) = 0;
};

// Stands in for an engine that is not there: every report fails with `reason`.
class UnavailableTypstEngine : public TypstEngine {
 public:
  explicit UnavailableTypstEngine(std::string reason) : reason_(std::move(reason)) {}
  std::expected<TypesetResult, TypesetFailure> typeset(const TypesetRequest&) override {
    return std::unexpected(TypesetFailure{TypesetFailure::Stage::Engine, {}, reason_});
  }

 private:
  std::string reason_;
};

// "[SourceDiagnostic { … }, …]", each diagnostic once.
std::string format_diagnostics(const std::vector<Diagnostic>& diagnostics);
// The command's error text for a failure of the engine.
std::string failure_text(const TypesetFailure& failure);

}  // namespace palox::pdf
