/*
 * Runs a program through run_child, turns its output bytes into valid UTF-8 text, and trims and
 * checks host text. The text functions share one strict decoder that reports an invalid sequence
 * as length 0; utf8_lossy then writes a replacement, trim_space stops trimming and is_valid_host
 * refuses the text. normalize_host strips without checking, so its result still has to go through
 * is_valid_host. The trimming functions return views into the caller's text, which must outlive
 * them.
 */
#include "utils/console_runner.h"

#include "utils/child_process.h"

#include <cerrno>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <wctype.h>


namespace palox::utils {
namespace {

std::string os_error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

class SystemProgramRunner final : public ProgramRunner {
 public:
  RunResult run(const std::string& program, const std::vector<std::string>& args) override {
    // With no input the child reads end of file at once. With no deadline the run lasts until both
    // outputs are closed, so a program the child started can prolong it by holding them open.
    ChildRequest request;
    request.argv.reserve(args.size() + 1);
    request.argv.push_back(program);
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    auto ran = run_child(request);
    if (!ran) {
      const bool bare_name = program.find('/') == std::string::npos;
      // A missing path that holds a '/' also gives ENOENT, but keeps the system's message.
      if (bare_name && (ran.error() == ENOENT || ran.error() == ENOTDIR || program.empty()))
        return std::unexpected("program not found");
      return std::unexpected(os_error_text(ran.error()));
    }
    CommandOutput output;
    output.stdout_text = utf8_lossy(ran->out);
    output.stderr_text = utf8_lossy(ran->err);
    if (ran->signal == 0 && ran->exit_code >= 0) output.exit_code = ran->exit_code;
    // An absent exit code compares unequal to 0, so an end by signal is no success.
    output.success = output.exit_code == 0;
    return output;
  }
};

// Decodes one code point at `i`; returns its length, 0 for an invalid sequence.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp) {
  // Needs i < s.size(). cp may have been changed even when 0 is returned.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past the Unicode range: E0 80 AF decodes to
  // 0x2F, below the 0x800 minimum for three bytes.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Length of the invalid run to replace by one U+FFFD (the longest prefix of a valid sequence).
std::size_t invalid_prefix_length(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t need = (b0 >= 0xC2 && b0 <= 0xDF) ? 2 : (b0 >= 0xE0 && b0 <= 0xEF) ? 3 : (b0 >= 0xF0 && b0 <= 0xF4) ? 4 : 1;
  // Starts at 1 so that utf8_lossy always moves on. E2 82 41 gives 2: one U+FFFD, then 'A' is
  // kept.
  std::size_t k = 1;
  for (; k < need && i + k < s.size(); ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    unsigned char lo = 0x80, hi = 0xBF;
    // These lead bytes narrow the range of the second byte, so E0 80 gives 1 and the 80 gets its
    // own U+FFFD.
    if (k == 1 && b0 == 0xE0) lo = 0xA0;
    if (k == 1 && b0 == 0xED) hi = 0x9F;
    if (k == 1 && b0 == 0xF0) lo = 0x90;
    if (k == 1 && b0 == 0xF4) hi = 0x8F;
    if (b < lo || b > hi) break;
  }
  return k;
}

locale_t unicode_ctype() {
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

bool is_unicode_space(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  switch (cp) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool is_unicode_alphanumeric(char32_t cp) {
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  locale_t loc = unicode_ctype();
  // Without the C.UTF-8 locale, only ASCII letters and digits count.
  return loc != static_cast<locale_t>(0) && iswalnum_l(static_cast<wint_t>(cp), loc);
}

}  // namespace

ProgramRunner& system_program_runner() {
  static SystemProgramRunner runner;
  return runner;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp;
    if (std::size_t len = decode_utf8(bytes, i, cp)) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      i += invalid_prefix_length(bytes, i);
    }
  }
  return out;
}

std::string_view trim_space(std::string_view text) {
  // Leading: decode forwards.
  std::size_t start = 0;
  while (start < text.size()) {
    char32_t cp;
    std::size_t len = decode_utf8(text, start, cp);
    if (len == 0 || !is_unicode_space(cp)) break;
    start += len;
  }
  // Trailing: step back over continuation bytes to each code point's start.
  std::size_t end = text.size();
  while (end > start) {
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    char32_t cp;
    std::size_t len = decode_utf8(text, begin, cp);
    // A length short of the span means stray continuation bytes: 'A' followed by 80 decodes as 1
    // of 2 bytes, so trimming stops.
    if (len != end - begin || !is_unicode_space(cp)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

std::string_view normalize_host(std::string_view text) {
  std::string_view trimmed = trim_space(text);
  // The size check keeps a lone bracket from underflowing the length. Space inside the brackets
  // stays.
  if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
    return trimmed.substr(1, trimmed.size() - 2);
  }
  return trimmed;
}

bool is_valid_host(std::string_view text) {
  // The limit counts bytes, not characters. A leading '-' could be read as an option on a command
  // line.
  if (text.empty() || text.size() > 253 || text.front() == '-') return false;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    std::size_t len = decode_utf8(text, i, cp);
    if (len == 0) return false;
    const bool allowed = cp == '-' || cp == '.' || cp == ':' || cp == '[' || cp == ']' || cp == '_' ||
                         is_unicode_alphanumeric(cp);
    if (!allowed) return false;
    i += len;
  }
  return true;
}

}  // namespace palox::utils
