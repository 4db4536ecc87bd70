// The desktop program started on a database it may not write (the file read-only, or its folder
// when the file does not exist yet): before it ends with 1 it shows a dialog that says what
// failed, where, and what to do.
//   gtk_checks setup_failure file|folder   (under xvfb-run and dbus-run-session); prints
//   "setup_failure gtk check: ok"
#include <linux/capability.h>
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "gtk_check_support.h"
#include "gtk_checks.h"

using namespace palox;

namespace setup_failure_check {

using gtk_check::fail;

// A read-only file stops no one who may override file permissions (root): this process gives
// that up, before any thread starts, so that every thread after it is bound by them.
void give_up_permission_override() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0) return;
  for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    data[0].effective &= ~(1u << cap);
    data[0].permitted &= ~(1u << cap);
  }
  if (::syscall(SYS_capset, &header, data) != 0) std::cout << "note: the permission override stays" << std::endl;
}

struct Dialog {
  std::string title, text, secondary;
};

// The first message dialog on screen, closed once read.
std::optional<Dialog> close_message_dialog() {
  std::optional<Dialog> found;
  gtk_check::on_main([&] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it != nullptr && !found; it = it->next) {
      if (!GTK_IS_MESSAGE_DIALOG(it->data)) continue;
      gchar* text = nullptr;
      gchar* secondary = nullptr;
      g_object_get(it->data, "text", &text, "secondary-text", &secondary, nullptr);
      const char* title = gtk_window_get_title(GTK_WINDOW(it->data));
      found = Dialog{title ? title : "", text ? text : "", secondary ? secondary : ""};
      g_free(text);
      g_free(secondary);
      gtk_dialog_response(GTK_DIALOG(it->data), GTK_RESPONSE_CLOSE);
    }
    g_list_free(windows);
  });
  return found;
}

}  // namespace setup_failure_check

int setup_failure_check::run(int argc, char** argv) {
  const std::string variant = argc > 1 ? argv[1] : "file";
  give_up_permission_override();
  std::filesystem::path locked;  // made writable again once the dialog is read, so that it can be removed
  const auto prepare = [&](const std::filesystem::path& app_data) {
    namespace fs = std::filesystem;
    const fs::path db = app_data / "palox.db";
    if (variant == "file") {
      std::ofstream(db).close();  // an empty file is a database SQLite opens
      fs::permissions(db, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      locked = db;
    } else {
      // Here the cache is the same folder: its temporary folder is made first, so that only the
      // database cannot be.
      fs::create_directories(app_data / "sqlite-temp");
      fs::permissions(app_data, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
      locked = app_data;
    }
  };
  const auto drive = [&] {
    std::optional<Dialog> dialog;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (!dialog && std::chrono::steady_clock::now() < until) {
      dialog = close_message_dialog();
      if (!dialog) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!locked.empty()) std::filesystem::permissions(locked, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    if (!dialog) return fail("no dialog told of the failed start");
    std::cout << "dialog: " << dialog->text << "\n" << dialog->secondary << std::endl;
    const std::string product = config::product_name();
    if (dialog->title != product) fail("the dialog's title is " + dialog->title);
    if (dialog->text != product + " could not start") fail("the dialog's headline is " + dialog->text);
    const std::string db = (locked.filename() == "palox.db" ? locked : locked / "palox.db").string();
    const std::string cause = variant == "file" ? "attempt to write a readonly database" : "unable to open database file";
    for (const std::string& part :
         std::vector<std::string>{cause, "Database file: " + db, "read-only", "start " + product + " again"})
      if (dialog->secondary.find(part) == std::string::npos) fail("the dialog does not say \"" + part + "\"");
  };
  gtk_check::run_program_checked("setup_failure", std::chrono::seconds(540), drive, gtk_check::failures, nlohmann::json::object(),
                                 1, prepare);
}
