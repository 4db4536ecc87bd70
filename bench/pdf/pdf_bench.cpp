// One full report through the Node worker: fonts parsed, compile, export, and the worker's peak memory.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "pdf/node_typst_engine.h"
#include "pdf/pdf_report.h"
#include "pdf/report_resources.h"
#include "reports/base64.h"

namespace {

using namespace palox::pdf;

// A file that cannot be opened reads as an empty string; for the payload, json::parse then throws.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string data_url(const std::string& path) {
  const std::string png = read(path);
  return "data:image/png;base64," +
         palox::reports::encode_base64(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
}

// Times preparation and typesetting together. Fixture reading, resource lookup and engine
// construction come before the loop and are not counted.
void BM_FullReport(benchmark::State& state) {
  const std::string fixtures = std::string(PALOX_SOURCE_DIR) + "/tests/pdf/fixtures/";
  const auto payload = nlohmann::json::parse(read(fixtures + "full_payload.json"));
  const nlohmann::json images = {{"chartLatency", data_url(fixtures + "chart-latency.png")},
                                 {"obstructionFov", data_url(fixtures + "obstruction-fov.png")}};
  const auto files = report_files(std::filesystem::path(PALOX_BINARY_DIR) / "report");
  NodeTypstEngine engine({"node", files.worker_script, files.fontconfig_file, files.node_modules});
  PdfReportContext context;
  context.template_text = embedded_template();
  context.icon = embedded_icon();
  context.fonts = files.fonts;
  TypesetStats last;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The arguments are moved into the request below, so each iteration has to read them again
    // from the payload.
    auto args = read_report_args(payload, images);
    auto request = prepare_typeset_request(std::move(*args), context);
    auto result = engine.typeset(*request);
    if (!result) {
      // Returning here leaves the counters unset, so a failed run shows the error and no figures.
      state.SkipWithError(failure_text(result.error()).c_str());
      return;
    }
    // Overwritten each time: the counters describe the last iteration, not an average.
    last = result->stats;
    bytes = result->pdf.size();
  }
  state.counters["fonts_ms"] = last.fonts_ms;
  state.counters["compile_ms"] = last.compile_ms;
  state.counters["export_ms"] = last.export_ms;
  // The worker's figure is in kB, so 204800 is shown as 200 MB.
  state.counters["worker_peak_rss_MB"] = static_cast<double>(last.peak_rss_kb) / 1024.0;
  state.counters["pdf_kB"] = static_cast<double>(bytes) / 1024.0;
  state.counters["pages"] = last.pages;
}
// The count is fixed at five reports, in place of the library's own choice of how many to run.
BENCHMARK(BM_FullReport)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
