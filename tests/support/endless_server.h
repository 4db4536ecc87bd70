#pragma once
// A loopback server whose every answer is a 200 with a body that never ends: it streams
// filler until the client hangs up. With `announce` it also claims a huge Content-Length.
#include <cerrno>
#include <fstream>
#include <string>

#include "support/loopback_server.h"

namespace palox::testing {

class EndlessServer {
 public:
  explicit EndlessServer(bool announce = false)
      : server_([announce](int client, std::string&, const std::atomic<bool>& stop) {
          std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
          if (announce) head += "Content-Length: 400000000000\r\n";
          head += "\r\n[";
          ::send(client, head.data(), head.size(), MSG_NOSIGNAL);
          const std::string filler(64 * 1024, ' ');
          while (!stop) {
            pollfd out{client, POLLOUT, 0};
            if (::poll(&out, 1, 50) <= 0) continue;
            if (::send(client, filler.data(), filler.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) break;
          }
        }) {}
  std::string url() const { return server_.url(); }

 private:
  LoopbackServer server_;
};

// The process's peak resident size so far, in bytes (VmHWM of /proc/self/status).
inline std::size_t peak_rss_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) * 1024;
  return 0;
}

}  // namespace palox::testing
