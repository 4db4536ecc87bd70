#pragma once
// The desktop clipboard of the GTK shell.
#include <cstdint>
#include <vector>

#include "utils/result.h"

namespace palox::shell {

// Main thread only. Puts an 8-bit RGBA picture (rows top to bottom) on the clipboard; GTK offers
// it to other programs in its image formats, PNG among them. Fails when this process has no
// GTK display (the loopback shell of a headless run) or the bytes do not match the size.
// Main thread only. True when this process has a GTK display, and so a desktop clipboard.
bool clipboard_available();

utils::Status copy_image_to_clipboard(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba);

}  // namespace palox::shell
