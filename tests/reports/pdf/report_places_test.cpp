// Where the report engine is found: the package's library folder before a build's, and a text
// that names what is missing and where it was looked for.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "reports/pdf/report_resources.h"
#include "reports/pdf/typst_engine.h"

namespace palox::pdf {
namespace {

namespace fs = std::filesystem;

// Builds a small tree of files that each hold a single x. That is enough because the search goes
// by which files exist and whether node may be run, not by what is in them.
class ReportPlaces : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("palox-report-places-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "node-bin");
    // Never the real checkout's modules: the tests write into the places they are given.
    places_ = report_places(root_ / "bin", root_ / "checkout/node_modules");
    // The run permission has to be asked for, as the default of touch gives just read and write.
    touch(root_ / "node-bin/node", fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The permissions are set last and replaced as a whole, so a second call gives node back the
  // right to run after a case has taken it away, even if the read-only file could not be opened
  // for writing.
  static void touch(const fs::path& p, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    fs::permissions(p, perms);
  }
  // Creates what a complete place needs, with paths taken from the place itself, so it serves both
  // the package and the build. Node is not part of it, as it is looked for in PATH.
  static void lay_out(const ReportFiles& place) {
    touch(place.worker_script);
    touch(place.fontconfig_file);
    for (const auto& font : place.fonts) touch(font);
    touch(place.node_modules / "@myriaddreamin/typst-ts-node-compiler/package.json");
  }
  // The list starts with two empty entries, which a shell would take as the working folder, then a
  // folder that does not exist, and has the real one last. A search has to get past the first
  // three to find node.
  std::string path_env() const { return "::" + (root_ / "nothing").string() + ":" + (root_ / "node-bin").string(); }

  fs::path root_;
  std::vector<ReportFiles> places_;
};

TEST_F(ReportPlaces, ThePackageLibraryFolderComesBeforeTheBuildFolder) {
  ASSERT_EQ(places_.size(), 2u);
  // Paths are compared by their parts, not by the folder they lead to, so the place must be given
  // as lib/palox beside bin, with no ".." left in it.
  EXPECT_EQ(places_[0].dir, root_ / "lib/palox");
  EXPECT_EQ(places_[0].worker_script, root_ / "lib/palox/typst-worker.cjs");
  EXPECT_EQ(places_[0].node_modules, root_ / "lib/palox/node_modules");
  EXPECT_EQ(places_[0].fonts.front(), root_ / "lib/palox/fonts/Inter-Regular.ttf");
  EXPECT_EQ(places_[1].dir, root_ / "bin/report");
  // The build's modules come from the second argument and lie outside its own folder, while the
  // package brings its own.
  EXPECT_EQ(places_[1].node_modules, root_ / "checkout/node_modules");
  EXPECT_EQ(places_[1].fonts.back(), root_ / "bin/report/fonts/NotoSansThai-Bold.ttf");
}

TEST_F(ReportPlaces, ThePackageIsTakenWhenBothAreThere) {
  lay_out(places_[0]);
  lay_out(places_[1]);
  const auto found = find_report_files(places_, path_env());
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->dir, places_[0].dir);
  // Node is found apart from the places, through the last entry of the path list.
  EXPECT_EQ(found->node, root_ / "node-bin/node");
}

TEST_F(ReportPlaces, ABuildFolderServesWithoutAPackage) {
  lay_out(places_[1]);
  const auto found = find_report_files(places_, path_env());
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->worker_script, root_ / "bin/report/typst-worker.cjs");
}

// The cases follow three kinds of failure: no place has the worker script, a place has it but
// lacks other pieces, or the files are complete and node cannot be found.
TEST_F(ReportPlaces, MissingPiecesAreNamedWithTheirPlace) {
  const std::string pkg = (root_ / "lib/palox").string();
  const std::string build = (root_ / "bin/report").string();
  struct Case {
    std::function<void(std::vector<ReportFiles>&)> arrange;
    std::string path;
    std::string text;
  };
  const std::vector<Case> cases = {
      {[](auto&) {}, path_env(), "the report engine is not installed: no typst-worker.cjs in " + pkg + " or " + build},
      {[](auto& p) {
         lay_out(p[0]);
         // The expected text names the font at this index, so a change in the order of the font
         // list has to be followed here.
         fs::remove(p[0].fonts[6]);
         fs::remove_all(p[0].node_modules);
       },
       path_env(),
       "the report engine in " + pkg +
           " is incomplete: missing fonts/NotoSansKR-Regular.ttf, node_modules/@myriaddreamin/typst-ts-node-compiler/package.json"},
      {[&](auto& p) {
         lay_out(p[1]);
         fs::remove(p[1].fontconfig_file);
         // These modules lie outside the build's folder, so the error gives their full path;
         // pieces inside a place are named relative to it.
         fs::remove_all(root_ / "checkout");
       },
       path_env(),
       "the report engine in " + build + " is incomplete: missing fonts.conf, " +
           (root_ / "checkout/node_modules/@myriaddreamin/typst-ts-node-compiler/package.json").string()},
      // A node that cannot be run is no node; nor is one in the working folder (an empty entry).
      {[&](auto& p) {
         lay_out(p[0]);
         fs::permissions(root_ / "node-bin/node", fs::perms::owner_read);
       },
       path_env(), "the report engine needs Node.js: no node in PATH (" + path_env() + ")"},
      {[](auto& p) { lay_out(p[0]); }, "", "the report engine needs Node.js: no node in PATH ()"},
  };
  for (const Case& c : cases) {
    // Both places are cleared and node is made runnable again, so no case depends on what the one
    // before it laid out or removed.
    fs::remove_all(root_ / "lib");
    fs::remove_all(root_ / "bin/report");
    touch(root_ / "node-bin/node", fs::perms::owner_all);
    auto places = report_places(root_ / "bin", root_ / "checkout/node_modules");
    c.arrange(places);
    const auto found = find_report_files(places, c.path);
    ASSERT_FALSE(found) << c.text;
    EXPECT_EQ(found.error(), c.text);
  }
}

TEST(UnavailableTypstEngine, EveryReportFailsWithTheReason) {
  UnavailableTypstEngine engine("the report engine is not installed: no typst-worker.cjs in /usr/lib/palox");
  // An empty request is enough, because the failure is made from the constructor's text.
  // failure_text puts "Typst engine error" before it, where diagnostics from a template get "Typst
  // source error".
  const auto result = engine.typeset({});
  ASSERT_FALSE(result);
  EXPECT_EQ(failure_text(result.error()),
            "Typst compilation failed: Typst engine error: the report engine is not installed: no typst-worker.cjs in "
            "/usr/lib/palox");
}

}  // namespace
}  // namespace palox::pdf
