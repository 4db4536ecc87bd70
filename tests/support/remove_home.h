#pragma once
// A test's private home goes at its end while the web processes may still write their caches
// into it: a failed clean-up is tried again and then left with a line, never made the verdict.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>

namespace palox::testing {

inline void remove_home(const std::filesystem::path& home) {
  std::error_code error;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (std::filesystem::remove_all(home, error); !error) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::cerr << "could not remove " << home.string() << ": " << error.message() << std::endl;
}

}  // namespace palox::testing
