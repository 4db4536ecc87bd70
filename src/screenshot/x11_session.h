#pragma once
// One X display connection for one whole capture: the monitor list and the capture of a
// monitor go over the same connection, opened when the session starts and closed with it.
#include <memory>

#include "platform/screen_capture.h"

namespace palox::screenshot {

// Opens the display named by DISPLAY; when that fails, every call of the session answers
// "cannot open the X display (…)". The monitors are the RandR monitors of the screen, or the
// whole screen as one primary monitor when RandR lists none.
std::unique_ptr<platform::ScreenCapture> open_x11_session();

}  // namespace palox::screenshot
