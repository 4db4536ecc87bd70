/*
 * Runs unary calls to the dish or router with messages built at run time from the slot's
 * descriptor pool, and turns each outcome into text, a decoded answer or a DeviceError. Blocking
 * callers go through call_device_handle, which waits on a completion queue owned by their own
 * thread; DeviceRequester starts calls on the caller's thread and finishes them on one completion
 * thread. Both paths register their client context in one process-wide set, so a single cancel
 * reaches them all, and both report the outcome to the slot, which may replace its channel. A call
 * must be registered before it starts and leave the set before its context is destroyed.
 */
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/support/proto_buffer_reader.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "terminal/starlink/device_answer_state.h"
#include "terminal/starlink/device_requester.h"
#include "utils/log.h"

#include "terminal/starlink/device_channel.h"
#include "terminal/starlink/device_request.h"
#include "terminal/starlink/json_printer.h"

namespace palox::starlink {
namespace {

namespace pb = google::protobuf;

constexpr const char* kRequestType = "SpaceX.API.Device.Request";
constexpr const char* kResponseType = "SpaceX.API.Device.Response";
// The generic stub has no generated method table, so the call names its method by full path:
// slash, service, slash, method.
constexpr const char* kHandleMethod = "/SpaceX.API.Device.Device/Handle";

DeviceError error(DeviceErrorKind kind, std::string message) { return DeviceError{kind, std::move(message)}; }

// The calls on the wire, so that quitting can cancel them instead of waiting for their
// deadlines. After cancel_all_device_requests no call starts any more.
struct InFlight {
  // Guards both the flag and the set; they must change together, or a call could slip in between
  // closing and the cancelling walk.
  std::mutex mutex;
  bool closing = false;
  // Borrowed pointers: each is inserted and erased by the InFlightCall that refers to the context.
  std::set<grpc::ClientContext*> contexts;
};

InFlight& in_flight() {
  static InFlight* calls = new InFlight();  // never destroyed: callers may outlive main
  return *calls;
}

// Takes the lock itself, and the mutex is not recursive, so it must not be called by code that
// already holds it. The answer may be outdated on return; the binding check is the one in
// InFlightCall's constructor.
bool closing() {
  std::lock_guard lock(in_flight().mutex);
  return in_flight().closing;
}

DeviceError closing_error() { return error(DeviceErrorKind::Cancelled, "request cancelled: the program is closing"); }

// Registers the call for cancelling while it lives; false when the program is closing.
class InFlightCall {
 public:
  // Test and insert happen under one lock, the one cancel_all_device_requests holds. A call is
  // therefore either in the set when the cancelling walk runs, or it sees closing and is refused.
  explicit InFlightCall(grpc::ClientContext& context) : context_(context) {
    std::lock_guard lock(in_flight().mutex);
    admitted_ = !in_flight().closing;
    if (admitted_) in_flight().contexts.insert(&context_);
  }
  // Waits while a cancelling walk is running, so a context cannot die under TryCancel. For this to
  // hold, the context must be declared before its InFlightCall and so be destroyed after it.
  // Erasing a context that was refused does nothing.
  ~InFlightCall() {
    std::lock_guard lock(in_flight().mutex);
    in_flight().contexts.erase(&context_);
  }
  InFlightCall(const InFlightCall&) = delete;
  InFlightCall& operator=(const InFlightCall&) = delete;
  bool admitted() const { return admitted_; }

 private:
  grpc::ClientContext& context_;
  bool admitted_ = false;
};

// "Unavailable: failed to connect to all addresses -> ipv4:…: Failed to connect … -> Connection refused"
std::string status_text(const grpc::Status& status) {
  std::string message = status.error_message();
  std::string chain;
  // gRPC nests causes as "outer; last error: inner"; each layer becomes one link.
  constexpr std::string_view kCause = "; last error: ";
  // For "a; last error: b", the cause is found at 1, "a -> " is appended and start moves to 15, so
  // the tail "b" completes "a -> b". With code 14 the result is "Unavailable: a -> b".
  std::size_t start = 0;
  for (auto pos = message.find(kCause); pos != std::string::npos; pos = message.find(kCause, start)) {
    chain += message.substr(start, pos - start) + " -> ";
    start = pos + kCause.size();
  }
  chain += message.substr(start);
  std::string text(status_code_name(status.error_code()));
  // An empty message leaves just the code name, without a dangling colon.
  if (!chain.empty()) text += ": " + chain;
  if (!status.error_details().empty()) text += " -> " + status.error_details();
  return text;
}

// The slice copies the bytes and the buffer holds a reference to the slice, so the string need not
// outlive the call.
grpc::ByteBuffer to_buffer(const std::string& bytes) {
  grpc::Slice slice(bytes);
  return grpc::ByteBuffer(&slice, 1);
}

}  // namespace

namespace {

// A completion queue per thread for the blocking exchanges: the caller's own thread waits on
// it, so an answer comes back without a hop through gRPC's callback threads.
struct ThreadQueue {
  grpc::CompletionQueue queue;
  // gRPC requires a queue to be shut down and drained before it is destroyed; Next returns false
  // once both are done. Runs when the owning thread ends.
  ~ThreadQueue() {
    queue.Shutdown();
    void* tag = nullptr;
    bool ok = false;
    while (queue.Next(&tag, &ok)) {
    }
  }
};

grpc::CompletionQueue& thread_queue() {
  thread_local ThreadQueue queue;
  return queue.queue;
}

// exchange_outcome recognises this status by its code and exact text, so the two places must be
// changed together.
grpc::Status missing_answer() { return grpc::Status(grpc::StatusCode::DATA_LOSS, "missing answer message"); }

// Joins the slices in order into one string. A buffer that cannot be dumped counts as a missing
// answer, while one holding zero bytes gives an empty string and is a success.
std::expected<std::string, grpc::Status> answer_bytes(grpc::ByteBuffer& out) {
  std::vector<grpc::Slice> slices;
  if (!out.Dump(&slices).ok()) return std::unexpected(missing_answer());
  std::string bytes;
  for (const auto& s : slices) bytes.append(reinterpret_cast<const char*>(s.begin()), s.size());
  return bytes;
}

}  // namespace

std::expected<std::string, grpc::Status> handle_exchange(const DeviceChannel& ch, const std::string& request,
                                                         std::chrono::milliseconds limit) {
  grpc::GenericStub stub(ch.channel);
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + limit);
  // Declared after the context so that it is destroyed first and takes the pointer out of the set
  // while the context still exists.
  const InFlightCall registered(context);
  if (!registered.admitted()) return std::unexpected(grpc::Status(grpc::StatusCode::CANCELLED, "closing"));
  const grpc::ByteBuffer in = to_buffer(request);
  grpc::ByteBuffer out;
  grpc::Status status;
  grpc::CompletionQueue& queue = thread_queue();
  auto call = stub.PrepareUnaryCall(&context, kHandleMethod, in, &queue);
  call->StartCall();
  // out and status are filled by the time the tag comes back from the queue; neither may be read
  // before that.
  call->Finish(&out, &status, call.get());
  // Only this call is on the thread's queue, and its deadline bounds the wait.
  void* tag = nullptr;
  bool ok = false;
  // Next returning true says only that the call has completed; whether it succeeded is in status.
  if (!queue.Next(&tag, &ok)) return std::unexpected(grpc::Status(grpc::StatusCode::INTERNAL, "completion queue closed"));
  if (!status.ok()) return std::unexpected(status);
  return answer_bytes(out);
}

namespace {

// Translates a gRPC status into a DeviceError. CANCELLED becomes the Cancelled kind only while the
// program is closing; any other cancel, such as the one from ~DeviceRequester, stays a Grpc error.
std::expected<std::string, DeviceError> exchange_outcome(std::expected<std::string, grpc::Status> bytes) {
  if (bytes) return std::move(*bytes);
  const grpc::Status& status = bytes.error();
  if (status.error_code() == grpc::StatusCode::CANCELLED && closing()) return std::unexpected(closing_error());
  // A missing answer is shown under the name "Internal", where status_text would have written
  // "DataLoss".
  if (status.error_code() == grpc::StatusCode::DATA_LOSS && status.error_message() == "missing answer message")
    return std::unexpected(error(DeviceErrorKind::Grpc, "Internal: missing answer message"));
  return std::unexpected(error(DeviceErrorKind::Grpc, status_text(status)));
}

std::expected<std::string, DeviceError> unary_call(const DeviceChannel& ch, const std::string& request) {
  return exchange_outcome(
      handle_exchange(ch, request, std::chrono::duration_cast<std::chrono::milliseconds>(ch.request_timeout)));
}

// The Response in the answer, decoded with the slot's pool straight from its slices: a
// history answer is tens of kilobytes, not worth gathering into one string first.
std::expected<MessagePtr, DeviceError> decode_response(DeviceSlot slot, grpc::ByteBuffer& answer) {
  const SchemaPool& pool = descriptor_pool(slot);
  const pb::Descriptor* type = pool.find_message(kResponseType);
  if (type == nullptr) return std::unexpected(error(DeviceErrorKind::DescriptorNotFound, kResponseType));
  MessagePtr response = pool.make(type);
  const std::size_t size = answer.Length();
  grpc::ProtoBufferReader reader(&answer);
  if (!reader.status().ok() || !response->ParseFromZeroCopyStream(&reader))
    return std::unexpected(error(DeviceErrorKind::Protobuf, "failed to decode " + std::string(kResponseType) + " (" +
                                                                std::to_string(size) + " bytes)"));
  return response;
}

}  // namespace

// The prefix comes from the kind, as in "gRPC error: Unavailable: a -> b". A Cancelled message is
// already the full sentence and gets no prefix.
std::string DeviceError::text() const {
  switch (kind) {
    case DeviceErrorKind::Grpc: return "gRPC error: " + message;
    case DeviceErrorKind::Protobuf: return "Protobuf error: " + message;
    case DeviceErrorKind::DescriptorNotFound: return "Descriptor not found: " + message;
    case DeviceErrorKind::JsonSerialisation: return "JSON serialisation error: " + message;
    case DeviceErrorKind::Cancelled: return message;
  }
  return message;
}

std::string_view status_code_name(int code) {
  // Indexed by the numeric gRPC code, so the order must stay 0 to 16: 14 gives "Unavailable",
  // while 17 or -1 falls through to "Unknown".
  static constexpr std::string_view names[] = {
      "OK",      "Cancelled",          "Unknown",           "InvalidArgument", "DeadlineExceeded", "NotFound",
      "AlreadyExists", "PermissionDenied", "ResourceExhausted", "FailedPrecondition", "Aborted", "OutOfRange",
      "Unimplemented", "Internal",       "Unavailable",      "DataLoss",        "Unauthenticated"};
  if (code >= 0 && code < static_cast<int>(std::size(names))) return names[code];
  return "Unknown";
}

// Looks the command up by name in the pool's Request type, so the commands available are those the
// slot's descriptors carry. An unknown name fails here, before a channel is touched.
std::expected<MessagePtr, DeviceError> build_request_message(const SchemaPool& pool, std::string_view command) {
  const pb::Descriptor* type = pool.find_message(kRequestType);
  if (type == nullptr) return std::unexpected(error(DeviceErrorKind::DescriptorNotFound, kRequestType));
  const pb::FieldDescriptor* field = type->FindFieldByName(std::string(command));
  if (field == nullptr)
    return std::unexpected(error(DeviceErrorKind::DescriptorNotFound,
                                 "Command field '" + std::string(command) + "' not found in Request"));
  MessagePtr request = pool.make(type);
  // MutableMessage marks the member as present even though it stays empty, and that presence is
  // what tells the device which command is meant. Reflection accepts this call only for a singular
  // message field, hence the test.
  if (field->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE && !field->is_repeated())
    request->GetReflection()->MutableMessage(request.get(), field);
  return request;
}

std::expected<MessagePtr, DeviceError> build_ping_host_request(const SchemaPool& pool, std::string_view address) {
  const pb::Descriptor* type = pool.find_message(kRequestType);
  if (type == nullptr) return std::unexpected(error(DeviceErrorKind::DescriptorNotFound, kRequestType));
  const pb::FieldDescriptor* field = type->FindFieldByName("ping_host");
  if (field == nullptr) return std::unexpected(error(DeviceErrorKind::DescriptorNotFound, "ping_host"));
  MessagePtr request = pool.make(type);
  if (field->cpp_type() == pb::FieldDescriptor::CPPTYPE_MESSAGE && !field->is_repeated()) {
    pb::Message* ping = request->GetReflection()->MutableMessage(request.get(), field);
    const pb::FieldDescriptor* addr = ping->GetDescriptor()->FindFieldByName("address");
    // SetString is valid only on a singular string field, so the type is checked first.
    if (addr != nullptr && addr->cpp_type() == pb::FieldDescriptor::CPPTYPE_STRING && !addr->is_repeated())
      ping->GetReflection()->SetString(ping, addr, std::string(address));
  }
  return request;
}

std::expected<std::string, DeviceError> response_to_json(const pb::Message& response) {
  auto text = message_to_json(response);
  if (!text) return std::unexpected(error(DeviceErrorKind::JsonSerialisation, text.error()));
  return std::move(*text);
}

// The blocking path: send, decode, write JSON, then report to the slot. Building the request
// happens in the callers, so a bad command name is never counted as a device failure.
DeviceAnswer call_device_handle(DeviceSlot slot, const pb::Message& request) {
  // Tested before the channel lookup, so that closing does not build a new channel.
  if (closing()) return std::unexpected(closing_error());
  const DeviceChannel channel = get_or_connect_channel(slot);
  // The lambda gathers the early returns into one outcome, so each of them passes the accounting
  // below.
  auto outcome = [&]() -> DeviceAnswer {
    const SchemaPool& pool = descriptor_pool(slot);
    // Looked up before sending: without the Response type the answer could not be decoded, so no
    // exchange is made.
    const pb::Descriptor* type = pool.find_message(kResponseType);
    if (type == nullptr) return std::unexpected(error(DeviceErrorKind::DescriptorNotFound, kResponseType));
    PALOX_TRY_ASSIGN(auto bytes, unary_call(channel, request.SerializeAsString()));
    MessagePtr response = pool.make(type);
    if (!response->ParseFromString(bytes))
      return std::unexpected(error(DeviceErrorKind::Protobuf, "failed to decode " + std::string(kResponseType) + " (" +
                                                                  std::to_string(bytes.size()) + " bytes)"));
    return response_to_json(*response);
  }();
  // Decode and JSON errors count as failures too, and a third failure in a row replaces the
  // channel. Cancelled is left out because it says nothing about the device.
  if (outcome) report_call_success(slot);
  else if (outcome.error().kind != DeviceErrorKind::Cancelled) report_call_failure(slot);
  return outcome;
}

void cancel_all_device_requests() {
  // The lock is held for the whole walk, which keeps every listed context alive. TryCancel only
  // requests the cancel; each call still ends through its own completion, and nothing here waits
  // for that.
  std::lock_guard lock(in_flight().mutex);
  in_flight().closing = true;
  for (grpc::ClientContext* context : in_flight().contexts) context->TryCancel();
}

// Calls already cancelled stay cancelled. One that completes after this reports a Grpc error,
// since exchange_outcome reads the flag at that moment.
void reopen_device_requests() {
  std::lock_guard lock(in_flight().mutex);
  in_flight().closing = false;
}

DeviceAnswer request_device(DeviceSlot slot, std::string_view command) {
  PALOX_TRY_ASSIGN(auto request, build_request_message(descriptor_pool(slot), command));
  return call_device_handle(slot, *request);
}

DeviceAnswer router_ping_host_json(std::string_view address) {
  PALOX_TRY_ASSIGN(auto request, build_ping_host_request(descriptor_pool(DeviceSlot::Router), address));
  return call_device_handle(DeviceSlot::Router, *request);
}

// One exchange of a requester, from its start until its callback has run.
struct RequesterCall {
  DeviceSlot slot;
  std::function<void(DecodedReply)> done;
  grpc::ClientContext context;
  std::unique_ptr<InFlightCall> registered;
  std::unique_ptr<grpc::GenericStub> stub;
  std::unique_ptr<grpc::GenericClientAsyncResponseReader> reader;
  grpc::ByteBuffer out;
  grpc::Status status;
};

struct DeviceRequester::State {
  grpc::CompletionQueue queue;
  std::mutex mutex;
  std::set<RequesterCall*> calls;  // started and not yet completed
  std::thread completions;

  // Body of the completion thread; ends when the queue is shut down and empty. Each tag is taken
  // back into a unique_ptr, so the call is freed even if its callback throws.
  void run() {
    void* tag = nullptr;
    bool ok = false;
    while (queue.Next(&tag, &ok)) {
      std::unique_ptr<RequesterCall> call(static_cast<RequesterCall*>(tag));
      {
        // Erased before the call is freed, so the destructor's walk cannot meet a dead pointer.
        // The lock is released before finish, because a callback may call start(), which takes it
        // again.
        std::lock_guard lock(mutex);
        calls.erase(call.get());
      }
      // The completion thread's one catch: a failing callback costs its answer, not the thread.
      try {
        finish(*call);
      } catch (const std::exception& e) {
        utils::log_line(std::string("[Device] Answer handling failed: ") + e.what());
      } catch (...) {
        utils::log_line("[Device] Answer handling failed with an unknown exception");
      }
    }
  }

  static void finish(RequesterCall& call) {
    // The exchange is over, so it leaves the cancel set before the callback, however long that
    // runs.
    call.registered.reset();
    DecodedReply reply = [&]() -> DecodedReply {
      // An OK status without a valid buffer is treated as a missing answer, as on the blocking
      // path.
      if (!call.status.ok() || !call.out.Valid())
        return std::unexpected(
            exchange_outcome(std::unexpected(call.status.ok() ? missing_answer() : call.status)).error());
      PALOX_TRY_ASSIGN(auto message, decode_response(call.slot, call.out));
      auto state = std::make_shared<DecodedAnswer::State>();
      state->message = std::move(message);
      return DecodedAnswer(std::move(state));
    }();
    // Counted before the callback runs, so the callback already sees the new failure count.
    if (reply) report_call_success(call.slot);
    else if (reply.error().kind != DeviceErrorKind::Cancelled) report_call_failure(call.slot);
    call.done(std::move(reply));
  }
};

DeviceRequester::DeviceRequester() : state_(std::make_unique<State>()) {
  // Started only after State is complete. The thread keeps a raw pointer, which stays valid
  // because the destructor joins before state_ is released.
  state_->completions = std::thread([state = state_.get()] { state->run(); });
}

// Cancelling first keeps the join from waiting for deadlines. It must not run inside a callback,
// since the completion thread would then join itself, and no start() may overlap it, since gRPC
// forbids adding work to a queue after Shutdown.
DeviceRequester::~DeviceRequester() {
  {
    // The lock stops run() from removing and freeing a call while the walk is using it.
    std::lock_guard lock(state_->mutex);
    for (RequesterCall* call : state_->calls) call->context.TryCancel();
  }
  state_->queue.Shutdown();  // what is out still completes, then the thread ends
  state_->completions.join();
}

// Checks that need no network come first and answer through done on the caller's thread, without
// counting on the slot. A caller must therefore not hold a lock that done also takes.
void DeviceRequester::start(DeviceSlot slot, std::string_view command, std::function<void(DecodedReply)> done) {
  if (closing()) return done(std::unexpected(closing_error()));
  const SchemaPool& pool = descriptor_pool(slot);
  if (pool.find_message(kResponseType) == nullptr)
    return done(std::unexpected(error(DeviceErrorKind::DescriptorNotFound, kResponseType)));
  auto request = build_request_message(pool, command);
  if (!request) return done(std::unexpected(request.error()));
  const DeviceChannel channel = get_or_connect_channel(slot);
  auto call = std::make_unique<RequesterCall>();
  call->slot = slot;
  call->done = std::move(done);
  // The deadline runs from here, so time spent connecting uses up part of it.
  call->context.set_deadline(std::chrono::system_clock::now() + channel.request_timeout);
  call->registered = std::make_unique<InFlightCall>(call->context);
  // Closing may have begun since the first check; this one is decisive. done was moved into the
  // call, so it is invoked from there.
  if (!call->registered->admitted()) return call->done(std::unexpected(closing_error()));
  call->stub = std::make_unique<grpc::GenericStub>(channel.channel);
  call->reader = call->stub->PrepareUnaryCall(&call->context, kHandleMethod, to_buffer((*request)->SerializeAsString()),
                                              &state_->queue);
  RequesterCall* tag = call.release();  // the completion thread owns it from Finish on
  {
    // Must come before Finish: after it, the completion thread may erase and free the call at
    // once, and a later insert would leave a dangling pointer in the set.
    std::lock_guard lock(state_->mutex);
    state_->calls.insert(tag);
  }
  tag->reader->StartCall();
  // The last use of tag here; from now on the call may already be gone.
  tag->reader->Finish(&tag->out, &tag->status, tag);
}

// The JSON text is written on the shared completion thread, where callbacks run one after another,
// so a slow done delays the other answers.
void request_device_async(DeviceSlot slot, std::string_view command, std::function<void(DeviceAnswer)> done) {
  static DeviceRequester* shared = new DeviceRequester();  // never destroyed: answers may come after main
  shared->start(slot, command, [done = std::move(done)](DecodedReply reply) {
    if (!reply) return done(std::unexpected(reply.error()));
    auto text = reply->write_json();
    // finish has already counted this exchange as a success, so a JSON error here does not add to
    // the slot's failures, unlike in call_device_handle.
    if (!text) return done(std::unexpected(error(DeviceErrorKind::JsonSerialisation, text.error())));
    done(std::move(*text));
  });
}

}  // namespace palox::starlink
