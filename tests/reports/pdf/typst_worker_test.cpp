// The real worker: a template fault comes back as diagnostics, system fonts stay out.
#include "test_paths.h"
#include <fstream>

#include <gtest/gtest.h>

#include "reports/pdf/node_typst_engine.h"
#include "reports/pdf/report_resources.h"
#include "reports/fixture.h"

namespace palox::pdf {
namespace {

// The worker script, font configuration and node modules are taken from the report folder of the
// build tree, so these tests need that folder to be built first.
NodeTypstEngine engine() {
  const auto files = report_files(std::filesystem::path(PALOX_BINARY_DIR) / "report");
  return NodeTypstEngine({"node", files.worker_script, files.fontconfig_file, files.node_modules});
}

// Pairs a caller's template with one fixed payload holding a string, an integer and a null, so the
// template decides what is tested.
TypesetRequest source_request(std::string source) {
  TypesetRequest r;
  r.template_text = std::move(source);
  r.inputs_json = R"({"name": "Bergen", "n": 3, "gone": null})";
  r.fonts = report_files(std::filesystem::path(PALOX_BINARY_DIR) / "report").fonts;
  return r;
}

TEST(TypstWorker, CompileErrorsComeBackAsDiagnostics) {
  auto e = engine();
  const auto result = e.typeset(source_request("#let d = json(bytes(sys.inputs.at(\"payload\")))\n#d.missing\n"));
  // Must stop the test on success, because error() may be read only when the result holds no
  // value.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().stage, TypesetFailure::Stage::Compile);
  const std::string text = failure_text(result.error());
  EXPECT_TRUE(text.starts_with("Typst compilation failed: Typst source error: [SourceDiagnostic { severity: Error"))
      << text;
  // The expected text has a backslash before both quotes around missing, since the message carries
  // the diagnostic in escaped form.
  EXPECT_NE(text.find("does not contain key \\\"missing\\\""), std::string::npos) << text;
}

TEST(TypstWorker, InputsArriveAsTheDictionary) {
  auto e = engine();
  // The #assert runs inside the template, so a number that is not an int, or a null that does not
  // become none, fails the compilation and surfaces at ASSERT_TRUE below.
  const auto result = e.typeset(source_request(
      "#let d = json(bytes(sys.inputs.at(\"payload\")))\n"
      "#assert(d.name == \"Bergen\" and type(d.n) == int and d.gone == none)\n"
      "#set text(font: \"DejaVu Sans\")\n#d.name\n"));
  ASSERT_TRUE(result) << failure_text(result.error());
  // The size test comes first and short-circuits: with fewer than four bytes, begin() + 4 would
  // run past the end.
  EXPECT_TRUE(result->pdf.size() > 4 && std::string(result->pdf.begin(), result->pdf.begin() + 4) == "%PDF");
  EXPECT_EQ(result->stats.pages, 1);
}

// The route map of a payload without a GPS summary is drawn without the journey figures.
TEST(TypstWorker, RouteMapWithoutGpsSummary) {
  auto e = engine();
  auto inputs = test::load_fixture("full_inputs.json");
  // The key stays in the payload with a null value; it is not erased.
  inputs["gps_summary"] = nullptr;
  inputs["has_route_map"] = true;
  // With these flags off, the route map and the icon pushed below are the only pictures supplied.
  for (const char* other : {"has_chart_latency", "has_chart_drop_rate", "has_chart_power", "has_obstruction_fov"})
    inputs[other] = false;
  TypesetRequest r;
  r.template_text = std::string(embedded_template());
  r.inputs_json = inputs.dump();
  r.fonts = report_files(std::filesystem::path(PALOX_BINARY_DIR) / "report").fonts;
  std::ifstream png(std::string(PALOX_SOURCE_DIR) + "/tests/reports/pdf/fixtures/chart-latency.png", std::ios::binary);
  // A chart picture stands in for the map under the name route-map.png; the test counts pages and
  // does not look at the drawing.
  r.files.push_back({"route-map.png", Bytes(std::istreambuf_iterator<char>(png), {})});
  r.files.push_back({"app-icon.png", Bytes(embedded_icon().begin(), embedded_icon().end())});
  const auto result = e.typeset(r);
  ASSERT_TRUE(result) << failure_text(result.error());
  EXPECT_EQ(result->stats.pages, 11);
}

}  // namespace
}  // namespace palox::pdf
