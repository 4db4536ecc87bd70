#pragma once
// What a DecodedAnswer shares: the decoded message and its JSON text once written.
#include <memory>
#include <mutex>
#include <string>

#include <google/protobuf/message.h>

#include "terminal/starlink/device_answer.h"

namespace palox::starlink {

struct DecodedAnswer::State {
  std::unique_ptr<google::protobuf::Message> message;
  std::once_flag printed;
  std::string json;
};

}  // namespace palox::starlink
