/*
 * Copies the image bytes linked between the two symbols into a new vector.
 */
#include "app/tray_icon.h"

extern "C" const unsigned char palox_tray_icon_start[];
extern "C" const unsigned char palox_tray_icon_end[];

namespace palox::app {
std::vector<std::uint8_t> tray_icon_png() { return {palox_tray_icon_start, palox_tray_icon_end}; }
}  // namespace palox::app
