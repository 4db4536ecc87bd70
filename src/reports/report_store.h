#pragma once
// The saved-report store: one PDF per report id in the folder "reports" of the data folder,
// beside the index "reports.json" ({"reports": [entry, …]}, newest first).
//
// Every change is checked before anything is written, and the PDF and the index change
// together or not at all: a save that fails leaves the earlier report and its entries as they
// were, a report is only answered as saved once it is listed, and a delete removes the file
// only after its entries are gone. Copies into Downloads never replace a file already there.
// The commands run on the main thread and the PDF report adds its reports from a task, so every
// step on the index holds one lock of the process.
#include <ctime>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "reports/file_opener.h"
#include "utils/result.h"

namespace palox::reports {

inline constexpr std::string_view kReportsFolder = "reports";
inline constexpr std::string_view kIndexFile = "reports.json";
inline constexpr std::string_view kReportIdLabel = "report ID";

struct ReportStoreSetup {
  std::filesystem::path app_data;   // empty: no per-user data folder
  std::filesystem::path downloads;  // empty: no Downloads folder
  FileOpener* opener = nullptr;
  std::function<std::tm()> local_now;
};

class ReportStore {
 public:
  explicit ReportStore(ReportStoreSetup setup) : setup_(std::move(setup)) {}

  // "Failed to get app data dir: …"; creates nothing.
  utils::Result<std::filesystem::path> reports_dir() const;
  // Creates the folder and the first index ({"reports": []}) when missing; an existing index is not read.
  utils::Status ensure_index(const std::filesystem::path& dir) const;
  utils::Result<nlohmann::json> load_index(const std::filesystem::path& dir) const;
  // Pretty-printed (two spaces, keys sorted), written through the atomic write.
  utils::Status save_index(const std::filesystem::path& dir, const nlohmann::json& index) const;

  utils::Status save_report(std::string_view id, std::string_view data_base64, std::string_view metadata) const;
  // The same with the PDF's bytes and the metadata object already read (save_report's steps
  // after its checks); `fileSize` and `filename` are set here.
  utils::Status add_report(std::string_view id, std::span<const std::uint8_t> pdf, nlohmann::json entry) const;
  // The index's list as compact JSON text; "[]" when the index holds no list.
  utils::Result<std::string> list_reports() const;
  utils::Status delete_report(std::string_view id) const;
  utils::Status open_report(std::string_view id) const;
  // The copy's file name in Downloads: "<session name>-report-<local time>.pdf", or the next free name.
  utils::Result<std::string> export_to_downloads(std::string_view id) const;

 private:
  ReportStoreSetup setup_;
};

}  // namespace palox::reports
