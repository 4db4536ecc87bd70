#pragma once
// Answers grpc.reflection.v1alpha ServerReflectionRequests from a served descriptor set.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace palox::fake_terminal {

class ReflectionData {
 public:
  static std::expected<std::unique_ptr<ReflectionData>, std::string> load(std::string_view served_set);
  ~ReflectionData();
  // One encoded ServerReflectionResponse for one encoded request; nullopt-like empty on a request that does not parse.
  std::expected<std::string, std::string> answer(const std::string& request_bytes) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  explicit ReflectionData(std::unique_ptr<Impl> impl);
};

}  // namespace palox::fake_terminal
