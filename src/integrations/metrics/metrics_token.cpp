/*
 * Makes a new random bearer token, or reads one from a file and checks that it fits in a header.
 * Both ways return either the token or a sentence saying what failed.
 */
#include "integrations/metrics/metrics_token.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "utils/read_file.h"

namespace palox::metrics {

utils::Result<std::string> make_token() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may deliver fewer bytes than asked, so each call fills only what is left, starting
    // after the bytes already there.
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      // A signal interrupted the call before it gave any bytes; asking again is enough.
      if (errno == EINTR) continue;
      return std::unexpected(std::string("no random source: ") + std::strerror(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(64);
  for (unsigned char b : bytes) {
    // High half first, so the byte 0xa7 becomes a7.
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

utils::Result<std::string> read_token_file(const std::filesystem::path& file) {
  auto text = utils::read_file(file, "cannot be read: ", "cannot be read: ");
  if (!text) return std::unexpected("The token file " + file.string() + " " + text.error());
  std::string_view t = *text;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!t.empty() && blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && blank(t.back())) t.remove_suffix(1);
  if (t.empty()) return std::unexpected("The token file " + file.string() + " is empty");
  // The ends are trimmed by now, so a blank found here lies inside: "abc def" is refused for its
  // space, 0x20.
  for (char c : t)
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e)
      return std::unexpected("The token file " + file.string() +
                             " holds more than one token, or a character other than visible ASCII");
  return std::string(t);
}

}  // namespace palox::metrics
