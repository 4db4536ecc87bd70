#include "reflection_service.h"

#include <map>
#include <set>
#include <vector>

#include <google/protobuf/descriptor.pb.h>

#include "starlink/descriptor_pools.h"

extern "C" const char palox_reflection_protoset_start[], palox_reflection_protoset_end[];

namespace palox::fake_terminal {

namespace pb = google::protobuf;

struct ReflectionData::Impl {
  std::unique_ptr<starlink::SchemaPool> served;
  std::unique_ptr<starlink::SchemaPool> protocol;
  std::map<std::string, std::string> file_bytes;  // name → serialized FileDescriptorProto
  std::vector<std::string> services;

  void add_with_imports(const pb::FileDescriptor* file, std::set<std::string>& sent, pb::Message& files,
                        const pb::FieldDescriptor* list) const {
    if (!sent.insert(file->name()).second) return;
    auto it = file_bytes.find(file->name());
    if (it != file_bytes.end()) files.GetReflection()->AddString(&files, list, it->second);
    for (int i = 0; i < file->dependency_count(); ++i) add_with_imports(file->dependency(i), sent, files, list);
  }
};

ReflectionData::ReflectionData(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ReflectionData::~ReflectionData() = default;

std::expected<std::unique_ptr<ReflectionData>, std::string> ReflectionData::load(std::string_view served_set) {
  auto impl = std::make_unique<Impl>();
  auto served = starlink::SchemaPool::decode(served_set);
  if (!served) return std::unexpected("served descriptor set: " + served.error());
  auto protocol = starlink::SchemaPool::decode(
      {palox_reflection_protoset_start,
       static_cast<std::size_t>(palox_reflection_protoset_end - palox_reflection_protoset_start)});
  if (!protocol) return std::unexpected("reflection protocol: " + protocol.error());
  impl->served = std::move(*served);
  impl->protocol = std::move(*protocol);
  pb::FileDescriptorSet set;
  set.ParseFromArray(served_set.data(), static_cast<int>(served_set.size()));
  for (const auto& file : set.file()) {
    impl->file_bytes[file.name()] = file.SerializeAsString();
    for (const auto& service : file.service())
      impl->services.push_back(file.package().empty() ? service.name() : file.package() + "." + service.name());
  }
  return std::unique_ptr<ReflectionData>(new ReflectionData(std::move(impl)));
}

std::expected<std::string, std::string> ReflectionData::answer(const std::string& request_bytes) const {
  const auto& proto = *impl_->protocol;
  const auto* request_type = proto.find_message("grpc.reflection.v1alpha.ServerReflectionRequest");
  const auto* response_type = proto.find_message("grpc.reflection.v1alpha.ServerReflectionResponse");
  auto request = proto.make(request_type);
  if (!request->ParseFromString(request_bytes)) return std::unexpected("request does not parse");
  auto response = proto.make(response_type);
  const pb::Reflection* rq = request->GetReflection();
  const pb::Reflection* rs = response->GetReflection();
  rs->SetString(response.get(), response_type->FindFieldByName("valid_host"),
                rq->GetString(*request, request_type->FindFieldByName("host")));
  rs->MutableMessage(response.get(), response_type->FindFieldByName("original_request"))->CopyFrom(*request);

  auto fail = [&](int code, const std::string& text) {
    pb::Message* e = rs->MutableMessage(response.get(), response_type->FindFieldByName("error_response"));
    e->GetReflection()->SetInt32(e, e->GetDescriptor()->FindFieldByName("error_code"), code);
    e->GetReflection()->SetString(e, e->GetDescriptor()->FindFieldByName("error_message"), text);
  };
  auto send_file = [&](const pb::FileDescriptor* file) {
    pb::Message* files = rs->MutableMessage(response.get(), response_type->FindFieldByName("file_descriptor_response"));
    std::set<std::string> sent;
    impl_->add_with_imports(file, sent, *files, files->GetDescriptor()->FindFieldByName("file_descriptor_proto"));
  };

  const auto* which = rq->GetOneofFieldDescriptor(*request, request_type->FindOneofByName("message_request"));
  const std::string name = which ? which->name() : "";
  const std::string value =
      which && which->cpp_type() == pb::FieldDescriptor::CPPTYPE_STRING ? rq->GetString(*request, which) : "";
  const auto& served = impl_->served->pool();
  if (name == "file_by_filename") {
    if (const auto* file = served.FindFileByName(value)) send_file(file);
    else fail(5, "File not found.");
  } else if (name == "file_containing_symbol") {
    if (const auto* file = served.FindFileContainingSymbol(value)) send_file(file);
    else fail(5, "Symbol not found.");
  } else if (name == "list_services") {
    pb::Message* list = rs->MutableMessage(response.get(), response_type->FindFieldByName("list_services_response"));
    const auto* service_field = list->GetDescriptor()->FindFieldByName("service");
    for (const auto& s : impl_->services) {
      pb::Message* entry = list->GetReflection()->AddMessage(list, service_field);
      entry->GetReflection()->SetString(entry, entry->GetDescriptor()->FindFieldByName("name"), s);
    }
  } else {
    fail(12, "not implemented");
  }
  return response->SerializeAsString();
}

}  // namespace palox::fake_terminal
