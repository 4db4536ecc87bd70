#include "terminal/starlink/device_channel.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include <grpc/grpc.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>
#include <grpcpp/version_info.h>

#include "terminal/starlink/device_address.h"
#include "terminal/starlink/device_settings.h"

// The socket-mutator record of gRPC 1.51 (its header is not installed); the functions are exported.
struct grpc_socket_mutator_vtable {
  bool (*mutate_fd)(int fd, grpc_socket_mutator* mutator);
  int (*compare)(grpc_socket_mutator* a, grpc_socket_mutator* b);
  void (*destroy)(grpc_socket_mutator* mutator);
  bool (*mutate_fd_2)(const void* info, grpc_socket_mutator* mutator);
};
struct grpc_socket_mutator {
  const grpc_socket_mutator_vtable* vtable;
  gpr_atm refcount;
};
void grpc_socket_mutator_init(grpc_socket_mutator* mutator, const grpc_socket_mutator_vtable* vtable);
static_assert(GRPC_CPP_VERSION_MAJOR == 1 && GRPC_CPP_VERSION_MINOR == 51,
              "the keep-alive socket mutator copies gRPC 1.51's layout");

namespace palox::starlink {
namespace {

constexpr int kTcpKeepAliveIdleSecs = 30;
constexpr int kHttp2PingIntervalMs = 60'000;
constexpr int kHttp2PingTimeoutMs = 20'000;

// TCP keep-alive after 30 s idle and no delay on every client socket of a device channel.
struct KeepAliveMutator {
  grpc_socket_mutator base;

  static bool mutate(int fd, grpc_socket_mutator*) {
    int on = 1;
    int idle = kTcpKeepAliveIdleSecs;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return true;
  }
  static int compare(grpc_socket_mutator* a, grpc_socket_mutator* b) { return a < b ? -1 : (a > b ? 1 : 0); }
  static void destroy(grpc_socket_mutator* m) { delete reinterpret_cast<KeepAliveMutator*>(m); }

  static grpc_socket_mutator* make() {
    static const grpc_socket_mutator_vtable vtable = {&mutate, &compare, &destroy, nullptr};
    auto* m = new KeepAliveMutator();
    grpc_socket_mutator_init(&m->base, &vtable);
    return &m->base;
  }
};

struct Slot {
  const char* default_address;
  std::shared_mutex mutex;
  std::optional<DeviceChannel> channel;
  std::atomic<std::uint32_t> consecutive_failures{0};
};

Slot& slot_of(DeviceSlot slot) {
  static Slot* dish = new Slot{"http://192.168.100.1:9200"};
  static Slot* router = new Slot{"http://192.168.1.1:9000"};
  return slot == DeviceSlot::Dish ? *dish : *router;
}

}  // namespace

std::string resolve_device_address(DeviceSlot slot) {
  auto override_address = slot == DeviceSlot::Dish ? dish_address_override() : router_address_override();
  return override_address ? *override_address : std::string(slot_of(slot).default_address);
}

DeviceChannel build_device_endpoint(const std::string& address) {
  const int connect_secs = static_cast<int>(connect_timeout_secs().value_or(kDefaultConnectTimeoutSecs));
  const auto request_secs = request_timeout_secs().value_or(kDefaultRequestTimeoutSecs);
  grpc::ChannelArguments args;
  // gRPC has no connect timeout of its own: the minimum reconnect backoff bounds each attempt.
  args.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, connect_secs * 1000);
  args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 100);
  args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 1000);
  args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, kHttp2PingIntervalMs);
  args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, kHttp2PingTimeoutMs);
  args.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  args.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);  // a new channel never reuses an old connection
  args.SetSocketMutator(KeepAliveMutator::make());
  DeviceChannel out;
  out.address = address;
  out.target = channel_target_for(address);
  out.request_timeout = std::chrono::seconds(request_secs);
  out.channel = grpc::CreateCustomChannel(out.target, grpc::InsecureChannelCredentials(), args);
  return out;
}

DeviceChannel get_or_connect_channel(DeviceSlot which) {
  Slot& slot = slot_of(which);
  {
    std::shared_lock lock(slot.mutex);
    if (slot.channel) return *slot.channel;
  }
  // The address is read under the slot's lock: read before it, a change of addresses and its
  // reset could both pass in between and leave a channel to the old address in the slot.
  // (The setters never hold the settings' lock while they take a slot's.)
  std::unique_lock lock(slot.mutex);
  if (!slot.channel) slot.channel = build_device_endpoint(resolve_device_address(which));
  return *slot.channel;
}

void reset_device_channel(DeviceSlot which) {
  Slot& slot = slot_of(which);
  std::unique_lock lock(slot.mutex);
  slot.channel.reset();
  slot.consecutive_failures.store(0);
}

void reset_all_device_channels() {
  reset_device_channel(DeviceSlot::Dish);
  reset_device_channel(DeviceSlot::Router);
}

std::uint32_t consecutive_failures(DeviceSlot which) { return slot_of(which).consecutive_failures.load(); }

void report_call_success(DeviceSlot which) { slot_of(which).consecutive_failures.store(0); }

void report_call_failure(DeviceSlot which) {
  Slot& slot = slot_of(which);
  if (slot.consecutive_failures.fetch_add(1) < 2) {
    // A channel that could not connect keeps trying in the background every second or so;
    // a fresh one waits for the next request, so an absent terminal is tried once per probe.
    std::unique_lock lock(slot.mutex);
    if (slot.channel && slot.channel->channel->GetState(false) == GRPC_CHANNEL_TRANSIENT_FAILURE)
      slot.channel = build_device_endpoint(slot.channel->address);
    return;
  }
  // Third failure in a row: a fresh channel with the address and timeouts of now.
  std::unique_lock lock(slot.mutex);
  slot.channel = build_device_endpoint(resolve_device_address(which));
  slot.consecutive_failures.store(0);
}

}  // namespace palox::starlink
