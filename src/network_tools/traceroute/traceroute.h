#pragma once
// A trace of the route to a host through the system's traceroute program; the raw text is
// the answer.
#include <expected>
#include <string>
#include <string_view>

#include "utils/console_runner.h"
#include "utils/result.h"

namespace palox::traceroute {

// No name lookup of the hops, 1 s wait per reply, at most 30 hops. `host` already checked.
utils::CommandLine build_traceroute_command(std::string_view host,
                                            utils::ToolPlatform platform = utils::kHostToolPlatform);

// Standard output unchanged when there is any; else the trimmed standard error, or
// "Traceroute produced no output".
utils::Result<std::string> pick_traceroute_output(const utils::CommandOutput& output);

// Blocks until the program gives up (over a minute for an unreachable target).
utils::Result<std::string> traceroute_host(std::string_view address,
                                           utils::ProgramRunner& runner = utils::system_program_runner());

}  // namespace palox::traceroute
