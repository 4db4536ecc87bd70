/*
 * Turns the JSON text of an iperf3 report into an IperfReport, or into an error text at the first
 * fault met. DuplicateKeyWatch follows the parser's events to catch repeated keys; afterwards the
 * finished tree is walked record by record through RecordFields, which gives objects and arrays
 * the same lookup by key. The connection details under start are checked but not kept, while the
 * end totals and iperf3's own error text fill the result. Missing and null fields both come out as
 * absent values.
 */
#include "network_tools/iperf/iperf_report.h"

#include <map>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "utils/json_errors.h"

namespace palox::iperf {
namespace {

using nlohmann::json;
using Fail = std::unexpected<std::string>;

// The fields read from each record object, by the object's path from the root ("[]" for an
// array element). Keys outside these are skipped, also when repeated: iperf3 3.12 itself
// prints "sock_bufsize" twice in the start record of a --bidir report.
bool is_record_field(const std::string& path, const std::string& key) {
  static const std::set<std::string> sum_fields = {"bytes", "bits_per_second"};
  static const std::map<std::string, std::set<std::string>> fields = {
      {"", {"start", "end", "error"}},
      {"/start", {"connected"}},
      {"/start/connected/[]", {"local_host", "local_port", "remote_host", "remote_port"}},
      {"/end", {"sum_sent", "sum_received", "sum", "sum_sent_bidir_reverse", "sum_received_bidir_reverse"}},
      {"/end/sum_sent", sum_fields},
      {"/end/sum_received", sum_fields},
      {"/end/sum", sum_fields},
      {"/end/sum_sent_bidir_reverse", sum_fields},
      {"/end/sum_received_bidir_reverse", sum_fields},
  };
  auto it = fields.find(path);
  return it != fields.end() && it->second.contains(key);
}

// Finds a key given twice in one record object while parsing.
class DuplicateKeyWatch {
 public:
  bool operator()(int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        // The path is worked out before the push, because child_path reads the enclosing frame.
        // For an entry of connected the frames run "", "/start", "/start/connected" and
        // "/start/connected/[]".
        frames_.push_back({child_path(), event == json::parse_event_t::object_start, {}, {}});
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!frames_.empty()) frames_.pop_back();
        break;
      case json::parse_event_t::key: {
        Frame& top = frames_.back();
        top.pending_key = parsed.get<std::string>();
        // insert reports false when the key is already in this frame's set. Only the first repeat
        // of a record field is kept; later ones do not replace it.
        if (!top.keys.insert(top.pending_key).second && !duplicate_ && is_record_field(top.path, top.pending_key)) {
          duplicate_ = utils::duplicate_field(top.pending_key);
        }
        break;
      }
      case json::parse_event_t::value:
        break;
    }
    // Returning true keeps the element in the tree; false would make the parser discard it.
    return true;
  }
  const std::optional<std::string>& duplicate() const { return duplicate_; }

 private:
  struct Frame {
    std::string path;
    bool is_object;
    std::set<std::string> keys;
    std::string pending_key;
  };
  std::string child_path() const {
    if (frames_.empty()) return "";
    const Frame& top = frames_.back();
    return top.path + "/" + (top.is_object ? top.pending_key : "[]");
  }
  std::vector<Frame> frames_;
  std::optional<std::string> duplicate_;
};

// A record's fields: from an object by key, or from an array holding exactly every field.
class RecordFields {
 public:
  // Accepts an array only when its length equals the number of keys, or shortest_array when that
  // is not 0. The result holds a pointer to value and views of the key names, so both must outlive
  // it.
  static utils::Result<RecordFields> of(const json& value, std::string_view name, std::vector<std::string_view> keys,
                                        std::size_t shortest_array = 0) {
    if (value.is_object()) return RecordFields(&value, std::move(keys));
    if (value.is_array()) {
      const std::size_t n = value.size();
      if (n != keys.size() && (shortest_array == 0 || n != shortest_array)) {
        return Fail(utils::invalid_length(n, "struct " + std::string(name) + " with " +
                                                 std::to_string(keys.size()) + " elements"));
      }
      return RecordFields(&value, std::move(keys));
    }
    return Fail(utils::invalid_type(value, "struct " + std::string(name)));
  }
  // The field's value, or nullptr when it is missing or null.
  const json* get(std::string_view key) const {
    const json* found = nullptr;
    if (value_->is_object()) {
      auto it = value_->find(std::string(key));
      if (it != value_->end()) found = &*it;
    } else {
      // Position stands for the name in an array record. For a 3-element IperfEnd the size bound
      // ends the loop at sum, so asking for a later key gives nullptr.
      for (std::size_t i = 0; i < keys_.size() && i < value_->size(); ++i) {
        if (keys_[i] == key) found = &(*value_)[i];
      }
    }
    return (found == nullptr || found->is_null()) ? nullptr : found;
  }

 private:
  RecordFields(const json* value, std::vector<std::string_view> keys) : value_(value), keys_(std::move(keys)) {}
  const json* value_;
  std::vector<std::string_view> keys_;
};

utils::Result<std::optional<std::string>> read_text(const json* v) {
  if (v == nullptr) return std::optional<std::string>();
  if (!v->is_string()) return Fail(utils::invalid_type(*v, "a string"));
  return std::optional<std::string>(v->get<std::string>());
}

// A missing port passes. The parser stores integers without a minus sign as unsigned, so -1 and
// 80.0 fail the type check, while 65536 passes it and fails the range check.
utils::Status check_port_number(const json* v) {
  if (v == nullptr) return {};
  if (!v->is_number_unsigned()) return Fail(utils::invalid_type(*v, "u16"));
  if (v->get<std::uint64_t>() > 65535) return Fail(utils::invalid_integer_value(v->dump(), "u16"));
  return {};
}

utils::Result<std::optional<IperfSum>> read_sum(const json* v) {
  if (v == nullptr) return std::optional<IperfSum>();
  auto fields = RecordFields::of(*v, "IperfSum", {"bytes", "bits_per_second"});
  if (!fields) return Fail(fields.error());
  IperfSum sum;
  if (const json* bytes = fields->get("bytes")) {
    // A byte count has to be a non-negative integer, so 1.0 is refused here, whereas
    // bits_per_second takes integers and fractions alike.
    if (!bytes->is_number_unsigned()) return Fail(utils::invalid_type(*bytes, "u64"));
    sum.bytes = bytes->get<std::uint64_t>();
  }
  if (const json* bps = fields->get("bits_per_second")) {
    if (!bps->is_number()) return Fail(utils::invalid_type(*bps, "f64"));
    sum.bits_per_second = bps->get<double>();
  }
  return std::optional<IperfSum>(sum);
}

utils::Status check_start(const json* v) {
  if (v == nullptr) return {};
  auto fields = RecordFields::of(*v, "IperfStart", {"connected"});
  if (!fields) return Fail(fields.error());
  const json* connected = fields->get("connected");
  if (connected == nullptr) return {};
  if (!connected->is_array()) return Fail(utils::invalid_type(*connected, "a sequence"));
  for (const json& entry : *connected) {
    auto c = RecordFields::of(entry, "IperfConnected", {"local_host", "local_port", "remote_host", "remote_port"});
    if (!c) return Fail(c.error());
    for (auto key : {"local_host", "remote_host"}) {
      if (auto t = read_text(c->get(key)); !t) return Fail(t.error());
    }
    for (auto key : {"local_port", "remote_port"}) {
      if (auto p = check_port_number(c->get(key)); !p) return Fail(p.error());
    }
  }
  return {};
}

utils::Result<std::optional<IperfEnd>> read_end(const json* v) {
  if (v == nullptr) return std::optional<IperfEnd>();
  // The keys stand in array order. The 3 also admits an array of just sum_sent, sum_received and
  // sum, which leaves both bidir totals absent.
  auto fields = RecordFields::of(
      *v, "IperfEnd", {"sum_sent", "sum_received", "sum", "sum_sent_bidir_reverse", "sum_received_bidir_reverse"}, 3);
  if (!fields) return Fail(fields.error());
  IperfEnd end;
  struct Slot {
    std::string_view key;
    std::optional<IperfSum> IperfEnd::*member;
  };
  // Pairing a key with its member pointer lets one loop fill the totals; the first unreadable one
  // ends the whole read.
  for (Slot slot : {Slot{"sum_sent", &IperfEnd::sum_sent}, Slot{"sum_received", &IperfEnd::sum_received},
                    Slot{"sum", &IperfEnd::sum}, Slot{"sum_sent_bidir_reverse", &IperfEnd::sum_sent_bidir_reverse},
                    Slot{"sum_received_bidir_reverse", &IperfEnd::sum_received_bidir_reverse}}) {
    auto sum = read_sum(fields->get(slot.key));
    if (!sum) return Fail(sum.error());
    end.*slot.member = *sum;
  }
  return std::optional<IperfEnd>(end);
}

}  // namespace

utils::Result<IperfReport> read_iperf_report(std::string_view text) {
  DuplicateKeyWatch watch;
  json root;
  try {
    // The parser takes its callback by value, so without std::ref a copy would record the
    // duplicate and watch itself would stay empty. Syntax errors and numbers beyond the range of
    // double, such as 1e999, arrive as exceptions.
    root = json::parse(text.begin(), text.end(), std::ref(watch));
  } catch (const json::exception& e) {
    return Fail(e.what());
  }
  // The finished tree holds one value per key, so a repeat can be noticed only through the watch.
  if (watch.duplicate()) return Fail(*watch.duplicate());

  auto fields = RecordFields::of(root, "IperfJson", {"start", "end", "error"});
  if (!fields) return Fail(fields.error());
  if (auto start = check_start(fields->get("start")); !start) return Fail(start.error());
  IperfReport report;
  auto end = read_end(fields->get("end"));
  if (!end) return Fail(end.error());
  report.end = *end;
  auto error = read_text(fields->get("error"));
  if (!error) return Fail(error.error());
  report.error = *error;
  return report;
}

}  // namespace palox::iperf
