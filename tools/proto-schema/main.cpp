// Writes the carried device API schema (resources/proto) from a device's reflection descriptor
// set: the Request and Response envelopes with the members the program sends and reads, and
// every message and enum those members reach, whole, with the device's names and numbers.
// The router's own members, which a dish's set lacks, are added as "//@router " lines.
// Not run by the build; run it by hand when a newer descriptor set is taken as the reference:
//   build/proto-schema REFERENCE.protoset resources/proto
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/descriptor_database.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace pb = google::protobuf;
namespace fs = std::filesystem;

constexpr const char* kPackage = "SpaceX.API.Device.";

// The request members that the views, the collector, the support bundle and the firmware
// report send. Changing this list changes what the program can ask a device.
const std::vector<std::string> kRequestMembers = {
    "reboot",
    "get_status",
    "get_history",
    "get_device_info",
    "get_ping",
    "get_network_interfaces",
    "ping_host",
    "get_location",
    "get_persistent_stats",
    "start_speedtest",
    "get_speedtest_status",
    "dish_get_context",
    "dish_get_obstruction_map",
    "dish_get_emc",
    "dish_get_config",
    "dish_get_data",
    "wifi_get_clients",
    "wifi_get_ping_metrics",
    "wifi_get_config",
    "wifi_get_client_history",
    "wifi_self_test",
    "wifi_guest_info",
    "wifi_get_firewall",
    "wifi_backhaul_stats",
    "transceiver_get_status",
    "get_diagnostics",
};

// The answer members of those requests (some answers have names of their own).
const std::vector<std::string> kResponseMembers = {
    "reboot",
    "get_device_info",
    "get_ping",
    "get_network_interfaces",
    "ping_host",
    "get_location",
    "start_speedtest",
    "get_speedtest_status",
    "dish_get_context",
    "dish_get_status",
    "dish_get_history",
    "dish_get_obstruction_map",
    "dish_get_emc",
    "dish_get_config",
    "wifi_get_clients",
    "wifi_get_status",
    "wifi_get_history",
    "wifi_get_ping_metrics",
    "wifi_get_config",
    "wifi_get_client_history",
    "wifi_self_test",
    "wifi_guest_info",
    "wifi_get_persistent_stats",
    "wifi_get_firewall",
    "wifi_backhaul_stats",
    "transceiver_get_status",
    "wifi_get_diagnostics",
    "dish_get_diagnostics",
};

// Members a router serves and a dish's set lacks: one line in each oneof and their messages.
constexpr const char* kRouterRequestLine =
    "//@router     .SpaceX.API.Device.ToggleModeStatusRequest toggle_mode_status = 7002;\n";
constexpr const char* kRouterResponseLine =
    "//@router     .SpaceX.API.Device.ToggleModeStatusResponse toggle_mode_status = 7002;\n";
constexpr const char* kRouterMessages =
    "\n//@router message ToggleModeStatusRequest {}\n//@router message ToggleModeStatusResponse {}\n";

constexpr const char* kHeader =
    "// The device API of the dish and the router as this program speaks it: the members it sends,\n"
    "// the answers it reads and every message they hold, with the devices' own names and numbers.\n"
    "// Written by tools/proto-schema from a dish's reflection descriptor set; regenerate, do not edit.\n";

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// protoc's default JSON name; an explicit one is kept only where it differs.
std::string default_json_name(const std::string& name) {
  std::string out;
  bool upper = false;
  for (char c : name) {
    if (c == '_') {
      upper = true;
    } else if (upper) {
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      upper = false;
    } else {
      out += c;
    }
  }
  return out;
}

class Closure {
 public:
  void add_message(const pb::Descriptor* d) {
    if (d == nullptr || !messages_.insert(d->full_name()).second) return;
    if (d->containing_type()) add_message(d->containing_type());
    for (int i = 0; i < d->field_count(); ++i) add_field_types(d->field(i));
  }
  // Only the name: the envelopes are reached member by member.
  void add_name(const pb::Descriptor* d) { messages_.insert(d->full_name()); }
  void add_enum(const pb::EnumDescriptor* e) {
    if (!enums_.insert(e->full_name()).second) return;
    if (e->containing_type()) add_message(e->containing_type());
  }
  void add_field_types(const pb::FieldDescriptor* f) {
    if (f->message_type()) add_message(f->message_type());
    if (f->enum_type()) add_enum(f->enum_type());
  }
  bool has(const std::string& full_name) const { return messages_.count(full_name) || enums_.count(full_name); }

 private:
  std::set<std::string> messages_, enums_;
};

bool keep_field(const std::string& message, const pb::FieldDescriptorProto& f, const pb::Descriptor* d) {
  const pb::FieldDescriptor* field = d->FindFieldByNumber(f.number());
  if (field->real_containing_oneof() == nullptr) return true;
  const auto& members = message == "Request" ? kRequestMembers : kResponseMembers;
  return std::find(members.begin(), members.end(), f.name()) != members.end();
}

void prune_message(pb::DescriptorProto& m, const std::string& scope, const Closure& closure,
                   const pb::DescriptorPool& pool) {
  const std::string full = scope + m.name();
  const pb::Descriptor* d = pool.FindMessageTypeByName(full);
  if (full == std::string(kPackage) + "Request" || full == std::string(kPackage) + "Response") {
    pb::DescriptorProto copy = m;
    m.clear_field();
    std::vector<pb::FieldDescriptorProto> kept;
    for (const auto& f : copy.field())
      if (keep_field(m.name(), f, d)) kept.push_back(f);
    // By number, so that whatever walks the members in declaration order (the firmware
    // report) meets them in one stable order across firmware versions.
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.number() < b.number(); });
    for (auto& f : kept) *m.add_field() = std::move(f);
  }
  for (auto& f : *m.mutable_field())
    if (f.has_json_name() && f.json_name() == default_json_name(f.name())) f.clear_json_name();
  pb::DescriptorProto copy = m;
  m.clear_nested_type();
  for (const auto& n : copy.nested_type()) {
    // A map's entry type goes with its field.
    if (closure.has(full + "." + n.name()) || n.options().map_entry()) {
      auto* kept = m.add_nested_type();
      *kept = n;
      prune_message(*kept, full + ".", closure, pool);
    }
  }
  m.clear_enum_type();
  for (const auto& e : copy.enum_type())
    if (closure.has(full + "." + e.name())) *m.add_enum_type() = e;
}

// The files a pruned file's fields and methods name.
void collect_uses(const pb::DescriptorProto& m, std::set<std::string>& types) {
  for (const auto& f : m.field())
    if (!f.type_name().empty()) types.insert(f.type_name().substr(1));
  for (const auto& n : m.nested_type()) collect_uses(n, types);
}

int run(const fs::path& reference, const fs::path& out_dir) {
  pb::FileDescriptorSet set;
  if (!set.ParseFromString(read_bytes(reference))) {
    std::cerr << "not a FileDescriptorSet: " << reference << "\n";
    return 1;
  }
  pb::SimpleDescriptorDatabase database;
  for (const auto& f : set.file()) database.Add(f);
  pb::DescriptorPool pool(&database);

  const pb::Descriptor* request = pool.FindMessageTypeByName(std::string(kPackage) + "Request");
  const pb::Descriptor* response = pool.FindMessageTypeByName(std::string(kPackage) + "Response");
  if (request == nullptr || response == nullptr) {
    std::cerr << "no Request or Response in " << reference << "\n";
    return 1;
  }
  Closure closure;
  closure.add_name(request);
  closure.add_name(response);
  for (const auto* envelope : {request, response}) {
    // The envelopes themselves are pruned: reach only from the kept members.
    for (int i = 0; i < envelope->field_count(); ++i) {
      const auto* f = envelope->field(i);
      const auto& members = envelope == request ? kRequestMembers : kResponseMembers;
      if (f->real_containing_oneof() == nullptr ||
          std::find(members.begin(), members.end(), f->name()) != members.end())
        closure.add_field_types(f);
    }
  }
  for (const auto* envelope : {request, response}) {
    const auto& members = envelope == request ? kRequestMembers : kResponseMembers;
    for (const auto& name : members)
      if (envelope->FindFieldByName(name) == nullptr) {
        std::cerr << envelope->full_name() << " has no member " << name << "\n";
        return 1;
      }
  }

  // Which file declares each type, to recompute the imports.
  std::map<std::string, std::string> declared_in;
  std::vector<pb::FileDescriptorProto> files;
  for (const auto& original : set.file()) {
    const pb::FileDescriptor* fd = pool.FindFileByName(original.name());
    pb::FileDescriptorProto f;
    fd->CopyTo(&f);
    const std::string scope = f.package().empty() ? "" : f.package() + ".";
    pb::FileDescriptorProto copy = f;
    f.clear_message_type();
    f.clear_enum_type();
    f.clear_service();
    f.clear_dependency();
    f.clear_public_dependency();
    f.clear_weak_dependency();
    f.clear_options();
    f.clear_source_code_info();
    for (const auto& m : copy.message_type()) {
      if (!closure.has(scope + m.name())) continue;
      auto* kept = f.add_message_type();
      *kept = m;
      prune_message(*kept, scope, closure, pool);
    }
    for (const auto& e : copy.enum_type())
      if (closure.has(scope + e.name())) *f.add_enum_type() = e;
    for (const auto& s : copy.service()) {
      if (scope + s.name() != std::string(kPackage) + "Device") continue;
      auto* kept = f.add_service();
      kept->set_name(s.name());
      for (const auto& method : s.method())
        if (method.name() == "Handle") *kept->add_method() = method;
    }
    if (f.message_type_size() == 0 && f.enum_type_size() == 0 && f.service_size() == 0) continue;
    for (const auto& m : f.message_type()) declared_in[scope + m.name()] = f.name();
    for (const auto& e : f.enum_type()) declared_in[scope + e.name()] = f.name();
    files.push_back(std::move(f));
  }
  for (auto& f : files) {
    std::set<std::string> types;
    for (const auto& m : f.message_type()) collect_uses(m, types);
    for (const auto& s : f.service())
      for (const auto& method : s.method()) {
        types.insert(method.input_type().substr(1));
        types.insert(method.output_type().substr(1));
      }
    std::set<std::string> deps;
    for (const auto& t : types) {
      // A nested type is declared with its outermost message.
      for (std::string name = t; !name.empty(); name = name.substr(0, name.rfind('.'))) {
        auto it = declared_in.find(name);
        if (it != declared_in.end()) {
          if (it->second != f.name()) deps.insert(it->second);
          break;
        }
        if (name.find('.') == std::string::npos) break;
      }
    }
    for (const auto& d : deps) f.add_dependency(d);
  }

  // Imports first, whatever order the set holds the files in.
  std::vector<const pb::FileDescriptorProto*> order;
  std::set<std::string> placed;
  while (order.size() < files.size()) {
    const std::size_t before = order.size();
    for (const auto& f : files) {
      if (placed.count(f.name())) continue;
      if (std::all_of(f.dependency().begin(), f.dependency().end(),
                      [&](const std::string& d) { return placed.count(d) > 0; })) {
        order.push_back(&f);
        placed.insert(f.name());
      }
    }
    if (order.size() == before) {
      std::cerr << "the pruned files import each other in a circle\n";
      return 1;
    }
  }
  pb::DescriptorPool out;
  for (const auto* file : order) {
    const pb::FileDescriptorProto& f = *file;
    const pb::FileDescriptor* fd = out.BuildFile(f);
    if (fd == nullptr) {
      std::cerr << "the pruned " << f.name() << " does not build\n";
      return 1;
    }
    if (f.name().rfind("google/protobuf/", 0) == 0) continue;  // protoc carries these itself
    std::string text = kHeader + fd->DebugString();
    if (f.name() == "spacex_api/device/device.proto") {
      for (const auto& [oneof, line] : {std::pair{"  oneof request {\n", kRouterRequestLine},
                                        std::pair{"  oneof response {\n", kRouterResponseLine}}) {
        const auto start = text.find(oneof);
        const auto end = start == std::string::npos ? start : text.find("\n  }\n", start);
        if (end == std::string::npos) {
          std::cerr << "no " << oneof << " in device.proto\n";
          return 1;
        }
        text.insert(end + 1, line);
      }
      text += kRouterMessages;
    }
    const fs::path target = out_dir / f.name();
    fs::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << text;
    std::cout << target.string() << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: proto-schema REFERENCE.protoset OUT_DIR\n";
    return 2;
  }
  try {
    return run(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "proto-schema: " << e.what() << "\n";
    return 1;
  }
}
