#pragma once
// Answers grpc.reflection.v1alpha ServerReflectionRequests from a served descriptor set.
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/starlink/descriptor_pools.h"
#include "utils/result.h"

namespace palox::fake_terminal {

class ReflectionData {
 public:
  static utils::Result<std::unique_ptr<ReflectionData>> load(std::string_view served_set);
  ~ReflectionData();
  // One encoded ServerReflectionResponse for one encoded request; with_imports adds the
  // file's imports (not yet sent in this answer) after the file itself.
  utils::Result<std::string> answer(const std::string& request_bytes, bool with_imports = true) const;
  // An answer holding error_response with this code and message.
  utils::Result<std::string> error_answer(const std::string& request_bytes, int code, const std::string& message) const;
  // An answer whose file_descriptor_response holds these byte strings as they are.
  utils::Result<std::string> files_answer(const std::string& request_bytes,
                                          const std::vector<std::string>& files) const;
  // The served schema (what the fake device runs).
  const starlink::SchemaPool& served() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  explicit ReflectionData(std::unique_ptr<Impl> impl);
};

}  // namespace palox::fake_terminal
