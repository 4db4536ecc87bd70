/*
 * Walks a protobuf message by reflection and appends its JSON text to one growing string.
 * message_to_json makes a Printer and calls message, which hands well-known types to their own
 * writers and otherwise visits the fields; nested messages come back to message through single or
 * element. A false result carries a failure up the recursion, with the reason left in error and
 * out possibly cut off in mid-object. base64_text shares the encoder used for bytes fields.
 */
#include "terminal/starlink/json_printer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include <google/protobuf/descriptor.h>

#include "utils/json_text.h"

namespace palox::starlink {
namespace {

namespace pb = google::protobuf;
using Field = pb::FieldDescriptor;

void write_string(std::string& out, const std::string& s) { utils::append_json_string(out, s); }

// Instantiated for float and double separately, so each is shortened at its own precision: the
// float 0.1 prints as 0.1, while widened to double it would print as 0.10000000149011612.
template <typename F>
void write_float(std::string& out, F v) {
  if (std::isnan(v)) { out += "\"NaN\""; return; }
  if (std::isinf(v)) { out += v > 0 ? "\"Infinity\"" : "\"-Infinity\""; return; }
  // The shortest form of a double needs at most 24 characters, so the buffer cannot run out and
  // r.ec is not looked at.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);  // shortest form that reads back the same
  out.append(buf, r.ptr);
}

// Each three bytes form a 24-bit number that is cut into four 6-bit table indexes: "Man" is
// 0x4D616E, giving 19, 22, 5, 46 and so "TWFu". The surrounding quotes are part of the output.
void write_base64(std::string& out, const std::string& bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out += '"';
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // Without the casts, a byte of 0x80 or more would be sign-extended where char is signed and
    // overwrite the bits of its neighbours.
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += table[(v >> 18) & 63]; out += table[(v >> 12) & 63]; out += table[(v >> 6) & 63]; out += table[v & 63];
  }
  // One, two or no bytes are left here. One byte gives two characters and two pads ("M" becomes
  // "TQ=="), two bytes give three and one pad ("Ma" becomes "TWE=").
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += table[(v >> 18) & 63]; out += table[(v >> 12) & 63]; out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += table[(v >> 18) & 63]; out += table[(v >> 12) & 63]; out += table[(v >> 6) & 63]; out += '=';
  }
  out += '"';
}

// Nanoseconds as protobuf writes them: 0, 3, 6 or 9 digits.
std::string fraction(std::int32_t nanos) {
  if (nanos == 0) return "";
  char buf[16];
  // Takes the shortest group that loses nothing: 500000000 gives ".500", 1500000 gives ".001500"
  // and 1500 gives ".000001500". The value must lie in 0 to 999999999; timestamp checks this and
  // duration drops the sign first.
  if (nanos % 1000000 == 0) std::snprintf(buf, sizeof buf, ".%03d", nanos / 1000000);
  else if (nanos % 1000 == 0) std::snprintf(buf, sizeof buf, ".%06d", nanos / 1000);
  else std::snprintf(buf, sizeof buf, ".%09d", nanos);
  return buf;
}

// The state of one walk. out is never cleared, so a second call of message on the same Printer
// would append to the first text.
class Printer {
 public:
  std::string out;
  std::string error;

  bool message(const pb::Message& m) {
    const pb::Descriptor* d = m.GetDescriptor();
    const std::string& name = d->full_name();
    // The defining file decides, not the name alone: a message declared elsewhere is printed field
    // by field even if it is called Timestamp.
    if (d->file()->name().starts_with("google/protobuf/")) {
      if (name == "google.protobuf.Timestamp") return timestamp(m);
      if (name == "google.protobuf.Duration") return duration(m);
      // ListValue also ends in "Value", but its one field is called "values", so it goes on to the
      // error below.
      if (name.ends_with("Value") && name != "google.protobuf.Value" && d->field_count() == 1 &&
          d->field(0)->name() == "value") {
        const pb::Reflection* r = m.GetReflection();
        return single(m, *r, d->field(0));  // wrapper types as their bare value
      }
      // Types such as Struct or Any have JSON forms of their own that are not written here, so
      // they fail instead of coming out as plain objects. Empty goes on and prints as {}.
      if (name != "google.protobuf.Empty") {
        error = "unsupported well-known type " + name;
        return false;
      }
    }
    std::vector<const Field*> fields;
    fields.reserve(d->field_count());
    for (int i = 0; i < d->field_count(); ++i) fields.push_back(d->field(i));
    // The descriptor lists fields in the order of their declaration, which need not follow their
    // numbers.
    std::sort(fields.begin(), fields.end(), [](const Field* a, const Field* b) { return a->number() < b->number(); });
    const pb::Reflection* r = m.GetReflection();
    out += '{';
    bool first = true;
    for (const Field* f : fields) {
      // Only a field that can tell unset from default is skipped. An unset submessage is left out,
      // while a proto3 int32 without presence prints 0, an empty list [] and an empty map {}.
      if (!f->is_repeated() && f->has_presence() && !r->HasField(m, f)) continue;
      if (!first) out += ',';
      first = false;
      write_string(out, f->json_name());
      out += ':';
      if (!field(m, *r, f)) return false;
    }
    out += '}';
    return true;
  }

 private:
  bool field(const pb::Message& m, const pb::Reflection& r, const Field* f) {
    // Must come before the repeated test: a map field is also repeated and would print as an array
    // of entries.
    if (f->is_map()) return map(m, r, f);
    if (f->is_repeated()) {
      out += '[';
      const int n = r.FieldSize(m, f);
      for (int i = 0; i < n; ++i) {
        if (i > 0) out += ',';
        if (!element(m, r, f, i)) return false;
      }
      out += ']';
      return true;
    }
    return single(m, r, f);
  }

  // Works on the raw number, since an open enum can hold a value that has no name; such a value is
  // printed bare, not quoted.
  void enum_value(const pb::EnumDescriptor* type, int number) {
    if (type->full_name() == "google.protobuf.NullValue") { out += "null"; return; }
    if (const auto* v = type->FindValueByNumber(number)) write_string(out, v->name());
    else out += std::to_string(number);
  }

  // Does not look at presence, so an unset field prints its default. The wrapper types and map
  // values rely on this: a wrapper holding 0 prints 0.
  bool single(const pb::Message& m, const pb::Reflection& r, const Field* f) {
    switch (f->cpp_type()) {
      case Field::CPPTYPE_INT32: out += std::to_string(r.GetInt32(m, f)); break;
      case Field::CPPTYPE_UINT32: out += std::to_string(r.GetUInt32(m, f)); break;
      // Quoted because many JSON readers keep numbers as doubles, which are exact only up to 2^53:
      // 9007199254740993 would turn into 9007199254740992.
      case Field::CPPTYPE_INT64: out += '"' + std::to_string(r.GetInt64(m, f)) + '"'; break;
      case Field::CPPTYPE_UINT64: out += '"' + std::to_string(r.GetUInt64(m, f)) + '"'; break;
      case Field::CPPTYPE_FLOAT: write_float(out, r.GetFloat(m, f)); break;
      case Field::CPPTYPE_DOUBLE: write_float(out, r.GetDouble(m, f)); break;
      case Field::CPPTYPE_BOOL: out += r.GetBool(m, f) ? "true" : "false"; break;
      case Field::CPPTYPE_ENUM: enum_value(f->enum_type(), r.GetEnumValue(m, f)); break;
      case Field::CPPTYPE_STRING: {
        // The reflection call may return a reference to the field itself or fill scratch and
        // return that, so scratch has to live as long as s.
        std::string scratch;
        const std::string& s = r.GetStringReference(m, f, &scratch);
        // bytes and string share one C++ type, so the declared type decides. Raw bytes need not be
        // valid UTF-8 and cannot go out as text.
        if (f->type() == Field::TYPE_BYTES) write_base64(out, s);
        else write_string(out, s);
        break;
      }
      case Field::CPPTYPE_MESSAGE: return message(r.GetMessage(m, f));
    }
    return true;
  }

  // The counterpart of single for one item of a repeated field, as reflection has separate
  // accessors for those. A new type case belongs in both; i must be below FieldSize.
  bool element(const pb::Message& m, const pb::Reflection& r, const Field* f, int i) {
    switch (f->cpp_type()) {
      case Field::CPPTYPE_INT32: out += std::to_string(r.GetRepeatedInt32(m, f, i)); break;
      case Field::CPPTYPE_UINT32: out += std::to_string(r.GetRepeatedUInt32(m, f, i)); break;
      case Field::CPPTYPE_INT64: out += '"' + std::to_string(r.GetRepeatedInt64(m, f, i)) + '"'; break;
      case Field::CPPTYPE_UINT64: out += '"' + std::to_string(r.GetRepeatedUInt64(m, f, i)) + '"'; break;
      case Field::CPPTYPE_FLOAT: write_float(out, r.GetRepeatedFloat(m, f, i)); break;
      case Field::CPPTYPE_DOUBLE: write_float(out, r.GetRepeatedDouble(m, f, i)); break;
      case Field::CPPTYPE_BOOL: out += r.GetRepeatedBool(m, f, i) ? "true" : "false"; break;
      case Field::CPPTYPE_ENUM: enum_value(f->enum_type(), r.GetRepeatedEnumValue(m, f, i)); break;
      case Field::CPPTYPE_STRING: {
        std::string scratch;
        const std::string& s = r.GetRepeatedStringReference(m, f, i, &scratch);
        if (f->type() == Field::TYPE_BYTES) write_base64(out, s);
        else write_string(out, s);
        break;
      }
      case Field::CPPTYPE_MESSAGE: return message(r.GetRepeatedMessage(m, f, i));
    }
    return true;
  }

  // A map as an object; entries in ascending key order so that the text is stable.
  bool map(const pb::Message& m, const pb::Reflection& r, const Field* f) {
    const pb::Descriptor* entry = f->message_type();
    const Field* key = entry->map_key();
    const Field* value = entry->map_value();
    const int n = r.FieldSize(m, f);
    std::vector<const pb::Message*> entries;
    for (int i = 0; i < n; ++i) entries.push_back(&r.GetRepeatedMessage(m, f, i));
    // JSON object keys are strings, so numbers and booleans become plain text here and
    // write_string adds the quotes.
    auto key_text = [&](const pb::Message& e) {
      const pb::Reflection* er = e.GetReflection();
      switch (key->cpp_type()) {
        case Field::CPPTYPE_INT32: return std::to_string(er->GetInt32(e, key));
        case Field::CPPTYPE_UINT32: return std::to_string(er->GetUInt32(e, key));
        case Field::CPPTYPE_INT64: return std::to_string(er->GetInt64(e, key));
        case Field::CPPTYPE_UINT64: return std::to_string(er->GetUInt64(e, key));
        case Field::CPPTYPE_BOOL: return std::string(er->GetBool(e, key) ? "true" : "false");
        default: return er->GetString(e, key);
      }
    };
    // Compares the typed keys, not their text: 2 comes before 10, while as text "10" would come
    // first.
    auto key_less = [&](const pb::Message* a, const pb::Message* b) {
      const pb::Reflection* ra = a->GetReflection();
      switch (key->cpp_type()) {
        case Field::CPPTYPE_INT32: return ra->GetInt32(*a, key) < ra->GetInt32(*b, key);
        case Field::CPPTYPE_UINT32: return ra->GetUInt32(*a, key) < ra->GetUInt32(*b, key);
        case Field::CPPTYPE_INT64: return ra->GetInt64(*a, key) < ra->GetInt64(*b, key);
        case Field::CPPTYPE_UINT64: return ra->GetUInt64(*a, key) < ra->GetUInt64(*b, key);
        case Field::CPPTYPE_BOOL: return ra->GetBool(*a, key) < ra->GetBool(*b, key);
        default: return ra->GetString(*a, key) < ra->GetString(*b, key);
      }
    };
    // Entries with equal keys must keep their order, because the loop below takes the last of such
    // a run.
    std::stable_sort(entries.begin(), entries.end(), key_less);
    out += '{';
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // A key written twice on the wire keeps its last value, as the map itself would.
      if (i + 1 < entries.size() && !key_less(entries[i], entries[i + 1])) continue;
      // Looks at the text instead of i, as entry 0 may have been skipped as a duplicate and i > 0
      // would then put a comma first. No written value ends in '{', so the test is unambiguous.
      if (out.back() != '{') out += ',';
      write_string(out, key_text(*entries[i]));
      out += ':';
      if (!single(*entries[i], *entries[i]->GetReflection(), value)) return false;
    }
    out += '}';
    return true;
  }

  // Finds the fields by name because the message is known only through its descriptor. A missing
  // field becomes an error before reflection is given a null descriptor.
  bool seconds_nanos(const pb::Message& m, std::int64_t& seconds, std::int32_t& nanos) {
    const pb::Descriptor* d = m.GetDescriptor();
    const Field* s = d->FindFieldByName("seconds");
    const Field* n = d->FindFieldByName("nanos");
    if (s == nullptr || n == nullptr) { error = "malformed " + d->full_name(); return false; }
    seconds = m.GetReflection()->GetInt64(m, s);
    nanos = m.GetReflection()->GetInt32(m, n);
    return true;
  }

  bool timestamp(const pb::Message& m) {
    std::int64_t seconds = 0;
    std::int32_t nanos = 0;
    if (!seconds_nanos(m, seconds, nanos)) return false;
    // 0001-01-01T00:00:00Z .. 9999-12-31T23:59:59Z
    if (seconds < -62135596800LL || seconds > 253402300799LL || nanos < 0 || nanos > 999999999) {
      error = "Timestamp out of range";
      return false;
    }
    // The range check keeps the year within 1 to 9999, so it fills exactly four digits. Nanos
    // count forward even before 1970: -1 seconds with 500000000 nanos prints
    // 1969-12-31T23:59:59.500Z.
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    out += '"';
    out += buf;
    out += fraction(nanos);
    out += "Z\"";
    return true;
  }

  bool duration(const pb::Message& m) {
    std::int64_t seconds = 0;
    std::int32_t nanos = 0;
    if (!seconds_nanos(m, seconds, nanos)) return false;
    // Seconds and nanos must not have opposite signs, though either may be zero. The bounds also
    // keep the negations below from overflowing.
    if (seconds > 315576000000LL || seconds < -315576000000LL || nanos > 999999999 || nanos < -999999999 ||
        (seconds > 0 && nanos < 0) || (seconds < 0 && nanos > 0)) {
      error = "Duration out of range";
      return false;
    }
    out += '"';
    // The sign is written once, from whichever part carries it: 0 seconds and -500000000 nanos
    // give "-0.500s", where the seconds alone would lose the minus.
    if (seconds < 0 || nanos < 0) out += '-';
    out += std::to_string(seconds < 0 ? -seconds : seconds);
    out += fraction(nanos < 0 ? -nanos : nanos);
    out += "s\"";
    return true;
  }
};

}  // namespace

std::string base64_text(const std::string& bytes) {
  std::string quoted;
  write_base64(quoted, bytes);
  // Both quotes are there even for empty input, so the size is at least 2 and the subtraction
  // cannot wrap.
  return quoted.substr(1, quoted.size() - 2);
}

utils::Result<std::string> message_to_json(const google::protobuf::Message& message) {
  Printer p;
  if (!p.message(message)) return std::unexpected(p.error);
  return std::move(p.out);
}

}  // namespace palox::starlink
