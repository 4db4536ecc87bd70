#pragma once
// A stand-in for the dish or the router on 127.0.0.1: serves Device/Handle from a JSON
// fixture (command name → answer or fault) and server reflection from a descriptor set.
// Includes no gRPC header, so tests link it without paying for them.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.h"

namespace palox::fake_terminal {

enum class Schema { Dish, Router };

struct Options {
  std::string fixture_path;          // JSON fixture file (see README.md)
  Schema schema = Schema::Dish;      // the carried schema used to encode the answers
  std::uint16_t port = 0;            // 0: any free port
  std::string reflection_protoset;   // a FileDescriptorSet file to serve by reflection; empty: the schema's own
};

class FakeTerminal {
 public:
  static utils::Result<std::unique_ptr<FakeTerminal>> start(const Options& options);
  ~FakeTerminal();
  FakeTerminal(const FakeTerminal&) = delete;
  FakeTerminal& operator=(const FakeTerminal&) = delete;

  std::uint16_t port() const;
  std::string address() const;  // "127.0.0.1:PORT"

  // Re-reads the fixture file; on error the previous fixture stays.
  utils::Status reload();
  // Replaces the fixture with this JSON text (the file is left alone).
  utils::Status set_fixture(std::string_view json_text);
  // While refusing, the port is closed (connections are refused); off listens again on the same port.
  utils::Status set_refusing(bool refusing);

  // Distinct client connections that sent at least one call, and the calls counted by command.
  std::size_t connection_count() const;
  std::size_t request_count() const;
  std::size_t request_count(std::string_view command) const;
  // Waits until `command` has been called at least `count` times; false when `limit` passed first.
  bool wait_for_requests(std::string_view command, std::size_t count, std::chrono::milliseconds limit) const;

  // Handle calls in arrival order, each by the request member's name in the served schema
  // (else the carried one; "" when neither knows it).
  std::vector<std::string> received_commands() const;

  // Reflection: how it answers comes from the fixture's "reflection" entry; these count the
  // request messages it received and replace its file answers with raw byte strings.
  std::size_t reflection_request_count() const;
  // Every file answer holds exactly these byte strings (undecodable, cyclic or duplicate
  // files for tests); an empty optional serves the descriptor set again.
  void set_reflection_files(std::optional<std::vector<std::string>> files);

  void stop();

  struct State;

 private:
  explicit FakeTerminal(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace palox::fake_terminal
