/*
 * Splits a device address into scheme, host and port, and turns those into the target text for a
 * channel. Parsing narrows string views from left to right: scheme, authority, user info, host,
 * port. The first part that breaks the rules ends it with nullopt. User info and the tail after
 * the authority are checked but not kept.
 */
#include "starlink/device_address.h"

#include <arpa/inet.h>

#include <cctype>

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
      // Both digits must exist: "%4" at the end fails as 0 + 2 >= 2, while "%41" passes.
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

}  // namespace

std::optional<DeviceUri> parse_device_uri(std::string_view text) {
  DeviceUri uri;
  const auto colon = text.find(':');
  // Refusing an empty scheme here keeps scheme[0] below in range.
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const auto scheme = text.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  for (char c : scheme)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  uri.scheme = std::string(scheme);
  auto rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  const auto authority_end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, authority_end);
  const auto tail = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  if (!valid_chars(tail, ":@/?#")) return std::nullopt;
  // The last '@' splits, so in "a@b@host" the user info is "a@b", which the check refuses.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    if (!valid_chars(authority.substr(0, at), ":")) return std::nullopt;
    authority.remove_prefix(at + 1);
  }
  if (authority.empty()) return std::nullopt;
  std::string_view port_text;
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The brackets are dropped, "[::1]" giving "::1"; channel_target puts them back.
    uri.host = std::string(authority.substr(1, close - 1));
    in6_addr a{};
    if (inet_pton(AF_INET6, uri.host.c_str(), &a) != 1) return std::nullopt;
    uri.ipv6 = true;
    const auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port_text = after.substr(1);
    }
  } else {
    // An IPv6 address without brackets fails here: "fe80::1" splits into host "fe80:", and ':' is
    // not allowed in a host.
    const auto pc = authority.rfind(':');
    const auto host = authority.substr(0, pc);
    if (pc != std::string_view::npos) port_text = authority.substr(pc + 1);
    if (host.empty() || !valid_chars(host, "")) return std::nullopt;
    uri.host = std::string(host);
  }
  // "host:" counts as having no port and gets the default.
  if (!port_text.empty()) {
    unsigned long port = 0;
    for (char c : port_text) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      port = port * 10 + static_cast<unsigned long>(c - '0');
      // Checked after each digit, so a long run of digits is refused before the sum can overflow.
      if (port > 65535) return std::nullopt;
    }
    uri.port = static_cast<std::uint16_t>(port);
  } else {
    uri.port = uri.scheme == "https" ? 443 : 80;
  }
  return uri;
}

std::string channel_target(const DeviceUri& uri) {
  const std::string port = std::to_string(uri.port);
  if (uri.ipv6) return "ipv6:[" + uri.host + "]:" + port;
  if (is_ipv4(uri.host)) return "ipv4:" + uri.host + ":" + port;
  return "dns:///" + uri.host + ":" + port;
}

std::string channel_target_for(std::string_view address) {
  if (auto uri = parse_device_uri(address)) return channel_target(*uri);
  // An address that does not parse still yields a target, so the caller sees no error from here.
  return "ipv4:127.0.0.1:1";
}

}  // namespace palox::starlink
