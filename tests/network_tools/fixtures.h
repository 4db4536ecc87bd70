/*
 * Reads a recorded output byte for byte from the source tree and throws when the file cannot be
 * opened, so a missing recording does not pass as empty output.
 */
#pragma once
// Program outputs recorded on this system (tests/network_tools/fixtures).
#include "test_paths.h"
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace palox::testing {

inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(PALOX_SOURCE_DIR) + "/tests/network_tools/fixtures/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace palox::testing
