#pragma once
// The broker's address as the user writes it: mqtt://[USER@]HOST[:PORT] or mqtts://… .
#include <cstdint>
#include <string>

#include "utils/result.h"

namespace palox::mqtt {

struct BrokerUrl {
  bool tls = false;           // mqtts://
  std::string user;           // empty: no user name
  std::string host;           // a name, an IPv4 address or an IPv6 address without brackets
  std::uint16_t port = 1883;  // 1883, or 8883 with TLS, when the URL names none
  bool operator==(const BrokerUrl&) const = default;
};

// The URL read, or a sentence a person can act on. A password in the URL is refused: it is
// kept in the credential store, never in the settings file or on the command line.
utils::Result<BrokerUrl> parse_broker_url(const std::string& text);

// The URL written back (without a password), as the settings show it.
std::string broker_url_text(const BrokerUrl& url);

}  // namespace palox::mqtt
