// The command's steps with a fake engine and opener: order, files, names and error texts.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "reports/pdf/pdf_report.h"
#include "reports/pdf/report_resources.h"
#include "reports/base64.h"
#include "reports/fixture.h"

namespace palox::pdf {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Keeps the request it was given, then answers four bytes or the failure a test has set. The call
// is counted before the failure is looked at, so failed runs count too, and the copy in last can
// be read after the command has returned.
class FakeEngine : public TypstEngine {
 public:
  std::expected<TypesetResult, TypesetFailure> typeset(const TypesetRequest& request) override {
    ++calls;
    last = request;
    if (failure) return std::unexpected(*failure);
    return TypesetResult{Bytes{'%', 'P', 'D', 'F'}, {}};
  }
  int calls = 0;
  TypesetRequest last;
  std::optional<TypesetFailure> failure;
};

// The path is recorded before the error is returned, so a test can still find the written file
// when the command answers with an error and no name.
class FakeOpener : public FileOpener {
 public:
  std::expected<void, std::string> open(const fs::path& file) override {
    opened.push_back(file);
    if (error) return std::unexpected(*error);
    return {};
  }
  std::vector<fs::path> opened;
  std::optional<std::string> error;
};

const std::string kPng = "iVBORw0KGgo=";  // the PNG signature

// The command reaches its surroundings through context_: engine, opener, folder, clock, template,
// icon and fonts. Tests change the fixture's members after SetUp and the command sees it, because
// the context points to the fakes and its folder function reads the fixture.
class PdfReport : public ::testing::Test {
 protected:
  void SetUp() override {
    downloads_ = fs::temp_directory_path() / ("palox-pdf-" + std::to_string(::getpid()));
    fs::remove_all(downloads_);
    fs::create_directories(downloads_);
    // The context borrows the fakes and does not own them. They are declared before it, so they
    // are destroyed after it.
    context_.engine = &engine_;
    context_.opener = &opener_;
    // The flag is read when the command asks for the folder, not here, so a test can switch it off
    // after SetUp and still get the failure.
    context_.downloads = [this]() -> std::expected<fs::path, std::string> {
      if (!downloads_ok_) return std::unexpected(std::string("unknown path"));
      return downloads_;
    };
    context_.local_now = [] {
      std::tm t{};
      // A tm counts years from 1900 and months from 0, so 126 and 0 mean January 2026, and file
      // names carry 20260114_093005. The fixed clock lets tests compare whole names and puts two
      // runs in the same second.
      t.tm_year = 126, t.tm_mon = 0, t.tm_mday = 14, t.tm_hour = 9, t.tm_min = 30, t.tm_sec = 5;
      return t;
    };
    context_.template_text = "#sys.inputs";
    // Static, so the bytes outlive SetUp even if the context keeps no copy of them.
    static const std::uint8_t icon[] = {1, 2, 3};
    context_.icon = icon;
    context_.fonts = {"/f/a.ttf", "/f/b.ttf"};
  }
  void TearDown() override { fs::remove_all(downloads_); }

  // The defaults make a valid call, so a test states just what it varies. The order differs from
  // generate_pdf_report, which takes the payload first.
  std::expected<std::string, std::string> run(const json& images, const std::string& name = "Site A/B: roof #2",
                                              json payload = test::load_fixture("full_payload.json")) {
    return generate_pdf_report(payload, images, name, context_);
  }
  std::size_t files_written() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(downloads_), fs::directory_iterator()));
  }

  fs::path downloads_;
  bool downloads_ok_ = true;
  FakeEngine engine_;
  FakeOpener opener_;
  PdfReportContext context_;
};

TEST_F(PdfReport, WritesOpensAndAnswersTheBareFileName) {
  // Three forms of an image are sent: with the data URL prefix, as bare base64, and as empty text.
  // The empty one still counts as an image that came, with no bytes.
  const auto name = run({{"chartLatency", "data:image/png;base64," + kPng}, {"routeMap", kPng}, {"chartPower", ""}});
  ASSERT_TRUE(name) << name.error();
  EXPECT_EQ(*name, "Site A_B_ roof _2-report-20260114_093005.pdf");
  std::ifstream in(downloads_ / *name, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "%PDF");
  ASSERT_EQ(opener_.opened.size(), 1u);
  EXPECT_EQ(opener_.opened[0], downloads_ / *name);

  const auto& files = engine_.last.files;
  // The three images come in the record's field order and the icon after them. Images that were
  // not sent get no file at all, unlike the empty one.
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].name, "chart-latency.png");
  EXPECT_EQ(files[1].name, "chart-power.png");
  EXPECT_TRUE(files[1].bytes.empty());
  EXPECT_EQ(files[2].name, "route-map.png");
  // Equal bytes show that the prefix was removed before decoding, as the other image had none.
  EXPECT_EQ(files[0].bytes, files[2].bytes);
  EXPECT_EQ(files[3].name, "app-icon.png");
  EXPECT_EQ(files[3].bytes, (Bytes{1, 2, 3}));
  EXPECT_EQ(engine_.last.fonts, context_.fonts);
  EXPECT_EQ(engine_.last.template_text, "#sys.inputs");
  // The flags travel inside the JSON, apart from the files, so the two are checked against each
  // other: chart power is true although its file is empty.
  const auto inputs = json::parse(engine_.last.inputs_json);
  EXPECT_TRUE(inputs["has_chart_latency"].get<bool>());
  EXPECT_TRUE(inputs["has_chart_power"].get<bool>());
  EXPECT_FALSE(inputs["has_obstruction_fov"].get<bool>());
}

// Outer spaces are trimmed and inner ones stay. Dots and slashes each become an underscore, so
// "../../etc/x" gives six of them, then "etc", one more and "x". An empty or blank name is
// accepted and leaves nothing before "-report-".
TEST_F(PdfReport, FileNameStemRule) {
  std::tm t{};
  t.tm_year = 126, t.tm_mon = 0, t.tm_mday = 14, t.tm_hour = 9, t.tm_min = 30, t.tm_sec = 5;
  EXPECT_EQ(report_file_name("  Trip 1  ", t), "Trip 1-report-20260114_093005.pdf");
  EXPECT_EQ(report_file_name("", t), "-report-20260114_093005.pdf");
  EXPECT_EQ(report_file_name("   ", t), "-report-20260114_093005.pdf");
  EXPECT_EQ(report_file_name("../../etc/x", t), "______etc_x-report-20260114_093005.pdf");
}

TEST_F(PdfReport, FailuresGiveOneTextAndWriteNothing) {
  struct Case {
    const char* name;
    json images;
    // Left empty when the fixture's payload is to be sent unchanged; the loop tests it before
    // calling.
    std::function<void(json&)> mutate;
    std::string error;
  };
  const std::string bad_caption = "invalid args `payload` for command `generate_pdf_report`: missing field `noData`";
  // Symbols are decimal character codes and offsets start at 0. Only the exact PNG prefix is
  // stripped, so other spellings stop at their colon, 58 at offset 4; 45 is the minus sign of the
  // URL-safe alphabet. With two bad images the record's order decides: the drop rate's space, 32
  // at offset 1, is reported, not the line break in the other one.
  const Case cases[] = {
      {"jpeg data url", {{"chartLatency", "data:image/jpeg;base64," + kPng}}, nullptr,
       "Failed to decode image: Invalid symbol 58, offset 4."},
      {"upper-case prefix", {{"chartLatency", "DATA:image/png;base64," + kPng}}, nullptr,
       "Failed to decode image: Invalid symbol 58, offset 4."},
      {"line break", {{"routeMap", "iVBO\nRw0KGgo="}}, nullptr, "Failed to decode image: Invalid symbol 10, offset 4."},
      {"url-safe text", {{"routeMap", "iVBO-w0KGgo="}}, nullptr, "Failed to decode image: Invalid symbol 45, offset 4."},
      {"missing padding", {{"routeMap", "iVBORw0KGgo"}}, nullptr, "Failed to decode image: Invalid padding"},
      {"first bad image is named", {{"chartDropRate", "a b="}, {"obstructionFov", "a\nb="}}, nullptr,
       "Failed to decode image: Invalid symbol 32, offset 1."},
      {"images array of four", json::array({nullptr, nullptr, nullptr, nullptr}), nullptr,
       "invalid args `images` for command `generate_pdf_report`: invalid length 4, expected struct ReportImages "
       "with 5 elements"},
      {"images null", nullptr, nullptr,
       "invalid args `images` for command `generate_pdf_report`: invalid type: null, expected struct ReportImages"},
      {"missing caption", json::object(), [](json& p) { p["labels"].erase("noData"); }, bad_caption},
  };
  for (const Case& c : cases) {
    // Loaded anew for each case, as mutate changes it in place and a removed caption would
    // otherwise be missing in later cases too.
    json payload = test::load_fixture("full_payload.json");
    if (c.mutate) c.mutate(payload);
    const auto result = run(c.images, "S", payload);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
  EXPECT_EQ(files_written(), 0u);
  // No call at all means that bad arguments and bad images are found before typesetting starts.
  EXPECT_EQ(engine_.calls, 0);
  EXPECT_TRUE(opener_.opened.empty());
}

// Two things are wrong at once, the folder and the image, and the error text tells which of them
// is met first.
TEST_F(PdfReport, DownloadsFolderIsResolvedBeforeImagesAreDecoded) {
  downloads_ok_ = false;
  const auto result = run({{"chartLatency", "data:image/jpeg;base64,x"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to get Downloads directory: unknown path");
}

TEST_F(PdfReport, EngineFailuresKeepTheirPrefixes) {
  // The same diagnostic is given twice and appears once in the expected text, so repeats are
  // folded together.
  engine_.failure = TypesetFailure{TypesetFailure::Stage::Compile,
                                   {{"error", "main.typ:3:1", "unknown variable: x", {}, {"check the name"}},
                                    {"error", "main.typ:3:1", "unknown variable: x", {}, {"check the name"}}},
                                   {}};
  auto result = run(json::object());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Typst compilation failed: Typst source error: [SourceDiagnostic { severity: Error, span: "
            "\"main.typ:3:1\", message: \"unknown variable: x\", trace: [], hints: [\"check the name\"] }]");
  // An export failure has a prefix of its own and no "Typst source error" part. The empty span is
  // still printed, as a pair of quotes.
  engine_.failure = TypesetFailure{TypesetFailure::Stage::Export, {{"error", "", "font broken", {}, {}}}, {}};
  result = run(json::object());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "PDF rendering failed: [SourceDiagnostic { severity: Error, span: \"\", message: \"font broken\", "
            "trace: [], hints: [] }]");
  // This failure has no diagnostics and brings its text in the last member. It shares the prefix
  // of compile failures.
  engine_.failure = TypesetFailure{TypesetFailure::Stage::Inputs, {}, "bad inputs"};
  result = run(json::object());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Typst compilation failed: Unspecified: bad inputs!");
  EXPECT_EQ(files_written(), 0u);
}

// Opening comes after writing, so its failure must not cost the user the report: the file is kept,
// and the error carries its name in a form the page can pick out.
TEST_F(PdfReport, AFileTheViewerDoesNotOpenFailsTheReportAndStays) {
  opener_.error = "IO error";
  const auto result = run(json::object());
  ASSERT_FALSE(result);
  ASSERT_EQ(opener_.opened.size(), 1u);
  // The opener's text, then the name the page shows: the file is in Downloads under it.
  EXPECT_EQ(result.error(), "Failed to open PDF: IO error [saved:" + opener_.opened[0].filename().string() + "]");
  EXPECT_TRUE(fs::exists(opener_.opened[0]));
  EXPECT_EQ(files_written(), 1u);
}

// The folder function succeeds although the folder is gone, so nothing is noticed until the file
// is written, and the system's own error text is passed on.
TEST_F(PdfReport, MissingDownloadsFolderFailsAtTheWrite) {
  fs::remove_all(downloads_);
  const auto result = run(json::object());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to write PDF to Downloads: No such file or directory");
}

TEST_F(PdfReport, TheSameSecondGivesTwoFilesUnderTwoNames) {
  const auto first = run(json::object());
  const auto second = run(json::object());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, "Site A_B_ roof _2-report-20260114_093005.pdf");
  // The number goes before the extension, and the first file is left as it was.
  EXPECT_EQ(*second, "Site A_B_ roof _2-report-20260114_093005-2.pdf");
  EXPECT_EQ(files_written(), 2u);
}

TEST_F(PdfReport, ALinkPlantedAtTheComingNameIsNotFollowed) {
  const fs::path outside = downloads_.parent_path() / ("palox-pdf-outside-" + std::to_string(::getpid()));
  std::ofstream(outside) << "precious";
  // The two links cover different dangers: following the first would overwrite an existing file,
  // and following the second, whose target is missing, would create one. Both names count as
  // taken, so the report gets -3.
  fs::create_symlink(outside, downloads_ / "S-report-20260114_093005.pdf");
  fs::create_symlink(downloads_ / "nowhere", downloads_ / "S-report-20260114_093005-2.pdf");
  const auto name = run(json::object(), "S");
  ASSERT_TRUE(name) << name.error();
  EXPECT_EQ(*name, "S-report-20260114_093005-3.pdf");
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
  EXPECT_FALSE(fs::exists(downloads_ / "nowhere"));
  // This file lies beside the downloads folder, not in it, so TearDown would leave it behind.
  fs::remove(outside);
}

// 300 characters, 8 for "-report-", 15 for the time and 4 for ".pdf" make the 327 bytes in the
// text. The length is known before typesetting, so the engine is not called.
TEST_F(PdfReport, ANameTooLongFailsBeforeTypesetting) {
  const auto result = run(json::object(), std::string(300, 'x'));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Failed to write PDF to Downloads: the file name would be 327 bytes long, more than the 251 a file name "
            "can hold here; use a shorter session name");
  EXPECT_EQ(engine_.calls, 0);
  EXPECT_EQ(files_written(), 0u);
}

}  // namespace
}  // namespace palox::pdf
