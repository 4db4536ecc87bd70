#pragma once
// The Typst engine run by a Node worker process (the typst.ts compiler), one process per report.
#include <filesystem>

#include "pdf/typst_engine.h"

namespace palox::pdf {

struct NodeWorkerSetup {
  std::filesystem::path node = "node";
  std::filesystem::path worker_script;   // typst-worker.cjs
  std::filesystem::path fontconfig_file; // a conf naming only an empty folder: no system fonts
  std::filesystem::path node_modules;    // where the compiler package is looked for as a fallback
};

class NodeTypstEngine : public TypstEngine {
 public:
  explicit NodeTypstEngine(NodeWorkerSetup setup) : setup_(std::move(setup)) {}
  std::expected<TypesetResult, TypesetFailure> typeset(const TypesetRequest& request) override;

 private:
  NodeWorkerSetup setup_;
};

}  // namespace palox::pdf
