/*
 * Runs the platform's route tracing program on a checked host and returns its text. The address is
 * normalized before it is checked, and that same checked text becomes the last argument of the
 * command.
 */
#include "network_tools/traceroute/traceroute.h"

namespace palox::traceroute {

utils::CommandLine build_traceroute_command(std::string_view host, utils::ToolPlatform platform) {
  if (platform == utils::ToolPlatform::Windows) {
    // tracert takes its wait in milliseconds and traceroute in seconds, so 1000 here equals 1
    // below.
    return {"tracert", {"-d", "-w", "1000", "-h", "30", std::string(host)}};
  }
  return {"traceroute", {"-n", "-w", "1", "-m", "30", std::string(host)}};
}

utils::Result<std::string> pick_traceroute_output(const utils::CommandOutput& output) {
  // Any standard output wins, even beside error text, so a partial trace is still shown.
  if (!output.stdout_text.empty()) return output.stdout_text;
  if (!output.stderr_text.empty()) return std::unexpected(std::string(utils::trim_space(output.stderr_text)));
  return std::unexpected("Traceroute produced no output");
}

utils::Result<std::string> traceroute_host(std::string_view address, utils::ProgramRunner& runner) {
  std::string_view host = utils::normalize_host(address);
  if (!utils::is_valid_host(host)) return std::unexpected("Invalid target address");
  const auto command = build_traceroute_command(host);
  auto run = runner.run(command.program, command.args);
  if (!run) return std::unexpected("Failed to execute traceroute: " + run.error());
  return pick_traceroute_output(*run);
}

}  // namespace palox::traceroute
