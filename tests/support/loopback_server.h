#pragma once
// A bare loopback HTTP stand-in: accepts one connection at a time, reads the request's head
// and hands the socket to `answer`, then closes it. For answers a real server would not send.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "support/loopback_listener.h"

namespace palox::testing {

class LoopbackServer {
 public:
  // `answer` gets the client socket, what was read of the request and the stop flag.
  using Answer = std::function<void(int client, std::string& request, const std::atomic<bool>& stop)>;

  explicit LoopbackServer(Answer answer) : answer_(std::move(answer)) {
    const auto listener = listen_on_loopback(8);
    fd_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      answer_(client, request, stop_);
      ::close(client);
    }
  }

  Answer answer_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Takes each request and never answers it: it waits until the client hangs up or the server
// stops, so a client's own time limit is all that ends the call.
class SilentServer {
 public:
  SilentServer()
      : server_([](int client, std::string&, const std::atomic<bool>& stop) {
          char byte;
          while (!stop) {
            pollfd in{client, POLLIN, 0};
            if (::poll(&in, 1, 50) > 0 && ::recv(client, &byte, 1, MSG_DONTWAIT) <= 0) return;
          }
        }) {}
  std::string url() const { return server_.url(); }

 private:
  LoopbackServer server_;
};

}  // namespace palox::testing
