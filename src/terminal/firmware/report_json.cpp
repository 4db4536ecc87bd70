#include "terminal/firmware/report_json.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

namespace palox::firmware {
namespace {

constexpr std::array<std::string_view, 6> kSecretWords = {"password", "psk", "passphrase", "secret", "key", "token"};

bool names_secret(const std::string& key) {
  std::string lower(key);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::any_of(kSecretWords.begin(), kSecretWords.end(),
                     [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

}  // namespace

// Answers come from the JSON printer over a decoded message, whose nesting the protobuf
// decoder bounds, so plain recursion is safe here.
Json build_json_skeleton(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return nullptr;
    case Json::value_t::boolean: return false;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return 0;
    case Json::value_t::string: return "";
    case Json::value_t::array: {
      Json out = Json::array();
      if (!value.empty()) out.push_back(build_json_skeleton(value.front()));
      return out;
    }
    case Json::value_t::object: {
      Json out = Json::object();
      for (const auto& [key, member] : value.items()) out[key] = build_json_skeleton(member);
      return out;
    }
    default: return nullptr;  // binary and discarded values do not come from the printer
  }
}

void redact_secrets(Json& value) {
  if (value.is_object()) {
    for (auto& [key, member] : value.items()) {
      if (names_secret(key)) member = "[redacted]";
      else redact_secrets(member);
    }
  } else if (value.is_array()) {
    for (auto& element : value) redact_secrets(element);
  }
}

}  // namespace palox::firmware
