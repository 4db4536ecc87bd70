#pragma once
// A program runner that answers from a script and remembers what it was asked to run.
#include <mutex>
#include <string>
#include <vector>

#include "utils/console_runner.h"

namespace palox::testing {

class FakeRunner final : public utils::ProgramRunner {
 public:
  explicit FakeRunner(utils::RunResult answer = utils::CommandOutput{}) : answer_(std::move(answer)) {}

  utils::RunResult run(const std::string& program, const std::vector<std::string>& args) override {
    std::lock_guard lock(mutex_);
    calls.push_back({program, args});
    return answer_;
  }

  std::vector<utils::CommandLine> calls;

 private:
  std::mutex mutex_;
  utils::RunResult answer_;
};

inline utils::CommandOutput output(std::string out, std::string err = "", int code = 0) {
  return utils::CommandOutput{std::move(out), std::move(err), code, code == 0};
}

}  // namespace palox::testing
