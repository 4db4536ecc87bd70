// The saved-report store: what each command leaves on disk, and that no failing call loses a
// report, an entry or a file in Downloads.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "reports/base64.h"
#include "reports/report_store.h"

namespace palox::reports {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Files = std::map<std::string, std::string>;

// Records the paths it is asked to open and reports success, so no external program starts during
// the tests.
class FakeOpener : public FileOpener {
 public:
  std::expected<void, std::string> open(const fs::path& file) override {
    opened.push_back(file);
    return {};
  }
  std::vector<fs::path> opened;
};

// A file that cannot be opened reads as an empty string, so an expectation of "" would not tell a
// missing file from an empty one.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the next step reads it.
  std::ofstream(p, std::ios::binary) << text;
}

std::string b64(const std::string& s) {
  return encode_base64(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Gives each test a fresh folder tree with a data folder and Downloads side by side under root_,
// and a store with a fixed clock and a recording opener. Because both folders share one root,
// snapshot() can compare everything a call might have touched.
class ReportStoreTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The process id keeps parallel test processes apart. Tests within one process reuse the same
    // path, which is why it is cleared both here and in TearDown.
    root_ = fs::temp_directory_path() / ("palox-report-store-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(downloads());
    store_.emplace(ReportStoreSetup{root_ / "data", downloads(), &opener_, [] {
                                      std::tm t{};
                                      // tm_year counts from 1900 and tm_mon from 0, so these
                                      // fields mean 14 January 2026, 09:30:05, and exported names
                                      // carry 20260114_093005.
                                      t.tm_year = 126, t.tm_mon = 0, t.tm_mday = 14, t.tm_hour = 9, t.tm_min = 30,
                                      t.tm_sec = 5;
                                      return t;
                                    }});
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path downloads() const { return root_ / "Downloads"; }
  fs::path dir() const { return root_ / "data" / "reports"; }
  ReportStore& store() { return *store_; }

  // Every regular file under the data folder and Downloads, by relative path, with its bytes.
  Files snapshot() const {
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      // Links are tested first because is_regular_file() follows them: a link to a file would
      // otherwise be recorded as a plain copy of its target. Empty folders leave no trace in the
      // result.
      if (entry.is_symlink()) files[fs::relative(entry.path(), root_).string()] = "-> " + fs::read_symlink(entry).string();
      else if (entry.is_regular_file()) files[fs::relative(entry.path(), root_).string()] = read(entry.path());
    }
    return files;
  }
  // Uses EXPECT because an ASSERT macro cannot be used in a function that returns a value. On
  // failure the text "null" is parsed instead, so the caller gets a null value and no exception
  // from reading a missing result.
  json list() {
    auto text = store().list_reports();
    EXPECT_TRUE(text) << text.error();
    return json::parse(text.value_or("null"));
  }
  // A failed ASSERT_TRUE returns from this helper alone; the calling test carries on after it.
  void save(const std::string& id, const std::string& pdf, const json& meta) {
    auto saved = store().save_report(id, b64(pdf), meta.dump());
    ASSERT_TRUE(saved) << saved.error();
  }

  fs::path root_;
  // Declared before store_, which holds a pointer to it: members are destroyed in reverse order,
  // so the opener outlives the store.
  FakeOpener opener_;
  // Optional so that SetUp can build it once root_ is known.
  std::optional<ReportStore> store_;
};

// The order of the two checks matters: it is the list call that creates the index file which the
// second line reads.
TEST_F(ReportStoreTest, FreshStoreListsNothingAndWritesTheFirstIndex) {
  EXPECT_EQ(store().list_reports().value(), "[]");
  EXPECT_EQ(read(dir() / "reports.json"), "{\n  \"reports\": []\n}");
}

// The store adds fileSize and filename to the caller's metadata and returns the keys sorted,
// whatever order they came in. For "%PDF-1" the size is 6, the count of decoded bytes and not of
// Base64 characters.
TEST_F(ReportStoreTest, SaveListsTheEntryWithStoreFieldsAndSortedKeys) {
  ASSERT_TRUE(store().save_report("r1", b64("%PDF-1"), R"({"sessionId":"s1","id":"r1","sessionName":"Roof","zeta":1,"b":2})"));
  EXPECT_EQ(read(dir() / "r1.pdf"), "%PDF-1");
  EXPECT_EQ(store().list_reports().value(),
            R"([{"b":2,"fileSize":6,"filename":"r1.pdf","id":"r1","sessionId":"s1","sessionName":"Roof","zeta":1}])");
  ASSERT_TRUE(store().save_report("r0", b64(""), "null"));
  // Metadata of null counts as an empty object, so the entry has just the two store fields. It
  // stands at index 0 although r1 was saved first: new entries go to the front.
  EXPECT_EQ(list()[0], (json{{"fileSize", 0}, {"filename", "r0.pdf"}}));
  // The intermediate file used while saving must be gone once the save has succeeded.
  EXPECT_FALSE(fs::exists(dir() / ".r1.pdf.saving"));
}

// The index may hold duplicates of an id while there is one PDF per id. Lookups take the newest
// entry, since it comes first, so the export is named after "Two". Deleting removes both entries
// along with the shared file.
TEST_F(ReportStoreTest, SavingTwiceUnderOneIdKeepsBothEntriesAndTheSecondPdf) {
  save("r", "first", {{"id", "r"}, {"sessionName", "One"}});
  save("r", "second", {{"id", "r"}, {"sessionName", "Two"}});
  EXPECT_EQ(read(dir() / "r.pdf"), "second");
  ASSERT_EQ(list().size(), 2u);
  EXPECT_EQ(list()[0]["sessionName"], "Two");
  EXPECT_EQ(store().export_to_downloads("r").value(), "Two-report-20260114_093005.pdf");
  ASSERT_TRUE(store().delete_report("r"));
  EXPECT_EQ(list(), json::array());
  EXPECT_FALSE(fs::exists(dir() / "r.pdf"));
}

// The session name is trimmed, and the slash, colon and hash become underscores while inner spaces
// stay. An empty string is kept as an empty name, but a value that is not a string falls back to
// "report", which gives "report-report-".
TEST_F(ReportStoreTest, ExportNamesTheCopyAfterTheSession) {
  const std::pair<json, std::string> cases[] = {
      {"  Site A/B: roof #2  ", "Site A_B_ roof _2-report-20260114_093005.pdf"},
      {"", "-report-20260114_093005.pdf"},
      {42, "report-report-20260114_093005.pdf"},
  };
  for (const auto& [name, expected] : cases) {
    // The id is reused, so each round adds another entry for "r". The export must pick up the one
    // just saved for the expected name to match.
    save("r", "%PDF", {{"id", "r"}, {"sessionName", name}});
    const auto copied = store().export_to_downloads("r");
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(*copied, expected);
    EXPECT_EQ(read(downloads() / expected), "%PDF");
  }
}

TEST_F(ReportStoreTest, OpenFindsTheFileAndChecksTheIdFirst) {
  save("r", "%PDF", {{"id", "r"}});
  ASSERT_TRUE(store().open_report("r"));
  ASSERT_EQ(opener_.opened.size(), 1u);
  EXPECT_EQ(opener_.opened[0], dir() / "r.pdf");
  EXPECT_EQ(store().open_report("gone").error(), "Report file not found");
  // This store has no data folder. A bad id is still answered with the id error, which shows that
  // the id is checked before the folder is looked up; the list call, which takes no id, gets the
  // folder error.
  ReportStore no_data({{}, downloads(), &opener_, {}});
  EXPECT_EQ(no_data.open_report("a/b").error(), "Invalid report ID");
  EXPECT_TRUE(no_data.list_reports().error().starts_with("Failed to get app data dir: "));
}

TEST_F(ReportStoreTest, BadIdsTouchNothing) {
  // Covers the empty id, both kinds of slash, a colon, and two dots alone or inside a longer name.
  for (const std::string id : {"", "a/b", "a\\b", "C:x", "..", "r..1"}) {
    const Files before = snapshot();
    // The data and metadata passed to save are valid, so the id is the one thing that can make it
    // fail. Export returns a file name on success, so its lambda drops the value to fit the common
    // Status type.
    const std::function<utils::Status()> calls[] = {
        [&] { return store().save_report(id, b64("x"), "{}"); },
        [&] { return store().delete_report(id); },
        [&] { return store().open_report(id); },
        [&]() -> utils::Status {
          auto r = store().export_to_downloads(id);
          if (!r) return std::unexpected(r.error());
          return {};
        },
    };
    for (const auto& call : calls) {
      const auto result = call();
      ASSERT_FALSE(result) << id;
      EXPECT_EQ(result.error(), "Invalid report ID") << id;
    }
    EXPECT_EQ(snapshot(), before) << id;
  }
}

// Each row: a store state, one call that must fail with `error`, and nothing on disk changed.
TEST_F(ReportStoreTest, FailingCallsLoseNothing) {
  struct Row {
    const char* name;
    // The fixture is passed in because these lambdas capture nothing and still need its save() and
    // dir() helpers.
    std::function<void(ReportStoreTest&)> arrange;
    std::function<utils::Status(ReportStore&)> call;
    std::string error;  // a prefix
  };
  auto export_call = [](ReportStore& s) -> utils::Status {
    auto r = s.export_to_downloads("r");
    if (!r) return std::unexpected(r.error());
    return {};
  };
  // Leaves a valid report on disk, then replaces the index with JSON that parses but holds an
  // object where the array belongs. A call that treated this as an empty list would drop the entry
  // on its next write.
  auto object_index = [](ReportStoreTest& t) {
    t.save("r", "kept", {{"id", "r"}});
    write(t.dir() / "reports.json", R"({"reports": {"id": "r"}})");
  };
  // In the last row the name is 300 characters long and the store adds
  // "-report-20260114_093005.pdf", which is 27 more, hence the 327 bytes in the expected error.
  const Row rows[] = {
      {"save into an index whose reports is not an array", object_index,
       [](ReportStore& s) { return s.save_report("r", b64("new"), R"({"id":"r"})"); }, "Failed to read reports index"},
      {"delete with an index whose reports is not an array", object_index,
       [](ReportStore& s) { return s.delete_report("r"); }, "Failed to read reports index"},
      {"export with an index whose reports is not an array", object_index, export_call,
       "Failed to read reports index"},
      {"save into an index that is no JSON",
       [](ReportStoreTest& t) {
         t.save("r", "kept", {{"id", "r"}});
         write(t.dir() / "reports.json", "{\"reports\": [");
       },
       [](ReportStore& s) { return s.save_report("r", b64("new"), "{}"); }, "Failed to parse reports index: "},
      {"save with unparsable metadata over an earlier report",
       [](ReportStoreTest& t) { t.save("r", "kept", {{"id", "r"}}); },
       [](ReportStore& s) { return s.save_report("r", b64("new"), "{\"id\":"); }, "Failed to parse metadata: "},
      {"save with metadata that is an array",
       [](ReportStoreTest& t) { t.save("r", "kept", {{"id", "r"}}); },
       [](ReportStore& s) { return s.save_report("r", b64("new"), "[1]"); }, "Failed to parse metadata: "},
      {"save with data that is not Base64",
       [](ReportStoreTest& t) { t.save("r", "kept", {{"id", "r"}}); },
       [](ReportStore& s) { return s.save_report("r", "bmV3\n", "{}"); }, "Failed to decode PDF data: "},
      {"save when the index cannot be written",
       [](ReportStoreTest& t) {
         t.save("r", "kept", {{"id", "r"}});
         // Creates a folder named reports.tmp, so the temporary index file cannot be opened. By
         // then the save has a new PDF to deal with, and the old one must still be there
         // afterwards.
         write(t.dir() / "reports.tmp" / "blocker", "");
       },
       [](ReportStore& s) { return s.save_report("r", b64("new"), R"({"id":"r"})"); }, "Failed to create temp file: "},
      {"delete when the PDF cannot be removed",
       [](ReportStoreTest& t) {
         t.save("r", "kept", {{"id", "r"}});
         fs::remove(t.dir() / "r.pdf");
         // Turns r.pdf into a folder with a file in it. A plain remove fails on a folder that is
         // not empty, and the index entry must survive that failure.
         write(t.dir() / "r.pdf" / "blocker", "");
       },
       [](ReportStore& s) { return s.delete_report("r"); }, "Failed to delete PDF file: "},
      {"export of a listed report whose PDF is missing",
       [](ReportStoreTest& t) {
         t.save("r", "kept", {{"id", "r"}});
         fs::remove(t.dir() / "r.pdf");
       },
       export_call, "Report file not found"},
      {"export of a report without an entry",
       [](ReportStoreTest& t) { t.save("r", "kept", {{"sessionName", "No id"}}); }, export_call,
       "Report not found in index"},
      {"export with a session name too long for a file name",
       [](ReportStoreTest& t) { t.save("r", "kept", {{"id", "r"}, {"sessionName", std::string(300, 'x')}}); },
       export_call, "Failed to copy PDF to Downloads: the file name would be 327 bytes long"},
  };
  for (const Row& row : rows) {
    // The same store object serves every row while its folders are deleted beneath it, so a row's
    // outcome rests on what arrange puts on disk and not on earlier rows.
    fs::remove_all(root_);
    fs::create_directories(downloads());
    row.arrange(*this);
    // Taken after arrange, so the damage done on purpose is part of the expected state.
    const Files before = snapshot();
    const auto result = row.call(store());
    ASSERT_FALSE(result) << row.name;
    EXPECT_TRUE(result.error().starts_with(row.error)) << row.name << ": " << result.error();
    EXPECT_EQ(snapshot(), before) << row.name;
  }
}

// These texts are valid JSON without a reports array. Listing answers "[]" but leaves the file as
// it was, unlike the fresh store, where listing writes an index.
TEST_F(ReportStoreTest, ListAnswersAListWhateverTheIndexHolds) {
  for (const std::string index : {R"({"reports": {"id": "r"}})", R"({"other": 1})", "[]", "7"}) {
    write(dir() / "reports.json", index);
    EXPECT_EQ(store().list_reports().value(), "[]") << index;
    EXPECT_EQ(read(dir() / "reports.json"), index);
  }
}

TEST_F(ReportStoreTest, DeleteKeepsOtherEntriesAndToleratesAMissingPdf) {
  save("a", "A", {{"id", "a"}});
  save("b", "B", {{"id", "b"}});
  // An entry without an id must neither match the deletion of "b" nor be dropped when the index is
  // written again.
  save("n", "N", {{"sessionName", "no id"}});
  fs::remove(dir() / "b.pdf");
  ASSERT_TRUE(store().delete_report("b"));
  const json entries = list();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["filename"], "n.pdf");
  EXPECT_EQ(entries[1]["id"], "a");
  // Deleting an unknown id succeeds and leaves the list as it was.
  ASSERT_TRUE(store().delete_report("never-saved"));
  EXPECT_EQ(list(), entries);
  EXPECT_EQ(read(dir() / "a.pdf"), "A");
}

// Both the plain name and the "-2" name are taken, so the first export gets "-3" and the next one
// "-4". Numbering starts at 2 and moves on until a name is free.
TEST_F(ReportStoreTest, ExportNeverReplacesOrFollowsWhatIsInDownloads) {
  save("r", "%PDF-new", {{"id", "r"}, {"sessionName", "Roof"}});
  const std::string name = "Roof-report-20260114_093005.pdf";
  write(downloads() / name, "mine");
  write(root_ / "outside.txt", "outside");
  // The link leads to an existing file outside Downloads. A copy written through it would
  // overwrite that file, which the check of outside.txt below would reveal.
  fs::create_symlink(root_ / "outside.txt", downloads() / "Roof-report-20260114_093005-2.pdf");

  EXPECT_EQ(store().export_to_downloads("r").value(), "Roof-report-20260114_093005-3.pdf");
  EXPECT_EQ(store().export_to_downloads("r").value(), "Roof-report-20260114_093005-4.pdf");
  EXPECT_EQ(read(downloads() / name), "mine");
  EXPECT_EQ(read(root_ / "outside.txt"), "outside");
  EXPECT_EQ(read(downloads() / "Roof-report-20260114_093005-3.pdf"), "%PDF-new");
}

TEST_F(ReportStoreTest, ExportNeedsADownloadsFolderAndMakesAMissingOne) {
  save("r", "%PDF", {{"id", "r"}});
  // Shares the data folder with the main store, so the report is found and the empty Downloads
  // path is what fails.
  ReportStore no_downloads({root_ / "data", {}, &opener_, {}});
  EXPECT_EQ(no_downloads.export_to_downloads("r").error(), "Failed to get Downloads directory: unknown path");
  fs::remove_all(downloads());
  const auto copied = store().export_to_downloads("r");
  ASSERT_TRUE(copied.has_value()) << copied.error();
  EXPECT_EQ(read(downloads() / *copied), "%PDF");
  fs::remove_all(downloads());
  // With a plain file at that path the folder can neither be used nor created, so the export must
  // report an error.
  std::ofstream(downloads()) << "a file where the folder belongs";
  EXPECT_TRUE(store().export_to_downloads("r").error().starts_with("Failed to get Downloads directory: "));
}

}  // namespace
}  // namespace palox::reports
