/*
 * Lists serial ports, opens them for reading through libserialport and gives a port list as JSON.
 * open returns a LibSerialPort, which owns the port handle from then on; until that point the
 * failure paths in open release the handle themselves.
 */
#include "gps/serial_port.h"

#include <libserialport.h>

namespace palox::gps {

namespace {

std::string sp_error_text(sp_return code) {
  // Only SP_ERR_FAIL has a system message behind it. The library allocates that text, so it is
  // copied before it is freed.
  if (code == SP_ERR_FAIL) {
    char* message = sp_last_error_message();
    std::string text = message ? message : "unknown error";
    sp_free_error_message(message);
    return text;
  }
  switch (code) {
    case SP_ERR_ARG: return "Invalid argument";
    case SP_ERR_MEM: return "Out of memory";
    case SP_ERR_SUPP: return "Not supported";
    default: return "Unknown error";
  }
}

class LibSerialPort final : public ByteStream {
 public:
  explicit LibSerialPort(sp_port* port) : port_(port) {}
  ~LibSerialPort() override {
    sp_close(port_);
    sp_free_port(port_);
  }
  ReadOutcome read(char* buffer, std::size_t capacity) override {
    // Returns as soon as some bytes are there, or 0 after 100 ms of silence, so the reading loop
    // gets to its stop flag at least about that often.
    const int n = sp_blocking_read_next(port_, buffer, capacity, 100);
    if (n > 0) return {ReadStatus::Data, static_cast<std::size_t>(n)};
    if (n == 0) return {ReadStatus::Timeout, 0};
    return {ReadStatus::Error, 0};
  }

 private:
  sp_port* port_;
};

class LibSerialPlatform final : public SerialPlatform {
 public:
  utils::Result<std::vector<SerialPortInfo>> list_ports() override {
    sp_port** list = nullptr;
    const sp_return rc = sp_list_ports(&list);
    if (rc != SP_OK) return std::unexpected(sp_error_text(rc));
    std::vector<SerialPortInfo> ports;
    // The list ends with a null pointer. The names belong to it and are copied before it is freed.
    for (sp_port** p = list; *p != nullptr; ++p) {
      SerialPortInfo info;
      const char* name = sp_get_port_name(*p);
      info.name = name ? name : "";
      switch (sp_get_port_transport(*p)) {
        case SP_TRANSPORT_USB: {
          info.port_type = "USB";
          int vid = 0, pid = 0;
          // When the query fails, both ids stay unset and the port is still listed.
          if (sp_get_port_usb_vid_pid(*p, &vid, &pid) == SP_OK) {
            info.vendor_id = static_cast<std::uint16_t>(vid);
            info.product_id = static_cast<std::uint16_t>(pid);
          }
          break;
        }
        case SP_TRANSPORT_BLUETOOTH: info.port_type = "Bluetooth"; break;
        default: info.port_type = "Unknown"; break;
      }
      ports.push_back(std::move(info));
    }
    sp_free_port_list(list);
    return ports;
  }

  utils::Result<std::unique_ptr<ByteStream>> open(const std::string& name, std::uint32_t baud_rate) override {
    sp_port* port = nullptr;
    sp_return rc = sp_get_port_by_name(name.c_str(), &port);
    if (rc != SP_OK) return std::unexpected(sp_error_text(rc));
    rc = sp_open(port, SP_MODE_READ);
    if (rc != SP_OK) {
      // Taken before the port is freed, since a later call could change the system error behind
      // the text.
      const std::string text = sp_error_text(rc);
      sp_free_port(port);
      return std::unexpected(text);
    }
    // Eight data bits, no parity, one stop bit. All five settings are applied before the first is
    // checked.
    const sp_return settings[] = {sp_set_baudrate(port, static_cast<int>(baud_rate)), sp_set_bits(port, 8),
                                  sp_set_parity(port, SP_PARITY_NONE), sp_set_stopbits(port, 1),
                                  sp_set_flowcontrol(port, SP_FLOWCONTROL_NONE)};
    for (sp_return setting : settings) {
      if (setting != SP_OK) {
        const std::string text = sp_error_text(setting);
        sp_close(port);
        sp_free_port(port);
        return std::unexpected(text);
      }
    }
    return std::make_unique<LibSerialPort>(port);
  }
};

}  // namespace

std::shared_ptr<SerialPlatform> system_serial_platform() { return std::make_shared<LibSerialPlatform>(); }

nlohmann::ordered_json serial_ports_json(const std::vector<SerialPortInfo>& ports) {
  using Json = nlohmann::ordered_json;  // name, port_type, vendor_id, product_id
  // An array from the start, so that an empty list gives [] and not null.
  Json out = Json::array();
  for (const auto& port : ports) {
    // Both id keys are always present, null unless the port is USB and the id is known. A vendor
    // id of 0x1234 comes out as the number 4660.
    const bool usb = port.port_type == "USB";
    out.push_back({{"name", port.name},
                   {"port_type", port.port_type},
                   {"vendor_id", usb && port.vendor_id ? Json(*port.vendor_id) : Json(nullptr)},
                   {"product_id", usb && port.product_id ? Json(*port.product_id) : Json(nullptr)}});
  }
  return out;
}

}  // namespace palox::gps
