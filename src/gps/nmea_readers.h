#pragma once
// The NMEA sources over a serial port, a TCP stream and UDP datagrams: their start
// operations and reader loops. All three share one registry, so at most one runs.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "gps/byte_stream.h"
#include "gps/reader_thread.h"
#include "gps/serial_port.h"
#include "utils/result.h"

namespace palox::gps {

struct NmeaEnv {
  GpsHooks hooks;
  std::shared_ptr<SourceRegistry> registry;
  std::shared_ptr<SerialPlatform> serial;
};

// UDP datagrams are taken on every IPv4 address of this computer (a receiver on the local
// network sends to it); from any sender, or from the configured one only.
struct UdpListen {
  std::uint16_t port = 0;
  std::optional<std::string> sender;
};

utils::Status start_serial_source(const NmeaEnv& env, const std::string& port, std::uint32_t baud_rate);
utils::Status start_nmea_tcp_source(const NmeaEnv& env, const std::string& host, std::uint16_t port);
utils::Status start_nmea_udp_source(const NmeaEnv& env, const UdpListen& listen);

// The serial and TCP loop over a stream. With a serial platform, five silent reads in a row
// make it look the port up in the port list and end when the port is gone.
void run_nmea_stream_reader(ByteStream& stream, const ReaderContext& context, SerialPlatform* serial_watch,
                            const std::string& port_name);

// Whether a datagram from sender (IPv4, host order) is accepted under the rule above.
bool udp_sender_allowed(std::uint32_t sender, const std::optional<std::uint32_t>& configured);

}  // namespace palox::gps
