/*
 * Checks an RGBA picture against its stated size, copies it into a pixbuf and hands that to the
 * display's clipboard.
 */
#include "shell/gtk/gtk_clipboard.h"

#include <gtk/gtk.h>

#include <cstring>
#include <string>

namespace palox::shell {

bool clipboard_available() { return gdk_display_get_default() != nullptr; }

utils::Status copy_image_to_clipboard(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba) {
  // A 2 by 2 picture needs exactly 16 bytes. The product is computed in size_t, and the width
  // limit keeps a row's width * 4 bytes within int, which the pixbuf's row stride uses.
  if (width == 0 || height == 0 || rgba.size() != std::size_t{width} * height * 4 || width > 0x7fffffffu / 4 ||
      height > 0x7fffffffu) {
    return std::unexpected(std::string("the picture's bytes do not match its size"));
  }
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::unexpected(std::string("no desktop display in this process"));
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width), static_cast<int>(height));
  if (pixbuf == nullptr) return std::unexpected(std::string("out of memory for the picture"));
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const std::size_t row_bytes = std::size_t{width} * 4;
  // Copied row by row because the pixbuf may pad its rows: the source advances by row_bytes, the
  // target by stride, and one single copy would skew the picture.
  for (std::uint32_t row = 0; row < height; ++row) {
    std::memcpy(pixels + static_cast<std::size_t>(stride) * row, rgba.data() + row_bytes * row, row_bytes);
  }
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr) {
    g_object_unref(pixbuf);
    return std::unexpected(std::string("the display has no clipboard"));
  }
  gtk_clipboard_set_image(clipboard, pixbuf);  // the clipboard keeps its own reference
  g_object_unref(pixbuf);
  return {};
}

}  // namespace palox::shell
