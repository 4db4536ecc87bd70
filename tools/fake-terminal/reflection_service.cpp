/*
 * Builds encoded server reflection responses through protobuf's runtime descriptors, without
 * generated classes for the reflection protocol. ReflectionData::load prepares two schema pools,
 * one for the files being served and one for the protocol's own messages, and keeps each served
 * file's bytes. The three answer methods all start from draft_for, which decodes the request and
 * fills the common response fields, then set one response member and serialize. They leave the
 * loaded data unchanged.
 */
#include "reflection_service.h"

#include <map>
#include <set>
#include <vector>

#include <google/protobuf/descriptor.pb.h>

#include "terminal/starlink/descriptor_pools.h"

// The bounds of the embedded protocol descriptor set; its size is the distance between the two
// addresses.
extern "C" const char palox_reflection_protoset_start[], palox_reflection_protoset_end[];

namespace palox::fake_terminal {

namespace pb = google::protobuf;

// The served pool resolves file names and symbols, while file_bytes supplies what is actually sent
// for the file found.
struct ReflectionData::Impl {
  std::unique_ptr<starlink::SchemaPool> served;
  std::unique_ptr<starlink::SchemaPool> protocol;
  std::map<std::string, std::string> file_bytes;  // name → serialized FileDescriptorProto
  std::vector<std::string> services;

  // Depth first, the file before its imports. If a imports b and c, and both import d, the order
  // is a, b, d, c: the second visit to d stops at the set.
  void add_with_imports(const pb::FileDescriptor* file, std::set<std::string>& sent, pb::Message& files,
                        const pb::FieldDescriptor* list) const {
    if (!sent.insert(file->name()).second) return;
    auto it = file_bytes.find(file->name());
    // An import known to the pool but not listed in the set adds no bytes, yet its own imports are
    // still walked.
    if (it != file_bytes.end()) files.GetReflection()->AddString(&files, list, it->second);
    for (int i = 0; i < file->dependency_count(); ++i) add_with_imports(file->dependency(i), sent, files, list);
  }
};

ReflectionData::ReflectionData(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, as unique_ptr needs to delete it.
ReflectionData::~ReflectionData() = default;

utils::Result<std::unique_ptr<ReflectionData>> ReflectionData::load(std::string_view served_set) {
  auto impl = std::make_unique<Impl>();
  auto served = starlink::SchemaPool::decode(served_set);
  if (!served) return std::unexpected("served descriptor set: " + served.error());
  auto protocol = starlink::SchemaPool::decode(
      {palox_reflection_protoset_start,
       static_cast<std::size_t>(palox_reflection_protoset_end - palox_reflection_protoset_start)});
  if (!protocol) return std::unexpected("reflection protocol: " + protocol.error());
  impl->served = std::move(*served);
  impl->protocol = std::move(*protocol);
  // Parsed again as plain messages, because answers need each file serialized on its own.
  pb::FileDescriptorSet set;
  set.ParseFromArray(served_set.data(), static_cast<int>(served_set.size()));
  for (const auto& file : set.file()) {
    impl->file_bytes[file.name()] = file.SerializeAsString();
    // Names are fully qualified; a file without a package gets no leading dot.
    for (const auto& service : file.service())
      impl->services.push_back(file.package().empty() ? service.name() : file.package() + "." + service.name());
  }
  // The constructor is private, so make_unique cannot call it.
  return std::unique_ptr<ReflectionData>(new ReflectionData(std::move(impl)));
}

const starlink::SchemaPool& ReflectionData::served() const { return *impl_->served; }

namespace {

// A response to the request, with valid_host and original_request filled as servers do.
struct Draft {
  std::unique_ptr<pb::Message> request;
  std::unique_ptr<pb::Message> response;
  const pb::Descriptor* request_type = nullptr;
  const pb::Descriptor* response_type = nullptr;

  // Asking for a member creates it and marks it present, even if nothing is added to it. The
  // response's answer members share a oneof, so the last one asked for is the one sent.
  pb::Message* member(const char* name) {
    return response->GetReflection()->MutableMessage(response.get(), response_type->FindFieldByName(name));
  }
};

// Fails only when the request bytes do not parse; the callers pass that error on instead of an
// encoded answer.
utils::Result<Draft> draft_for(const starlink::SchemaPool& proto, const std::string& request_bytes) {
  Draft d;
  d.request_type = proto.find_message("grpc.reflection.v1alpha.ServerReflectionRequest");
  d.response_type = proto.find_message("grpc.reflection.v1alpha.ServerReflectionResponse");
  d.request = proto.make(d.request_type);
  if (!d.request->ParseFromString(request_bytes)) return std::unexpected("request does not parse");
  d.response = proto.make(d.response_type);
  const pb::Reflection* rq = d.request->GetReflection();
  const pb::Reflection* rs = d.response->GetReflection();
  rs->SetString(d.response.get(), d.response_type->FindFieldByName("valid_host"),
                rq->GetString(*d.request, d.request_type->FindFieldByName("host")));
  // Request and response types come from the same pool, so the descriptors match as CopyFrom
  // requires.
  rs->MutableMessage(d.response.get(), d.response_type->FindFieldByName("original_request"))->CopyFrom(*d.request);
  return d;
}

// Reports the error inside a normal response message; it does not set the status of the gRPC call.
void set_error(Draft& d, int code, const std::string& text) {
  pb::Message* e = d.member("error_response");
  e->GetReflection()->SetInt32(e, e->GetDescriptor()->FindFieldByName("error_code"), code);
  e->GetReflection()->SetString(e, e->GetDescriptor()->FindFieldByName("error_message"), text);
}

}  // namespace

utils::Result<std::string> ReflectionData::error_answer(const std::string& request_bytes, int code,
                                                        const std::string& message) const {
  PALOX_TRY_ASSIGN(auto d, draft_for(*impl_->protocol, request_bytes));
  set_error(d, code, message);
  return d.response->SerializeAsString();
}

utils::Result<std::string> ReflectionData::files_answer(const std::string& request_bytes,
                                                        const std::vector<std::string>& files) const {
  PALOX_TRY_ASSIGN(auto d, draft_for(*impl_->protocol, request_bytes));
  // Taken before the loop, so an empty list still produces a file_descriptor_response, with no
  // files in it.
  pb::Message* list = d.member("file_descriptor_response");
  const auto* field = list->GetDescriptor()->FindFieldByName("file_descriptor_proto");
  // The strings are not decoded or checked, so they may hold bytes that are no valid descriptor.
  for (const auto& bytes : files) list->GetReflection()->AddString(list, field, bytes);
  return d.response->SerializeAsString();
}

// Chooses by the name of the request's oneof member. A failed lookup is still a successful result
// here, holding an encoded error_response.
utils::Result<std::string> ReflectionData::answer(const std::string& request_bytes, bool with_imports) const {
  PALOX_TRY_ASSIGN(Draft d, draft_for(*impl_->protocol, request_bytes));
  const pb::Reflection* rq = d.request->GetReflection();
  const pb::Descriptor* request_type = d.request_type;
  const pb::Message* request = d.request.get();

  auto send_file = [&](const pb::FileDescriptor* file) {
    pb::Message* files = d.member("file_descriptor_response");
    const auto* list = files->GetDescriptor()->FindFieldByName("file_descriptor_proto");
    if (!with_imports) {
      files->GetReflection()->AddString(files, list, impl_->file_bytes.at(file->name()));
      return;
    }
    // Starts empty for each answer, so imports sent in an earlier answer are sent again.
    std::set<std::string> sent;
    impl_->add_with_imports(file, sent, *files, list);
  };

  // Null when the request sets no member; the name is then empty and falls through to the "not
  // implemented" branch.
  const auto* which = rq->GetOneofFieldDescriptor(*request, request_type->FindOneofByName("message_request"));
  const std::string name = which ? which->name() : "";
  // Reading a string from a member of another type would abort inside protobuf.
  // file_containing_extension, for one, holds a message, so its value stays empty.
  const std::string value =
      which && which->cpp_type() == pb::FieldDescriptor::CPPTYPE_STRING ? rq->GetString(*request, which) : "";
  const auto& served = impl_->served->pool();
  if (name == "file_by_filename") {
    if (const auto* file = served.FindFileByName(value)) send_file(file);
    else set_error(d, 5, "File not found.");
  } else if (name == "file_containing_symbol") {
    // The symbol may be a message, enum, service, method or field; the answer carries the whole
    // file that declares it.
    if (const auto* file = served.FindFileContainingSymbol(value)) send_file(file);
    else set_error(d, 5, "Symbol not found.");
  } else if (name == "list_services") {
    // Creates the member first, so a set without services yields an empty list and not a response
    // with no answer.
    pb::Message* list = d.member("list_services_response");
    const auto* service_field = list->GetDescriptor()->FindFieldByName("service");
    for (const auto& s : impl_->services) {
      pb::Message* entry = list->GetReflection()->AddMessage(list, service_field);
      entry->GetReflection()->SetString(entry, entry->GetDescriptor()->FindFieldByName("name"), s);
    }
  } else {
    // Reached by the extension queries as well as by requests with no member set.
    set_error(d, 12, "not implemented");
  }
  return d.response->SerializeAsString();
}

}  // namespace palox::fake_terminal
