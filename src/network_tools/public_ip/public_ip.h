#pragma once
// The internet-facing address of this connection, from a public IP-information service.
#include <chrono>
#include <expected>
#include <string>

#include "utils/result.h"

namespace palox::public_ip {

struct PublicIpInfo {
  std::string ip;  // "—" when missing
  std::string country, city, org;
};

struct PublicIpSettings {
  std::string base_url;  // scheme and host; the request path is "/json"
  std::chrono::milliseconds timeout{10000};
};

inline constexpr const char* kDefaultPublicIpBaseUrl = "https://ipinfo.io";
// The default address, or PALOX_PUBLIC_IP_BASE_URL when it is set.
PublicIpSettings public_ip_settings();

// Reads the service's body; `status` outside 2xx is a failure.
utils::Result<PublicIpInfo> read_public_ip_reply(long status, const std::string& body);

// Blocks for at most the time limit.
utils::Result<PublicIpInfo> fetch_public_ip_info(const PublicIpSettings& settings = public_ip_settings());

// {"ip","country","city","org"}.
std::string public_ip_info_json(const PublicIpInfo& info);

}  // namespace palox::public_ip
