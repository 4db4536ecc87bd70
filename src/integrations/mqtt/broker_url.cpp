/*
 * Reads a broker address into its parts and writes it back as text. The parser cuts pieces off one
 * shrinking view: scheme, trailing slash, user, host, then port, and each step relies on the
 * earlier ones having removed their part. The first problem ends the parse with a sentence for the
 * user, so no half-filled result gets out.
 */
#include "integrations/mqtt/broker_url.h"

#include <algorithm>
#include <charconv>

namespace palox::mqtt {
namespace {

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

bool user_char(char c) {
  // Printable ASCII without the characters that would end or split the URL.
  return c > ' ' && c < 0x7f && c != '@' && c != ':' && c != '/' && c != '?' && c != '#';
}

std::string bad(const std::string& why) { return "The broker address does not parse: " + why; }

}  // namespace

utils::Result<BrokerUrl> parse_broker_url(const std::string& text) {
  BrokerUrl url;
  std::string_view rest = text;
  if (rest.starts_with("mqtt://")) {
    rest.remove_prefix(7);
  } else if (rest.starts_with("mqtts://")) {
    rest.remove_prefix(8);
    url.tls = true;
    // Only the default; a port named in the address replaces it further down.
    url.port = 8883;
  } else {
    return std::unexpected(bad("it must start with mqtt:// or mqtts://, as in mqtt://user@broker.local:1883"));
  }
  // One trailing slash is what a copied URL often carries; a path is not an MQTT notion.
  if (rest.ends_with('/')) rest.remove_suffix(1);
  if (rest.find_first_of("/?#") != std::string_view::npos)
    return std::unexpected(bad("there is a path after the host; write only mqtt://[USER@]HOST[:PORT]"));
  // Splits at the last @, so in a@b@host the user part is a@b, which the character check then
  // refuses.
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
    const std::string_view user = rest.substr(0, at);
    // Tested before the general character check, which would also refuse the colon but could not
    // tell the user about the password.
    if (user.find(':') != std::string_view::npos)
      return std::unexpected(bad("it holds a password; leave it out of the URL and enter it in the password field"));
    if (user.empty()) return std::unexpected(bad("the user name before @ is empty"));
    if (!std::all_of(user.begin(), user.end(), user_char))
      return std::unexpected(bad("the user name holds a character that is not allowed there"));
    url.user = std::string(user);
    rest.remove_prefix(at + 1);
  }
  std::string_view port_text;
  // The brackets are what tells the colons of an IPv6 address from the one before the port.
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return std::unexpected(bad("the IPv6 address has no closing ]"));
    const std::string_view host = rest.substr(1, close - 1);
    // Only hexadecimal digits, colons and dots pass, so a zone suffix such as %eth0 is refused.
    if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) {
          return c == ':' || c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        }))
      return std::unexpected(bad("the address between [ and ] is not an IPv6 address"));
    url.host = std::string(host);
    rest.remove_prefix(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::unexpected(bad("something follows the IPv6 address that is not :PORT"));
      port_text = rest.substr(1);
      if (port_text.empty()) return std::unexpected(bad("the port after : is empty"));
    }
  } else {
    // Without a colon the whole rest is the host. An IPv6 address without brackets, such as
    // fe80::1, splits into fe80 and :1 and fails at the port.
    const auto colon = rest.find(':');
    const std::string_view host = rest.substr(0, colon);
    if (host.empty()) return std::unexpected(bad("there is no host name"));
    if (!std::all_of(host.begin(), host.end(), host_char))
      return std::unexpected(bad("the host name holds a character that is not allowed there"));
    url.host = std::string(host);
    if (colon != std::string_view::npos) {
      port_text = rest.substr(colon + 1);
      // Refused here because an empty port_text means below that no port was given, and broker:
      // would quietly get the default.
      if (port_text.empty()) return std::unexpected(bad("the port after : is empty"));
    }
  }
  if (!port_text.empty()) {
    unsigned value = 0;
    // The end check refuses 1883x, the unsigned type refuses -1, and a number too large for it
    // comes back as an error in ec.
    const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    if (ec != std::errc{} || end != port_text.data() + port_text.size() || value < 1 || value > 65535)
      return std::unexpected(bad("the port must be a number from 1 to 65535"));
    url.port = static_cast<std::uint16_t>(value);
  }
  return url;
}

std::string broker_url_text(const BrokerUrl& url) {
  std::string out = url.tls ? "mqtts://" : "mqtt://";
  if (!url.user.empty()) out += url.user + "@";
  // A parsed host holds a colon only when it is an IPv6 address, which needs its brackets back
  // before the port is added.
  out += url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
  out += ":" + std::to_string(url.port);
  return out;
}

}  // namespace palox::mqtt
