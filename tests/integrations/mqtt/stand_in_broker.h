#pragma once
// A listener on 127.0.0.1 in a broker's place, for the bridge's real MQTT client: it reads each
// connection's CONNECT whole, writes what `answer` gives, and closes the connection (or, with
// `hold`, keeps it open until the end). It notes when each connection came.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace palox::testing {

class StandInBroker {
 public:
  using Clock = std::chrono::steady_clock;

  explicit StandInBroker(std::string answer, bool hold = false) : answer_(std::move(answer)), hold_(hold) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 64);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~StandInBroker() {
    stop_ = true;
    thread_.join();
    for (int held : held_) ::close(held);
    ::close(fd_);
  }
  StandInBroker(const StandInBroker&) = delete;
  StandInBroker& operator=(const StandInBroker&) = delete;

  std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
  std::vector<Clock::time_point> connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      {
        std::lock_guard lock(mutex_);
        connections_.push_back(Clock::now());
      }
      // Unread bytes would turn the close into a reset, which may take the answer with it.
      if (read_connect(client)) ::send(client, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      if (hold_) {
        held_.push_back(client);
      } else {
        ::shutdown(client, SHUT_WR);
        ::close(client);
      }
    }
  }

  // The fixed header, its remaining length and that many bytes.
  bool read_connect(int client) const {
    unsigned char byte = 0;
    if (!read_exactly(client, &byte, 1)) return false;
    std::size_t length = 0;
    for (int shift = 0; shift < 28; shift += 7) {
      if (!read_exactly(client, &byte, 1)) return false;
      length |= static_cast<std::size_t>(byte & 0x7f) << shift;
      if (!(byte & 0x80)) break;
    }
    std::vector<unsigned char> rest(length);
    return length == 0 || read_exactly(client, rest.data(), length);
  }
  bool read_exactly(int client, unsigned char* into, std::size_t n) const {
    while (n > 0 && !stop_) {
      pollfd p{client, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t got = ::recv(client, into, n, 0);
      if (got <= 0) return false;
      into += got;
      n -= static_cast<std::size_t>(got);
    }
    return n == 0;
  }

  std::string answer_;
  bool hold_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Clock::time_point> connections_;
  std::vector<int> held_;  // the serving thread's own until the end
  std::thread thread_;
};

}  // namespace palox::testing
