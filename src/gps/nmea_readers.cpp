/*
 * Starts the serial, TCP and UDP NMEA sources and runs their reading loops. Each start first stops
 * the running source, then opens its transport and hands it to a reader thread; when opening
 * fails, the caller gets the error and the former source stays stopped. The loops cut the input
 * into sentences for a SentenceHandler that lives as long as the loop, so records do not carry
 * over from one source to the next. Reads have a time limit because the stop flag is looked at
 * only between them.
 */
#include "gps/nmea_readers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "gps/net.h"
#include "gps/nmea_stream.h"

namespace palox::gps {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kReadBuffer = 8192;
constexpr std::size_t kDatagramBuffer = 2048;
// Four silent reads are only counted and the fifth looks the port up; at 100 ms per serial read
// that is about half a second.
constexpr int kSilentReadsBeforePortCheck = 4;

std::optional<std::uint32_t> parse_ipv4(const std::string& text) {
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
  // Host order, to match the ntohl of the datagram's sender in run_udp_reader.
  return ntohl(address.s_addr);
}

bool port_still_listed(SerialPlatform& serial, const std::string& name) {
  auto ports = serial.list_ports();
  // A port list that cannot be read counts as the port being gone, which ends the reader.
  if (!ports) return false;
  for (const auto& port : *ports)
    if (port.name == name) return true;
  return false;
}

void run_udp_reader(int fd, const ReaderContext& context, std::optional<std::uint32_t> sender) {
  SentenceHandler handler(context.hooks, context.source_type, false);
  UdpAccumulator accumulator;
  std::array<char, kDatagramBuffer> buffer{};
  while (context.running()) {
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    // A datagram longer than the buffer is cut to its size. An empty datagram returns 0, which is
    // not an end here as it would be on TCP.
    const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_length);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return;
    }
    // The stop may have come while recvfrom waited; what arrived after it is not published.
    if (!context.running()) return;
    if (from.sin_family != AF_INET || !udp_sender_allowed(ntohl(from.sin_addr.s_addr), sender)) continue;
    accumulator.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)),
                     [&](std::string_view sentence) { handler.handle(sentence); });
  }
}

}  // namespace

bool udp_sender_allowed(std::uint32_t sender, const std::optional<std::uint32_t>& configured) {
  return !configured || sender == *configured;
}

void run_nmea_stream_reader(ByteStream& stream, const ReaderContext& context, SerialPlatform* serial_watch,
                            const std::string& port_name) {
  SentenceHandler handler(context.hooks, context.source_type, true);
  LineAssembler lines;
  std::array<char, kReadBuffer> buffer{};
  int silent_reads = 0;
  while (context.running()) {
    const ReadOutcome outcome = stream.read(buffer.data(), buffer.size());
    if (!context.running()) return;  // asked to stop while the read waited
    switch (outcome.status) {
      case ReadStatus::Interrupted: continue;
      case ReadStatus::Timeout:
        // The half line is given up so that it is not joined to whatever arrives after the pause.
        lines.drop_partial();
        if (serial_watch) {
          if (silent_reads < kSilentReadsBeforePortCheck) {
            ++silent_reads;
          } else {
            if (!port_still_listed(*serial_watch, port_name)) return;
            silent_reads = 0;
          }
        }
        continue;
      case ReadStatus::End:
      case ReadStatus::Error: return;
      case ReadStatus::Data: break;
    }
    lines.feed(std::string_view(buffer.data(), outcome.bytes), [&](std::string_view line) {
      handler.handle(line);
      // Only a completed line resets the count; bytes without a line feed do not.
      silent_reads = 0;
    });
  }
}

utils::Status start_serial_source(const NmeaEnv& env, const std::string& port, std::uint32_t baud_rate) {
  // Comes before the open, since the running source may hold the same port.
  env.registry->stop_and_wait();
  auto opened = env.serial->open(port, baud_rate);
  if (!opened) return std::unexpected("Failed to open serial port: " + opened.error());
  // std::function needs a copyable callable, so the lambda holds the stream by shared_ptr and not
  // by unique_ptr.
  std::shared_ptr<ByteStream> stream = std::move(*opened);
  return start_reader_thread(env.hooks, env.registry, "serial",
                             [stream, serial = env.serial, port](const ReaderContext& context) {
                               run_nmea_stream_reader(*stream, context, serial.get(), port);
                             });
}

utils::Status start_nmea_tcp_source(const NmeaEnv& env, const std::string& host, std::uint16_t port) {
  env.registry->stop_and_wait();
  // Numeric addresses only: "localhost" is refused, as no resolver is asked. An IPv6 host must
  // come in brackets.
  const auto address = parse_socket_address(host + ":" + std::to_string(port));
  if (!address) return std::unexpected("Failed to connect: Invalid address: " + address.error());
  auto fd = connect_with_timeout(*address, 5s);
  if (!fd) return std::unexpected("Failed to connect: " + fd.error());
  if (auto timeout = set_read_timeout(fd->get(), 2s); !timeout)
    return std::unexpected("Failed to set timeout: " + timeout.error());
  auto stream = std::make_shared<SocketStream>(std::move(*fd));
  return start_reader_thread(env.hooks, env.registry, "nmea_tcp", [stream](const ReaderContext& context) {
    run_nmea_stream_reader(*stream, context, nullptr, {});
  });
}

utils::Status start_nmea_udp_source(const NmeaEnv& env, const UdpListen& listen) {
  env.registry->stop_and_wait();
  std::optional<std::uint32_t> sender;
  if (listen.sender) {
    sender = parse_ipv4(*listen.sender);
    // An empty sender means any sender, so going on after a failed parse would lift the
    // restriction.
    if (!sender) return std::unexpected("Failed to bind UDP: invalid sender address " + *listen.sender);
  }
  auto fd = std::make_shared<Fd>(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (fd->get() < 0) return std::unexpected("Failed to bind UDP: " + os_error_text(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(listen.port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return std::unexpected("Failed to bind UDP: " + os_error_text(errno));
  if (auto timeout = set_read_timeout(fd->get(), 2s); !timeout)
    return std::unexpected("Failed to set timeout: " + timeout.error());
  return start_reader_thread(env.hooks, env.registry, "nmea_udp", [fd, sender](const ReaderContext& context) {
    run_udp_reader(fd->get(), context, sender);
  });
}

}  // namespace palox::gps
