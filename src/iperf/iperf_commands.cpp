/*
 * Binds the run_iperf command: server, port, duration and direction are read from the call by
 * name, and the finished result goes back as JSON text.
 */
#include "iperf/iperf_commands.h"

#include "iperf/iperf.h"

namespace palox::iperf {

void register_iperf_commands(lib::CommandRegistry& registry, const app::Services&) {
  registry.set_body("run_iperf", [](const lib::CommandArgs& a, const lib::CallContext&) -> lib::CommandResult {
    IperfRequest request{a.text("server"), a.u16("port"), a.u32("duration"), a.text("direction")};
    return lib::Json(iperf_test_result_json(run_iperf(request)));
  });
}

}  // namespace palox::iperf
