/*
 * Plays a device on a loopback gRPC port, answering calls as a fixture prescribes: with data,
 * garbage, an error status, a delay or silence. The generic service picks a reactor for each call
 * by its method name; the reactor reads the request, records it in the shared State and replies
 * from the fixture in force at that moment. State's mutex guards the fixture, the counters and the
 * server, and is released before a server is shut down. Reactors refer to State and delete
 * themselves when done, so the server has to be down before State goes.
 */
#include "fake_terminal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/grpcpp.h>

#include "fixture.h"
#include "reflection_service.h"

namespace palox::fake_terminal {
namespace {

constexpr const char* kHandle = "/SpaceX.API.Device.Device/Handle";
constexpr const char* kReflectionV1Alpha = "/grpc.reflection.v1alpha.ServerReflection/ServerReflectionInfo";
constexpr const char* kReflectionV1 = "/grpc.reflection.v1.ServerReflection/ServerReflectionInfo";

// A message may lie in several slices, which are joined here. A failed dump gives an empty string,
// the same as an empty message.
std::string buffer_bytes(const grpc::ByteBuffer& buffer) {
  std::vector<grpc::Slice> slices;
  std::string out;
  if (!buffer.Dump(&slices).ok()) return out;
  for (const auto& s : slices) out.append(reinterpret_cast<const char*>(s.begin()), s.size());
  return out;
}

// The slice copies the bytes and the buffer keeps its own reference to it, so the result outlives
// both the argument and the local slice.
grpc::ByteBuffer to_buffer(const std::string& bytes) {
  grpc::Slice slice(bytes);
  return grpc::ByteBuffer(&slice, 1);
}

utils::Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// The options, the schema and the reflection data are set before the first listen() and only read
// after it, so reactors use them without the lock.
struct FakeTerminal::State {
  Options options;
  const starlink::SchemaPool* schema = nullptr;
  std::unique_ptr<ReflectionData> reflection;
  // Starts as the requested port. If that is 0, the first listen() stores the one the system
  // chose, and later calls bind it again, so clients find the device at the same address after a
  // refusal.
  std::uint16_t port = 0;

  mutable std::mutex mutex;  // guards everything below
  mutable std::condition_variable counted;  // after each call counted
  // Replaced as a whole and never edited, so a reactor can go on with the fixture it took while
  // apply() puts in the next.
  std::shared_ptr<const Fixture> fixture;
  std::unique_ptr<grpc::CallbackGenericService> service;  // one per server: a service serves one server only
  std::unique_ptr<grpc::Server> server;
  // gRPC's peer text holds the client's address and port, so calls over one connection share one
  // entry.
  std::set<std::string> peers;
  // The transparent comparison lets find() take a string_view without building a string.
  std::map<std::string, std::size_t, std::less<>> calls;
  std::vector<std::string> received;
  std::size_t total_calls = 0;
  std::size_t reflection_requests = 0;
  std::optional<std::vector<std::string>> raw_files;

  std::shared_ptr<const Fixture> current_fixture() const {
    std::lock_guard lock(mutex);
    return fixture;
  }

  // All the counters change under one lock, so a waiter woken here sees them agree. Reactors call
  // this before they reply: a client that has its answer finds its call already counted.
  void count(const std::string& peer, const std::string& command) {
    std::lock_guard lock(mutex);
    peers.insert(peer);
    ++calls[command];
    received.push_back(command);
    ++total_calls;
    counted.notify_all();
  }

  // The member's name as the served schema (what this device runs) knows it, else the carried one's.
  std::string command_of(const std::string& request_bytes) const {
    for (const starlink::SchemaPool* pool : {&reflection->served(), schema}) {
      const auto* type = pool->find_message("SpaceX.API.Device.Request");
      const auto* oneof = type ? type->FindOneofByName("request") : nullptr;
      if (oneof == nullptr) continue;
      auto request = pool->make(type);
      // A member this pool does not know still parses, as an unknown field, and leaves the oneof
      // unset; the loop then tries the next pool.
      if (!request->ParseFromString(request_bytes)) continue;
      if (const auto* which = request->GetReflection()->GetOneofFieldDescriptor(*request, oneof)) return which->name();
    }
    return "";
  }

  // Counts one reflection request and gives what to answer it with.
  std::pair<ReflectionReply, std::optional<std::vector<std::string>>> reflection_turn() {
    // The reply and the raw files are taken together, so a change in between cannot mix old and
    // new.
    std::lock_guard lock(mutex);
    ++reflection_requests;
    return {fixture->reflection, raw_files};
  }

  // Only the first Finish of a call counts; a delayed reply may race with cancellation.
  struct Gate {
    std::mutex mutex;
    bool finished = false;
  };

  class HandleReactor : public grpc::ServerGenericBidiReactor {
   public:
    HandleReactor(State& state, grpc::GenericCallbackServerContext* ctx)
        : state_(state), peer_(ctx->peer()), gate_(std::make_shared<Gate>()) {
      // The read may complete on another thread at once; by now all the members, request_ among
      // them, are built.
      StartRead(&request_);
    }
    void OnReadDone(bool ok) override {
      if (!ok) return finish_once(gate_, this, grpc::Status(grpc::StatusCode::INTERNAL, "no request message"));
      const std::string command = state_.command_of(buffer_bytes(request_));
      // Counted before the reply is chosen, so calls that hang or fail count too.
      state_.count(peer_, command);
      const Reply reply = state_.current_fixture()->reply_for(command);
      if (reply.kind == Reply::Kind::Hang) return;  // ends when the client gives up
      if (reply.delay_ms <= 0) return deliver(gate_, this, reply);
      // The wait gets its own thread so as not to hold up one of gRPC's. The thread owns copies of
      // the gate and the reply, while self may be deleted during the sleep: a cancelled call has
      // closed the gate by then, and deliver() returns before it touches self.
      std::thread([gate = gate_, self = this, reply] {
        std::this_thread::sleep_for(std::chrono::milliseconds(reply.delay_ms));
        deliver(gate, self, reply);
      }).detach();
    }
    void OnCancel() override { finish_once(gate_, this, grpc::Status(grpc::StatusCode::CANCELLED, "cancelled")); }
    void OnDone() override { delete this; }

   private:
    // Checks and closes the gate in one locked step, so either this reply or a cancellation
    // finishes the call. The reactor may be deleted soon after the finish, which is why a delayed
    // caller passes its own hold on the gate.
    static void deliver(const std::shared_ptr<Gate>& gate, HandleReactor* self, const Reply& reply) {
      std::lock_guard lock(gate->mutex);
      if (gate->finished) return;
      gate->finished = true;
      switch (reply.kind) {
        case Reply::Kind::Answer:
          self->response_ = to_buffer(reply.bytes);
          self->StartWriteAndFinish(&self->response_, grpc::WriteOptions(), grpc::Status::OK);
          break;
        case Reply::Kind::Garbage:
          self->response_ = to_buffer(std::string(11, '\xff'));  // a varint that never ends
          // The call itself ends with OK, so the client meets the fault only when it parses the
          // message.
          self->StartWriteAndFinish(&self->response_, grpc::WriteOptions(), grpc::Status::OK);
          break;
        case Reply::Kind::Status:
          self->Finish(grpc::Status(static_cast<grpc::StatusCode>(reply.code), reply.message));
          break;
        case Reply::Kind::Hang:
          // OnReadDone returns before it gets here with a hanging reply; reopening the gate leaves
          // the finish to OnCancel.
          gate->finished = false;
          break;
      }
    }
    static void finish_once(const std::shared_ptr<Gate>& gate, HandleReactor* self, grpc::Status status) {
      std::lock_guard lock(gate->mutex);
      if (gate->finished) return;
      gate->finished = true;
      self->Finish(std::move(status));
    }

    State& state_;
    std::string peer_;
    std::shared_ptr<Gate> gate_;
    // Both buffers are members because gRPC still uses them after the call that starts a read or
    // write has returned.
    grpc::ByteBuffer request_;
    grpc::ByteBuffer response_;
  };

  // One reflection stream: each request is answered as the fixture says. A hanging stream
  // reads no further and ends when the client cancels it.
  class ReflectionReactor : public grpc::ServerGenericBidiReactor {
   public:
    explicit ReflectionReactor(State& state) : state_(state) { StartRead(&request_); }
    void OnReadDone(bool ok) override {
      // On a stream a failed read is the ordinary end of the client's requests, hence OK; a Handle
      // call without a message is an error.
      if (!ok) return finish_once(grpc::Status::OK);
      // Asked anew for each request, so a changed fixture also reaches a stream that is already
      // open.
      auto [reply, raw] = state_.reflection_turn();
      const ReflectionData& data = *state_.reflection;
      const std::string request = buffer_bytes(request_);
      utils::Result<std::string> answer;
      switch (reply.kind) {
        case ReflectionReply::Kind::Status:
          return finish_once(grpc::Status(static_cast<grpc::StatusCode>(reply.code), reply.message));
        case ReflectionReply::Kind::Hang: {
          // The hang and the cancellation can come in either order. If the hang is first, OnCancel
          // sees hanging_ and finishes the call; if the cancellation is first, cancelled_ is set
          // and it is finished here. Without the shared lock both could miss each other and the
          // call would stay open.
          std::lock_guard lock(mutex_);
          hanging_ = true;
          if (!cancelled_) return;
        }
          return finish_once(grpc::Status(grpc::StatusCode::CANCELLED, "cancelled"));
        case ReflectionReply::Kind::ErrorResponse:
          answer = data.error_answer(request, reply.code, reply.message);
          break;
        case ReflectionReply::Kind::Serve:
          // Raw files take the place of the served schema only here; a fixture that asks for an
          // error or a hang still gets it.
          answer = raw ? data.files_answer(request, *raw) : data.answer(request, reply.with_imports);
          break;
      }
      if (!answer) return finish_once(grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, answer.error()));
      response_ = to_buffer(*answer);
      // The next read starts in OnWriteDone, so the two buffers serve one exchange at a time.
      StartWrite(&response_);
    }
    void OnWriteDone(bool ok) override {
      if (!ok) return finish_once(grpc::Status(grpc::StatusCode::UNKNOWN, "write failed"));
      StartRead(&request_);
    }
    void OnCancel() override {
      {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        if (!hanging_) return;  // the pending read or write fails and finishes the call
      }
      finish_once(grpc::Status(grpc::StatusCode::CANCELLED, "cancelled"));
    }
    void OnDone() override { delete this; }

   private:
    void finish_once(grpc::Status status) {
      {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        finished_ = true;
      }
      // Called after the lock is released: the reactor may be deleted once finished, and mutex_ is
      // part of it.
      Finish(std::move(status));
    }

    State& state_;
    std::mutex mutex_;
    bool hanging_ = false;
    bool cancelled_ = false;
    bool finished_ = false;
    grpc::ByteBuffer request_;
    grpc::ByteBuffer response_;
  };

  // Finishes the call from its constructor without reading a request.
  class Refusal : public grpc::ServerGenericBidiReactor {
   public:
    explicit Refusal(std::string method) { Finish(grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "unknown method " + method)); }
    void OnDone() override { delete this; }
  };

  struct Service : grpc::CallbackGenericService {
    explicit Service(State& s) : state(s) {}
    // The new reactor has no other owner: each kind deletes itself in OnDone.
    grpc::ServerGenericBidiReactor* CreateReactor(grpc::GenericCallbackServerContext* ctx) override {
      if (ctx->method() == kHandle) return new HandleReactor(state, ctx);
      if (ctx->method() == kReflectionV1Alpha || ctx->method() == kReflectionV1)
        return new ReflectionReactor(state);
      return new Refusal(ctx->method());
    }
    State& state;
  };

  // Starts listening (on `port`, or a free one when 0); the caller holds no lock.
  utils::Status listen() {
    grpc::ServerBuilder builder;
    // Stays 0 if the port cannot be bound, which is checked below along with the server itself.
    int selected = 0;
    auto next_service = std::make_unique<Service>(*this);
    builder.AddListeningPort("127.0.0.1:" + std::to_string(port), grpc::InsecureServerCredentials(), &selected);
    builder.RegisterCallbackGenericService(next_service.get());
    // Clients ping every minute even without calls; do not answer that with "too_many_pings".
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 500);
    builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
    // Calls can arrive as soon as this returns, so the fixture and the reflection data must be in
    // place before listen().
    auto started = builder.BuildAndStart();
    if (!started || selected == 0) return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(port));
    port = static_cast<std::uint16_t>(selected);
    std::lock_guard lock(mutex);
    server = std::move(started);
    service = std::move(next_service);
    return {};
  }

  // Moves the server out under the lock and shuts it down without it. Reactors still running need
  // the mutex to count their calls, so holding it through Wait() could block both sides for good.
  // With no server there is nothing to do.
  void close_port() {
    std::unique_ptr<grpc::Server> old;
    std::unique_ptr<grpc::CallbackGenericService> old_service;
    {
      std::lock_guard lock(mutex);
      old = std::move(server);
      old_service = std::move(service);
    }
    if (old) {
      // Calls still open after 200 ms are cancelled; this is what ends the hanging ones, through
      // OnCancel.
      old->Shutdown(std::chrono::system_clock::now() + std::chrono::milliseconds(200));
      old->Wait();
    }
    old.reset();  // the server goes before its service
  }

  utils::Status apply(Fixture next) {
    const bool refuse = next.refuse;
    {
      std::lock_guard lock(mutex);
      // In place before the port may open below, so the first call after a refusal already meets
      // the new fixture.
      fixture = std::make_shared<const Fixture>(std::move(next));
    }
    return set_refusing(refuse);
  }

  // Does nothing if the port is already in the wanted state. The lock is released first because
  // close_port() and listen() take it themselves, and a std::mutex cannot be locked twice by one
  // thread.
  utils::Status set_refusing(bool refusing) {
    bool listening;
    {
      std::lock_guard lock(mutex);
      listening = server != nullptr;
    }
    if (refusing && listening) close_port();
    if (!refusing && !listening) return listen();
    return {};
  }
};

FakeTerminal::FakeTerminal(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Reactors hold a reference to State, so the server is shut down and waited for before state_ is
// destroyed.
FakeTerminal::~FakeTerminal() { stop(); }

utils::Result<std::unique_ptr<FakeTerminal>> FakeTerminal::start(const Options& options) {
  auto state = std::make_unique<State>();
  state->options = options;
  state->port = options.port;
  const auto slot = options.schema == Schema::Dish ? starlink::DeviceSlot::Dish : starlink::DeviceSlot::Router;
  state->schema = &starlink::descriptor_pool(slot);
  // The carried schema is what reflection serves unless the options name a file to serve in its
  // place. Fixtures are parsed against the carried one either way.
  std::string served(starlink::carried_descriptor_set(slot));
  if (!options.reflection_protoset.empty()) {
    PALOX_TRY_ASSIGN(auto bytes, read_file(options.reflection_protoset));
    served = std::move(bytes);
  }
  PALOX_TRY_ASSIGN(auto reflection, ReflectionData::load(served));
  state->reflection = std::move(reflection);
  PALOX_TRY_ASSIGN(auto text, read_file(options.fixture_path));
  auto fixture = parse_fixture(text, *state->schema);
  if (!fixture) return std::unexpected(options.fixture_path + ": " + fixture.error());
  const bool refuse = fixture->refuse;
  state->fixture = std::make_shared<const Fixture>(std::move(*fixture));
  // A refusing fixture listens first as well: this settles the port, so address() can name it
  // while nothing answers there.
  PALOX_TRY(state->listen());
  if (refuse) state->close_port();
  return std::unique_ptr<FakeTerminal>(new FakeTerminal(std::move(state)));
}

std::uint16_t FakeTerminal::port() const { return state_->port; }
std::string FakeTerminal::address() const { return "127.0.0.1:" + std::to_string(state_->port); }

utils::Status FakeTerminal::reload() {
  PALOX_TRY_ASSIGN(auto text, read_file(state_->options.fixture_path));
  return set_fixture(text);
}

utils::Status FakeTerminal::set_fixture(std::string_view json_text) {
  // Parsed in full before anything changes, so a text with an error leaves the running fixture in
  // force.
  PALOX_TRY_ASSIGN(auto fixture, parse_fixture(json_text, *state_->schema));
  return state_->apply(std::move(fixture));
}

utils::Status FakeTerminal::set_refusing(bool refusing) { return state_->set_refusing(refusing); }

// Counts the peers that made a Handle call; reflection streams do not enter their peer.
std::size_t FakeTerminal::connection_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->peers.size();
}
std::size_t FakeTerminal::request_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->total_calls;
}
std::size_t FakeTerminal::request_count(std::string_view command) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->calls.find(command);
  return it == state_->calls.end() ? 0 : it->second;
}

// Waits for the total since the start, not for new calls, so calls already counted satisfy it at
// once. Gives false if the limit passes first.
bool FakeTerminal::wait_for_requests(std::string_view command, std::size_t count,
                                     std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->counted.wait_for(lock, limit, [&] {
    auto it = state_->calls.find(command);
    return it != state_->calls.end() && it->second >= count;
  });
}

std::vector<std::string> FakeTerminal::received_commands() const {
  std::lock_guard lock(state_->mutex);
  return state_->received;
}

std::size_t FakeTerminal::reflection_request_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->reflection_requests;
}

// Takes effect from the next reflection request, and nullopt brings the served schema back.
void FakeTerminal::set_reflection_files(std::optional<std::vector<std::string>> files) {
  std::lock_guard lock(state_->mutex);
  state_->raw_files = std::move(files);
}

// Can be called again, as by the destructor after an explicit stop: close_port() then finds no
// server.
void FakeTerminal::stop() {
  if (state_) state_->close_port();
}

}  // namespace palox::fake_terminal
