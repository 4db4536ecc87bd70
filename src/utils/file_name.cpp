/*
 * Checks ids and builds text for file names, and does not touch the disk. check_safe_id refuses a
 * bad id and leaves it as it is, while sanitize_file_stem takes free text and replaces what it
 * cannot keep. numbered_file_name forms just a candidate, so its caller has to find out whether
 * that name is free.
 */
#include "utils/file_name.h"

#include <ctime>
#include <filesystem>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace palox::utils {
namespace {

bool is_control_byte(unsigned char c) { return c < 0x20 || c == 0x7f; }

// C1 controls U+0080..U+009F arrive as C2 80..C2 9F in UTF-8.
bool has_c1_control(std::string_view s) {
  // Compares i + 1 with the size because size() - 1 would wrap around for an empty text.
  for (std::size_t i = 0; i + 1 < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) == 0xC2 && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x9F)
      return true;
  return false;
}

bool keeps(UChar32 c) {
  if (c == ' ' || c == '-' || c == '_') return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

Status check_safe_id(std::string_view id, std::string_view label) {
  bool bad = id.empty() || id == "." || id.find('/') != std::string_view::npos ||
             id.find('\\') != std::string_view::npos || id.find(':') != std::string_view::npos ||
             id.find("..") != std::string_view::npos || has_c1_control(id);
  // Reading the bytes as unsigned keeps those of UTF-8 letters, 0x80 and up, from turning negative
  // and counting as below 0x20.
  for (unsigned char c : id) bad = bad || is_control_byte(c);
  if (bad) return std::unexpected("Invalid " + std::string(label));
  return {};
}

std::string sanitize_file_stem(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  const int32_t length = static_cast<int32_t>(name.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    // Moves i past the whole sequence and sets c below zero when it is ill-formed, so a two-byte
    // letter is copied as both its bytes.
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && keeps(c)) out.append(name.substr(start, i - start));
    else out += '_';
  }
  return out;
}

std::string trim_white_space(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(space);
  return std::string(text.substr(first, last - first + 1));
}

std::string numbered_file_name(const std::string& file_name, int attempt) {
  if (attempt <= 1) return file_name;
  const std::filesystem::path name(file_name);
  // The number goes before the last extension: "a.tar.gz" at attempt 2 gives "a.tar-2.gz".
  return name.stem().string() + "-" + std::to_string(attempt) + name.extension().string();
}

std::string local_time_text(std::chrono::system_clock::time_point when, const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  // strftime returns 0 when the result does not fit the 64 bytes, which makes the returned text
  // empty.
  const std::size_t n = std::strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

}  // namespace palox::utils
