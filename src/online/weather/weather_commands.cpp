/*
 * Exposes the weather client as three commands that pick their arguments by name and pass the
 * client's result on. Settings and transfer function are left to the client's defaults, so the
 * service address is read again at each call.
 */
#include "online/weather/weather_commands.h"

#include "online/weather/weather_client.h"

namespace palox::weather {

using commands::CallContext;
using commands::CommandArgs;
using commands::CommandResult;
using commands::Json;

void register_weather_commands(commands::CommandRegistry& registry, const commands::Services&) {
  registry.set_body("fetch_weather", [](const CommandArgs& a, const CallContext&) -> CommandResult {
    PALOX_TRY_ASSIGN(auto body, fetch_current_weather(a.number("lat"), a.number("lon"), a.text("apiKey")));
    return Json(std::move(body));
  });
  registry.set_body("validate_weather_key", [](const CommandArgs& a, const CallContext&) -> CommandResult {
    PALOX_TRY_ASSIGN(auto valid, validate_weather_key(a.text("apiKey")));
    // A refused key is an ordinary result of false; an error means that the check reached no
    // verdict.
    return Json(valid);
  });
  registry.set_body("geocode_location", [](const CommandArgs& a, const CallContext&) -> CommandResult {
    PALOX_TRY_ASSIGN(auto body, geocode_location(a.text("query"), a.text("apiKey")));
    return Json(std::move(body));
  });
}

}  // namespace palox::weather
