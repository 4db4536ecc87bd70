#include "app/live_figures.h"

namespace palox::app {

// Until the collector keeps its last poll for other readers, nothing is published.
std::optional<mqtt::TerminalFigures> mqtt_figures_of_last_poll() { return std::nullopt; }

}  // namespace palox::app
