#pragma once
// Downloads that a page starts (its blob links: exports, device lists, workbooks). WebKitGTK
// writes nothing by itself: each one goes into the download folder under the name the page
// gave, made unique so that no file already there is replaced, and the page is told how it
// ended, because only then may it say the file was saved.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <string>

#include "shell/core/shell.h"

namespace palox::shell {

// The event a page hears at the end of each of its downloads: {requested, file} when the file
// is written (file: the name it got), {requested, error} when it is not.
inline constexpr std::string_view kDownloadFinishedEvent = "download:finished";

// Told on the main thread, with the view that started the download (null when it is gone).
using DownloadReport = std::function<void(WebKitWebView* view, const Json& payload)>;

// Takes over every download of the context; `downloads` is the folder, made when missing.
void watch_downloads(WebKitWebContext* context, std::filesystem::path downloads, DownloadReport report);

// The file name a suggested download name stands for: its last component, "download" when that
// is empty or a dot name.
std::string download_file_name(const std::string& suggested);

}  // namespace palox::shell
