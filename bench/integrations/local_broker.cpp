#include "integrations/local_broker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "utils/child_process.h"

namespace palox::bench {
namespace {

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A port free now; the broker takes it a moment later.
int free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // Binding to port 0 makes the kernel choose an unused port, which getsockname writes back into
  // `a`; if a call fails the result stays 0.
  sockaddr_in a = loopback(0);
  socklen_t size = sizeof a;
  int port = 0;
  if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0)
    port = ntohs(a.sin_port);
  if (s >= 0) ::close(s);
  return port;
}

// A completed TCP connection is enough: no MQTT is spoken, and the socket is closed at once.
bool answers(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in a = loopback(port);
  const bool ok = s >= 0 && ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  if (s >= 0) ::close(s);
  return ok;
}

}  // namespace

LocalBroker::~LocalBroker() {
  // The pid stays -1 until the spawn succeeds, and kill(-1) would signal every process this user
  // may signal. Waiting reaps the child and keeps the folder until the broker has exited.
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  std::error_code ignored;
  if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
}

std::unique_ptr<LocalBroker> start_local_broker(std::string& why) {
  std::string binary;
  // The loop does not stop at a match, so /usr/bin wins when both exist.
  for (const char* candidate : {"/usr/sbin/mosquitto", "/usr/bin/mosquitto"})
    if (::access(candidate, X_OK) == 0) binary = candidate;
  if (binary.empty()) {
    why = "mosquitto is not installed";
    return nullptr;
  }
  auto broker = std::make_unique<LocalBroker>();
  char dir[] = "/tmp/palox-broker-XXXXXX";
  if (::mkdtemp(dir) == nullptr) {
    why = "no folder for its configuration";
    return nullptr;
  }
  broker->dir = dir;
  broker->port = free_port();
  const auto conf = broker->dir / "mosquitto.conf";
  // The temporary stream closes at the end of this statement, so the file is flushed before
  // mosquitto is started on it.
  std::ofstream(conf) << "listener " << broker->port << " 127.0.0.1\nallow_anonymous true\npersistence false\n";
  auto child = utils::spawn_child({.argv = {binary, "-c", conf.string()},
                                   .out = utils::ChildStream::Null,
                                   .err = utils::ChildStream::Null});
  if (!child) {
    why = "mosquitto did not start";
    return nullptr;
  }
  broker->pid = child->pid;
  // Sleeps add up to about 3 s (300 × 10 ms) before giving up.
  for (int i = 0; i < 300; ++i) {
    if (answers(broker->port)) return broker;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  why = "mosquitto did not come to listen on 127.0.0.1:" + std::to_string(broker->port);
  return nullptr;
}

}  // namespace palox::bench
