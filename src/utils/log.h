#pragma once
// Log lines on standard error: plain text with the bracketed component prefix. One writer,
// so lines from several threads never run into each other.
#include <functional>
#include <string>
#include <string_view>

namespace palox::utils {

// Receives one line without its line feed.
using LogSink = std::function<void(std::string_view line)>;

// Writes the line and a line feed to standard error in one piece.
void log_line(std::string_view line);

// A sink over log_line.
LogSink stderr_log();

}  // namespace palox::utils
