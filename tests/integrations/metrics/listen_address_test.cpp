/*
 * Checks how the text of a listen address is read and how a failed bind is explained. The first
 * test runs accepted and refused spellings through parse_listen_address. The second makes real
 * bind attempts with try_bind, passes the result to listen_problem and checks the codes that
 * problem_code gives.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "integrations/metrics/listen_address.h"

namespace palox::metrics {
namespace {

TEST(ListenAddress, ReadsTheAddressesAScrapeTargetNames) {
  struct Case {
    const char* text;
    const char* host;
    int port;
    bool loopback;
    const char* shown;
  };
  for (const Case c : {Case{"127.0.0.1:9817", "127.0.0.1", 9817, true, "127.0.0.1:9817"},
                       Case{"127.1.2.3:80", "127.1.2.3", 80, true, "127.1.2.3:80"},
                       Case{"localhost:9817", "127.0.0.1", 9817, true, "127.0.0.1:9817"},
                       Case{"0.0.0.0:9817", "0.0.0.0", 9817, false, "0.0.0.0:9817"},
                       Case{"192.168.1.20:9817", "192.168.1.20", 9817, false, "192.168.1.20:9817"},
                       Case{"[::1]:9817", "::1", 9817, true, "[::1]:9817"},
                       Case{"[::]:0", "::", 0, false, "[::]:0"}}) {
    auto a = parse_listen_address(c.text);
    ASSERT_TRUE(a) << c.text << ": " << a.error();
    EXPECT_EQ(a->host, c.host) << c.text;
    EXPECT_EQ(a->port, c.port) << c.text;
    EXPECT_EQ(a->loopback, c.loopback) << c.text;
    EXPECT_EQ(a->text(), c.shown) << c.text;
  }
  // Nothing is repaired: a leading space, letters after the port, a port above 65535, an IPv6
  // address without both brackets and a host name other than localhost are all refused.
  for (const char* bad : {"", "9817", "127.0.0.1", "127.0.0.1:", "127.0.0.1:70000", "127.0.0.1:9x", "host.example:9817",
                          "::1:9817", "[::1:9817", "[zz]:1", " 127.0.0.1:9817", "127.0.0.1:-1"})
    EXPECT_FALSE(parse_listen_address(bad)) << bad;
}

TEST(ListenAddress, SaysWhyItCannotListen) {
  // A port another program listens on.
  const int held = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(held, 1), 0);
  socklen_t len = sizeof sa;
  ::getsockname(held, reinterpret_cast<sockaddr*>(&sa), &len);
  // The kernel chose the port, so this names one that is certainly held.
  ListenAddress busy{"127.0.0.1", ntohs(sa.sin_port), true};
  EXPECT_EQ(listen_problem(try_bind(busy)), ListenProblem::PortInUse);
  ::close(held);
  // The same address binds once the holder is closed, so the refusal above was due to the held
  // port.
  EXPECT_EQ(try_bind(busy), 0);
  // An address of no interface of this computer (TEST-NET-1).
  EXPECT_EQ(listen_problem(try_bind({"192.0.2.1", 9817, false})), ListenProblem::NotThisComputer);
  EXPECT_EQ(problem_code(ListenProblem::PortInUse), "port-in-use");
  EXPECT_EQ(problem_code(ListenProblem::NotThisComputer), "not-this-computer");
}

}  // namespace
}  // namespace palox::metrics
