#pragma once
// Which GL driver the display's EGL stack runs. On a software rasteriser the web view's GL
// compositing costs more CPU and memory than drawing its pages on the CPU.
#include <optional>
#include <string>
#include <string_view>

namespace palox::shell {

// The driver's name as Mesa reports it ("swrast", "iris", "radeonsi"…); none when the display
// has no EGL or its EGL does not tell. Main thread, before any web view exists: it
// initialises the default EGL display and terminates it again; the libraries EGL loaded for it
// stay loaded until the process ends.
std::optional<std::string> display_gl_driver();

// Whether a driver name is one of Mesa's CPU rasterisers.
bool is_software_gl_driver(std::string_view driver);

}  // namespace palox::shell
