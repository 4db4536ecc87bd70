/*
 * Checks the TCP port test against real sockets on loopback. Listener provides an open port, and
 * free_loopback_port names one where nobody listens. Bad arguments are refused before a connection
 * is tried, which shows as a connect time of 0.0, while a refused connection has a time above
 * zero. The remaining tests cover the timeout limits, IPv6 spelling and the JSON text.
 */
#include "network_tools/port_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "network_tools/local_services.h"

namespace palox::network_tools {
namespace {

// A listening TCP socket on loopback (IPv4 or IPv6) for the length of a test.
class Listener {
 public:
  explicit Listener(int family = AF_INET) {
    fd_ = ::socket(family, SOCK_STREAM, 0);
    // Large enough for both address families. Zero filling leaves the port at 0, which asks the
    // system to pick a free one.
    sockaddr_storage s{};
    socklen_t len;
    if (family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&s);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in6*>(&s);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      len = sizeof *a;
    }
    // The order matters: getsockname can give the chosen port only after bind. A failed step skips
    // the rest, leaving ok_ false and the port at 0.
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&s), len) == 0 && ::listen(fd_, 4) == 0 &&
          ::getsockname(fd_, reinterpret_cast<sockaddr*>(&s), &len) == 0;
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&s)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&s)->sin6_port);
  }
  ~Listener() { ::close(fd_); }
  bool ok() const { return ok_; }
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  bool ok_ = false;
  std::uint16_t port_ = 0;
};

TEST(PortCheck, TimeoutIsClamped) {
  // The timeout is held between 100 and 30000 ms; a value inside, such as 5000, is unchanged.
  EXPECT_EQ(clamp_port_timeout(0), 100u);
  EXPECT_EQ(clamp_port_timeout(50), 100u);
  EXPECT_EQ(clamp_port_timeout(5000), 5000u);
  EXPECT_EQ(clamp_port_timeout(60000), 30000u);
}

TEST(PortCheck, BadArgumentsStartNothing) {
  struct Case {
    std::string host;
    std::uint16_t port;
    std::string error;
  };
  // A name of 254 characters is one longer than DNS allows. The last row has a good host, so only
  // its port 0 can cause the refusal.
  const std::vector<Case> cases = {{"", 80, "Invalid hostname"},
                                   {std::string(254, 'a'), 80, "Invalid hostname"},
                                   {"a b", 80, "Invalid hostname"},
                                   {"a/b", 80, "Invalid hostname"},
                                   {"127.0.0.1; rm -rf /", 80, "Invalid hostname"},
                                   {"127.0.0.1", 0, "Invalid port number"}};
  for (const Case& c : cases) {
    PortCheckResult r = check_port(c.host, c.port, 5000);
    EXPECT_FALSE(r.open);
    EXPECT_EQ(r.error, c.error) << c.host;
    EXPECT_EQ(r.connect_time_ms, 0.0);
    // Host and port come back as given, even when refused.
    EXPECT_EQ(r.host, c.host);
    EXPECT_EQ(r.port, c.port);
  }
}

TEST(PortCheck, ListeningAndClosedLoopbackPorts) {
  // Nothing calls accept: the system completes the handshake for a listening socket, which is
  // enough for the port to count as open.
  Listener listener;
  ASSERT_TRUE(listener.ok());
  PortCheckResult open = check_port("127.0.0.1", listener.port(), 5000);
  EXPECT_TRUE(open.open) << open.error.value_or("");
  EXPECT_FALSE(open.error);
  EXPECT_GT(open.connect_time_ms, 0.0);
  const std::string json = port_check_result_json(open);
  // The measured time differs from run to run, so only the text around it is compared.
  EXPECT_NE(json.find(R"("open":true,"connectTimeMs":)"), std::string::npos) << json;
  EXPECT_TRUE(json.ends_with(R"(,"error":null})")) << json;

  const std::uint16_t closed_port = testing::free_loopback_port();
  PortCheckResult closed = check_port("127.0.0.1", closed_port, 5000);
  EXPECT_FALSE(closed.open);
  EXPECT_EQ(closed.error, "Connection refused");
  EXPECT_GT(closed.connect_time_ms, 0.0);
}

TEST(PortCheck, Ipv6LoopbackWithAndWithoutBrackets) {
  Listener listener(AF_INET6);
  // A machine may have IPv6 turned off, which is no fault of the port check.
  if (!listener.ok()) GTEST_SKIP() << "no IPv6 loopback";
  EXPECT_TRUE(check_port("[::1]", listener.port(), 2000).open);
  EXPECT_TRUE(check_port("::1", listener.port(), 2000).open);
  // Without its closing bracket the text is not unwrapped. It passes the argument check and fails
  // only when the name is looked up.
  EXPECT_EQ(check_port("[::1", listener.port(), 2000).error.value_or("").rfind("DNS resolution failed: ", 0), 0u);
}

TEST(PortCheck, JsonShape) {
  PortCheckResult r{"h", 22, false, 0.0, "Invalid hostname"};
  EXPECT_EQ(port_check_result_json(r),
            R"({"host":"h","port":22,"open":false,"connectTimeMs":0.0,"error":"Invalid hostname"})");
}

}  // namespace
}  // namespace palox::network_tools
