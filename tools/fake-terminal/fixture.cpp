/*
 * Turns fixture JSON text into replies that are ready to send. parse_fixture reads the whole
 * document, handing each command entry and the default to parse_reply and the reflection entry to
 * parse_reflection. Answers are encoded to protobuf bytes at this point, so a bad one fails the
 * load and not a later call. At call time reply_for only looks up the finished reply.
 */
#include "fixture.h"

#include <google/protobuf/util/json_util.h>
#include <nlohmann/json.hpp>

namespace palox::fake_terminal {
namespace {

using Json = nlohmann::json;

// Gathers six bits per character and emits a byte once eight are held. Characters outside the
// alphabet, such as line breaks and '=' padding, are skipped, and leftover bits are dropped.
// "TQ==" gives 19 then 16: value 1232 with 12 bits, so 1232 >> 4 = 77, 'M', and four bits remain
// unused.
std::string decode_base64(const std::string& text) {
  std::string out;
  int bits = 0;
  unsigned value = 0;
  for (char c : text) {
    int d;
    if (c >= 'A' && c <= 'Z') d = c - 'A';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
    else if (c >= '0' && c <= '9') d = c - '0' + 52;
    else if (c == '+') d = 62;
    else if (c == '/') d = 63;
    else continue;
    value = (value << 6) | static_cast<unsigned>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Bits already emitted stay in value above the new byte; the mask cuts them off.
      out += static_cast<char>((value >> bits) & 0xff);
    }
  }
  return out;
}

// The first key present decides the kind, in the order tested here, so "answer" wins over
// "status". The delay applies to every kind.
utils::Result<Reply> parse_reply(const std::string& name, const Json& spec, const starlink::SchemaPool& schema) {
  if (!spec.is_object()) return std::unexpected("reply of " + name + " is not an object");
  Reply reply;
  reply.delay_ms = spec.value("delayMs", 0);
  if (spec.contains("answer")) {
    const auto* type = schema.find_message("SpaceX.API.Device.Response");
    auto message = schema.make(type);
    google::protobuf::util::JsonParseOptions options;
    // A misspelled field in an answer is an error, not a silently missing value.
    options.ignore_unknown_fields = false;
    const auto status = google::protobuf::util::JsonStringToMessage(spec["answer"].dump(), message.get(), options);
    if (!status.ok()) return std::unexpected("answer of " + name + ": " + status.ToString());
    reply.kind = Reply::Kind::Answer;
    reply.bytes = message->SerializeAsString();
  } else if (spec.contains("answerBase64")) {
    reply.kind = Reply::Kind::Answer;
    reply.bytes = decode_base64(spec["answerBase64"].get<std::string>());
  } else if (spec.contains("status")) {
    reply.kind = Reply::Kind::Status;
    // A status entry without a code gives 2, not the 12 that a default Reply carries.
    reply.code = spec["status"].value("code", 2);
    reply.message = spec["status"].value("message", std::string());
  } else if (spec.value("hang", false)) {
    reply.kind = Reply::Kind::Hang;
  } else if (spec.value("garbage", false)) {
    reply.kind = Reply::Kind::Garbage;
  } else {
    return std::unexpected("reply of " + name + " has none of answer, answerBase64, status, hang, garbage");
  }
  return reply;
}

// Unlike a command reply, an entry that names no kind is valid: it keeps Serve and may set just
// withImports.
utils::Result<ReflectionReply> parse_reflection(const Json& spec) {
  if (!spec.is_object()) return std::unexpected("reflection is not an object");
  ReflectionReply reply;
  if (spec.contains("status")) {
    reply.kind = ReflectionReply::Kind::Status;
    reply.code = spec["status"].value("code", 12);
    reply.message = spec["status"].value("message", std::string());
  } else if (spec.contains("errorResponse")) {
    reply.kind = ReflectionReply::Kind::ErrorResponse;
    reply.code = spec["errorResponse"].value("code", 5);
    reply.message = spec["errorResponse"].value("message", std::string());
  } else if (spec.value("hang", false)) {
    reply.kind = ReflectionReply::Kind::Hang;
  }
  reply.with_imports = spec.value("withImports", true);
  return reply;
}

}  // namespace

// The reference points into this fixture, so it must not outlive it.
const Reply& Fixture::reply_for(std::string_view command) const {
  auto it = replies.find(command);
  return it == replies.end() ? fallback : it->second;
}

utils::Result<Fixture> parse_fixture(std::string_view json_text, const starlink::SchemaPool& schema) {
  // With exceptions off, malformed text yields a discarded value, tested on the next line.
  const Json doc = Json::parse(json_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::unexpected("fixture is not a JSON object");
  Fixture fixture;
  // Values of the wrong JSON type throw in the helpers too; the catch below turns them into an
  // error result.
  try {
    fixture.refuse = doc.value("refuse", false);
    if (doc.contains("reflection")) {
      PALOX_TRY_ASSIGN(auto reflection, parse_reflection(doc["reflection"]));
      fixture.reflection = reflection;
    }
    if (doc.contains("default")) {
      PALOX_TRY_ASSIGN(auto reply, parse_reply("default", doc["default"], schema));
      fixture.fallback = std::move(reply);
    }
    if (doc.contains("commands")) {
      for (const auto& [name, spec] : doc["commands"].items()) {
        PALOX_TRY_ASSIGN(auto reply, parse_reply(name, spec, schema));
        fixture.replies.emplace(name, std::move(reply));
      }
    }
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string("fixture: ") + e.what());
  }
  return fixture;
}

}  // namespace palox::fake_terminal
