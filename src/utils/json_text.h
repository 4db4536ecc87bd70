#pragma once
// Writing JSON text by hand where key order and number forms are part of the answer.
#include <string>
#include <string_view>

namespace palox::utils {

// Appends `text` as a quoted JSON string (control characters as lower-case \u00XX escapes).
void append_json_string(std::string& out, std::string_view text);

}  // namespace palox::utils
