// A parent for the child-process tests: starts the program given on its command line through
// the one spawner, prints the child's pid and waits for it. The test ends this parent.
#include <cstdio>
#include <string>
#include <vector>

#include "utils/child_process.h"

int main(int argc, char** argv) {
  const std::vector<std::string> program(argv + 1, argv + argc);
  auto child = palox::utils::spawn_child({.argv = program});
  if (!child) return 2;
  std::printf("%d\n", static_cast<int>(child->pid));
  std::fflush(stdout);
  palox::utils::wait_child(child->pid);
  return 0;
}
