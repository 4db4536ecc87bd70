#pragma once
// The Typst engine run by a Node worker process (the typst.ts compiler): NodeTypstEngine
// starts one process per report; KeptAliveTypstEngine keeps one worker between reports.
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>

#include "reports/pdf/typst_engine.h"
#include "reports/pdf/worker_process.h"

namespace palox::pdf {

struct NodeWorkerSetup {
  std::filesystem::path node = "node";
  std::filesystem::path worker_script;   // typst-worker.cjs
  std::filesystem::path fontconfig_file; // a conf naming only an empty folder: no system fonts
  std::filesystem::path node_modules;    // where the compiler package is looked for as a fallback
  std::chrono::milliseconds idle_timeout{std::chrono::minutes(3)};  // a kept worker ends after this without a report
  std::chrono::milliseconds answer_timeout{std::chrono::minutes(2)};  // a report taking longer ends its worker
};

class NodeTypstEngine : public TypstEngine {
 public:
  explicit NodeTypstEngine(NodeWorkerSetup setup) : setup_(std::move(setup)) {}
  std::expected<TypesetResult, TypesetFailure> typeset(const TypesetRequest& request) override;

 private:
  NodeWorkerSetup setup_;
};

// One worker serves report after report, each with a compiler of its own; it is started by the
// first report and again after it ended (idle, crashed, killed for taking too long). A report
// asked for while another is being typeset gets a worker of its own for that one report.
// Destroying the engine closes the worker's input, which ends it.
class KeptAliveTypstEngine : public TypstEngine {
 public:
  explicit KeptAliveTypstEngine(NodeWorkerSetup setup, WorkerLauncher launcher = launch_pipe_worker)
      : setup_(std::move(setup)), launcher_(std::move(launcher)) {}
  std::expected<TypesetResult, TypesetFailure> typeset(const TypesetRequest& request) override;

 private:
  utils::Result<std::unique_ptr<WorkerChannel>> launch() const;
  NodeWorkerSetup setup_;
  WorkerLauncher launcher_;
  std::mutex mutex_;  // held while the kept worker serves a report
  std::unique_ptr<WorkerChannel> worker_;
};

}  // namespace palox::pdf
