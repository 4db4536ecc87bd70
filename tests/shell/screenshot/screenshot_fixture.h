/*
 * Gives each test a temporary folder that lives as long as its TempFolder object, and turns a
 * saved PNG back into RGBA pixels so that a test can compare them with what was captured.
 */
#pragma once
// A private Downloads folder and a reader of the PNG files saved into it.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/screen_capture.h"

namespace palox::test {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "palox-screenshot-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable string.
    root_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(root_); }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators keep whitespace bytes; a file that cannot be opened gives an empty
  // vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline platform::RgbaImage decode_png_file(const std::filesystem::path& path) {
  const auto bytes = read_bytes(path);
  int w = 0, h = 0, channels = 0;
  // The final 4 forces RGBA output, whatever channel count the file itself has.
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (pixels == nullptr) {
    ADD_FAILURE() << "not a PNG: " << path;
    return {};
  }
  platform::RgbaImage image{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
  image.pixels.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
  stbi_image_free(pixels);
  return image;
}

}  // namespace palox::test
