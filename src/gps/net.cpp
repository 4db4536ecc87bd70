/*
 * Turns address text into socket addresses, opens TCP connections within a time limit and moves
 * bytes over them. An address from parse_socket_address or resolve_socket_address goes to
 * connect_with_timeout, whose descriptor comes back in blocking mode. set_read_timeout then bounds
 * the reads, and SocketStream::read reports a bound that ran out as Timeout, which is not a
 * failure of the connection.
 */
#include "gps/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "gps/text_fields.h"

namespace palox::gps {

std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

// The last colon splits host from port, so the colons inside "[::1]:80" stay with the host. An
// IPv6 address without brackets reaches the IPv4 branch and is refused there.
utils::Result<SocketAddress> parse_socket_address(std::string_view text) {
  const std::string invalid = "invalid socket address syntax";
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::unexpected(invalid);
  std::string_view host = text.substr(0, colon);
  const auto port = parse_u32(text.substr(colon + 1));
  if (!port || *port > 65535 || text.substr(colon + 1).starts_with('+')) return std::unexpected(invalid);
  SocketAddress out;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    // inet_pton needs a terminated string, which a view into the text is not; hence the copy.
    const std::string inner(host.substr(1, host.size() - 2));
    sockaddr_in6 a6{};
    if (inet_pton(AF_INET6, inner.c_str(), &a6.sin6_addr) != 1) return std::unexpected(invalid);
    a6.sin6_family = AF_INET6;
    a6.sin6_port = htons(static_cast<std::uint16_t>(*port));
    std::memcpy(&out.storage, &a6, sizeof a6);
    out.length = sizeof a6;
    return out;
  }
  const std::string inner(host);
  sockaddr_in a4{};
  if (inet_pton(AF_INET, inner.c_str(), &a4.sin_addr) != 1) return std::unexpected(invalid);
  a4.sin_family = AF_INET;
  a4.sin_port = htons(static_cast<std::uint16_t>(*port));
  std::memcpy(&out.storage, &a4, sizeof a4);
  out.length = sizeof a4;
  return out;
}

// Numeric text skips the resolver. For a name, the addresses come back in the resolver's order, so
// a caller can try them in turn.
utils::Result<std::vector<SocketAddress>> resolve_socket_address(std::string_view text) {
  if (auto numeric = parse_socket_address(text)) return std::vector<SocketAddress>{*numeric};
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::unexpected(std::string("invalid socket address"));
  const auto port = parse_u32(text.substr(colon + 1));
  if (!port || *port > 65535) return std::unexpected(std::string("invalid port value"));
  const std::string host(text.substr(0, colon));
  // The family stays unspecified, so IPv4 and IPv6 results both come back; the stream type keeps
  // an address from being listed once per socket type.
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), std::to_string(*port).c_str(), &hints, &found);
  if (rc != 0) return std::unexpected("failed to lookup address information: " + std::string(gai_strerror(rc)));
  std::vector<SocketAddress> out;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    SocketAddress address;
    std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    out.push_back(address);
  }
  freeaddrinfo(found);
  if (out.empty()) return std::unexpected(std::string("could not resolve to any addresses"));
  return out;
}

utils::Result<Fd> connect_with_timeout(const SocketAddress& address, std::chrono::milliseconds timeout) {
  // Non-blocking at first, so that poll with its timeout does the waiting and not connect.
  Fd fd(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return std::unexpected(os_error_text(errno));
  if (::connect(fd.get(), address.get(), address.length) != 0) {
    if (errno != EINPROGRESS) return std::unexpected(os_error_text(errno));
    pollfd p{fd.get(), POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return std::unexpected(os_error_text(errno));
    if (ready == 0) return std::unexpected(os_error_text(ETIMEDOUT));
    // Writability only says that the attempt has ended; SO_ERROR tells how, so a refused
    // connection is caught here.
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0) return std::unexpected(os_error_text(errno));
    if (error != 0) return std::unexpected(os_error_text(error));
  }
  // Back to blocking, or reads would fail with EAGAIN at once instead of waiting for the read
  // timeout.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(os_error_text(errno));
  return fd;
}

utils::Status set_read_timeout(int fd, std::chrono::milliseconds timeout) {
  // 1500 ms becomes 1 s and 500000 µs. Zero turns the limit off, and reads then wait without end.
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

utils::Status send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only a part, so the loop cuts off what went out and goes on. MSG_NOSIGNAL
    // turns a closed peer into an error instead of a SIGPIPE, which by default ends the process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    if (n == 0) return std::unexpected(std::string("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

ReadOutcome SocketStream::read(char* buffer, std::size_t capacity) {
  const ssize_t n = ::recv(fd_.get(), buffer, capacity, 0);
  if (n > 0) return {ReadStatus::Data, static_cast<std::size_t>(n)};
  if (n == 0) return {ReadStatus::End, 0};
  if (errno == EINTR) return {ReadStatus::Interrupted, 0};
  if (errno == EAGAIN || errno == EWOULDBLOCK) return {ReadStatus::Timeout, 0};
  return {ReadStatus::Error, 0};
}

}  // namespace palox::gps
