#pragma once
// A test that needs a program or file the machine lacks: skipped on a developer's machine, a
// failure under CI (CI=true), where scripts/setup installs every program and a skip would let
// the run pass without the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace palox::testing {

inline bool under_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

inline bool program_installed(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin", "/bin", "/sbin"}) {
    if (std::filesystem::exists(std::filesystem::path(dir) / name)) return true;
  }
  return false;
}

}  // namespace palox::testing

// A statement of its own in a test body or SetUp; leaves it when `present` is false.
#define PALOX_NEEDS(present, what)                                                                       \
  if (present) {                                                                                         \
  } else if (::palox::testing::under_ci())                                                               \
    FAIL() << (what) << " is missing; under CI every test runs (scripts/setup installs what they need)"; \
  else                                                                                                   \
    GTEST_SKIP() << (what) << " is missing"

#define PALOX_NEEDS_PROGRAM(name) PALOX_NEEDS(::palox::testing::program_installed(name), name)
