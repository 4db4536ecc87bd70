#pragma once
// What the checks of the program's GTK windows share: the in-process fake terminal with a
// shipped fixture, and a top-level window found by its title.
#include <gtk/gtk.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "fake_terminal.h"

namespace palox::gtk_check {

inline std::unique_ptr<fake_terminal::FakeTerminal> start_fake(fake_terminal::Schema schema, const char* fixture) {
  fake_terminal::Options options;
  options.schema = schema;
  options.fixture_path = std::string(PALOX_SOURCE_DIR) + "/tools/fake-terminal/fixtures/" + fixture;
  auto started = fake_terminal::FakeTerminal::start(options);
  if (!started) {
    std::cerr << "fake terminal: " << started.error() << std::endl;
    std::exit(1);
  }
  return std::move(*started);
}

// The top-level window with this title, or null. Main thread only.
inline GtkWidget* window_titled(std::string_view title) {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it != nullptr; it = it->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(it->data));
    if (t != nullptr && std::string_view(t) == title) found = GTK_WIDGET(it->data);
  }
  g_list_free(windows);
  return found;
}

}  // namespace palox::gtk_check
