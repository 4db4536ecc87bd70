/*
 * Proves that a PNG decodes by decoding it in memory to four channels and dropping the pixels, so
 * success carries no image, only the absence of an error.
 */
#include "app/png_check.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace palox::app {

utils::Status check_png(const std::vector<std::uint8_t>& png) {
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 4);
  if (pixels == nullptr) {
    const char* why = stbi_failure_reason();
    return std::unexpected(std::string(why ? why : "unknown image error"));
  }
  stbi_image_free(pixels);
  return {};
}

}  // namespace palox::app
