// The report's typesetting: one Node process per report, against the kept worker that serves
// report after report. Baseline, measured in the same run: a bare compile + PDF export of the
// same template and inputs in a warm Node process (bare-compile.cjs). The goal: every report
// after the first through the kept worker within 1.5 × the bare compile. Printed at the end.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "reports/pdf/node_typst_engine.h"
#include "reports/pdf/pdf_report.h"
#include "reports/pdf/report_resources.h"
#include "reports/pdf/worker_protocol.h"
#include "reports/base64.h"
#include "utils/child_process.h"
#include "test_paths.h"

namespace {

using namespace palox::pdf;
using Clock = std::chrono::steady_clock;

// Binary mode keeps the image bytes unchanged. A file that cannot be opened gives an empty string.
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

// The engines and the bare compile all take their Node command, fontconfig file and modules from
// here, so the figures compare typesetting under the same setup.
NodeWorkerSetup worker_setup() {
  const auto files = report_files(std::filesystem::path(PALOX_BINARY_DIR) / "report");
  return {"node", files.worker_script, files.fontconfig_file, files.node_modules};
}

// The full fixture report with two images, as the command hands it to the engine.
TypesetRequest full_request() {
  const std::string fixtures = std::string(PALOX_SOURCE_DIR) + "/tests/reports/pdf/fixtures/";
  const auto payload = nlohmann::json::parse(read(fixtures + "full_payload.json"));
  const nlohmann::json images = {{"chartLatency", data_url(fixtures + "chart-latency.png")},
                                 {"obstructionFov", data_url(fixtures + "obstruction-fov.png")}};
  PdfReportContext context;
  context.template_text = embedded_template();
  context.icon = embedded_icon();
  context.fonts = report_files(std::filesystem::path(PALOX_BINARY_DIR) / "report").fonts;
  // Both results are dereferenced without a check, so this relies on the fixtures being accepted.
  return *prepare_typeset_request(std::move(*read_report_args(payload, images)), context);
}

// The clock is steady, so adjusting the system time during a run cannot distort a sample.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Works on its own copy, so the caller's samples keep their order. With an even count it takes the
// upper of the two middle values: of 10 samples, index 5, the sixth smallest. Empty input gives 0,
// which main reads as no bare figure.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Samples in milliseconds, left by the benchmarks for main to compare after they have all run. A
// benchmark that is filtered out or fails early can leave its vector empty, so main checks before
// using them.
std::vector<double> g_kept, g_back_to_back, g_bare_fresh, g_bare_reused;

// The request is built once, outside the loop, so unlike the engine's work its preparation is not
// timed.
void BM_OneProcessPerReport(benchmark::State& state) {
  const TypesetRequest request = full_request();
  NodeTypstEngine engine(worker_setup());
  TypesetStats last;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto result = engine.typeset(request);
    if (!result) {
      state.SkipWithError(failure_text(result.error()).c_str());
      return;
    }
    last = result->stats;
    bytes = result->pdf.size();
  }
  state.counters["fonts_ms"] = last.fonts_ms;
  state.counters["compile_ms"] = last.compile_ms;
  state.counters["export_ms"] = last.export_ms;
  state.counters["worker_peak_rss_MB"] = static_cast<double>(last.peak_rss_kb) / 1024.0;
  state.counters["pdf_kB"] = static_cast<double>(bytes) / 1024.0;
  state.counters["pages"] = last.pages;
}
BENCHMARK(BM_OneProcessPerReport)->Unit(benchmark::kMillisecond)->Iterations(5);

// Reports after the first, each asked for a moment after the last (as a person asks for
// them): the worker has its next compiler ready. `pause_ms` 0 asks back to back.
void kept_alive(benchmark::State& state, int pause_ms, std::vector<double>& samples) {
  const TypesetRequest request = full_request();
  KeptAliveTypstEngine engine(worker_setup());
  // The first report is made before the loop, so its start-up cost stays out of the samples; if it
  // fails, nothing is measured.
  if (auto first = engine.typeset(request); !first) {
    state.SkipWithError(failure_text(first.error()).c_str());
    return;
  }
  TypesetStats last;
  for (auto _ : state) {
    // The pause comes before the clock starts and is therefore not part of the sample.
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    const auto start = Clock::now();
    auto result = engine.typeset(request);
    const double ms = ms_since(start);
    if (!result) {
      state.SkipWithError(failure_text(result.error()).c_str());
      return;
    }
    // The library expects seconds, so 250 ms is passed as 0.25. The same sample is kept in
    // milliseconds for main's medians.
    state.SetIterationTime(ms / 1000.0);
    samples.push_back(ms);
    last = result->stats;
  }
  state.counters["fonts_ms"] = last.fonts_ms;
  state.counters["compile_ms"] = last.compile_ms;
  state.counters["export_ms"] = last.export_ms;
  state.counters["worker_peak_rss_MB"] = static_cast<double>(last.peak_rss_kb) / 1024.0;
}
void BM_KeptWorker(benchmark::State& state) { kept_alive(state, 300, g_kept); }
void BM_KeptWorkerBackToBack(benchmark::State& state) { kept_alive(state, 0, g_back_to_back); }
// Manual time is what keeps the 300 ms pause out of the reported figure; the library's own timing
// would include it.
BENCHMARK(BM_KeptWorker)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_KeptWorkerBackToBack)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// Compiles in a separate Node process that does its own timing. The request goes to it through a
// temporary file, and its standard output comes back as JSON with the arrays `fresh` and `reused`.
void BM_BareCompile(benchmark::State& state) {
  const auto setup = worker_setup();
  char path[] = "/tmp/palox-bench-request-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("cannot make a temporary file");
    return;
  }
  const std::string framed = encode_worker_request(full_request());
  // A short write counts as a failure, since the script would otherwise be given a truncated
  // request.
  const bool written = ::write(fd, framed.data(), framed.size()) == static_cast<ssize_t>(framed.size());
  ::close(fd);
  palox::utils::ChildRequest child;
  // The last argument is this benchmark's iteration count, 10 as registered below.
  child.argv = {setup.node.string(), std::string(PALOX_SOURCE_DIR) + "/bench/reports/pdf/bare-compile.cjs", path,
                std::to_string(state.max_iterations)};
  child.env_set = worker_environment(setup);
  // When the write failed the child is not run at all, and EIO stands in as its error. The file is
  // removed on either path.
  auto ran = written ? palox::utils::run_child(child) : std::unexpected(EIO);
  ::unlink(path);
  // Parsing with exceptions off turns bad output into a discarded value, and a child that did not
  // run gives null. Neither is an object, so one check covers both, and it has to come before the
  // lookup by key, which throws on a non-object.
  const auto times = ran ? nlohmann::json::parse(ran->out, nullptr, false) : nlohmann::json();
  if (!times.is_object() || !times["fresh"].is_array()) {
    state.SkipWithError(("bare compile failed: " + (ran ? ran->err : std::string("cannot start node"))).c_str());
    return;
  }
  // Assigned, where the kept worker's samples are appended: with repetitions, only the last bare
  // run reaches main.
  g_bare_fresh = times["fresh"].get<std::vector<double>>();
  g_bare_reused = times["reused"].get<std::vector<double>>();
  std::size_t i = 0;
  // Nothing is compiled here: the loop replays the times the script measured, converted to
  // seconds. The index wraps if there are fewer times than iterations, so with 4 times the fifth
  // iteration takes the first again.
  for (auto _ : state) state.SetIterationTime(g_bare_fresh[i++ % g_bare_fresh.size()] / 1000.0);
  state.counters["reused_compiler_ms"] = median(g_bare_reused);
}
BENCHMARK(BM_BareCompile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

// Written out in place of BENCHMARK_MAIN because the ratio needs the samples of several
// benchmarks, which are complete only after the run.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double bare = median(g_bare_fresh);
  // No ratio is printed unless both sides were measured; this also keeps the divisor above zero.
  if (bare > 0 && !g_kept.empty()) {
    const double kept = median(g_kept);
    std::printf("\nKept worker, reports after the first (median): %.1f ms\n", kept);
    std::printf("Bare compile + export in a warm process (median): %.1f ms\n", bare);
    // The verdict uses the unrounded ratio: 150.4 ms against 100 ms prints as 1.50 yet is NOT MET.
    // A missed goal does not change the exit code.
    std::printf("Ratio: %.2f (goal <= 1.5) %s\n", kept / bare, kept / bare <= 1.5 ? "MET" : "NOT MET");
    if (!g_back_to_back.empty())
      std::printf("Back to back, no pause between reports (median): %.1f ms, ratio %.2f\n", median(g_back_to_back),
                  median(g_back_to_back) / bare);
    if (!g_bare_reused.empty())
      std::printf("Same compiler compiling the same document again (median): %.1f ms\n", median(g_bare_reused));
  }
  return 0;
}
