/*
 * Builds a protobuf request at run time, sends it as one unary gRPC call and reduces the decoded
 * answer to a single number. The constructor turns the serialized descriptor set into message
 * types, which request() uses both to write the call and to parse the reply; read_fields() then
 * walks the reply through reflection. request() blocks until its own call has finished, and it
 * takes whatever event the completion queue delivers next, so a client carries one call at a time
 * and must not be shared by threads calling at once.
 */
#include "raw_client.h"

#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>

namespace palox::bench {
namespace {

namespace pb = google::protobuf;

// Null for a null parent, an unknown name, a scalar or repeated field, or a member that is not
// set, so lookups can be nested without checks in between. The result points into the parent
// message and lives no longer than it.
const pb::Message* child(const pb::Message* m, const char* name) {
  if (m == nullptr) return nullptr;
  const pb::FieldDescriptor* f = m->GetDescriptor()->FindFieldByName(name);
  if (f == nullptr || f->cpp_type() != pb::FieldDescriptor::CPPTYPE_MESSAGE || f->is_repeated()) return nullptr;
  if (!m->GetReflection()->HasField(*m, f)) return nullptr;
  return &m->GetReflection()->GetMessage(*m, f);
}

// Reads a singular field of whatever type the schema gives it, so callers need not know the type.
// A string counts as its length, which still forces it to be decoded; a null message or an unknown
// or repeated field adds 0.
double number(const pb::Message* m, const char* name) {
  if (m == nullptr) return 0;
  const pb::FieldDescriptor* f = m->GetDescriptor()->FindFieldByName(name);
  if (f == nullptr || f->is_repeated()) return 0;
  const pb::Reflection* r = m->GetReflection();
  switch (f->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_FLOAT: return r->GetFloat(*m, f);
    case pb::FieldDescriptor::CPPTYPE_DOUBLE: return r->GetDouble(*m, f);
    case pb::FieldDescriptor::CPPTYPE_UINT32: return r->GetUInt32(*m, f);
    case pb::FieldDescriptor::CPPTYPE_INT32: return r->GetInt32(*m, f);
    case pb::FieldDescriptor::CPPTYPE_UINT64: return static_cast<double>(r->GetUInt64(*m, f));
    case pb::FieldDescriptor::CPPTYPE_ENUM: return r->GetEnumValue(*m, f);
    case pb::FieldDescriptor::CPPTYPE_BOOL: return r->GetBool(*m, f) ? 1 : 0;
    case pb::FieldDescriptor::CPPTYPE_STRING: return static_cast<double>(r->GetString(*m, f).size());
    default: return 0;
  }
}

// The newest sample of a ring in which `current` counts the samples written so far. With 900
// entries and a counter of 123456 the index is 123455 % 900 = 155.
double ring_value(const pb::Message* m, const char* name, std::uint64_t current) {
  if (m == nullptr) return 0;
  const pb::FieldDescriptor* f = m->GetDescriptor()->FindFieldByName(name);
  if (f == nullptr || !f->is_repeated() || f->cpp_type() != pb::FieldDescriptor::CPPTYPE_FLOAT) return 0;
  const int n = m->GetReflection()->FieldSize(*m, f);
  if (n == 0) return 0;
  // Zero is handled apart because subtracting 1 from the unsigned counter would wrap; the last
  // entry is taken instead.
  const int index = static_cast<int>(current == 0 ? n - 1 : (current - 1) % static_cast<std::uint64_t>(n));
  return m->GetReflection()->GetRepeatedFloat(*m, f, index);
}

// The fields the collector reads from each answer it uses every poll.
double read_fields(const pb::Message& response) {
  // The first of the four answer kinds found set is the one read; a response with none of them
  // sums to 0.
  double sum = 0;
  if (const pb::Message* s = child(&response, "dish_get_status")) {
    for (const char* name : {"downlink_throughput_bps", "uplink_throughput_bps", "pop_ping_latency_ms",
                             "pop_ping_drop_rate", "software_update_state", "disablement_code"})
      sum += number(s, name);
    sum += number(child(s, "gps_stats"), "gps_sats");
    sum += number(child(s, "obstruction_stats"), "fraction_obstructed");
    sum += number(child(s, "obstruction_stats"), "currently_obstructed");
    sum += number(child(s, "device_info"), "id") + number(child(s, "device_info"), "software_version");
    sum += number(child(s, "software_update_stats"), "software_update_state");
  } else if (const pb::Message* h = child(&response, "dish_get_history")) {
    const auto current = static_cast<std::uint64_t>(number(h, "current"));
    sum += ring_value(h, "power_in", current) + static_cast<double>(current);
  } else if (const pb::Message* l = child(&response, "get_location")) {
    const pb::Message* lla = child(l, "lla");
    sum += number(lla, "lat") + number(lla, "lon") + number(lla, "alt");
  } else if (const pb::Message* w = child(&response, "wifi_get_status")) {
    for (const char* name : {"dish_ping_latency_ms", "pop_ping_latency_ms", "pop_ipv6_ping_latency_ms",
                             "ping_latency_ms", "dish_ping_drop_rate", "pop_ping_drop_rate",
                             "pop_ipv6_ping_drop_rate", "ping_drop_rate"})
      sum += number(w, name);
  }
  return sum;
}

}  // namespace

// Members are destroyed in reverse order, so the factory goes before the pool it points to. The
// two descriptors belong to the pool and are not freed separately.
struct RawClient::State {
  pb::DescriptorPool pool;
  pb::DynamicMessageFactory factory{&pool};
  const pb::Descriptor* request_type = nullptr;
  const pb::Descriptor* response_type = nullptr;
  std::shared_ptr<grpc::Channel> channel;
  std::unique_ptr<grpc::GenericStub> stub;
  grpc::CompletionQueue cq;
};

RawClient::RawClient(const std::string& descriptor_set, const std::string& address) : state_(new State) {
  pb::FileDescriptorSet set;
  set.ParseFromString(descriptor_set);
  // BuildFile resolves imports against what the pool already holds, so the set must list each file
  // after the files it depends on. If either type is then not found, its pointer stays null and
  // request() answers -1.
  for (const auto& file : set.file()) state_->pool.BuildFile(file);
  state_->request_type = state_->pool.FindMessageTypeByName("SpaceX.API.Device.Request");
  state_->response_type = state_->pool.FindMessageTypeByName("SpaceX.API.Device.Response");
  state_->channel = grpc::CreateChannel("ipv4:" + address, grpc::InsecureChannelCredentials());
  state_->stub = std::make_unique<grpc::GenericStub>(state_->channel);
}

// gRPC requires a queue to be shut down and drained before it is destroyed; Next returns false
// once nothing is left.
RawClient::~RawClient() {
  state_->cq.Shutdown();
  void* tag = nullptr;
  bool ok = false;
  while (state_->cq.Next(&tag, &ok)) {
  }
}

double RawClient::request(const std::string& command) {
  if (state_->request_type == nullptr || state_->response_type == nullptr) return -1;
  std::unique_ptr<pb::Message> request(state_->factory.GetPrototype(state_->request_type)->New());
  const pb::FieldDescriptor* member = state_->request_type->FindFieldByName(command);
  if (member == nullptr) return -1;
  // Marks the member present without filling it in. An empty submessage is still written, as its
  // tag and a zero length, and that is what tells the server which command is meant.
  request->GetReflection()->MutableMessage(request.get(), member);
  const std::string bytes = request->SerializeAsString();
  grpc::Slice slice(bytes);
  grpc::ByteBuffer in(&slice, 1), out;
  grpc::ClientContext context;
  // Next below waits without a limit of its own; this deadline makes the call finish with an error
  // status when the server stays silent.
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
  auto call = state_->stub->PrepareUnaryCall(&context, "/SpaceX.API.Device.Device/Handle", in, &state_->cq);
  call->StartCall();
  grpc::Status status;
  // `out` and `status` are written when the call completes, so both must stay alive until Next has
  // returned its event.
  call->Finish(&out, &status, this);
  void* tag = nullptr;
  bool ok = false;
  if (!state_->cq.Next(&tag, &ok) || !ok || !status.ok()) return -1;
  std::vector<grpc::Slice> slices;
  if (!out.Dump(&slices).ok()) return -1;
  std::string answer;
  // The reply may arrive in several slices, joined here because the parser is given one contiguous
  // string.
  for (const auto& s : slices) answer.append(reinterpret_cast<const char*>(s.begin()), s.size());
  std::unique_ptr<pb::Message> response(state_->factory.GetPrototype(state_->response_type)->New());
  if (!response->ParseFromString(answer)) return -1;
  return read_fields(*response);
}

}  // namespace palox::bench
