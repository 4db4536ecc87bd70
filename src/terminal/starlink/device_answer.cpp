/*
 * Presents a decoded protobuf message as the tree its JSON text would show, without producing that
 * text. A node is a light reference to a message, a field or one element; member and at step to
 * further nodes, and a step that leads nowhere gives an absent node, so lookups can be chained.
 * The value readers go through scalar_of, which decides the JSON form of a value, and answer none
 * when the kind differs. DecodedAnswer supplies the root and also the real text, which json prints
 * once and keeps. Nodes hold raw pointers, so the message must outlive them.
 */
#include "terminal/starlink/device_answer.h"

#include <charconv>
#include <cmath>
#include <mutex>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "terminal/starlink/device_answer_state.h"
#include "terminal/starlink/json_printer.h"
#include "utils/log.h"

namespace palox::starlink {
namespace {

namespace pb = google::protobuf;
using Field = pb::FieldDescriptor;

const pb::Message* as_message(const void* p) { return static_cast<const pb::Message*>(p); }
const Field* as_field(const void* p) { return static_cast<const Field*>(p); }

// A float as the JSON text writes it (its shortest form), read back as a double.
double float_as_written(float v) {
  // Widening 0.1f directly gives 0.10000000149011612; going through the text "0.1" gives the
  // double 0.1, as a reader of the JSON would get.
  char buf[64];
  auto written = std::to_chars(buf, buf + sizeof buf, v);
  double out = 0;
  std::from_chars(buf, written.ptr, out);
  return out;
}

// Whether the shortest text of the value is a bare integer (no point, no exponent), as a
// JSON reader then sees an integer.
template <typename F>
bool written_as_integer(F v, std::string& digits) {
  char buf[64];
  auto written = std::to_chars(buf, buf + sizeof buf, v);
  digits.assign(buf, written.ptr);
  // to_chars picks the shorter notation: 3.0 gives "3" and counts as an integer, while 100000.0
  // gives "1e+05" and does not.
  for (char c : digits)
    if (!(c == '-' || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

namespace {

// The value a node stands for, reduced to one scalar read (or a container).
struct Scalar {
  AnswerNode::Kind kind = AnswerNode::Kind::Absent;
  double real = 0;
  std::string text;     // Text; for Number the integer digits when written as an integer
  bool integer = false;  // Number written as an integer
  bool boolean = false;
};

// Reflection has separate accessors for singular and repeated fields and treats a mix-up as a
// fatal error, so element must match how the field is read. index is ignored when element is
// false.
Scalar scalar_of(const pb::Message& m, const Field* f, int index, bool element) {
  const pb::Reflection* r = m.GetReflection();
  Scalar s;
  auto number_from_float = [&](auto v) {
    // JSON has no such numbers; the protobuf mapping writes them as strings.
    if (std::isnan(v) || std::isinf(v)) {
      s.kind = AnswerNode::Kind::Text;
      s.text = std::isnan(v) ? "NaN" : (v > 0 ? "Infinity" : "-Infinity");
      return;
    }
    s.kind = AnswerNode::Kind::Number;
    if constexpr (std::is_same_v<decltype(v), float>) s.real = float_as_written(v);
    else s.real = v;
    s.integer = written_as_integer(v, s.text);
  };
  auto integer = [&](auto v) {
    s.kind = AnswerNode::Kind::Number;
    s.real = static_cast<double>(v);
    s.integer = true;
    s.text = std::to_string(v);
  };
  switch (f->cpp_type()) {
    case Field::CPPTYPE_INT32: integer(element ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f)); break;
    case Field::CPPTYPE_UINT32: integer(element ? r->GetRepeatedUInt32(m, f, index) : r->GetUInt32(m, f)); break;
    // The protobuf JSON mapping writes 64-bit integers as strings. number and the integer readers
    // therefore give none for these fields, while text gives the digits.
    case Field::CPPTYPE_INT64:
      s.kind = AnswerNode::Kind::Text;
      s.text = std::to_string(element ? r->GetRepeatedInt64(m, f, index) : r->GetInt64(m, f));
      break;
    case Field::CPPTYPE_UINT64:
      s.kind = AnswerNode::Kind::Text;
      s.text = std::to_string(element ? r->GetRepeatedUInt64(m, f, index) : r->GetUInt64(m, f));
      break;
    case Field::CPPTYPE_FLOAT: number_from_float(element ? r->GetRepeatedFloat(m, f, index) : r->GetFloat(m, f)); break;
    case Field::CPPTYPE_DOUBLE:
      number_from_float(element ? r->GetRepeatedDouble(m, f, index) : r->GetDouble(m, f));
      break;
    case Field::CPPTYPE_BOOL:
      s.kind = AnswerNode::Kind::Boolean;
      s.boolean = element ? r->GetRepeatedBool(m, f, index) : r->GetBool(m, f);
      break;
    case Field::CPPTYPE_ENUM: {
      const int number = element ? r->GetRepeatedEnumValue(m, f, index) : r->GetEnumValue(m, f);
      if (f->enum_type()->full_name() == "google.protobuf.NullValue") {
        s.kind = AnswerNode::Kind::Null;
      } else if (const auto* v = f->enum_type()->FindValueByNumber(number)) {
        s.kind = AnswerNode::Kind::Text;
        s.text = v->name();
      } else {
        // The schema has no name for this number, so it is shown as the number itself.
        integer(number);
      }
      break;
    }
    case Field::CPPTYPE_STRING: {
      s.kind = AnswerNode::Kind::Text;
      s.text = element ? r->GetRepeatedString(m, f, index) : r->GetString(m, f);
      if (f->type() == Field::TYPE_BYTES) s.text = base64_text(s.text);
      break;
    }
    case Field::CPPTYPE_MESSAGE: s.kind = AnswerNode::Kind::Object; break;
  }
  return s;
}

}  // namespace

struct AnswerNodeAccess {
  // The one value of a scalar node; none for containers and absent nodes.
  static std::optional<Scalar> scalar(const AnswerNode& n) {
    // A message-typed node also comes through here with kind Object, and the value readers turn it
    // away by that kind.
    if (n.form_ == AnswerNode::Form::Element) return scalar_of(*as_message(n.message_), as_field(n.field_), n.index_, true);
    if (n.form_ != AnswerNode::Form::Field) return std::nullopt;
    const Field* f = as_field(n.field_);
    if (f->is_repeated()) return std::nullopt;
    return scalar_of(*as_message(n.message_), f, 0, false);
  }
};

AnswerNode::Kind AnswerNode::kind() const {
  switch (form_) {
    case Form::None: return Kind::Absent;
    case Form::Message: return Kind::Object;
    case Form::Field: {
      const Field* f = as_field(field_);
      // A map field is also repeated, so it must be tested first or it would show as an array.
      if (f->is_map()) return Kind::Object;
      if (f->is_repeated()) return Kind::Array;
      if (f->cpp_type() == Field::CPPTYPE_MESSAGE) return Kind::Object;
      return AnswerNodeAccess::scalar(*this)->kind;
    }
    case Form::Element:
      if (as_field(field_)->cpp_type() == Field::CPPTYPE_MESSAGE) return Kind::Object;
      return AnswerNodeAccess::scalar(*this)->kind;
  }
  return Kind::Absent;
}

AnswerNode AnswerNode::member(std::string_view key) const {
  const pb::Message* holder = nullptr;
  AnswerNode out;
  if (form_ == Form::Message) {
    holder = as_message(message_);
  } else if (form_ == Form::Field || form_ == Form::Element) {
    const Field* f = as_field(field_);
    const pb::Message& m = *as_message(message_);
    const pb::Reflection* r = m.GetReflection();
    if (f->cpp_type() != Field::CPPTYPE_MESSAGE) return out;
    if (form_ == Form::Field && f->is_map()) {
      // The entry with the key, the last one written when the key repeats.
      const Field* key_field = f->message_type()->map_key();
      for (int i = r->FieldSize(m, f) - 1; i >= 0; --i) {
        const pb::Message& entry = r->GetRepeatedMessage(m, f, i);
        // Integer and string keys both have their text in k.text; a boolean key fills just the
        // flag, so it is spelled out below.
        const Scalar k = scalar_of(entry, key_field, 0, false);
        const std::string key_text =
            k.kind == Kind::Boolean ? (k.boolean ? "true" : "false") : k.text;
        if (key_text != key) continue;
        // The value becomes a plain field of the map entry, so the other methods handle it like a
        // singular field.
        out.form_ = Form::Field;
        out.message_ = &entry;
        out.field_ = f->message_type()->map_value();
        return out;
      }
      return out;
    }
    if (form_ == Form::Field && f->is_repeated()) return out;
    holder = form_ == Form::Element ? &r->GetRepeatedMessage(m, f, index_) : &r->GetMessage(m, f);
  } else {
    return out;
  }
  const pb::Descriptor* d = holder->GetDescriptor();
  const pb::Reflection* r = holder->GetReflection();
  // Keys are JSON names, so by default a field device_info is found as "deviceInfo" and not under
  // its own name. A field without presence is returned even at its default, so a zero can be read.
  for (int i = 0; i < d->field_count(); ++i) {
    const Field* f = d->field(i);
    if (f->json_name() != key) continue;
    // The JSON text leaves out a field with presence that is not set.
    if (!f->is_repeated() && f->has_presence() && !r->HasField(*holder, f)) return out;
    out.form_ = Form::Field;
    out.message_ = holder;
    out.field_ = f;
    return out;
  }
  return out;
}

std::optional<double> AnswerNode::number() const {
  auto s = AnswerNodeAccess::scalar(*this);
  if (!s || s->kind != Kind::Number) return std::nullopt;
  return s->real;
}

std::optional<std::int64_t> AnswerNode::signed_integer() const {
  auto s = AnswerNodeAccess::scalar(*this);
  if (!s || s->kind != Kind::Number || !s->integer) return std::nullopt;
  std::int64_t v = 0;
  // The digits must be consumed in full and fit: a value beyond the int64 range gives none, not a
  // wrapped number.
  auto [end, ec] = std::from_chars(s->text.data(), s->text.data() + s->text.size(), v);
  if (ec != std::errc() || end != s->text.data() + s->text.size()) return std::nullopt;
  return v;
}

std::optional<std::uint64_t> AnswerNode::unsigned_integer() const {
  auto s = AnswerNodeAccess::scalar(*this);
  // A value of -0.0 is written "-0", so signed_integer gives 0 while this gives none.
  if (!s || s->kind != Kind::Number || !s->integer || s->text.starts_with('-')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s->text.data(), s->text.data() + s->text.size(), v);
  if (ec != std::errc() || end != s->text.data() + s->text.size()) return std::nullopt;
  return v;
}

std::optional<std::string> AnswerNode::text() const {
  auto s = AnswerNodeAccess::scalar(*this);
  if (!s || s->kind != Kind::Text) return std::nullopt;
  return std::move(s->text);
}

std::optional<bool> AnswerNode::boolean() const {
  auto s = AnswerNodeAccess::scalar(*this);
  if (!s || s->kind != Kind::Boolean) return std::nullopt;
  return s->boolean;
}

std::size_t AnswerNode::size() const {
  if (form_ != Form::Field) return 0;
  const Field* f = as_field(field_);
  // Maps are repeated fields underneath but show as objects, so their size is 0 and at finds
  // nothing in them.
  if (!f->is_repeated() || f->is_map()) return 0;
  const pb::Message& m = *as_message(message_);
  return static_cast<std::size_t>(m.GetReflection()->FieldSize(m, f));
}

AnswerNode AnswerNode::at(std::size_t index) const {
  AnswerNode out;
  // size is 0 for a node that is no array, so this covers that case too and keeps the index in
  // range for reflection.
  if (index >= size()) return out;
  out.form_ = Form::Element;
  out.message_ = message_;
  out.field_ = field_;
  out.index_ = static_cast<int>(index);
  return out;
}

AnswerNode DecodedAnswer::root() const {
  AnswerNode out;
  if (!state_ || !state_->message) return out;
  out.form_ = AnswerNode::Form::Message;
  out.message_ = state_->message.get();
  return out;
}

utils::Result<std::string> DecodedAnswer::write_json() const {
  if (!state_ || !state_->message) return std::unexpected(std::string("no answer"));
  return message_to_json(*state_->message);
}

const std::string& DecodedAnswer::json() const {
  // The result is a reference, so an answer without a message needs a string that stays alive
  // after the call.
  static const std::string empty;
  if (!state_ || !state_->message) return empty;
  // Concurrent callers wait for a single print. A failed one also completes the flag, so it is
  // logged once and not tried again; the stored text is left as it was.
  std::call_once(state_->printed, [this] {
    auto text = message_to_json(*state_->message);
    if (text) state_->json = std::move(*text);
    else utils::log_line("[Device] Answer not written as JSON: " + text.error());
  });
  return state_->json;
}

}  // namespace palox::starlink
