/*
 * Checks a device address and rewrites it as a gRPC channel target. read_device_uri cuts the text
 * from left to right into scheme, authority and tail, then splits the authority into user part,
 * host and port and tests each piece. The user part and tail must be well formed but are then
 * dropped. channel_target picks the target's prefix from the form of the host, and
 * channel_target_for falls back to a fixed target when the text cannot be read.
 */
#include "terminal/starlink/device_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

#include "utils/log_text.h"

namespace palox::starlink {
namespace {

bool is_unreserved(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool is_sub_delim(char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Every character is allowed by `extra` or is unreserved, a sub-delimiter or a %XX escape.
bool valid_chars(std::string_view s, std::string_view extra) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%') {
      // An escape needs two more characters: for "%4" at i = 0, i + 2 equals the size 2, so it is
      // refused before s[i + 2] is read.
      if (i + 2 >= s.size() || !is_hex(s[i + 1]) || !is_hex(s[i + 2])) return false;
      i += 2;
      continue;
    }
    if (is_unreserved(c) || is_sub_delim(c) || extra.find(c) != std::string_view::npos) continue;
    return false;
  }
  return true;
}

bool is_ipv4(const std::string& host) {
  in_addr a{};
  return inet_pton(AF_INET, host.c_str(), &a) == 1;
}

std::string quoted(std::string_view text) { return "`" + utils::escape_control_characters(text) + "`"; }

// A name the channel's DNS resolver can look up: letters, digits, '-' and '_' in labels
// of 1 to 63 characters separated by dots (one trailing dot allowed), 253 at most.
bool is_dns_name(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty() || host.size() > 253) return false;
  std::size_t label = 0;
  for (char c : host) {
    if (c == '.') {
      // An empty label, as in "a..b" or ".a", is refused; the final test catches one left at the
      // end, such as "a.." after its single trailing dot is removed.
      if (label == 0) return false;
      label = 0;
      continue;
    }
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    if (++label > 63) return false;
  }
  return label > 0;
}

utils::Result<std::uint16_t> read_port(std::string_view text) {
  if (!std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return std::unexpected("port " + quoted(text) + " is not a number");
  unsigned long port = 0;
  // The value sticks at 65536, so a long digit string cannot overflow: 99999 goes 9, 99, 999,
  // 9999, 65536 and fails the range test.
  for (char c : text) port = std::min(port * 10 + static_cast<unsigned long>(c - '0'), 65536ul);
  if (port < 1 || port > 65535) return std::unexpected("port " + std::string(text) + " is out of range (1-65535)");
  return static_cast<std::uint16_t>(port);
}

}  // namespace

utils::Result<DeviceUri> read_device_uri(std::string_view text) {
  const std::string not_absolute = quoted(text) + " is not an absolute address (scheme://host:port)";
  DeviceUri uri;
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::unexpected(not_absolute);
  const auto scheme = text.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::unexpected(not_absolute);
  for (char c : scheme)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return std::unexpected(not_absolute);
  uri.scheme = std::string(scheme);
  auto rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return std::unexpected(not_absolute);
  rest.remove_prefix(2);
  // The authority runs to the first '/', '?' or '#', or to the end; substr accepts npos for the
  // latter.
  const auto authority_end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, authority_end);
  const auto tail = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  if (!valid_chars(tail, ":@/?#")) return std::unexpected(not_absolute);
  // The last '@' ends the user part; an earlier one fails the check, since ':' is the sole extra
  // character allowed there.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    if (!valid_chars(authority.substr(0, at), ":")) return std::unexpected(not_absolute);
    authority.remove_prefix(at + 1);
  }
  if (authority.empty()) return std::unexpected(quoted(text) + " has no host");
  std::string_view port_text;
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected(not_absolute);
    uri.host = std::string(authority.substr(1, close - 1));
    in6_addr a{};
    if (inet_pton(AF_INET6, uri.host.c_str(), &a) != 1)
      return std::unexpected("host " + quoted(uri.host) + " is not an IPv6 address");
    uri.ipv6 = true;
    const auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::unexpected(not_absolute);
      port_text = after.substr(1);
    }
  } else {
    // Splits at the last colon. An IPv6 literal without brackets, such as "fe80::1", leaves the
    // host "fe80:", which is_dns_name refuses.
    const auto pc = authority.rfind(':');
    const auto host = authority.substr(0, pc);
    if (pc != std::string_view::npos) port_text = authority.substr(pc + 1);
    if (host.empty()) return std::unexpected(quoted(text) + " has no host");
    uri.host = std::string(host);
    // Digits and dots alone must form a full IPv4 address, so "192.168.1" is an error here instead
    // of a name sent to DNS.
    const bool numeric = std::all_of(host.begin(), host.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
    if (numeric && !is_ipv4(uri.host)) return std::unexpected("host " + quoted(host) + " is not an IPv4 address");
    // The channel target carries the name as it is: no percent escapes or other URI characters.
    if (!numeric && !is_dns_name(host)) return std::unexpected("host " + quoted(host) + " is not a usable host name");
  }
  if (!port_text.empty()) {
    PALOX_TRY_ASSIGN(auto port, read_port(port_text));
    uri.port = port;
  } else {
    uri.port = uri.scheme == "https" ? 443 : 80;
  }
  return uri;
}

std::optional<DeviceUri> parse_device_uri(std::string_view text) {
  auto uri = read_device_uri(text);
  if (!uri) return std::nullopt;
  return std::move(*uri);
}

std::string channel_target(const DeviceUri& uri) {
  const std::string port = std::to_string(uri.port);
  if (uri.ipv6) return "ipv6:[" + uri.host + "]:" + port;
  // DeviceUri has no IPv4 flag, so the host text is tested again.
  if (is_ipv4(uri.host)) return "ipv4:" + uri.host + ":" + port;
  return "dns:///" + uri.host + ":" + port;
}

std::string channel_target_for(std::string_view address) {
  if (auto uri = parse_device_uri(address)) return channel_target(*uri);
  return "ipv4:127.0.0.1:1";
}

}  // namespace palox::starlink
