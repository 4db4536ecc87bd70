#include "terminal/firmware_reflect/canonical_set.h"

#include <openssl/evp.h>

#include <functional>
#include <vector>

#include <google/protobuf/descriptor.h>

namespace palox::firmware_reflect {
namespace {

namespace pb = google::protobuf;

class FirstError : public pb::DescriptorPool::ErrorCollector {
 public:
  void AddError(const std::string& filename, const std::string& element, const pb::Message*, ErrorLocation,
                const std::string& message) override {
    if (text.empty()) text = filename + ": " + (element.empty() ? "" : element + ": ") + message;
  }
  void AddWarning(const std::string&, const std::string&, const pb::Message*, ErrorLocation,
                  const std::string&) override {}
  std::string text;
};

}  // namespace

utils::Result<pb::FileDescriptorProto> decode_file(std::string_view bytes) {
  pb::FileDescriptorProto file;
  if (!file.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())))
    return std::unexpected("failed to decode google.protobuf.FileDescriptorProto (" + std::to_string(bytes.size()) +
                           " bytes)");
  file.DiscardUnknownFields();
  return file;
}

bool add_file(FileSet& files, pb::FileDescriptorProto file) {
  std::string name = file.name();
  return files.insert_or_assign(std::move(name), std::move(file)).second;
}

std::string canonical_descriptor_set(const FileSet& files) {
  pb::FileDescriptorSet set;
  for (const auto& [name, file] : files) *set.add_file() = file;
  return set.SerializeAsString();
}

utils::Result<FileSet> files_of_set(std::string_view set_bytes) {
  pb::FileDescriptorSet set;
  if (!set.ParseFromArray(set_bytes.data(), static_cast<int>(set_bytes.size())))
    return std::unexpected("failed to decode google.protobuf.FileDescriptorSet");
  set.DiscardUnknownFields();
  FileSet files;
  for (auto& file : *set.mutable_file()) add_file(files, std::move(file));
  return files;
}

std::string schema_fingerprint(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < 6 && i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

utils::Result<std::unique_ptr<starlink::SchemaPool>> build_pool(const FileSet& files) {
  // A trial build in dependency order with our own cycle check and error collector: the pool
  // below would report the same faults only as library log lines.
  pb::DescriptorPool trial;
  FirstError errors;
  enum class Mark { Building, Built };
  std::map<std::string, Mark> marks;
  std::vector<std::string> chain;
  std::function<utils::Status(const std::string&)> build = [&](const std::string& name) -> utils::Status {
    if (auto it = marks.find(name); it != marks.end()) {
      if (it->second == Mark::Built) return {};
      std::string cycle = "File recursively imports itself: ";
      for (const auto& link : chain) cycle += link + " -> ";
      return std::unexpected(cycle + name);
    }
    const auto file = files.find(name);
    if (file == files.end()) {
      const std::string importer = chain.empty() ? name : chain.back();
      return std::unexpected(importer + ": Import \"" + name + "\" was not found or had errors.");
    }
    marks[name] = Mark::Building;
    chain.push_back(name);
    for (const auto& dependency : file->second.dependency()) PALOX_TRY(build(dependency));
    chain.pop_back();
    if (trial.BuildFileCollectingErrors(file->second, &errors) == nullptr)
      return std::unexpected(errors.text.empty() ? name + ": does not build" : errors.text);
    marks[name] = Mark::Built;
    return {};
  };
  for (const auto& [name, file] : files) PALOX_TRY(build(name));
  return starlink::SchemaPool::decode(canonical_descriptor_set(files));
}

}  // namespace palox::firmware_reflect
