#pragma once
// Outside text made safe for one log line or one error text: no control character of it
// can end the line or drive the terminal, and a long text is cut.
#include <cstddef>
#include <string>
#include <string_view>

namespace palox::utils {

// Line feed as "\n"; every other C0 character, DEL and C1 character as "\xNN"; a byte that
// is not part of valid UTF-8 as "\xNN" too. Everything else is kept.
std::string escape_control_characters(std::string_view text);

// The longest start of the text of at most max_bytes that ends on a UTF-8 character boundary.
std::string_view cut_at_utf8_boundary(std::string_view text, std::size_t max_bytes);

// The text escaped; when longer than max_bytes, its cut start followed by
// "… (N bytes)" with N the original length.
std::string log_excerpt(std::string_view text, std::size_t max_bytes);

}  // namespace palox::utils
