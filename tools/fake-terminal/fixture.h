#pragma once
// A fixture: what the fake terminal answers for each command.
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "terminal/starlink/descriptor_pools.h"
#include "utils/result.h"

namespace palox::fake_terminal {

struct Reply {
  enum class Kind { Answer, Status, Hang, Garbage };
  Kind kind = Kind::Status;
  std::string bytes;  // the encoded Response for Answer
  int code = 12;      // gRPC status code for Status
  std::string message = "Unimplemented";
  int delay_ms = 0;   // wait before replying
};

// How the reflection service answers each request of a stream.
struct ReflectionReply {
  enum class Kind { Serve, Status, Hang, ErrorResponse };
  Kind kind = Kind::Serve;
  int code = 12;              // gRPC status code for Status, error_code for ErrorResponse
  std::string message;
  bool with_imports = true;   // Serve: the answer also carries the file's imports
};

struct Fixture {
  bool refuse = false;
  ReflectionReply reflection;
  std::map<std::string, Reply, std::less<>> replies;  // by request member name; "" for an empty request
  Reply fallback;                                     // for commands not listed

  const Reply& reply_for(std::string_view command) const;
};

// Reads the fixture JSON text, encoding each answer with the schema's Response type.
utils::Result<Fixture> parse_fixture(std::string_view json_text, const starlink::SchemaPool& schema);

}  // namespace palox::fake_terminal
