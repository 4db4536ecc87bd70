#pragma once
// A source of bytes with a read timeout: a serial port or a TCP connection.
#include <cstddef>

namespace palox::gps {

enum class ReadStatus { Data, Timeout, Interrupted, End, Error };

struct ReadOutcome {
  ReadStatus status = ReadStatus::Error;
  std::size_t bytes = 0;
};

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  virtual ReadOutcome read(char* buffer, std::size_t capacity) = 0;
};

}  // namespace palox::gps
