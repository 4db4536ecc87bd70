#pragma once
// What the checks of the program's GTK windows share: the in-process fake terminal with a
// shipped fixture, a top-level window found by its title, work handed to the main thread and
// scripts run in a window's page.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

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

// Runs fn on the GTK main thread and waits for it; false when the main thread did not answer
// within 10 s.
inline bool on_main(std::function<void()> fn) {
  struct Call {
    std::function<void()> fn;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  auto call = std::make_shared<Call>();
  call->fn = std::move(fn);
  auto* hold = new std::shared_ptr<Call>(call);
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* held = static_cast<std::shared_ptr<Call>*>(data);
        (*held)->fn();
        std::lock_guard lock((*held)->m);
        (*held)->done = true;
        (*held)->cv.notify_all();
        delete held;
        return G_SOURCE_REMOVE;
      },
      hold);
  std::unique_lock lock(call->m);
  return call->cv.wait_for(lock, std::chrono::seconds(10), [&] { return call->done; });
}

// Runs an async function body in the page of the window with this title; the text it returns,
// or nullopt (no such window, a script error, no answer within 20 s).
inline std::optional<std::string> page_script(std::string_view title, const std::string& body) {
  struct Wait {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::optional<std::string> text;
  };
  auto wait = std::make_shared<Wait>();
  bool asked = false;
  on_main([&] {
    GtkWidget* w = window_titled(title);
    if (w == nullptr) return;
    auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(w)));
    asked = true;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          auto* held = static_cast<std::shared_ptr<Wait>*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
          std::lock_guard lock((*held)->m);
          if (value != nullptr) {
            gchar* s = jsc_value_to_string(value);
            (*held)->text = s != nullptr ? s : "";
            g_free(s);
            g_object_unref(value);
          } else if (error != nullptr) {
            std::cout << "script error: " << error->message << std::endl;
            g_error_free(error);
          }
          (*held)->done = true;
          (*held)->cv.notify_all();
          delete held;
        },
        new std::shared_ptr<Wait>(wait));
  });
  if (!asked) return std::nullopt;
  std::unique_lock lock(wait->m);
  wait->cv.wait_for(lock, std::chrono::seconds(20), [&] { return wait->done; });
  return wait->text;
}

// Whether a condition of that page's script comes true within the limit.
inline bool page_eventually(std::string_view title, const std::string& condition, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (page_script(title, "return String(Boolean(" + condition + "));") == std::string("true")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return false;
}

}  // namespace palox::gtk_check
