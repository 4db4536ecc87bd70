// The kept worker: one process for report after report, a clean compiler for each, and a new
// worker whenever the old one ended, hung or is busy.
#include "test_paths.h"
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "reports/pdf/node_typst_engine.h"
#include "reports/pdf/report_resources.h"

namespace palox::pdf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string text_of(const Bytes& b) { return {b.begin(), b.end()}; }

// Passes everything on to a real worker and counts the kills.
class Recorded : public WorkerChannel {
 public:
  Recorded(std::unique_ptr<WorkerChannel> inner, std::atomic<int>& kills) : inner_(std::move(inner)), kills_(kills) {}
  utils::Status write_all(std::span<const std::uint8_t> b, Deadline d) override { return inner_->write_all(b, d); }
  utils::Result<std::string> read_line(Deadline d) override { return inner_->read_line(d); }
  utils::Result<std::vector<std::uint8_t>> read_bytes(std::size_t n, Deadline d) override {
    return inner_->read_bytes(n, d);
  }
  bool running() override { return inner_->running(); }
  void kill() override {
    ++kills_;
    inner_->kill();
  }

 private:
  std::unique_ptr<WorkerChannel> inner_;
  std::atomic<int>& kills_;
};

// Counts the workers started and remembers the last (valid while the engine keeps it),
// adding `env` to each.
struct Launches {
  std::atomic<int> count{0};
  std::atomic<int> kills{0};
  WorkerChannel* last = nullptr;
  std::map<std::string, std::string> env;
  std::function<void(int)> on_launch;
  WorkerLauncher launcher() {
    return [this](const WorkerLaunch& l) {
      WorkerLaunch with = l;
      for (const auto& [k, v] : env) with.env_set[k] = v;
      const int n = ++count;
      count.notify_all();
      if (on_launch) on_launch(n);
      auto started = launch_pipe_worker(with);
      if (!started) return started;
      auto recorded = std::make_unique<Recorded>(std::move(*started), kills);
      last = recorded.get();
      return utils::Result<std::unique_ptr<WorkerChannel>>(std::move(recorded));
    };
  }
};

NodeWorkerSetup real_worker() {
  const auto files = report_files(fs::path(PALOX_BINARY_DIR) / "report");
  return {"node", files.worker_script, files.fontconfig_file, files.node_modules};
}

NodeWorkerSetup fake_worker() {
  NodeWorkerSetup setup = real_worker();
  setup.worker_script = fs::path(PALOX_SOURCE_DIR) / "tests/reports/pdf/fixtures/fake-worker.cjs";
  return setup;
}

TypesetRequest request(std::string source, std::string inputs = "{}", std::vector<VirtualFile> files = {}) {
  TypesetRequest r;
  r.template_text = std::move(source);
  r.inputs_json = std::move(inputs);
  r.files = std::move(files);
  return r;
}

bool ends_within(WorkerChannel* worker, std::chrono::seconds ceiling) {
  const auto until = std::chrono::steady_clock::now() + ceiling;
  while (worker->running()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class KeptAliveEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    marker_ = fs::temp_directory_path() / ("palox-fake-worker-" + std::to_string(::getpid()));
    fs::remove(marker_);
    launches_.env["FAKE_WORKER_MARKER"] = marker_.string();
  }
  void TearDown() override { fs::remove(marker_); }
  fs::path marker_;
  Launches launches_;
};

TEST_F(KeptAliveEngine, OneWorkerServesReportsThatSeeNothingOfEachOther) {
  KeptAliveTypstEngine engine(real_worker(), launches_.launcher());
  const std::string reads_extra = "#set text(font: \"Libertinus Serif\")\n#read(\"extra.txt\")\n";
  const auto first = engine.typeset(request(reads_extra, "{}", {{"extra.txt", {'h', 'i'}}}));
  ASSERT_TRUE(first) << failure_text(first.error());
  EXPECT_TRUE(text_of(first->pdf).starts_with("%PDF"));

  // The file of the first report is not there for the second.
  const auto second = engine.typeset(request(reads_extra));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().stage, TypesetFailure::Stage::Compile);
  EXPECT_NE(failure_text(second.error()).find("not found"), std::string::npos) << failure_text(second.error());

  // Nor its inputs: each report reads its own.
  for (const char* name : {"Bergen", "Tromsø"}) {
    const auto ran = engine.typeset(request(
        "#let d = json(bytes(sys.inputs.at(\"payload\")))\n#assert(d.name == \"" + std::string(name) + "\")\n",
        std::string("{\"name\": \"") + name + "\"}"));
    ASSERT_TRUE(ran) << name << ": " << failure_text(ran.error());
  }
  EXPECT_EQ(launches_.count, 1);
}

TEST_F(KeptAliveEngine, AnIdleWorkerEndsAndTheNextReportStartsAnother) {
  NodeWorkerSetup setup = real_worker();
  setup.idle_timeout = 300ms;
  KeptAliveTypstEngine engine(setup, launches_.launcher());
  ASSERT_TRUE(engine.typeset(request("a")));
  ASSERT_TRUE(ends_within(launches_.last, 10s));
  const auto again = engine.typeset(request("b"));
  ASSERT_TRUE(again) << failure_text(again.error());
  EXPECT_EQ(launches_.count, 2);
}

TEST_F(KeptAliveEngine, WorkerFaults) {
  struct Case {
    const char* mode;
    bool succeeds;
    int launches;
    std::string error;
  };
  const Case cases[] = {
      {"echo", true, 1, ""},
      // Ended just as the report reached it: asked once more, of a new worker.
      {"die-once", true, 2, ""},
      {"die", false, 2, "Typst compilation failed: Typst engine error: the worker ended"},
      {"hang", false, 1, "Typst compilation failed: Typst engine error: the worker gave no answer in time"},
  };
  for (const Case& c : cases) {
    fs::remove(marker_);
    launches_.count = 0;
    launches_.kills = 0;
    launches_.env["FAKE_WORKER_MODE"] = c.mode;
    NodeWorkerSetup setup = fake_worker();
    // Shorter only where the worker hangs; still long enough for a loaded machine to start
    // Node for the report asked after it, of the same engine.
    setup.answer_timeout = c.mode == std::string("hang") ? 5s : 30s;
    KeptAliveTypstEngine engine(setup, launches_.launcher());
    const auto ran = engine.typeset(request("t", "{\"n\":1}"));
    EXPECT_EQ(static_cast<bool>(ran), c.succeeds) << c.mode;
    if (ran) EXPECT_EQ(text_of(ran->pdf), "%PDF{\"n\":1}") << c.mode;
    else EXPECT_EQ(failure_text(ran.error()), c.error) << c.mode;
    EXPECT_EQ(launches_.count, c.launches) << c.mode;
    if (c.mode == std::string("hang")) {
      // The hung worker was ended; the next report gets a new one.
      EXPECT_EQ(launches_.kills, 1);
      launches_.env["FAKE_WORKER_MODE"] = "echo";
      EXPECT_TRUE(engine.typeset(request("t")));
      EXPECT_EQ(launches_.count, 2);
    }
  }
}

TEST_F(KeptAliveEngine, AReportAskedWhileAnotherRunsGetsAWorkerOfItsOwn) {
  launches_.env["FAKE_WORKER_MODE"] = "wait";
  // Both workers hold their answers until the second one has started.
  launches_.on_launch = [this](int n) {
    if (n == 2) std::ofstream(marker_) << "";
  };
  KeptAliveTypstEngine engine(fake_worker(), launches_.launcher());
  std::expected<TypesetResult, TypesetFailure> first = std::unexpected(TypesetFailure{});
  std::thread other([&] { first = engine.typeset(request("t", "\"first\"")); });
  launches_.count.wait(0);  // the first report has its worker
  const auto second = engine.typeset(request("t", "\"second\""));
  other.join();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(text_of(first->pdf), "%PDF\"first\"");
  EXPECT_EQ(text_of(second->pdf), "%PDF\"second\"");
  EXPECT_EQ(launches_.count, 2);
}

}  // namespace
}  // namespace palox::pdf
