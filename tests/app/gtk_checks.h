#pragma once
// The GTK checks, one program (gtk_checks CHECK [ARGS]): each check's entry, given the arguments
// from the check's name on (argv[0] is the name), as its own program's main once was.

namespace cache_check { int run(int argc, char** argv); }
namespace controls_check { int run(int argc, char** argv); }
namespace downloads_check { int run(int argc, char** argv); }
namespace glance_check { int run(int argc, char** argv); }
namespace glance_program_check { int run(int argc, char** argv); }
namespace globe_check { int run(int argc, char** argv); }
namespace language_check { int run(int argc, char** argv); }
namespace page_deaths_check {
int run(int argc, char** argv);
// The preloaded hold library (hold_young_web_process), from a unit of its own: its absolute path
// kept out of the checks' units lets the compiler cache serve them to every checkout.
const char* hold_library();
}  // namespace page_deaths_check
namespace page_recovery_check { int run(int argc, char** argv); }
namespace resize_check { int run(int argc, char** argv); }
namespace router_recovery_check { int run(int argc, char** argv); }
namespace screenshot_check { int run(int argc, char** argv); }
namespace setup_failure_check { int run(int argc, char** argv); }
namespace startup_check { int run(int argc, char** argv); }
namespace typing_check { int run(int argc, char** argv); }
