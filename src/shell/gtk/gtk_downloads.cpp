/*
 * Follows each download of a web context from its start to one report of how it ended. Every
 * download carries its own record, which the signal handlers look up: choosing the destination
 * reserves an empty file and notes it there, and the failure or finish handler reads it to clean
 * up and report. A refusal made here is stored as text and then cancels the download, so it
 * reaches the page through the same failure path.
 */
#include "shell/gtk/gtk_downloads.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/paths.h"
#include "shell/gtk/gtk_guard.h"
#include "utils/log.h"
#include "utils/new_file.h"

namespace palox::shell {
namespace fs = std::filesystem;

namespace {

// Shared by the signal connection and each running download, so the folder and the callback stay
// alive as long as either needs them.
struct Watch {
  fs::path folder;
  DownloadReport report;
};

// One download in flight, held by the download object.
struct Run {
  std::shared_ptr<Watch> watch;
  std::string requested;
  fs::path target;    // the file reserved for it; empty until then
  std::string error;  // why it was stopped here, before WebKit wrote anything
  bool ended = false;
};

constexpr const char* kRunKey = "palox-download";

Run* run_of(WebKitDownload* download) { return static_cast<Run*>(g_object_get_data(G_OBJECT(download), kRunKey)); }

void tell(WebKitDownload* download, Run& run, Json payload) {
  if (run.ended) return;
  // Set before the report runs, so a download that fails and then also finishes is reported once,
  // even if the report throws.
  run.ended = true;
  run_guarded("a download report", [&] { run.watch->report(webkit_download_get_web_view(download), payload); });
}

// The destination is a new, empty file under the first free name, made here (O_EXCL, no link
// followed): WebKit then writes into that file, and no file already there is ever replaced.
void decide_destination(WebKitDownload* download, Run* run, const gchar* suggested) {
  run->requested = suggested != nullptr ? suggested : "";
  const auto folder = platform::ready_downloads(run->watch->folder);
  utils::Result<std::string> name = folder ? utils::write_new_file(*folder, download_file_name(run->requested), {})
                                           : utils::Result<std::string>(std::unexpected(folder.error()));
  if (!name) {
    // Stored before cancelling, because the failure handler prefers this text to WebKit's own
    // message about a cancelled download.
    run->error = name.error();
    webkit_download_cancel(download);
    return;
  }
  run->target = *folder / *name;
  gchar* uri = g_filename_to_uri(run->target.c_str(), nullptr, nullptr);
  // The reserved file already exists, so WebKit would refuse to write to it without this.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  Run* run = run_of(download);
  if (run == nullptr) return FALSE;
  const std::string failure = run_guarded("a download's destination", [&] { decide_destination(download, run, suggested); });
  if (!failure.empty()) {
    run->error = failure;
    webkit_download_cancel(download);
  }
  // TRUE tells WebKit that the destination has been dealt with here, also when the download was
  // cancelled.
  return TRUE;
}

void failed(WebKitDownload* download, Run* run, const GError* error) {
  const std::string text = !run->error.empty() ? run->error : error != nullptr ? error->message : "unknown error";
  // Removes the reserved or half-written file, so a failed download leaves nothing behind; one
  // that is already gone is no error.
  if (!run->target.empty() && ::unlink(run->target.c_str()) != 0 && errno != ENOENT)
    utils::log_line("[Shell] Failed to remove " + run->target.string() + ": " + std::strerror(errno));
  utils::log_line("[Shell] Download of " + run->requested + " failed: " + text);
  tell(download, *run, Json{{"requested", run->requested}, {"error", text}});
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  if (Run* run = run_of(download)) run_guarded("a failed download", [&] { failed(download, run, error); });
}

// Also follows a failure; by then the page has been told.
void on_finished(WebKitDownload* download, gpointer) {
  Run* run = run_of(download);
  // An empty target means that no file was reserved, so there is nothing to report as saved.
  if (run == nullptr || run->target.empty()) return;
  run_guarded("a finished download", [&] {
    tell(download, *run, Json{{"requested", run->requested}, {"file", run->target.filename().string()}});
  });
}

void on_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* watch = static_cast<std::shared_ptr<Watch>*>(data);
  // The download object owns the record and deletes it through this callback when it is itself
  // destroyed.
  g_object_set_data_full(G_OBJECT(download), kRunKey, new Run{*watch, {}, {}, {}, false},
                         [](gpointer run) { delete static_cast<Run*>(run); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

// Dropping the folders keeps the file inside the download folder: "a/b/report.csv" gives
// "report.csv", while "a/" and ".profile" both give "download".
std::string download_file_name(const std::string& suggested) {
  const std::string name = fs::path(suggested).filename().string();
  if (name.empty() || name.starts_with('.')) return "download";
  return name;
}

void watch_downloads(WebKitWebContext* context, fs::path downloads, DownloadReport report) {
  auto watch = std::make_shared<Watch>(Watch{std::move(downloads), std::move(report)});
  // The handler's data is a shared pointer on the heap, deleted by the closure callback when the
  // signal is disconnected.
  g_signal_connect_data(context, "download-started", G_CALLBACK(on_started), new std::shared_ptr<Watch>(watch),
                        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Watch>*>(data); },
                        GConnectFlags(0));
}

}  // namespace palox::shell
