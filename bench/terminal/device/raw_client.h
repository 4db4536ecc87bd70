#pragma once
// The baseline: a bare grpc++ GenericStub on one warm channel with the completion-queue API,
// decoding answers with a dynamic message of the carried schema. No palox request code.
#include <memory>
#include <string>

namespace palox::bench {

class RawClient {
 public:
  // `descriptor_set`: a serialized FileDescriptorSet; `address`: "127.0.0.1:PORT".
  RawClient(const std::string& descriptor_set, const std::string& address);
  ~RawClient();
  // One Handle call with the Request member `command` set; answers a checksum of the decoded
  // fields the collector reads (so nothing is optimised away), or a negative value on failure.
  double request(const std::string& command);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace palox::bench
