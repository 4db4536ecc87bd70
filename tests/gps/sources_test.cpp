// Source control and the readers over loopback TCP and UDP, a fake serial port and a real gpsd.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <thread>

#include "gps/gps_control.h"
#include "gps/net.h"
#include "gps/nmea_readers.h"
#include "recorder.h"
#include "support/needs.h"

// Handed to posix_spawn below, so that gpsd inherits the environment of the test.
extern char** environ;

namespace palox::gps {
namespace {

using namespace std::chrono_literals;
using testing::nmea;
using testing::Recorder;
using Json = nlohmann::json;

// 4807.038,N is 48 degrees and 7.038 minutes: 48 + 7.038 / 60 = 48.1173. In the same way
// 01131.000,E is 11 + 31 / 60 = 11.5167. The altitude is 545.4.
const std::string kGgaLine = nmea("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,") + "\r\n";

// Each push comes out as one read, so a test can cut a sentence at a byte of its choice. The test
// thread pushes while the reader waits, hence the lock and the condition variable.
class FakePort final : public ByteStream {
 public:
  ReadOutcome read(char* buffer, std::size_t capacity) override {
    std::unique_lock lock(mutex_);
    // An empty queue gives Timeout after 100 ms instead of blocking for good, so a reading loop
    // regains control often enough to notice a stop.
    if (!cv_.wait_for(lock, 100ms, [&] { return !chunks_.empty(); })) return {ReadStatus::Timeout, 0};
    std::string chunk = std::move(chunks_.front());
    chunks_.pop_front();
    // The chunk has already left the queue, so a pushed piece must fit into the reader's buffer to
    // arrive whole.
    const std::size_t n = std::min(capacity, chunk.size());
    chunk.copy(buffer, n);
    return {ReadStatus::Data, n};
  }
  void push(std::string bytes) {
    std::lock_guard lock(mutex_);
    chunks_.push_back(std::move(bytes));
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> chunks_;
};

// Ports exist as entries of a list: open() succeeds for a listed name and hands out a new
// FakePort. Calls may come from the reader's thread as well as from the test, so the methods take
// the mutex.
class FakeSerial final : public SerialPlatform {
 public:
  std::expected<std::vector<SerialPortInfo>, std::string> list_ports() override {
    std::lock_guard lock(mutex_);
    if (listing_fails) return std::unexpected(std::string("no access"));
    return ports;
  }
  std::expected<std::unique_ptr<ByteStream>, std::string> open(const std::string& name, std::uint32_t baud) override {
    std::lock_guard lock(mutex_);
    // Noted before the name is looked up, so a refused open leaves its baud rate here too.
    opened_baud = baud;
    for (const auto& p : ports)
      if (p.name == name) {
        auto port = std::make_unique<FakePort>();
        // Ownership goes to the caller; this raw pointer is how the test still reaches the port to
        // push bytes.
        last = port.get();
        return port;
      }
    return std::unexpected(std::string("No such file or directory"));
  }
  // Changes the list and nothing else: a FakePort already open goes on answering Timeout, so the
  // loss shows only through list_ports().
  void unplug() {
    std::lock_guard lock(mutex_);
    ports.clear();
  }
  std::mutex mutex_;
  // In decimal 0x1546 is 5446 and 0x01a7 is 423, the numbers the listing test expects. The second
  // port has no ids, which come out as null.
  std::vector<SerialPortInfo> ports{{"/dev/ttyUSB0", "USB", 0x1546, 0x01a7}, {"/dev/ttyS0", "Unknown", {}, {}}};
  bool listing_fails = false;
  std::uint32_t opened_baud = 0;
  FakePort* last = nullptr;  // valid while its reader runs
};

// The order of the members matters: control is built from the recorder's hooks and the serial
// platform, and as the last member it is destroyed before them.
struct Fixture {
  Recorder recorder;
  std::shared_ptr<FakeSerial> serial = std::make_shared<FakeSerial>();
  GpsControl control{recorder.hooks(), serial};
  // Runs while all members still exist, so whatever the stop publishes finds a living recorder.
  ~Fixture() { control.stop_source(); }
  GpsSourceConfig config(const Json& j) {
    auto c = read_gps_source_config(j);
    // The streamed error() is evaluated only if the expectation fails, so it is not asked of a
    // valid result. The test then goes on with a default configuration.
    EXPECT_TRUE(c) << c.error();
    return c.value_or(GpsSourceConfig{});
  }
  std::expected<void, std::string> set(const Json& j) { return control.set_source(config(j)); }
};

// A TCP listener on a free loopback port.
struct Listener {
  Fd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  std::uint16_t port = 0;
  Listener() {
    // The port stays 0, which lets the kernel pick a free one; getsockname reads the number back
    // after the bind.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The backlog completes a connection before accept() is called. A test can therefore start its
    // source first and accept afterwards on the same thread.
    EXPECT_EQ(::listen(fd.get(), 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  // Blocks until a client has connected. If the accept fails, the Fd holds -1, which the gpsd
  // feeder checks for.
  Fd accept() { return Fd(::accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC)); }
};

// Learns a free number by binding port 0. The socket closes on return, so the source can bind the
// port itself.
std::uint16_t free_udp_port() {
  Fd fd(::socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

void send_datagram(const char* from, std::uint16_t to_port, const std::string& text, const char* to = "127.0.0.1") {
  Fd fd(::socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in src{};
  src.sin_family = AF_INET;
  inet_pton(AF_INET, from, &src.sin_addr);
  ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&src), sizeof src), 0);
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  dst.sin_port = htons(to_port);
  inet_pton(AF_INET, to, &dst.sin_addr);
  ::sendto(fd.get(), text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&dst), sizeof dst);
}

TEST(GpsSourceConfigReader, ObjectAndArrayForms) {
  // A null counts as an absent value, and an unknown key such as extra is ignored.
  const auto object = read_gps_source_config({{"source_type", "nmea_tcp"}, {"host", "127.0.0.1"}, {"tcp_port", 10110},
                                              {"lat", nullptr}, {"extra", 1}});
  ASSERT_TRUE(object);
  EXPECT_EQ(object->host, "127.0.0.1");
  EXPECT_EQ(object->tcp_port, 10110);
  EXPECT_EQ(object->lat, std::nullopt);
  // The array form goes by position: eight elements, with the source type first and latitude and
  // longitude last. The integer -2 is accepted as a coordinate.
  const auto array = read_gps_source_config(Json::parse(R"(["manual",null,null,null,null,null,1.5,-2])"));
  ASSERT_TRUE(array);
  EXPECT_EQ(array->lat, 1.5);
  EXPECT_EQ(array->lon, -2.0);

  // 70000 is above 65535, the largest u16. A short array is refused, not filled up with nulls.
  const std::vector<std::pair<Json, std::string>> refused = {
      {{{"source_type", "nmea_tcp"}, {"tcp_port", 70000}}, "invalid value: integer `70000`, expected u16"},
      {{{"host", "x"}}, "missing field `source_type`"},
      {{{"source_type", 5}}, "invalid type: integer `5`, expected a string"},
      {Json::parse(R"(["manual"])"), "invalid length 1, expected struct GpsSourceConfig with 8 elements"},
  };
  for (const auto& [value, text] : refused) EXPECT_EQ(read_gps_source_config(value).error(), text) << value.dump();
}

TEST(GpsControl, RefusesIncompleteConfigurations) {
  Fixture f;
  // Type names are case-sensitive: "Serial" is unknown, while "serial" gets as far as its missing
  // port. The TCP host must be a numeric address, so gps.local fails as syntax without a name
  // lookup.
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"source_type", "Serial"}}, "Unknown GPS source type: Serial"},
      {{{"source_type", ""}}, "Unknown GPS source type: "},
      {{{"source_type", "serial"}}, "Port is required for serial GPS"},
      {{{"source_type", "nmea_tcp"}}, "Host is required for TCP NMEA"},
      {{{"source_type", "nmea_tcp"}, {"host", "127.0.0.1"}}, "Port is required for TCP NMEA"},
      {{{"source_type", "nmea_udp"}}, "Port is required for UDP NMEA"},
      {{{"source_type", "manual"}, {"lon", 1}}, "Latitude is required for manual GPS"},
      {{{"source_type", "manual"}, {"lat", 1}}, "Longitude is required for manual GPS"},
      {{{"source_type", "nmea_tcp"}, {"host", "gps.local"}, {"tcp_port", 1}},
       "Failed to connect: Invalid address: invalid socket address syntax"},
      {{{"source_type", "serial"}, {"port", "/dev/none"}}, "Failed to open serial port: No such file or directory"},
  };
  // One fixture serves all the cases, so a refusal that left a source behind would show up in the
  // status.
  for (const auto& [config, text] : cases) {
    const auto result = f.set(config);
    ASSERT_FALSE(result) << config.dump();
    EXPECT_EQ(result.error(), text);
    EXPECT_EQ(f.control.status(), Json::parse(R"({"connected":false,"source_type":null})"));
  }
}

TEST(GpsControl, ManualZeroIsAPositionAndStopKeepsIt) {
  Fixture f;
  // Zero must be told apart from a missing coordinate, which is refused with "Latitude is
  // required".
  ASSERT_TRUE(f.set({{"source_type", "manual"}, {"lat", 0}, {"lon", 0}}));
  // A manual position has a source type but no connection, so connected stays false although the
  // active flag is set.
  EXPECT_EQ(f.control.status(), Json::parse(R"({"connected":false,"source_type":"manual"})"));
  EXPECT_EQ(f.recorder.active(), true);
  EXPECT_EQ(f.recorder.failure_resets(), 1);
  f.control.stop_source();
  EXPECT_EQ(f.recorder.active(), false);
  // The stop cleared the flag but neither removed the position nor published another: the single
  // fix is the one from the start.
  ASSERT_EQ(f.recorder.fixes().size(), 1u);
  EXPECT_EQ(f.recorder.fixes()[0].lat, 0.0);
}

TEST(GpsControl, StopWithNothingRecordedLeavesTheFlag) {
  Fixture f;
  f.control.stop_source();
  // Still nullopt and not false: a stop without a source must not call the hook at all.
  EXPECT_EQ(f.recorder.active(), std::nullopt);
}

TEST(NmeaTcp, PublishesFixesAndReportsTheLostConnection) {
  Fixture f;
  Listener listener;
  ASSERT_TRUE(f.set({{"source_type", "nmea_tcp"}, {"host", "127.0.0.1"}, {"tcp_port", listener.port}}));
  Fd peer = listener.accept();
  EXPECT_EQ(f.control.status(), Json::parse(R"({"connected":true,"source_type":"nmea_tcp"})"));
  // The right checksum of "GPGGA,1" is 4B, so 00 makes this a checksum error.
  const std::string bad = "$GPGGA,1*00";
  const std::string data = kGgaLine + bad + "\r\n";
  ASSERT_TRUE(send_all(peer.get(), data));
  // The bad sentence follows the good one on the same stream. Once its event is here the fix has
  // been published as well, so at(0) below needs no wait of its own.
  ASSERT_TRUE(f.recorder.wait_event("gps:checksum-error"));
  // The event carries the sentence without its line ending.
  EXPECT_EQ(f.recorder.events("gps:checksum-error")[0], bad);
  const auto fix = f.recorder.events("gps:external").at(0);
  EXPECT_EQ(fix["source_type"], "nmea_tcp");
  EXPECT_EQ(fix["altitude"], 545.4);
  EXPECT_EQ(f.recorder.fixes().at(0).alt, 545.4);

  peer = Fd();  // the server goes away
  ASSERT_TRUE(f.recorder.wait_event("gps:source-disconnected"));
  EXPECT_EQ(f.recorder.events("gps:source-disconnected")[0], "nmea_tcp");
  // A lost connection keeps the source type and clears connected, whereas a failed start leaves
  // the type null.
  EXPECT_EQ(f.control.status(), Json::parse(R"({"connected":false,"source_type":"nmea_tcp"})"));
}

TEST(NmeaTcp, AStopIsNotADisconnection) {
  Fixture f;
  Listener listener;
  ASSERT_TRUE(f.set({{"source_type", "nmea_tcp"}, {"host", "127.0.0.1"}, {"tcp_port", listener.port}}));
  Fd peer = listener.accept();
  ASSERT_TRUE(send_all(peer.get(), std::string(10000, 'x')));  // no line feed: bounded, then dropped
  f.control.stop_source();
  // The stop waits up to 2 s for the reader; on a loaded machine it may notice later.
  for (int i = 0; i < 200 && f.control.nmea_registry().has_active(); ++i) std::this_thread::sleep_for(50ms);
  // The loop above allows 200 × 50 ms = 10 s for the reader to go; if it is still registered then,
  // this fails.
  EXPECT_FALSE(f.control.nmea_registry().has_active());
  // The reader has ended by now, so a short wait is enough to show that it left without the event.
  // A successful run spends the full 300 ms here.
  EXPECT_FALSE(f.recorder.wait_event("gps:source-disconnected", 300ms));
  EXPECT_EQ(f.recorder.active(), false);
}

TEST(NmeaTcp, RefusedConnectionIsTheStartError) {
  Fixture f;
  std::uint16_t port;
  {
    // Closed at the end of the block: the port number stays known, but nobody listens on it, so
    // the connect is refused.
    Listener closed;
    port = closed.port;
  }
  const auto result = f.set({{"source_type", "nmea_tcp"}, {"host", "127.0.0.1"}, {"tcp_port", port}});
  ASSERT_FALSE(result);
  // 111 is ECONNREFUSED on Linux. The error comes back from set_source itself, not as a later
  // event.
  EXPECT_EQ(result.error(), "Failed to connect: Connection refused (os error 111)");
}

TEST(NmeaUdp, PublishesTheFixesOfADatagramAndDropsBadChecksumsQuietly) {
  Fixture f;
  const std::uint16_t port = free_udp_port();
  ASSERT_TRUE(f.set({{"source_type", "nmea_udp"}, {"udp_port", port}}));
  // Both sentences travel in one datagram, so it has to be split. The field after the altitude's
  // unit is empty, and the sentence still gives a fix.
  send_datagram("127.0.0.1", port, nmea("GPGGA,1,4807.038,N,01131.000,E,1,08,0.9,1.0,M,,M,,") + "\r\n$GPGGA,bad*00\r\n");
  ASSERT_TRUE(f.recorder.wait_event("gps:external"));
  EXPECT_EQ(f.recorder.events("gps:external")[0]["source_type"], "nmea_udp");
  // The same kind of mistake publishes an event over TCP; over UDP it must leave no trace.
  EXPECT_TRUE(f.recorder.events("gps:checksum-error").empty());
}

TEST(NmeaUdp, AnotherSenderThanTheConfiguredOneChangesNothing) {
  Fixture f;
  const std::uint16_t port = free_udp_port();
  ASSERT_TRUE(f.set({{"source_type", "nmea_udp"}, {"udp_port", port}, {"udp_sender", "127.0.0.2"}}));
  send_datagram("127.0.0.1", port, kGgaLine);
  // Silence can only be shown by waiting out the whole 500 ms.
  EXPECT_FALSE(f.recorder.wait_event("gps:external", 500ms));
  EXPECT_TRUE(f.recorder.fixes().empty());
  // The configured sender gets through on the same socket, which shows that the source was
  // listening and the silence above came from the filter.
  send_datagram("127.0.0.2", port, kGgaLine);
  EXPECT_TRUE(f.recorder.wait_event("gps:external"));
}

// A receiver elsewhere sends to one of this computer's addresses, not to loopback: the source
// listens on every address, whoever sends. (Tests reach only loopback: 127.0.0.3 stands for
// another address of this computer, 127.0.0.2 for another sender.)
TEST(NmeaUdp, HearsADatagramToAnyAddressOfThisComputerFromAnySender) {
  // The second: a saved source of an earlier version that names a loopback listen address.
  for (const Json& extra : {Json::object(), Json{{"udp_bind", "127.0.0.1"}}}) {
    // A new fixture for each round, so the event of the first cannot satisfy the wait of the
    // second.
    Fixture f;
    const std::uint16_t port = free_udp_port();
    Json config{{"source_type", "nmea_udp"}, {"udp_port", port}};
    config.update(extra);
    ASSERT_TRUE(f.set(config));
    send_datagram("127.0.0.2", port, kGgaLine, "127.0.0.3");
    ASSERT_TRUE(f.recorder.wait_event("gps:external")) << extra.dump();
    EXPECT_EQ(f.recorder.events("gps:external")[0]["source_type"], "nmea_udp");
  }
}

TEST(NmeaUdp, SenderRule) {
  struct Case {
    std::uint32_t sender;
    std::optional<std::uint32_t> configured;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {0x7F000001u, std::nullopt, true},   // without a filter: loopback,
      {0xC0A80109u, std::nullopt, true},   // a host of the local network,
      {0x0A080808u, std::nullopt, true},   // one behind a router
      {0xC0A80109u, 0xC0A8010Au, false},   // a configured sender only
      {0xC0A8010Au, 0xC0A8010Au, true},
  };
  for (const auto& c : cases) EXPECT_EQ(udp_sender_allowed(c.sender, c.configured), c.allowed) << c.sender;
}

TEST(SerialSource, ReadsThroughThePortAndEndsWhenItIsUnplugged) {
  Fixture f;
  ASSERT_TRUE(f.set({{"source_type", "serial"}, {"port", "/dev/ttyUSB0"}}));
  // The configuration names no baud rate, so this is the default.
  EXPECT_EQ(f.serial->opened_baud, 9600u);
  EXPECT_EQ(f.control.status(), Json::parse(R"({"connected":true,"source_type":"serial"})"));
  // Cuts the sentence inside the latitude, after "$GPGGA,123519,4807.0". A fix can appear only if
  // the reader joins the two reads.
  f.serial->last->push(kGgaLine.substr(0, 20));
  f.serial->last->push(kGgaLine.substr(20));
  ASSERT_TRUE(f.recorder.wait_event("gps:external"));
  EXPECT_EQ(f.recorder.events("gps:external")[0]["source_type"], "serial");
  // The open port keeps returning Timeout after this, so the reader has to find out from the port
  // list; the wait below leaves it 3 s.
  f.serial->unplug();
  ASSERT_TRUE(f.recorder.wait_event("gps:source-disconnected", 3s));
  EXPECT_EQ(f.recorder.events("gps:source-disconnected")[0], "serial");
}

TEST(SerialSource, StarlinkAfterSerialStopsItQuietly) {
  Fixture f;
  ASSERT_TRUE(f.set({{"source_type", "serial"}, {"port", "/dev/ttyS0"}, {"baud_rate", 4800}}));
  EXPECT_EQ(f.serial->opened_baud, 4800u);
  // Times the whole switch, including the stop of the serial reader. Its reads give up after 100
  // ms, so a second leaves plenty of room.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(f.set({{"source_type", "starlink"}}));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_EQ(f.control.status(), Json::parse(R"({"connected":false,"source_type":"starlink"})"));
  // The flag set for the serial source is cleared, and starting starlink does not set it again.
  EXPECT_EQ(f.recorder.active(), false);
  EXPECT_FALSE(f.control.nmea_registry().has_active());
  // Replacing a source is a stop, not a loss, so it publishes no disconnection.
  EXPECT_TRUE(f.recorder.events("gps:source-disconnected").empty());
}

TEST(SerialSource, AFailedStartAfterARunningSourceLeavesNothing) {
  Fixture f;
  ASSERT_TRUE(f.set({{"source_type", "serial"}, {"port", "/dev/ttyS0"}}));
  ASSERT_FALSE(f.set({{"source_type", "serial"}, {"port", "/dev/gone"}}));
  // A failed start does not bring the previous source back: the type is null and the flag cleared,
  // as if nothing had been chosen.
  EXPECT_EQ(f.control.status(), Json::parse(R"({"connected":false,"source_type":null})"));
  EXPECT_EQ(f.recorder.active(), false);
}

TEST(SerialPorts, ListedAsEntries) {
  Fixture f;
  EXPECT_EQ(f.control.list_serial_ports().dump(),
            R"([{"name":"/dev/ttyUSB0","port_type":"USB","vendor_id":5446,"product_id":423},)"
            R"({"name":"/dev/ttyS0","port_type":"Unknown","vendor_id":null,"product_id":null}])");
  f.serial->listing_fails = true;
  // A listing that fails gives an empty array and no error to the caller.
  EXPECT_EQ(f.control.list_serial_ports(), Json::array());
  // The system's own list: whatever it holds, every entry has the documented form.
  auto system = system_serial_platform()->list_ports();
  // Where the system cannot list its ports there is nothing to check, and the test still passes.
  if (system) {
    for (const auto& entry : serial_ports_json(*system)) {
      EXPECT_TRUE(entry["name"].is_string());
      const std::string type = entry["port_type"];
      EXPECT_TRUE(type == "USB" || type == "Bluetooth" || type == "PCI" || type == "Unknown") << type;
    }
  }
}

// A real gpsd on a private port, reading NMEA from a TCP server of the test.
class RealGpsd : public ::testing::Test {
 protected:
  // Data flows from the feeder thread over TCP to gpsd, and from there to the source under test.
  // The listener nmea_ exists before gpsd starts, so gpsd's connection waits in the backlog even
  // if the feeder is late.
  void SetUp() override {
    PALOX_NEEDS(std::filesystem::exists("/usr/sbin/gpsd"), "/usr/sbin/gpsd");
    // The process id keeps test processes that run side by side out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("palox-gpsd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    feeder_ = std::thread([this] {
      Fd peer = nmea_.accept();
      const std::string rmc = nmea("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W") + "\r\n";
      // Sends the pair again every 200 ms, so that gpsd still gets data after the source has
      // connected to it. A failed send, as when gpsd goes away, ends the thread.
      while (!stop_ && peer.get() >= 0) {
        if (!send_all(peer.get(), kGgaLine + rmc)) break;
        std::this_thread::sleep_for(200ms);
      }
    });
    gpsd_port_ = free_tcp_port();
    const std::string port = std::to_string(gpsd_port_);
    const std::string source = "tcp://127.0.0.1:" + std::to_string(nmea_.port);
    const std::string pid = (dir_ / "pid").string(), sock = (dir_ / "sock").string();
    // -N keeps gpsd in the foreground, so the spawned pid is the daemon itself and can be
    // signalled and reaped. -n makes it read its source without waiting for a client.
    std::vector<std::string> args = {"/usr/sbin/gpsd", "-N", "-n", "-S", port, "-P", pid, "-F", sock, source};
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must stay unchanged until the spawn; argv
    // has to end with a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 goes to /dev/null, which keeps gpsd's messages out of the test output.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&gpsd_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  // GoogleTest calls this even when SetUp ended early, so gpsd_ may still be 0 and the feeder may
  // never have started.
  void TearDown() override {
    stop_gpsd();
    stop_ = true;
    // If gpsd never connected, the feeder still sits in accept(), and shutting the listener down
    // wakes it; otherwise join() would hang. Without the join, destroying the running thread would
    // end the process.
    if (feeder_.joinable()) {
      ::shutdown(nmea_.fd.get(), SHUT_RDWR);
      feeder_.join();
    }
    std::filesystem::remove_all(dir_);
  }
  void stop_gpsd() {
    // The test may have stopped gpsd already, and TearDown calls this again; the reset to 0 makes
    // the second call do nothing. The guard matters because kill with pid 0 signals the caller's
    // own process group.
    if (gpsd_ > 0) {
      ::kill(gpsd_, SIGTERM);
      ::waitpid(gpsd_, nullptr, 0);
      gpsd_ = 0;
    }
  }
  static std::uint16_t free_tcp_port() {
    Listener l;
    return l.port;
  }
  // gpsd opens its port a moment after it starts.
  std::expected<void, std::string> start_source(Fixture& f) {
    // Starts as an error so that the loop is entered. Up to 50 tries, 100 ms apart, give gpsd
    // about 5 s; after that the last error is returned.
    std::expected<void, std::string> result = std::unexpected(std::string("not tried"));
    for (int i = 0; i < 50 && !result; ++i) {
      result = f.set({{"source_type", "gpsd"}, {"host", "127.0.0.1"}, {"tcp_port", gpsd_port_}});
      if (!result) std::this_thread::sleep_for(100ms);
    }
    return result;
  }

  std::filesystem::path dir_;
  Listener nmea_;
  std::thread feeder_;
  // Set by the test thread and read by the feeder, hence atomic.
  std::atomic<bool> stop_{false};
  pid_t gpsd_ = 0;
  std::uint16_t gpsd_port_ = 0;
};

TEST_F(RealGpsd, TpvReportsBecomeFixesAndTheStatusIsConnected) {
  Fixture f;
  ASSERT_TRUE(start_source(f));
  ASSERT_TRUE(f.recorder.wait_event("gps:external", 15s));
  const auto fix = f.recorder.events("gps:external")[0];
  EXPECT_EQ(fix["source_type"], "gpsd");
  // The tolerance covers the rounded figures: 11 + 31 / 60 is 11.51667, about 0.00003 away from
  // 11.5167.
  EXPECT_NEAR(fix["latitude"].get<double>(), 48.1173, 1e-4);
  EXPECT_NEAR(fix["longitude"].get<double>(), 11.5167, 1e-4);
  EXPECT_EQ(f.control.status(), Json::parse(R"({"connected":true,"source_type":"gpsd"})"));

  // Ends the server in the middle of the test, so the source sees a loss it did not ask for.
  stop_gpsd();
  ASSERT_TRUE(f.recorder.wait_event("gps:source-disconnected", 5s));
  EXPECT_EQ(f.recorder.events("gps:source-disconnected")[0], "gpsd");
  EXPECT_EQ(f.control.status(), Json::parse(R"({"connected":false,"source_type":"gpsd"})"));
}

TEST(Gpsd, RefusedConnectionIsTheStartError) {
  Fixture f;
  std::uint16_t port;
  {
    Listener closed;
    port = closed.port;
  }
  // Fails like nmea_tcp on a closed port, but the error text names gpsd.
  const auto result = f.set({{"source_type", "gpsd"}, {"host", "127.0.0.1"}, {"tcp_port", port}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to connect to gpsd: Connection refused (os error 111)");
}

}  // namespace
}  // namespace palox::gps
