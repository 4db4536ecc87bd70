/*
 * Binds dns_lookup and check_port to bodies that read the named arguments, call the matching
 * routine and return its result as JSON.
 */
#include "network_tools/network_tools_commands.h"

#include <exception>

#include "network_tools/dns_lookup.h"
#include "network_tools/port_check.h"

namespace palox::network_tools {

void register_network_tools_commands(commands::CommandRegistry& registry, const commands::Services&) {
  registry.set_body("dns_lookup", [](const commands::CommandArgs& a, const commands::CallContext&) -> commands::CommandResult {
    return commands::Json(dns_lookup_result_json(dns_lookup(a.text("hostname"), a.text("recordType"), a.text("server"))));
  });
  // The table runs this body on the blocking pool.
  registry.set_body("check_port", [](const commands::CommandArgs& a, const commands::CallContext&) -> commands::CommandResult {
    const std::string host = a.text("host");
    const std::uint16_t port = a.u16("port");
    PortCheckResult result;
    // An exception becomes an ordinary closed-port result with its message as the error. Host and
    // port are read before the try because that result needs them; a failure while reading
    // timeoutMs is caught as well.
    try {
      result = check_port(host, port, a.u32("timeoutMs"));
    } catch (const std::exception& e) {
      result = PortCheckResult{host, port, false, 0.0, std::string("Task failed: ") + e.what()};
    }
    return commands::Json(port_check_result_json(result));
  });
}

}  // namespace palox::network_tools
