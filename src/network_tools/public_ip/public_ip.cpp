/*
 * Fetches a JSON document over HTTP and reduces it to four text fields, which can be written out
 * again as compact JSON. The fetch prepares the address, sends the request and hands status and
 * body to the reader, which touches no network and can be given any text. Transport and parse
 * failures come back as error values, not exceptions.
 */
#include "network_tools/public_ip/public_ip.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "utils/http_client.h"
#include "utils/service_failure.h"

namespace palox::public_ip {
namespace {

// A missing key, a value of another type and a body that is no object all end in the fallback:
// {"ip": 5} must not reach get<std::string>(), which would throw.
std::string text_or(const nlohmann::json& body, const char* key, std::string fallback) {
  if (!body.is_object()) return fallback;
  auto it = body.find(key);
  return (it != body.end() && it->is_string()) ? it->get<std::string>() : fallback;
}

}  // namespace

PublicIpSettings public_ip_settings() {
  PublicIpSettings settings{kDefaultPublicIpBaseUrl};
  // A variable that is set but empty counts as unset.
  if (const char* url = std::getenv("PALOX_PUBLIC_IP_BASE_URL"); url != nullptr && *url != '\0') {
    settings.base_url = url;
  }
  return settings;
}

utils::Result<PublicIpInfo> read_public_ip_reply(long status, const std::string& body) {
  // An error page is no description of our address, whatever its format.
  if (status < 200 || status > 299) return std::unexpected("Request failed: HTTP status " + std::to_string(status));
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    // The parser's text goes to the log; the user's text names the kind of failure.
    return std::unexpected("Failed to parse response: " +
                           utils::report_unreadable_answer(e.what(), "[PublicIP] Unreadable answer: "));
  }
  // Valid JSON is enough for success: {} gives the dash as ip and three empty texts.
  return PublicIpInfo{text_or(value, "ip", "\u2014"), text_or(value, "country", ""), text_or(value, "city", ""),
                      text_or(value, "org", "")};
}

utils::Result<PublicIpInfo> fetch_public_ip_info(const PublicIpSettings& settings) {
  std::string url = settings.base_url;
  while (!url.empty() && url.back() == '/') url.pop_back();
  auto response = utils::http_request({url + "/json", settings.timeout, {{"Accept", "application/json"}}});
  if (!response) {
    // A body that broke off is no JSON value either.
    const auto& e = response.error();
    const char* step = e.body_broken ? "Failed to parse response: " : "Request failed: ";
    return std::unexpected(step + utils::report_http_failure(e, std::string("[PublicIP] ") + step));
  }
  return read_public_ip_reply(response->status, response->body);
}

std::string public_ip_info_json(const PublicIpInfo& info) {
  nlohmann::ordered_json j;
  j["ip"] = info.ip;
  j["country"] = info.country;
  j["city"] = info.city;
  j["org"] = info.org;
  // Bytes that are not UTF-8 are replaced here; the default handler would throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace palox::public_ip
