/*
 * Cuts incoming bytes into sentences and turns the valid ones into published fixes. LineAssembler
 * and UdpAccumulator keep unfinished text between calls; SentenceHandler keeps the last record of
 * each kind and merges the two after each sentence it accepts.
 */
#include "gps/nmea_stream.h"

#include "gps/text_fields.h"
#include "utils/console_runner.h"

namespace palox::gps {

void LineAssembler::feed(std::string_view bytes, const std::function<void(std::string_view)>& on_line) {
  while (!bytes.empty()) {
    const auto newline = bytes.find('\n');
    const std::string_view part = bytes.substr(0, newline);
    if (!skipping_) {
      // With 200 bytes held and a bound of 256, a part of 100 drops the line; a line of exactly
      // 256 is kept.
      if (line_.size() + part.size() > max_line_) {
        line_.clear();
        skipping_ = true;
      } else {
        line_.append(part);
      }
    }
    if (newline == std::string_view::npos) return;
    if (!skipping_) {
      const std::string text = utils::utf8_lossy(line_);
      on_line(text);
    }
    line_.clear();
    skipping_ = false;
    bytes.remove_prefix(newline + 1);
  }
}

void LineAssembler::drop_partial() {
  line_.clear();
  skipping_ = false;
}

// "x$A\n$B" hands out "$A" and holds "$B" for the next datagram.
void UdpAccumulator::feed(std::string_view bytes, const std::function<void(std::string_view)>& on_sentence) {
  text_ += utils::utf8_lossy(bytes);
  while (true) {
    const auto dollar = text_.find('$');
    if (dollar == std::string::npos) break;
    const auto newline = text_.find('\n', dollar);
    if (newline == std::string::npos) {
      text_.erase(0, dollar);
      break;
    }
    const std::string sentence(trim_space(std::string_view(text_).substr(dollar, newline - dollar)));
    text_.erase(0, newline + 1);
    on_sentence(sentence);
  }
  if (text_.find('$') == std::string::npos || text_.size() > kMaxUdpAccumulator) text_.clear();
}

void SentenceHandler::handle(std::string_view sentence) {
  sentence = trim_space(sentence);
  if (sentence.empty() || sentence.front() != '$') return;
  if (!verify_nmea_checksum(sentence)) {
    if (checksum_events_) emit_gps_checksum_error(hooks_, sentence);
    return;
  }
  auto record = parse_nmea_sentence(sentence);
  // An unusable sentence leaves both records as they were, while a no-fix record replaces the
  // older one of its kind.
  if (!record) return;
  if (sentence.find("RMC") != std::string_view::npos) last_rmc_ = std::move(record);
  else last_gga_ = std::move(record);
  if (auto fix = merge_nmea_fix(last_rmc_, last_gga_, sentence, source_type_)) publish_gps_fix(hooks_, *fix);
}

}  // namespace palox::gps
