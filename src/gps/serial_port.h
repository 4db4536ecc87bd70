#pragma once
// The serial-port platform: the list of ports and opening one for reading.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gps/byte_stream.h"
#include "utils/result.h"

namespace palox::gps {

struct SerialPortInfo {
  std::string name;
  std::string port_type;  // "USB", "Bluetooth", "PCI" or "Unknown"
  std::optional<std::uint16_t> vendor_id, product_id;
};

class SerialPlatform {
 public:
  virtual ~SerialPlatform() = default;
  virtual utils::Result<std::vector<SerialPortInfo>> list_ports() = 0;
  // 8 data bits, no parity, 1 stop bit, no flow control; reads time out after 100 ms.
  virtual utils::Result<std::unique_ptr<ByteStream>> open(const std::string& name, std::uint32_t baud_rate) = 0;
};

// The platform through libserialport.
std::shared_ptr<SerialPlatform> system_serial_platform();

// [{"name","port_type","vendor_id","product_id"}, …]; ids only for USB ports.
nlohmann::ordered_json serial_ports_json(const std::vector<SerialPortInfo>& ports);

}  // namespace palox::gps
