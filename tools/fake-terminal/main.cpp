// fake-terminal --port 0 --fixture FILE [--router-fixture FILE] [--router-port N] [--reflection-protoset FILE]
// Serves the dish (and, with --router-fixture, the router on a second port) on 127.0.0.1;
// prints "listening 127.0.0.1:PORT" (and "router listening 127.0.0.1:PORT") and runs until
// SIGINT or SIGTERM. SIGUSR1 re-reads the fixture files; SIGUSR2 prints the calls received.
#include <csignal>
#include <iostream>
#include <map>
#include <string>

#include "fake_terminal.h"

namespace {

int usage() {
  std::cerr << "usage: fake-terminal --port N --fixture FILE [--router-fixture FILE] [--router-port N]"
               " [--reflection-protoset FILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using palox::fake_terminal::FakeTerminal;
  using palox::fake_terminal::Options;
  using palox::fake_terminal::Schema;
  Options dish;
  Options router;
  router.schema = Schema::Router;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    try {
      if (arg == "--port") dish.port = static_cast<std::uint16_t>(std::stoul(value));
      else if (arg == "--router-port") router.port = static_cast<std::uint16_t>(std::stoul(value));
      else if (arg == "--fixture") dish.fixture_path = value;
      else if (arg == "--router-fixture") router.fixture_path = value;
      else if (arg == "--reflection-protoset") dish.reflection_protoset = value;
      else return usage();
    } catch (const std::exception&) {
      return usage();
    }
  }
  if (dish.fixture_path.empty()) return usage();

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  sigaddset(&signals, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any thread starts: only sigwait sees them

  auto dish_terminal = FakeTerminal::start(dish);
  if (!dish_terminal) {
    std::cerr << "fake-terminal: " << dish_terminal.error() << "\n";
    return 1;
  }
  std::cout << "listening " << (*dish_terminal)->address() << std::endl;
  std::unique_ptr<FakeTerminal> router_terminal;
  if (!router.fixture_path.empty()) {
    auto started = FakeTerminal::start(router);
    if (!started) {
      std::cerr << "fake-terminal: " << started.error() << "\n";
      return 1;
    }
    router_terminal = std::move(*started);
    std::cout << "router listening " << router_terminal->address() << std::endl;
  }
  for (;;) {
    int sig = 0;
    sigwait(&signals, &sig);
    if (sig == SIGUSR2) {
      // "counts dish COMMAND=N … router …": the calls received so far, for end-to-end tests.
      std::cout << "counts";
      for (auto [name, t] : {std::pair{"dish", dish_terminal->get()}, std::pair{"router", router_terminal.get()}}) {
        if (t == nullptr) continue;
        std::map<std::string, int> by_command;
        for (const auto& command : t->received_commands()) ++by_command[command];
        std::cout << " " << name;
        for (const auto& [command, n] : by_command) std::cout << " " << command << "=" << n;
      }
      std::cout << std::endl;
      continue;
    }
    if (sig != SIGUSR1) break;
    for (FakeTerminal* t : {dish_terminal->get(), router_terminal.get()}) {
      if (t == nullptr) continue;
      if (auto reloaded = t->reload(); !reloaded) std::cerr << "fake-terminal: " << reloaded.error() << "\n";
    }
    std::cout << "reloaded" << std::endl;
  }
  return 0;
}
