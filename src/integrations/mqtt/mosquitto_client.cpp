#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "integrations/mqtt/mqtt_client.h"
#include "utils/log.h"

namespace palox::mqtt {
namespace {

void init_library_once() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

constexpr std::int64_t kFallbackSliceMs = 200;

// For MOSQ_ERR_ERRNO this is the system's own reason.
std::string mosquitto_text(int rc) { return mosquitto_strerror(rc); }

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

  void set_handlers(ConnackHandler on_connack, DisconnectHandler on_disconnect) override {
    on_connack_ = std::move(on_connack);
    on_disconnect_ = std::move(on_disconnect);
  }

  utils::Status connect(const ConnectOptions& o) override {
    drop();
    mosq_ = mosquitto_new(o.client_id.c_str(), true, this);
    if (!mosq_) return std::unexpected(std::string("the MQTT client could not be made (out of memory)"));
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(mosq_, [](mosquitto*, void* self, int rc) {
      auto* me = static_cast<MosquittoClient*>(self);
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
    const int rc = mosquitto_connect(mosq_, o.host.c_str(), o.port, static_cast<int>(o.keepalive.count()));
    if (rc != MOSQ_ERR_SUCCESS) return std::unexpected(mosquitto_text(rc));
    return {};
  }

  utils::Status publish(const std::string& topic, const std::string& payload, bool retain) override {
    if (!mosq_) return std::unexpected(std::string("not connected"));
    const int rc = mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                                     retain);
    if (rc != MOSQ_ERR_SUCCESS) return std::unexpected(mosquitto_text(rc));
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
    }
    // Whatever came or is due (the keep-alive's ping among it), without waiting again; with no
    // wake-up to be had, waiting in short slices as before.
    const auto slice = wake_fd_ >= 0 ? 0 : std::min<std::int64_t>(wait.count(), kFallbackSliceMs);
    const int rc = mosquitto_loop(mosq_, static_cast<int>(slice), 1);
    if (rc != MOSQ_ERR_SUCCESS) return std::unexpected(mosquitto_text(rc));
    return {};
  }

  void wake() override {
    const std::uint64_t one = 1;
    // A full counter (EAGAIN) wakes the loop as well.
    if (wake_fd_ >= 0 && ::write(wake_fd_, &one, sizeof one) < 0 && errno != EAGAIN)
      utils::log_line(std::string("[MQTT] Cannot wake the bridge: ") + std::strerror(errno));
  }

 private:
  void drop() {
    if (mosq_) mosquitto_destroy(mosq_);
    mosq_ = nullptr;
  }

  mosquitto* mosq_ = nullptr;
  const int wake_fd_;  // -1 when none could be had: the loop then waits in short slices
  ConnackHandler on_connack_;
  DisconnectHandler on_disconnect_;
};

}  // namespace

std::unique_ptr<MqttClient> make_mosquitto_client() { return std::make_unique<MosquittoClient>(); }

}  // namespace palox::mqtt
