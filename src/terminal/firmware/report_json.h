#pragma once
// JSON helpers of the firmware report: the shape of an answer without its values, and the
// removal of secrets from a whole answer.
#include <nlohmann/json.hpp>

namespace palox::firmware {

using Json = nlohmann::json;

// null stays null, a boolean becomes false, a number 0, a string ""; an array keeps the
// skeleton of its first element only; an object keeps its keys with skeleton values.
Json build_json_skeleton(const Json& value);

// Replaces, at any depth, the value of every key whose name holds "password", "psk",
// "passphrase", "secret", "key" or "token" (in any case) by "[redacted]".
void redact_secrets(Json& value);

}  // namespace palox::firmware
