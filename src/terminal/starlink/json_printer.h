#pragma once
// The JSON text of a device answer: the protobuf JSON mapping with keys in ascending
// field-number order, fields without presence always written, 64-bit integers as
// strings, non-finite floats as "NaN"/"Infinity"/"-Infinity", unknown enum numbers as
// numbers, unknown fields left out, compact layout.
#include <expected>
#include <string>

#include <google/protobuf/message.h>

#include "utils/result.h"

namespace palox::starlink {

// Bytes as the JSON text writes them (standard base64 with padding), without the quotes.
std::string base64_text(const std::string& bytes);

utils::Result<std::string> message_to_json(const google::protobuf::Message& message);

}  // namespace palox::starlink
