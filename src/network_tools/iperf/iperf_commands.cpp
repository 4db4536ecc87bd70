/*
 * Binds the run_iperf command to a body that builds an IperfRequest from the call's arguments,
 * runs the test and returns its result as JSON.
 */
#include "network_tools/iperf/iperf_commands.h"

#include "network_tools/iperf/iperf.h"

namespace palox::iperf {

void register_iperf_commands(commands::CommandRegistry& registry, const commands::Services&) {
  registry.set_body("run_iperf", [](const commands::CommandArgs& a, const commands::CallContext&) -> commands::CommandResult {
    IperfRequest request{a.text("server"), a.u16("port"), a.u32("duration"), a.text("direction")};
    return commands::Json(iperf_test_result_json(run_iperf(request)));
  });
}

}  // namespace palox::iperf
