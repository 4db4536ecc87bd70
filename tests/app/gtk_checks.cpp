// The GTK checks as one program, since each alone compiled and linked the same heavy headers and
// libraries again: the first argument names the check, the rest are the check's own.
#include <cstring>
#include <iostream>

#include "gtk_checks.h"

int main(int argc, char** argv) {
  struct Check {
    const char* name;
    int (*run)(int, char**);
  };
  static constexpr Check kChecks[] = {
      {"cache", cache_check::run},
      {"controls", controls_check::run},
      {"downloads", downloads_check::run},
      {"glance", glance_check::run},
      {"glance_program", glance_program_check::run},
      {"globe", globe_check::run},
      {"language", language_check::run},
      {"page_deaths", page_deaths_check::run},
      {"page_recovery", page_recovery_check::run},
      {"resize", resize_check::run},
      {"router_recovery", router_recovery_check::run},
      {"screenshot", screenshot_check::run},
      {"setup_failure", setup_failure_check::run},
      {"startup", startup_check::run},
      {"typing", typing_check::run},
  };
  if (argc > 1)
    for (const Check& check : kChecks)
      if (std::strcmp(argv[1], check.name) == 0) return check.run(argc - 1, argv + 1);
  std::cerr << "usage: gtk_checks CHECK [ARGS]; the checks:";
  for (const Check& check : kChecks) std::cerr << ' ' << check.name;
  std::cerr << std::endl;
  return 2;
}
