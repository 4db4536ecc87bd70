/*
 * Builds request addresses for the weather service, sends them and checks that the answer is the
 * expected kind of JSON document. fetch_current_weather and geocode_location differ in address and
 * document kind and share get_text, which applies the limits, blots the key out of transfer errors
 * and sorts the statuses. validate_weather_key is built on the weather request and draws its
 * verdict from the document or the error text. Bodies are returned as text, not as parsed values.
 */
#include "online/weather/weather_client.h"

#include <charconv>
#include <cstdlib>
#include <optional>

#include <nlohmann/json.hpp>

#include "utils/console_runner.h"
#include "utils/json_depth.h"
#include "utils/service_failure.h"

namespace palox::weather {

namespace {

// Also serves as a marker: validate_weather_key recognises a refused key by comparing the error
// with this text.
constexpr const char* kInvalidKey = "Invalid API key";
constexpr const char* kReadFailed = "Failed to read response: ";
// A current-weather or place answer is a few kilobytes.
constexpr std::size_t kWeatherAnswerLimit = 1024 * 1024;

// A cause text with every occurrence of the key blotted out.
std::string without_key(std::string text, const std::string& key) {
  // An empty key matches at each position, so the loop below would insert text without end.
  if (key.empty()) return text;
  // The step of 10 is the length of [REDACTED]; it skips the inserted text, so a key such as E is
  // not found again inside it.
  for (auto pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos + 10))
    text.replace(pos, key.size(), "[REDACTED]");
  // The address carries the key in encoded form, so an error quoting it would show a+b for the key
  // "a b". That form needs a search of its own.
  const std::string encoded = form_encode(key);
  if (encoded != key)
    for (auto pos = text.find(encoded); pos != std::string::npos; pos = text.find(encoded, pos + 10))
      text.replace(pos, encoded.size(), "[REDACTED]");
  return text;
}

enum class Document { Object, Array };

// Why a 2xx body is not the service's document (a portal's page, garbage), or nothing.
std::optional<std::string> not_the_document(const std::string& body, Document kind) {
  if (utils::json_text_nested_deeper_than(body)) return "nested too deeply";
  const auto parsed = nlohmann::json::parse(body, nullptr, false);
  // A parse without exceptions reports failure as a discarded value, and an empty body lands here
  // too, so it gets its own wording.
  if (parsed.is_discarded()) return body.empty() ? "an empty body" : "not JSON";
  if (kind == Document::Object && !parsed.is_object()) return std::string("a JSON ") + parsed.type_name() + ", not an object";
  if (kind == Document::Array && !parsed.is_array()) return std::string("a JSON ") + parsed.type_name() + ", not an array";
  return std::nullopt;
}

utils::Result<std::string> get_text(const std::string& url, const std::string& key, const WeatherSettings& settings,
                                    const HttpGet& get, Document kind) {
  utils::HttpRequest request;
  request.url = url;
  request.timeout = settings.timeout;
  request.max_body = kWeatherAnswerLimit;
  auto response = get(request);
  if (!response) {
    auto error = response.error();
    // The key is removed before the error is handed on for reporting, so the order of these steps
    // matters.
    error.text = without_key(std::move(error.text), key);
    const char* step = error.body_broken ? kReadFailed : "Request failed: ";
    return std::unexpected(step + utils::report_http_failure(error, std::string("[Weather] ") + step));
  }
  const long status = response->status;
  // A status that does not fit 16 bits becomes 0 and ends as "API error: 0". A plain cast would
  // turn 65736 into 200 and accept it.
  PALOX_TRY_ASSIGN(auto body, check_weather_response(status < 0 || status > 65535 ? 0 : static_cast<std::uint16_t>(status),
                                                     utils::utf8_lossy(response->body)));
  // A 2xx that is not the service's document is no answer of the service's.
  if (status != 204)
    if (auto why = not_the_document(body, kind))
      return std::unexpected(kReadFailed + utils::report_unreadable_answer(*why, "[Weather] Unreadable answer: "));
  return body;
}

}  // namespace

WeatherSettings weather_settings() {
  WeatherSettings s;
  const char* env = std::getenv("PALOX_WEATHER_BASE_URL");
  s.base_url = env && *env ? env : kDefaultWeatherBaseUrl;
  while (!s.base_url.empty() && s.base_url.back() == '/') s.base_url.pop_back();
  return s;
}

utils::Result<std::string> check_weather_response(std::uint16_t status, std::string body) {
  // 401 has its own text because it speaks about the key; another failure, such as 429, gives "API
  // error: 429" and leaves the key undecided.
  if (status == 401) return std::unexpected(std::string(kInvalidKey));
  if (status < 200 || status > 299) return std::unexpected("API error: " + std::to_string(status));
  return body;
}

std::string coordinate_text(double value) {
  char buffer[512];
  // Fixed form avoids exponents, so 0.00001 is not written as 1e-05, and to_chars ignores the
  // locale, so no decimal comma appears. The 512 characters have room for the longest
  // shortest-form double, which needs fewer than 330.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes from 0x80 up give a table index of 8 to 15 below and not a negative
  // one.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // High four bits first, then the low four: & is 0x26 and becomes %26. A character of several
      // UTF-8 bytes is encoded byte by byte.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

utils::Result<std::string> fetch_current_weather(double lat, double lon, const std::string& api_key,
                                                 const WeatherSettings& settings, const HttpGet& get) {
  const std::string url = settings.base_url + "/data/2.5/weather?lat=" + form_encode(coordinate_text(lat)) +
                          "&lon=" + form_encode(coordinate_text(lon)) + "&appid=" + form_encode(api_key) +
                          "&units=metric";
  return get_text(url, api_key, settings, get, Document::Object);
}

utils::Result<std::string> geocode_location(const std::string& query, const std::string& api_key,
                                            const WeatherSettings& settings, const HttpGet& get) {
  const std::string url = settings.base_url + "/geo/1.0/direct?q=" + form_encode(query) + "&limit=1&appid=" +
                          form_encode(api_key);
  // An empty array passes the check, so a search without a match can succeed with [].
  return get_text(url, api_key, settings, get, Document::Array);
}

utils::Result<bool> validate_weather_key(const std::string& api_key, const WeatherSettings& settings,
                                         const HttpGet& get) {
  // The position is a fixed probe; the answer matters here for what it says about the key.
  auto answer = fetch_current_weather(51.5074, -0.1278, api_key, settings, get);
  // Only a weather document proves the key: a portal's page or garbage with a 200 does not.
  if (answer) {
    // The body was already checked as an object, except for a 204, which get_text lets through. An
    // empty body parses to a discarded value, contains is then false, and the result is an error.
    const auto document = nlohmann::json::parse(*answer, nullptr, false);
    if (document.contains("main")) return true;
    return std::unexpected(kReadFailed + utils::report_unreadable_answer("an object without main", "[Weather] Unreadable answer: "));
  }
  if (answer.error() == kInvalidKey) return false;
  return std::unexpected(answer.error());
}

}  // namespace palox::weather
