// The report through the real dispatcher: build/palox-cmd generate_pdf_report '<json>', with
// HOME and the XDG folders in a temporary folder, checked with the poppler tools.
#include "test_paths.h"
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "reports/base64.h"
#include "reports/fixture.h"
#include "reports/report_payload.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A file that cannot be opened gives an empty string and no error, because the stream's state is
// not looked at; built_web_host then finds no key in it and answers empty as well.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string data_url(const std::string& fixture) {
  const std::string png = read_file(fs::path(PALOX_SOURCE_DIR) / "tests/reports/pdf/fixtures" / fixture);
  return "data:image/png;base64," +
         palox::reports::encode_base64(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
}

// Inside single quotes the shell expands nothing, so the quote itself is the one character that
// needs care: the string is closed, an escaped quote added and the string opened again. For
// example, it's becomes 'it'\''s'. JSON passes through with its double quotes, backslashes and
// dollar signs intact.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The status is the exit code, or -1 when the pipe could not be opened or the shell did not exit
// normally. The text is standard output alone; a command has to redirect its other streams itself.
struct ShellRun {
  int status;
  std::string out;
};

ShellRun shell(const std::string& command) {
  ShellRun run{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
  // This waits for the shell to end, so it comes after the loop has read the pipe to its end;
  // closing earlier could break a command that is still writing.
  const int status = ::pclose(pipe);
  // The value from pclose is a wait status, not an exit code: on Linux an exit with 1 arrives as
  // 256, and WEXITSTATUS turns it back into 1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Each call starts a new process, so one command can affect the next just through the files under
// root_. Home, data, cache and downloads are all placed there, and one remove_all clears them.
class PdfEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side apart. Tests within one process
    // share the path, which is why it is emptied before use.
    root_ = fs::temp_directory_path() / ("palox-pdf-e2e-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    // Made beforehand because written() lists this folder and directory_iterator throws when it is
    // missing. The test for a missing folder removes it again on purpose.
    fs::create_directories(downloads());
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path downloads() const { return root_ / "Downloads"; }

  ShellRun generate(const json& args) { return command("generate_pdf_report", args); }
  // The assignments in front of the program's path apply to that one process and leave the test's
  // own environment alone. The JSON becomes a single quoted argument. The binary folder and the
  // command name go in unquoted, so they must hold no spaces or shell characters.
  ShellRun command(const std::string& name, const json& args) {
    const std::string env = "HOME=" + quote((root_ / "home").string()) + " XDG_DATA_HOME=" +
                            quote((root_ / "data").string()) + " XDG_CACHE_HOME=" + quote((root_ / "cache").string()) +
                            " XDG_DOWNLOAD_DIR=" + quote(downloads().string()) + " PALOX_TEST=1";
    // Standard error goes to a log so that the captured text is just the command's answer, which
    // tests compare exactly or parse as JSON. Appending keeps the output of earlier calls in the
    // same test.
    return shell(env + " " + std::string(PALOX_BINARY_DIR) + "/palox-cmd " + name + " " + quote(args.dump()) +
                 " 2>>" + quote((root_ / "stderr.log").string()));
  }
  std::vector<fs::path> written() const {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(downloads())) files.push_back(e.path());
    return files;
  }

  fs::path root_;
};

TEST_F(PdfEndToEnd, FullReportWithTwoImages) {
  const json args = {{"payload", palox::test::load_fixture("full_payload.json")},
                     {"images",
                      {{"chartLatency", data_url("chart-latency.png")},
                       {"obstructionFov", data_url("obstruction-fov.png")},
                       {"routeMap", nullptr}}},
                     {"sessionName", "Site A/B: roof #2"},
                     {"sessionId", "sess_1"}};
  const ShellRun run = generate(args);
  ASSERT_EQ(run.status, 0) << run.out;
  // Downloads only: a session id given along changes nothing, the saved reports stay empty.
  EXPECT_EQ(json::parse(command("list_reports", json::object()).out), json::array());
  // The first output line is the file name. Without a newline find gives npos, and substr then
  // keeps the whole output.
  const std::string name = run.out.substr(0, run.out.find('\n'));
  // Slash, colon and hash each become an underscore while spaces stay, so "Site A/B: roof #2"
  // turns into "Site A_B_ roof _2".
  EXPECT_TRUE(name.starts_with("Site A_B_ roof _2-report-")) << name;
  EXPECT_TRUE(name.ends_with(".pdf")) << name;
  // The answer must be a bare name: joined to the folder below, an absolute path would replace the
  // folder instead of extending it.
  EXPECT_EQ(name.find('/'), std::string::npos);
  const fs::path pdf = downloads() / name;
  ASSERT_TRUE(fs::exists(pdf));

  const ShellRun info = shell("pdfinfo " + quote(pdf.string()) + " 2>/dev/null");
  // The spaces belong to the match, as pdfinfo pads its labels to a column. A change in the number
  // of pages also alters "Page 2 of 10" in the text check below.
  EXPECT_NE(info.out.find("Pages:           10"), std::string::npos) << info.out;
  const ShellRun text = shell("pdftotext -layout " + quote(pdf.string()) + " - 2>/dev/null");
  for (const char* expected :
       {"Roof install Bergen", "PTP-20260114-093000", "セッションレポート", "측정 결과", "แผนภูมิประสิทธิภาพ",
        "Meets criteria, with observations", "212.4", "Kari Nordmann", "Page 2 of 10", "Boresight azimuth", "359.0°",
        "REGIONAL LATENCY", "Chart data not available", "60.397076, 5.324383", "Outage", "METHODOLOGY",
        "Report reference PTP-20260114-093000"})
    EXPECT_NE(text.out.find(expected), std::string::npos) << expected;
  const ShellRun fonts = shell("pdffonts " + quote(pdf.string()) + " 2>/dev/null");
  // pdffonts puts a subset tag before an embedded font's name, as in ABCDEF+Inter-Regular, so the
  // names are searched for and not compared whole. The three Noto families belong to the Japanese,
  // Korean and Thai captions looked for above.
  for (const char* family : {"Inter-Regular", "Inter-Bold", "Inter-Medium", "JetBrainsMono", "NotoSansJP", "NotoSansKR",
                             "NotoSansThai"})
    EXPECT_NE(fonts.out.find(family), std::string::npos) << family << "\n" << fonts.out;
  // DejaVu is not among the expected families, so finding it would mean that some text was set in
  // a font other than those.
  EXPECT_EQ(fonts.out.find("DejaVu"), std::string::npos) << fonts.out;
}

// The payload as the array of its fields in declaration order; an absent optional is null.
json as_array(const json& payload) {
  json array = json::array();
  // Fields in an array are told apart by position alone, so an absent one must leave a null;
  // skipping it would shift the fields after it. The order comes from the record's own list and
  // follows any change there.
  for (const auto& field : palox::reports::RecordTraits<palox::reports::ReportPayload>::fields())
    array.push_back(payload.value(std::string(field.key), json(nullptr)));
  return array;
}

// The host of the build's web address, which the template's cover line names.
std::string built_web_host() {
  const std::string cache = read_file(fs::path(PALOX_BINARY_DIR) / "CMakeCache.txt");
  // The leading newline ties the match to the start of a line, so an entry whose name merely ends
  // the same way is passed over. With the scheme inside the key, the text after it starts at the
  // host.
  const std::string key = "\nPALOX_WEB_ADDRESS:STRING=https://";
  const auto at = cache.find(key);
  // The caller asserts that the result is not empty: an empty host would be found in any text, and
  // the check of the cover would prove nothing.
  if (at == std::string::npos) return {};
  const auto from = at + key.size();
  return cache.substr(from, cache.find('\n', from) - from);
}

TEST_F(PdfEndToEnd, TheCoverNamesTheSiteWhateverFormThePayloadTakes) {
  const std::string host = built_web_host();
  ASSERT_FALSE(host.empty());
  const json full = palox::test::load_fixture("full_payload.json");
  const json minimal = palox::test::load_fixture("minimal_payload.json");  // neither prepared-by nor -for
  // Guards the premise of the test: with a webAddress in a fixture, the host on the cover could
  // come from the payload and not from the build.
  ASSERT_FALSE(full.contains("webAddress") || minimal.contains("webAddress"));
  const struct {
    const char* name;
    json payload;
  } cases[] = {
      {"card, array of 34", as_array(full)},
      {"line, array of 34", as_array(minimal)},
      {"line, object", minimal},
  };
  for (const auto& c : cases) {
    // An object passes by comparing 34 with 34; the count matters for arrays, where it shows that
    // as_array gave one element for each field.
    ASSERT_EQ(c.payload.is_array() ? c.payload.size() : 34u, 34u) << c.name;
    const ShellRun run = generate({{"payload", c.payload}, {"images", json::object()}, {"sessionName", "Cover"}});
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.out;
    const fs::path pdf = downloads() / run.out.substr(0, run.out.find('\n'));
    // Limited to the first page, so the host appearing further on in the report does not satisfy
    // the check.
    const ShellRun cover = shell("pdftotext -f 1 -l 1 -layout " + quote(pdf.string()) + " - 2>/dev/null");
    EXPECT_NE(cover.out.find(host), std::string::npos) << c.name << "\n" << cover.out;
    fs::remove(pdf);
  }
}

TEST_F(PdfEndToEnd, BadInputsGiveTheirTextAndWriteNoFile) {
  json payload = palox::test::load_fixture("full_payload.json");
  json no_caption = payload;
  no_caption["labels"].erase("speedTestAverage");
  // Cuts off the 22 characters of "data:image/png;base64," to leave the bare base64 text.
  const std::string png = data_url("chart-latency.png").substr(22);
  // A JPEG prefix is not stripped but decoded as base64: d, a, t and a are valid symbols, and the
  // colon, code 58, stops it at offset 4. The line break, code 10, is put in after eight
  // characters and so is met at offset 8. The last two cases fail on the shape of the arguments,
  // not on an image's text.
  const struct {
    json args;
    std::string error;
  } cases[] = {
      {{{"payload", payload}, {"images", {{"chartLatency", "data:image/jpeg;base64," + png}}}, {"sessionName", "S"}},
       "Failed to decode image: Invalid symbol 58, offset 4."},
      {{{"payload", payload}, {"images", {{"chartPower", png.substr(0, 8) + "\n" + png.substr(8)}}}, {"sessionName", "S"}},
       "Failed to decode image: Invalid symbol 10, offset 8."},
      {{{"payload", payload}, {"images", json::array({nullptr, nullptr, nullptr, nullptr})}, {"sessionName", "S"}},
       "invalid args `images` for command `generate_pdf_report`: invalid length 4, expected struct ReportImages with "
       "5 elements"},
      {{{"payload", no_caption}, {"images", json::object()}, {"sessionName", "S"}},
       "invalid args `payload` for command `generate_pdf_report`: missing field `speedTestAverage`"},
  };
  for (const auto& c : cases) {
    const ShellRun run = generate(c.args);
    EXPECT_EQ(run.status, 1);
    // The error text is expected on standard output, with status 1 to tell it from a file name.
    EXPECT_EQ(run.out, "error: " + c.error + "\n");
  }
  EXPECT_TRUE(written().empty());
}

// The saved-report commands through the dispatcher, one process per call as the store is on disk.
TEST_F(PdfEndToEnd, SavedReportRoundTrip) {
  // The store treats a report as plain bytes, so a text that merely starts like a PDF is enough
  // for saving, listing and exporting.
  const std::string pdf = "%PDF-1.7 saved";
  const std::string data =
      palox::reports::encode_base64(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size());
  const json meta = {{"id", "rep_1"}, {"sessionId", "sess_1"}, {"sessionName", "Roof / east"}};
  // The metadata travels as a string that holds JSON, not as a nested object, hence the dump().
  ASSERT_EQ(command("save_report", {{"id", "rep_1"}, {"data", data}, {"metadata", meta.dump()}}).status, 0);

  const ShellRun listed = command("list_reports", json::object());
  ASSERT_EQ(listed.status, 0) << listed.out;
  const json entries = json::parse(listed.out);
  ASSERT_EQ(entries.size(), 1u);
  // The size is that of the 14 decoded bytes, not of the 20 base64 characters that were sent, and
  // the metadata did not supply it.
  EXPECT_EQ(entries[0]["fileSize"], pdf.size());
  EXPECT_EQ(entries[0]["sessionId"], "sess_1");

  const ShellRun exported = command("export_report_to_downloads", {{"id", "rep_1"}});
  ASSERT_EQ(exported.status, 0) << exported.out;
  const std::string name = exported.out.substr(0, exported.out.find('\n'));
  EXPECT_TRUE(name.starts_with("Roof _ east-report-")) << name;
  EXPECT_EQ(read_file(downloads() / name), pdf);

  ASSERT_EQ(command("delete_report", {{"id", "rep_1"}}).status, 0);
  EXPECT_EQ(json::parse(command("list_reports", json::object()).out), json::array());
  bool pdf_left = false;
  // An empty list could also mean that just the entry is gone, so the file itself is looked for,
  // at any depth, without relying on how the store lays out its folders.
  for (const auto& e : fs::recursive_directory_iterator(root_ / "data")) pdf_left |= e.path().filename() == "rep_1.pdf";
  EXPECT_FALSE(pdf_left);
  // The id becomes part of a file name, as rep_1.pdf above shows, so one that climbs out of its
  // folder has to be refused.
  const ShellRun bad = command("save_report", {{"id", "../x"}, {"data", data}, {"metadata", "{}"}});
  EXPECT_EQ(bad.out, "error: Invalid report ID\n");
}

// A fresh home has no Downloads folder: each writer into it makes the folder and writes there.
TEST_F(PdfEndToEnd, EveryWriterMakesAMissingDownloadsFolder) {
  const std::string pdf = "%PDF-1.7 saved";
  const std::string data =
      palox::reports::encode_base64(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size());
  // The export case needs a stored report. It lies under the data folder, so removing Downloads
  // below leaves it in place.
  ASSERT_EQ(command("save_report", {{"id", "rep_1"}, {"data", data}, {"metadata", json{{"id", "rep_1"}, {"sessionName", "R"}}.dump()}}).status, 0);
  const struct {
    const char* command;
    json args;
    const char* name_start;
  } cases[] = {
      {"generate_pdf_report",
       {{"payload", palox::test::load_fixture("full_payload.json")}, {"images", json::object()}, {"sessionName", "Roof"}},
       "Roof-report-"},
      {"export_report_to_downloads", {{"id", "rep_1"}}, "R-report-"},
      {"export_db_backup_cmd", json::object(), "palox-backup-"},
  };
  for (const auto& c : cases) {
    // Removed again for each case, because the writer before it has just made the folder;
    // otherwise only the first case would start without one.
    fs::remove_all(downloads());
    const ShellRun run = command(c.command, c.args);
    ASSERT_EQ(run.status, 0) << c.command << ": " << run.out;
    const std::string name = run.out.substr(0, run.out.find('\n'));
    EXPECT_TRUE(name.starts_with(c.name_start)) << c.command << ": " << name;
    // This also catches an empty name, since the path would then lead to the folder itself, which
    // is not a regular file.
    EXPECT_TRUE(fs::is_regular_file(downloads() / name)) << c.command << ": " << name;
  }
}

}  // namespace
