/*
 * Loads a named JSON fixture from the source tree; a missing or malformed file makes parse throw,
 * failing the test.
 */
#pragma once
#include "test_paths.h"
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace palox::test {

inline nlohmann::json load_fixture(const std::string& name) {
  std::ifstream in(std::string(PALOX_SOURCE_DIR) + "/tests/reports/pdf/fixtures/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

}  // namespace palox::test
