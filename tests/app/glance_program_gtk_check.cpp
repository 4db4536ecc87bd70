// The glance card of the whole program in its GTK windows under Xvfb, the dark theme stored and
// the fake terminal streaming: the card opened from the tray while the main window shows the
// dish shows the dish's figures, and it is dark like the program (the system's theme under Xvfb
// is light), its window's theme with it, and showing it leaves the program's windows dark.
//   gtk_checks glance_program      (under xvfb-run and dbus-run-session); prints "glance-program gtk check: ok"
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "gtk_check_support.h"
#include "gtk_checks.h"
#include "shell/glance/glance_state.h"

using namespace palox;
using namespace std::chrono_literals;

namespace glance_program_check {

using gtk_check::fail;
using gtk_check::kMainTitle;

constexpr const char* kCard = "Palox Vozedudoz";

bool card_visible() {
  bool visible = false;
  gtk_check::on_main([&] {
    GtkWidget* w = gtk_check::window_titled(kCard);
    visible = w != nullptr && gtk_widget_get_visible(w);
  });
  return visible;
}

template <typename Pred>
bool eventually(Pred pred, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return pred();
}

void drive() {
  if (const auto failed = gtk_check::pass_splash(kMainTitle); !failed.empty()) return fail(failed);
  if (!eventually([] { return glance::glance_state().collecting.load() && glance::glance_state().online.load(); }, 180s))
    return fail("the collector never read the dish");

  gtk_check::toggle_glance();
  if (!eventually(card_visible, 60s)) return fail("the card was not shown");
  // The page reads its snapshot as it starts (the unit tests hold the order): the figures come.
  if (!gtk_check::page_eventually(kCard, "document.getElementById('state-pill').dataset.state === 'online' && "
                                         "document.getElementById('dl').textContent === '187.7'", 60s))
    fail("the card does not show the streaming dish: " +
         gtk_check::page_call(kCard, "return document.getElementById('state-pill').textContent + ' ' + "
                                     "document.getElementById('dl').textContent;").value_or("no answer"));
  const auto classes = gtk_check::page_call(kCard, "return document.getElementById('glance').className;").value_or("");
  std::cout << "card classes: " << classes << std::endl;
  if (classes.find("theme-dark") == std::string::npos || classes.find("theme-light") != std::string::npos)
    fail("the card is not dark like the program: " + classes);

  // Its window takes the theme too, and the main window keeps its own dark one.
  const auto themes = gtk_check::page_call(kCard, "return JSON.stringify(await window.__PALOX__.core.invoke('get_glance_snapshot', {}).then((s) => s.dark));");
  if (themes != std::string("true")) fail("the card's window is not dark: snapshot dark = " + themes.value_or("no answer"));
  bool prefer_dark = false;
  gtk_check::on_main([&] {
    gboolean v = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &v, nullptr);
    prefer_dark = v != FALSE;
  });
  if (!prefer_dark) fail("showing the card turned the program's windows light");

  // Quit from the main window's side: closing it ends the program (minimise-to-tray off).
  gtk_check::on_main([] {
    if (GtkWidget* main = gtk_check::window_titled(kMainTitle)) gtk_widget_destroy(main);
  });
}

}  // namespace glance_program_check

int glance_program_check::run(int argc, char** argv) {
  gtk_check::run_program_checked("glance-program", 540s, drive, gtk_check::failures, {{"appearance", {{"theme", "dark"}}}});
}
