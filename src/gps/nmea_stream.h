#pragma once
// Turning a byte stream into NMEA sentences and sentences into published fixes, shared by
// the serial, TCP and UDP readers.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gps/gps_hooks.h"
#include "gps/nmea.h"

namespace palox::gps {

// A sentence is at most 82 characters; longer lines are proprietary or garbage.
inline constexpr std::size_t kMaxNmeaLine = 256;
inline constexpr std::size_t kMaxUdpAccumulator = 4096;

// Splits bytes at "\n". A line that grows past its bound is dropped whole: the bytes up to
// the next "\n" are skipped, so a stream without line feeds never holds more than the bound.
class LineAssembler {
 public:
  explicit LineAssembler(std::size_t max_line = kMaxNmeaLine) : max_line_(max_line) { line_.reserve(256); }
  // Calls on_line with every completed line, without its "\n", as UTF-8 (invalid bytes replaced).
  void feed(std::string_view bytes, const std::function<void(std::string_view)>& on_line);
  // A read timed out: the unfinished line is given up.
  void drop_partial();
  std::size_t pending() const { return line_.size(); }

 private:
  std::size_t max_line_;
  std::string line_;
  bool skipping_ = false;
};

// The UDP reader's text between datagrams: sentences run from "$" to "\n"; text without "$"
// is dropped, and so is an unfinished sentence longer than kMaxUdpAccumulator.
class UdpAccumulator {
 public:
  void feed(std::string_view bytes, const std::function<void(std::string_view)>& on_sentence);
  std::size_t pending() const { return text_.size(); }

 private:
  std::string text_;
};

// Keeps the last RMC and GGA record of one reader and publishes every merged fix.
class SentenceHandler {
 public:
  SentenceHandler(GpsHooks hooks, std::string source_type, bool checksum_events)
      : hooks_(std::move(hooks)), source_type_(std::move(source_type)), checksum_events_(checksum_events) {}
  void handle(std::string_view sentence);

 private:
  GpsHooks hooks_;
  std::string source_type_;
  bool checksum_events_;
  std::optional<ParsedSentence> last_rmc_, last_gga_;
};

}  // namespace palox::gps
