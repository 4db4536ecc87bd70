#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

#include "integrations/mqtt/mqtt_client.h"
#include "utils/log.h"

namespace palox::mqtt {
namespace {

void init_library_once() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

constexpr std::int64_t kFallbackSliceMs = 200;

// For MOSQ_ERR_ERRNO the system's own reason, from `error` (errno right after the call). The
// library also returns it for an end of the connection in the middle of a packet, where the read
// set no errno: that is no "Success".
std::string mosquitto_text(int rc, int error = 0) {
  if (rc != MOSQ_ERR_ERRNO) return mosquitto_strerror(rc);
  if (error == 0) return "the connection ended in the middle of a message";
  return std::strerror(error);
}

// Before its CONNACK, an MQTT 3.1.1 broker sends nothing: 20 02, flags 00 or 01, the code. Of
// bytes that begin otherwise, in words; none while they may still be a CONNACK (the code is
// the bridge's to judge).
std::optional<std::string> foreign_answer(const unsigned char* head, std::size_t n) {
  if (n == 0) return std::nullopt;
  if (head[0] == 0x20 && (n < 2 || head[1] == 0x02) && (n < 3 || head[2] <= 1)) return std::nullopt;
  if (std::string_view(reinterpret_cast<const char*>(head), n).starts_with("HTTP/"))
    return "it answered in HTTP, as a web server does";
  std::string bytes;
  for (std::size_t i = 0; i < std::min<std::size_t>(n, 4); ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, i ? " %02x" : "%02x", head[i]);
    bytes += hex;
  }
  return "its answer begins with the bytes " + bytes + ", as no MQTT answer does";
}

class MosquittoClient final : public MqttClient {
 public:
  MosquittoClient() : wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    init_library_once();
    // The client id is set at each connect; the handle is made again then.
  }
  ~MosquittoClient() override {
    drop();
    if (wake_fd_ >= 0) ::close(wake_fd_);
  }

  void set_handlers(ConnackHandler on_connack, DisconnectHandler on_disconnect, ForeignHandler on_foreign) override {
    on_connack_ = std::move(on_connack);
    on_disconnect_ = std::move(on_disconnect);
    on_foreign_ = std::move(on_foreign);
  }

  utils::Status connect(const ConnectOptions& o) override {
    drop();
    mosq_ = mosquitto_new(o.client_id.c_str(), true, this);
    if (!mosq_) return std::unexpected(std::string("the MQTT client could not be made (out of memory)"));
    answered_ = false;
    looked_ = o.tls;  // under TLS the socket carries records, not the broker's bytes
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(mosq_, [](mosquitto*, void* self, int rc) {
      auto* me = static_cast<MosquittoClient*>(self);
      me->answered_ = true;
      if (me->on_connack_) me->on_connack_(rc);
    });
    mosquitto_disconnect_callback_set(mosq_, [](mosquitto*, void* self, int rc) {
      auto* me = static_cast<MosquittoClient*>(self);
      if (me->on_disconnect_) me->on_disconnect_(rc == 0);
    });
    if (!o.user.empty()) {
      const char* password = o.password ? o.password->c_str() : nullptr;
      if (int rc = mosquitto_username_pw_set(mosq_, o.user.c_str(), password); rc != MOSQ_ERR_SUCCESS)
        return std::unexpected("the user name was not accepted: " + mosquitto_text(rc));
    }
    if (!o.will_topic.empty()) {
      static const char kOffline[] = "offline";
      if (int rc = mosquitto_will_set(mosq_, o.will_topic.c_str(), sizeof kOffline - 1, kOffline, 1, true);
          rc != MOSQ_ERR_SUCCESS)
        return std::unexpected("the last will was not accepted: " + mosquitto_text(rc));
    }
    if (o.tls) {
      const char* ca_file = o.ca_file.empty() ? nullptr : o.ca_file.c_str();
      int rc = MOSQ_ERR_SUCCESS;
      if (ca_file) {
        rc = mosquitto_tls_set(mosq_, ca_file, nullptr, nullptr, nullptr, nullptr);
      } else {
        rc = mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
      }
      if (rc != MOSQ_ERR_SUCCESS) return std::unexpected("TLS could not be set up: " + mosquitto_text(rc));
      mosquitto_tls_opts_set(mosq_, 1, nullptr, nullptr);  // verify the broker's certificate
      mosquitto_tls_insecure_set(mosq_, false);            // and that it names the host
    }
    errno = 0;
    const int rc = mosquitto_connect(mosq_, o.host.c_str(), o.port, static_cast<int>(o.keepalive.count()));
    if (rc != MOSQ_ERR_SUCCESS) return std::unexpected(mosquitto_text(rc, errno));
    return {};
  }

  utils::Status publish(const std::string& topic, const std::string& payload, bool retain) override {
    if (!mosq_) return std::unexpected(std::string("not connected"));
    errno = 0;
    const int rc = mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                                     retain);
    if (rc != MOSQ_ERR_SUCCESS) return std::unexpected(mosquitto_text(rc, errno));
    return {};
  }

  void disconnect() override {
    if (!mosq_) return;
    mosquitto_disconnect(mosq_);
    // Lets the disconnect out before the socket closes.
    mosquitto_loop(mosq_, 100, 1);
    drop();
  }

  utils::Status loop(std::chrono::milliseconds wait) override {
    if (!mosq_) return std::unexpected(std::string("not connected"));
    // The wait is ours, on the socket and the wake-up: mosquitto_loop's own cannot be cut short,
    // so a caller that must notice a change would have to wake every few hundred milliseconds.
    if (const int sock = mosquitto_socket(mosq_); sock >= 0 && wake_fd_ >= 0) {
      pollfd fds[2] = {{sock, static_cast<short>(POLLIN | (mosquitto_want_write(mosq_) ? POLLOUT : 0)), 0},
                       {wake_fd_, POLLIN, 0}};
      const auto ms = std::clamp<std::int64_t>(wait.count(), 0, 1 << 30);
      if (::poll(fds, 2, static_cast<int>(ms)) < 0 && errno != EINTR)
        return std::unexpected(std::string("the wait for the broker failed: ") + std::strerror(errno));
      if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        const ssize_t taken = ::read(wake_fd_, &count, sizeof count);  // nothing left is as good
        static_cast<void>(taken);
      }
      if (!looked_ && (fds[0].revents & POLLIN)) {
        // The first bytes, still left for the library to read: a web server or anything else
        // on the port is told apart from a broker before the library takes them for packets.
        unsigned char head[16];
        const ssize_t n = ::recv(sock, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) {
          looked_ = true;
          if (auto how = foreign_answer(head, static_cast<std::size_t>(n))) return foreign(*how);
        }
      }
    }
    // Whatever came or is due (the keep-alive's ping among it), without waiting again; with no
    // wake-up to be had, waiting in short slices as before.
    const auto slice = wake_fd_ >= 0 ? 0 : std::min<std::int64_t>(wait.count(), kFallbackSliceMs);
    errno = 0;
    const int rc = mosquitto_loop(mosq_, static_cast<int>(slice), 1);
    const int error = errno;
    if (rc == MOSQ_ERR_SUCCESS) return {};
    // Before any CONNACK, what the library cannot take for a packet did not come from a broker.
    const bool no_packet =
        rc == MOSQ_ERR_PROTOCOL || rc == MOSQ_ERR_MALFORMED_PACKET || (rc == MOSQ_ERR_ERRNO && error == 0);
    if (!answered_ && no_packet) return foreign("it sent what no MQTT broker sends");
    return std::unexpected(mosquitto_text(rc, error));
  }

  void wake() override {
    const std::uint64_t one = 1;
    // A full counter (EAGAIN) wakes the loop as well.
    if (wake_fd_ >= 0 && ::write(wake_fd_, &one, sizeof one) < 0 && errno != EAGAIN)
      utils::log_line(std::string("[MQTT] Cannot wake the bridge: ") + std::strerror(errno));
  }

 private:
  utils::Status foreign(const std::string& how) {
    if (on_foreign_) on_foreign_(how);
    return std::unexpected(how);
  }

  void drop() {
    if (mosq_) mosquitto_destroy(mosq_);
    mosq_ = nullptr;
  }

  mosquitto* mosq_ = nullptr;
  const int wake_fd_;  // -1 when none could be had: the loop then waits in short slices
  ConnackHandler on_connack_;
  DisconnectHandler on_disconnect_;
  ForeignHandler on_foreign_;
  bool answered_ = false;  // the broker's CONNACK came
  bool looked_ = false;    // its first bytes were looked at
};

}  // namespace

std::unique_ptr<MqttClient> make_mosquitto_client() { return std::make_unique<MosquittoClient>(); }

}  // namespace palox::mqtt
