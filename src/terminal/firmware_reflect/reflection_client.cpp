/*
 * Asks a device for its protobuf schema over gRPC server reflection and turns the delivered file
 * descriptors into a searchable pool. reflect_schema keeps a stack of lookups, starting from the
 * service symbol; exchange sends one lookup on its own stream, and read_answer splits the reply
 * into serialized files. Dependencies those files name but which have not arrived go back on the
 * stack until it is empty. The wire messages are built at run time from the text in kProtocol.
 */
#include "terminal/firmware_reflect/reflection_client.h"

#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>

#include "terminal/firmware_reflect/canonical_set.h"
#include "terminal/firmware_reflect/device_exchange.h"
#include "terminal/starlink/device_channel.h"

namespace palox::firmware_reflect {
namespace {

namespace pb = google::protobuf;

constexpr const char* kMethod = "/grpc.reflection.v1alpha.ServerReflection/ServerReflectionInfo";
constexpr const char* kServiceSymbol = "SpaceX.API.Device.Device";

// The two reflection messages as this client reads and writes them: the request with its
// host and the two lookups it makes; the answer with only its Files and Error members.
// Names travel as bytes so that an odd name from a device is sent as it came.
constexpr const char* kProtocol = R"pb(
  name: "palox/reflection_client.proto"
  package: "palox.reflection"
  syntax: "proto3"
  message_type {
    name: "Request"
    field { name: "host" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING }
    field { name: "file_by_filename" number: 3 label: LABEL_OPTIONAL type: TYPE_BYTES oneof_index: 0 }
    field { name: "file_containing_symbol" number: 4 label: LABEL_OPTIONAL type: TYPE_BYTES oneof_index: 0 }
    oneof_decl { name: "message_request" }
  }
  message_type {
    name: "Response"
    field { name: "files" number: 4 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".palox.reflection.Files" oneof_index: 0 }
    field { name: "error" number: 7 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".palox.reflection.Error" oneof_index: 0 }
    oneof_decl { name: "answer" }
  }
  message_type {
    name: "Files"
    field { name: "file_descriptor_proto" number: 1 label: LABEL_REPEATED type: TYPE_BYTES }
  }
  message_type {
    name: "Error"
    field { name: "error_code" number: 1 label: LABEL_OPTIONAL type: TYPE_INT32 }
    field { name: "error_message" number: 2 label: LABEL_OPTIONAL type: TYPE_BYTES }
  }
)pb";

// The factory holds a pointer to the pool and hands out prototypes it owns, so the pool is
// declared first and both must outlive the messages made from them.
struct Protocol {
  pb::DescriptorPool pool;
  mutable pb::DynamicMessageFactory factory{&pool};  // GetPrototype is thread-safe
  const pb::Descriptor* request = nullptr;
  const pb::Descriptor* response = nullptr;
};

const Protocol& protocol() {
  static const Protocol* const instance = [] {
    auto* p = new Protocol();  // kept for the life of the process
    pb::FileDescriptorProto file;
    if (!pb::TextFormat::ParseFromString(kProtocol, &file) || p->pool.BuildFile(file) == nullptr) {
      std::fprintf(stderr, "[FirmwareReport] the reflection messages do not build\n");  // fixed text: a program fault
      std::abort();
    }
    p->request = p->pool.FindMessageTypeByName("palox.reflection.Request");
    p->response = p->pool.FindMessageTypeByName("palox.reflection.Response");
    return p;
  }();
  return *instance;
}

struct Pending {
  enum class Kind { FileByName, ContainingSymbol } kind;
  std::string text;
};

// Both lookups are members of one oneof, so setting a field by name also selects the question
// asked. The host stays unset and is therefore not sent.
std::string encode_request(const Pending& pending) {
  const Protocol& p = protocol();
  std::unique_ptr<pb::Message> request(p.factory.GetPrototype(p.request)->New());
  const char* field = pending.kind == Pending::Kind::FileByName ? "file_by_filename" : "file_containing_symbol";
  request->GetReflection()->SetString(request.get(), p.request->FindFieldByName(field), pending.text);
  return request->SerializeAsString();
}

// A failed dump gives an empty string. That parses as a Response with no member set, so
// read_answer reports it as "no reflection answer".
std::string bytes_of(const grpc::ByteBuffer& buffer) {
  std::vector<grpc::Slice> slices;
  std::string out;
  if (!buffer.Dump(&slices).ok()) return out;
  for (const auto& s : slices) out.append(reinterpret_cast<const char*>(s.begin()), s.size());
  return out;
}

// The file byte strings of a Files answer, or the exchange's error.
utils::Result<std::vector<std::string>> read_answer(const std::string& bytes) {
  const Protocol& p = protocol();
  std::unique_ptr<pb::Message> answer(p.factory.GetPrototype(p.response)->New());
  if (!answer->ParseFromString(bytes)) return std::unexpected(std::string(status_code_name(13)));  // Internal
  const pb::Reflection* r = answer->GetReflection();
  const pb::FieldDescriptor* which = r->GetOneofFieldDescriptor(*answer, p.response->FindOneofByName("answer"));
  // A reply of another kind lands in the unknown fields and still parses, since Response declares
  // just two members; it shows here as an unset oneof.
  if (which == nullptr) return std::unexpected(std::string("no reflection answer"));
  const pb::Message& member = r->GetMessage(*answer, which);
  const pb::Descriptor* type = member.GetDescriptor();
  if (which->name() == "error")
    return std::unexpected("reflection error " +
                           std::to_string(member.GetReflection()->GetInt32(member, type->FindFieldByName("error_code"))));
  std::vector<std::string> files;
  const pb::FieldDescriptor* list = type->FindFieldByName("file_descriptor_proto");
  const int n = member.GetReflection()->FieldSize(member, list);
  for (int i = 0; i < n; ++i) files.push_back(member.GetReflection()->GetRepeatedString(member, list, i));
  return files;
}

// One stream with exactly one request; the first answer is read and the call dropped.
utils::Result<std::vector<std::string>> exchange(const std::shared_ptr<grpc::Channel>& channel, const Pending& pending,
                                                 std::chrono::milliseconds timeout) {
  grpc::GenericStub stub(channel);
  grpc::ClientContext context;
  const auto deadline = std::chrono::system_clock::now() + timeout;
  context.set_deadline(deadline);
  grpc::CompletionQueue queue;
  auto call = stub.PrepareCall(&context, kMethod, &queue);
  void* tag = nullptr;
  bool ok = false;
  // Every operation completes, at the latest at the deadline; one is outstanding at a time.
  auto complete = [&] { return queue.Next(&tag, &ok) && ok; };

  grpc::Slice slice(encode_request(pending));
  grpc::ByteBuffer request(&slice, 1);
  grpc::ByteBuffer answer;
  // The tag's address is just a marker: with one operation outstanding, order tells them apart. A
  // step that fails makes the later ones pointless, so they are skipped and Finish fetches the
  // reason.
  call->StartCall(&tag);
  bool read = complete();
  if (read) {
    call->WriteLast(request, grpc::WriteOptions(), &tag);
    read = complete();
  }
  if (read) {
    call->Read(&answer, &tag);
    read = complete();
  }
  if (read) context.TryCancel();  // the first answer is all this client reads
  grpc::Status status;
  // Finish runs after success and failure alike. Without the cancel above it could wait for the
  // device to end the stream, up to the deadline.
  call->Finish(&status, &tag);
  complete();
  // A completion queue must be shut down and drained before it is destroyed.
  queue.Shutdown();
  while (queue.Next(&tag, &ok)) {
  }
  // Tested before the status, because the cancel normally turns the status of a successful read
  // into CANCELLED.
  if (read) return read_answer(bytes_of(answer));
  if (!status.ok()) {
    // The clock is checked as well, so a call that fails with another code once the deadline has
    // passed is still reported as a timeout.
    if (status.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED || std::chrono::system_clock::now() >= deadline)
      return std::unexpected(std::string("reflection timed out"));
    return std::unexpected(std::string(status_code_name(status.error_code())));
  }
  return std::unexpected(std::string("no reflection answer"));
}

}  // namespace

utils::Result<DeviceSchema> reflect_schema(starlink::DeviceSlot slot, const ReflectOptions& options) {
  const std::shared_ptr<grpc::Channel> channel = starlink::get_or_connect_channel(slot).channel;
  std::vector<Pending> pending{{Pending::Kind::ContainingSymbol, kServiceSymbol}};
  // A dependency name enters here once, so a circular or repeated import is not asked for twice
  // and the walk ends.
  std::set<std::string> requested;
  FileSet files;
  while (!pending.empty()) {
    const Pending next = pending.back();
    pending.pop_back();
    PALOX_TRY_ASSIGN(auto answer, exchange(channel, next, options.exchange_timeout));
    for (const auto& bytes : answer) {
      PALOX_TRY_ASSIGN(auto file, decode_file(bytes));
      add_file(files, std::move(file));
    }
    if (files.size() > kMaxReflectedFiles) return std::unexpected(std::string("reflection: too many files"));
    // The scan covers the whole set again, as an answer may bring several files. A name already
    // queued is still asked for even if another answer delivers it meanwhile; add_file then sees
    // that file again.
    for (const auto& [name, file] : files) {
      for (const auto& dependency : file.dependency()) {
        if (files.contains(dependency) || !requested.insert(dependency).second) continue;
        pending.push_back({Pending::Kind::FileByName, dependency});
      }
    }
    // Names asked for but never delivered count too, so a device that answers each request
    // without the file it names cannot keep the walk going beyond the limit.
    std::size_t names = files.size();
    // Delivered names are already in files.size(), so they add 0. With 200 files and 57 names
    // still missing the total is 257, above the limit of 256, and the run fails.
    for (const auto& name : requested) names += files.contains(name) ? 0 : 1;
    if (names > kMaxReflectedFiles) return std::unexpected(std::string("reflection: too many files"));
  }
  PALOX_TRY_ASSIGN(auto pool, build_pool(files));
  // A pool can build and yet lack this message; failing here keeps such a schema from being
  // returned as a success.
  if (pool->find_message("SpaceX.API.Device.Request") == nullptr)
    return std::unexpected(std::string("reflection: no Request message"));
  DeviceSchema schema;
  schema.fingerprint = schema_fingerprint(canonical_descriptor_set(files));
  schema.pool = std::shared_ptr<const starlink::SchemaPool>(std::move(pool));
  schema.reflected = true;
  return schema;
}

}  // namespace palox::firmware_reflect
