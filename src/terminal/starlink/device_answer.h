#pragma once
// A decoded device answer read in place: each value seen as the answer's JSON text (the
// protobuf JSON mapping that request_device answers) would show it, without writing that
// text. Includes no gRPC or protobuf header.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "utils/result.h"

namespace palox::starlink {

// One value of the answer, or an absent one. Valid while its DecodedAnswer lives.
class AnswerNode {
 public:
  enum class Kind { Absent, Null, Object, Array, Number, Text, Boolean };

  Kind kind() const;
  bool exists() const { return kind() != Kind::Absent; }
  bool is_object() const { return kind() == Kind::Object; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_number() const { return kind() == Kind::Number; }
  bool is_text() const { return kind() == Kind::Text; }
  bool is_boolean() const { return kind() == Kind::Boolean; }

  // The member the JSON object holds under `key` (a field's JSON name); absent otherwise.
  AnswerNode member(std::string_view key) const;
  // A number as a real; for an integer-looking number (as the JSON text writes it) also as
  // a signed or unsigned integer.
  std::optional<double> number() const;
  std::optional<std::int64_t> signed_integer() const;
  std::optional<std::uint64_t> unsigned_integer() const;
  std::optional<std::string> text() const;
  std::optional<bool> boolean() const;
  // Elements of an array.
  std::size_t size() const;
  AnswerNode at(std::size_t index) const;

 private:
  friend class DecodedAnswer;
  friend struct AnswerNodeAccess;
  enum class Form : std::uint8_t { None, Message, Field, Element };
  Form form_ = Form::None;
  const void* message_ = nullptr;  // the message, or the one holding the field
  const void* field_ = nullptr;    // the field descriptor (Field, Element)
  int index_ = 0;                  // the element (Element)
};

// A decoded Response shared by its holders; its JSON text is written on first use.
class DecodedAnswer {
 public:
  struct State;
  explicit DecodedAnswer(std::shared_ptr<State> state) : state_(std::move(state)) {}

  AnswerNode root() const;
  // The JSON text request_device answers for it; empty when it cannot be written (the
  // error is logged). Any thread.
  const std::string& json() const;
  // The same text, or the reason it cannot be written.
  utils::Result<std::string> write_json() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace palox::starlink
