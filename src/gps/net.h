#pragma once
// The socket work of the TCP, UDP and gpsd sources, with the system's error texts.
#include <sys/socket.h>

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gps/byte_stream.h"
#include "utils/unique_fd.h"
#include "utils/result.h"

namespace palox::gps {

using Fd = utils::UniqueFd;

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// "Connection refused (os error 111)".
std::string os_error_text(int error_number);

// "a.b.c.d:port" or "[v6]:port"; the error is "invalid socket address syntax".
utils::Result<SocketAddress> parse_socket_address(std::string_view text);
// A numeric address, else "host:port" through the resolver.
utils::Result<std::vector<SocketAddress>> resolve_socket_address(std::string_view text);

utils::Result<Fd> connect_with_timeout(const SocketAddress& address, std::chrono::milliseconds timeout);
utils::Status set_read_timeout(int fd, std::chrono::milliseconds timeout);
// Sends all of the bytes; a send that takes none is an error.
utils::Status send_all(int fd, std::string_view bytes);

// A connected TCP socket as a byte stream (its read timeout set by the caller).
class SocketStream final : public ByteStream {
 public:
  explicit SocketStream(Fd fd) : fd_(std::move(fd)) {}
  ReadOutcome read(char* buffer, std::size_t capacity) override;
  int fd() const { return fd_.get(); }

 private:
  Fd fd_;
};

}  // namespace palox::gps
