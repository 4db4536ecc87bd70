#pragma once
// A loopback server whose every answer breaks off: it reads the request's head, sends a status
// line and a Content-Length larger than the bytes that follow, and closes the connection.
#include <string>

#include "support/loopback_server.h"

namespace palox::testing {

class CutShortServer {
 public:
  explicit CutShortServer(int status = 200, std::string partial_body = "{\"main\":{\"te")
      : head_("HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
              std::to_string(partial_body.size() + 100) + "\r\nConnection: close\r\n\r\n" + partial_body),
        server_([this](int client, std::string& request, const std::atomic<bool>&) { answer(client, request); }) {}
  std::string url() const { return server_.url(); }

 private:
  void answer(int client, std::string& request) const {
    // A request body is read whole first: unread bytes would make the close a reset.
    char buffer[4096];
    const auto head_end = request.find("\r\n\r\n");
    const auto length_at = request.find("Content-Length: ");
    if (head_end != std::string::npos && length_at != std::string::npos && length_at < head_end) {
      const std::size_t want = head_end + 4 + std::stoul(request.substr(length_at + 16));
      while (request.size() < want) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
    }
    ::send(client, head_.data(), head_.size(), MSG_NOSIGNAL);
    ::shutdown(client, SHUT_WR);
  }

  std::string head_;
  LoopbackServer server_;
};

}  // namespace palox::testing
