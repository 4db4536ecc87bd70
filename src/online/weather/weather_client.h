#pragma once
// The client of the weather web service: current weather for a position and place search,
// each one request with the user's API key. The key never appears in a log line or an
// error text.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "utils/http_client.h"
#include "utils/result.h"

namespace palox::weather {

struct WeatherSettings {
  std::string base_url;  // scheme and host, no trailing slash
  std::chrono::milliseconds timeout{10000};
};

inline constexpr const char* kDefaultWeatherBaseUrl = "https://api.openweathermap.org";
// The default address, or PALOX_WEATHER_BASE_URL when it is set.
WeatherSettings weather_settings();

using HttpGet = std::function<utils::HttpResult(const utils::HttpRequest&)>;

// The body of a 2xx answer, "Invalid API key" for 401, else "API error: <status>".
utils::Result<std::string> check_weather_response(std::uint16_t status, std::string body);

// Shortest plain decimal text that reads back as the same number (10 for 10.0).
std::string coordinate_text(double value);
// application/x-www-form-urlencoded (a space becomes "+").
std::string form_encode(std::string_view text);

utils::Result<std::string> fetch_current_weather(double lat, double lon, const std::string& api_key,
                                                 const WeatherSettings& settings = weather_settings(),
                                                 const HttpGet& get = utils::http_request);

utils::Result<std::string> geocode_location(const std::string& query, const std::string& api_key,
                                            const WeatherSettings& settings = weather_settings(),
                                            const HttpGet& get = utils::http_request);

// True for a working key, false for a refused one; a failure that says nothing about the
// key (no network, a server error) is an error.
utils::Result<bool> validate_weather_key(const std::string& api_key,
                                         const WeatherSettings& settings = weather_settings(),
                                         const HttpGet& get = utils::http_request);

}  // namespace palox::weather
