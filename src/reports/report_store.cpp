/*
 * Keeps report PDFs and their JSON index in step on disk. Changes run as load, edit a copy, save
 * the index, then touch the PDF, with the unedited copy kept to put the index back if the last
 * step fails. The lock is taken by the methods that add, list, delete and export, not by the index
 * helpers they call. Errors travel back as texts in the Result; problems met while cleaning up are
 * only logged, so that they don't hide the first error.
 */
#include "reports/report_store.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>
#include <system_error>

#include "platform/paths.h"
#include "reports/base64.h"
#include "utils/atomic_write.h"
#include "utils/console_runner.h"
#include "utils/file_name.h"
#include "utils/json_depth.h"
#include "utils/log.h"
#include "utils/new_file.h"
#include "utils/read_file.h"

namespace palox::reports {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view kNoList = "Failed to read reports index";

std::string system_text(int error) { return std::strerror(error); }

// "Exists" means its attributes can be read.
bool present(const fs::path& path) {
  // The error_code form keeps a failed lookup from throwing; any error counts as not present.
  // Links are followed, so a link to a missing target is not present either.
  std::error_code ec;
  const auto status = fs::status(path, ec);
  return !ec && fs::exists(status);
}

// A view, not a copy: the text must outlive the use of the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

utils::Result<Json> parse_json(std::string_view text) {
  // Depth is checked before parsing, so text nested too deeply never reaches the parser and fails
  // with an ordinary error.
  if (utils::json_text_nested_deeper_than(text))
    return std::unexpected("nested deeper than " + std::to_string(utils::kMaxJsonDepth) + " levels");
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// Turns the library's exception into an error value; dumping throws when a string in the value is
// not valid UTF-8. An indent of 2 gives indented lines, -1 one compact line.
utils::Result<std::string> dump(const Json& value, int indent) {
  try {
    return value.dump(indent);
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// The index's list, or nothing when the index is not an object holding an array `reports`.
Json* list_of(Json& index) {
  if (!index.is_object()) return nullptr;
  const auto it = index.find("reports");
  if (it == index.end() || !it->is_array()) return nullptr;
  // Points into the caller's index, so edits through it change that index, and it is valid only as
  // long as the index lives.
  return &*it;
}

bool has_id(const Json& entry, std::string_view id) {
  // Entries that are no object, or have no text under `id`, match nothing. The type test has to
  // come before get_ref, which throws on a value of another type.
  if (!entry.is_object()) return false;
  const auto it = entry.find("id");
  return it != entry.end() && it->is_string() && it->get_ref<const std::string&>() == id;
}

// The id goes into the path unchanged, so callers run check_safe_id on it first.
fs::path pdf_path(const fs::path& dir, std::string_view id) { return dir / (std::string(id) + ".pdf"); }

// One lock for every store of the process: they all share the one folder.
std::mutex& store_mutex() {
  // A std::mutex is not recursive: a method holding it must not call another one that locks, such
  // as add_report from within delete_report.
  static std::mutex m;
  return m;
}

void remove_quietly(const fs::path& path) {
  // A file already gone counts as removed. Other failures are only logged, because the callers are
  // already returning an error of their own.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    utils::log_line("[Reports] Failed to remove " + path.string() + ": " + system_text(errno));
}

}  // namespace

utils::Result<fs::path> ReportStore::reports_dir() const {
  if (setup_.app_data.empty()) return std::unexpected(std::string("Failed to get app data dir: no per-user data folder"));
  return setup_.app_data / kReportsFolder;
}

utils::Status ReportStore::ensure_index(const fs::path& dir) const {
  if (!present(dir)) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected("Failed to create reports directory: " + ec.message());
  }
  const auto index = dir / kIndexFile;
  if (present(index)) return {};
  auto text = dump(Json{{"reports", Json::array()}}, 2);
  if (!text) return std::unexpected("Failed to serialize reports index: " + text.error());
  return utils::write_file_atomic(index, bytes_of(*text));
}

utils::Result<Json> ReportStore::load_index(const fs::path& dir) const {
  // Makes a first use look like an empty store: the missing index is created and then read back as
  // {"reports": []}.
  PALOX_TRY(ensure_index(dir));
  auto text = utils::read_own_file(dir / kIndexFile);
  if (!text) return std::unexpected("Failed to read reports index: " + text.error());
  // The lossy conversion alters only invalid sequences, so a difference means the file is not
  // valid UTF-8, and it is refused rather than read with replaced characters.
  if (utils::utf8_lossy(*text) != *text)
    return std::unexpected(std::string("Failed to read reports index: stream did not contain valid UTF-8"));
  auto index = parse_json(*text);
  if (!index) return std::unexpected("Failed to parse reports index: " + index.error());
  return index;
}

utils::Status ReportStore::save_index(const fs::path& dir, const Json& index) const {
  // Repeated on saving because the folder may have vanished since the index was loaded.
  PALOX_TRY(ensure_index(dir));
  auto text = dump(index, 2);
  if (!text) return std::unexpected("Failed to serialize reports index: " + text.error());
  return utils::write_file_atomic(dir / kIndexFile, bytes_of(*text));
}

utils::Status ReportStore::save_report(std::string_view id, std::string_view data_base64,
                                       std::string_view metadata) const {
  // Only the error matters here; add_report asks for the path again. Testing it first means a
  // missing data folder is reported before any decoding is done.
  PALOX_TRY(reports_dir());
  PALOX_TRY(utils::check_safe_id(id, kReportIdLabel));
  // Everything the call brings is checked before the store is touched.
  auto pdf = decode_base64(data_base64);
  if (!pdf) return std::unexpected("Failed to decode PDF data: " + pdf.error());
  auto entry = parse_json(metadata);
  if (!entry) return std::unexpected("Failed to parse metadata: " + entry.error());
  // Metadata of `null` counts as an empty object; a list, number or text is refused by the next
  // check.
  if (entry->is_null()) *entry = Json::object();
  if (!entry->is_object()) return std::unexpected(std::string("Failed to parse metadata: the metadata must be a JSON object"));
  return add_report(id, *pdf, std::move(*entry));
}

utils::Status ReportStore::add_report(std::string_view id, std::span<const std::uint8_t> pdf, Json entry) const {
  PALOX_TRY_ASSIGN(const fs::path dir, reports_dir());
  PALOX_TRY(utils::check_safe_id(id, kReportIdLabel));
  if (!entry.is_object()) return std::unexpected(std::string("Failed to parse metadata: the metadata must be a JSON object"));
  const std::string file_name = std::string(id) + ".pdf";
  // Counts decoded bytes, not Base64 characters: 8 characters without padding give 6. Both
  // assignments overwrite keys of the same name in the metadata.
  entry["fileSize"] = pdf.size();
  entry["filename"] = file_name;

  // Held from the load to the last rename or rollback; otherwise two saves could start from the
  // same index and the later one would drop the other's entry.
  std::lock_guard lock(store_mutex());
  PALOX_TRY_ASSIGN(const Json before, load_index(dir));
  Json after = before;
  Json* list = list_of(after);
  if (list == nullptr) return std::unexpected(std::string(kNoList));
  // Puts the new entry first: [b, a] becomes [c, b, a]. Saving an id again adds a second entry and
  // leaves the older one in the list.
  list->insert(list->begin(), std::move(entry));

  // The PDF waits under a name of its own until the index lists it; only then does it take
  // the report's name, so a failure anywhere leaves the earlier PDF and index as they were.
  const fs::path staged = dir / ("." + file_name + ".saving");
  // For the id "abc" the waiting file is ".abc.pdf.saving". It lies in the same folder as the
  // final name, so the rename stays within one file system.
  PALOX_TRY(utils::write_file_atomic_unique(staged, pdf));
  if (auto saved = save_index(dir, after); !saved) {
    remove_quietly(staged);
    return saved;
  }
  if (std::rename(staged.c_str(), pdf_path(dir, id).c_str()) != 0) {
    // The text is built before the clean-up, whose own system calls may overwrite errno.
    const std::string text = "Failed to rename temp file: " + system_text(errno);
    remove_quietly(staged);
    if (auto restored = save_index(dir, before); !restored)
      utils::log_line("[Reports] Failed to restore the reports index: " + restored.error());
    return std::unexpected(text);
  }
  return {};
}

utils::Result<std::string> ReportStore::list_reports() const {
  PALOX_TRY_ASSIGN(const fs::path dir, reports_dir());
  std::lock_guard lock(store_mutex());
  PALOX_TRY_ASSIGN(Json index, load_index(dir));
  const Json* list = list_of(index);
  // Unlike the methods that change the index, listing answers with an empty list here instead of
  // an error.
  if (list == nullptr) {
    utils::log_line("[Reports] The reports index holds no list of reports; listing none");
    return std::string("[]");
  }
  auto text = dump(*list, -1);
  if (!text) return std::unexpected("Failed to serialize reports: " + text.error());
  return text;
}

utils::Status ReportStore::delete_report(std::string_view id) const {
  PALOX_TRY_ASSIGN(const fs::path dir, reports_dir());
  PALOX_TRY(utils::check_safe_id(id, kReportIdLabel));
  std::lock_guard lock(store_mutex());
  PALOX_TRY_ASSIGN(const Json before, load_index(dir));
  // The loop below moves entries out of the list, so it works on a copy and leaves `before` whole
  // for a rollback.
  Json after = before;
  Json* list = list_of(after);
  if (list == nullptr) return std::unexpected(std::string(kNoList));
  // Drops every entry with the id, not just the first: deleting "a" from [a, b, a] leaves [b]. An
  // unknown id leaves the list as it was.
  Json kept = Json::array();
  for (auto& entry : *list)
    if (!has_id(entry, id)) kept.push_back(std::move(entry));
  *list = std::move(kept);
  PALOX_TRY(save_index(dir, after));

  const fs::path pdf = pdf_path(dir, id);
  // A PDF that is already missing is no error, so deleting an unknown id succeeds.
  if (::unlink(pdf.c_str()) != 0 && errno != ENOENT) {
    const std::string text = "Failed to delete PDF file: " + system_text(errno);
    // The file stays, so its entries come back.
    if (auto restored = save_index(dir, before); !restored)
      utils::log_line("[Reports] Failed to restore the reports index: " + restored.error());
    return std::unexpected(text);
  }
  return {};
}

utils::Status ReportStore::open_report(std::string_view id) const {
  PALOX_TRY(utils::check_safe_id(id, kReportIdLabel));
  PALOX_TRY_ASSIGN(const fs::path dir, reports_dir());
  const fs::path pdf = pdf_path(dir, id);
  // Looks only at the file, not at the index. The setup's opener is used without a null test, so
  // it must be set before the first call.
  if (!present(pdf)) return std::unexpected(std::string("Report file not found"));
  if (auto opened = setup_.opener->open(pdf); !opened) return std::unexpected("Failed to open PDF: " + opened.error());
  return {};
}

utils::Result<std::string> ReportStore::export_to_downloads(std::string_view id) const {
  if (setup_.downloads.empty()) return std::unexpected(std::string("Failed to get Downloads directory: unknown path"));
  PALOX_TRY_ASSIGN(const fs::path dir, reports_dir());
  PALOX_TRY(utils::check_safe_id(id, kReportIdLabel));
  const fs::path pdf = pdf_path(dir, id);
  if (!present(pdf)) return std::unexpected(std::string("Report file not found"));
  // A unique_lock instead of a lock_guard, because it is released before the copy is written.
  std::unique_lock lock(store_mutex());
  PALOX_TRY_ASSIGN(Json index, load_index(dir));
  const Json* list = list_of(index);
  if (list == nullptr) return std::unexpected(std::string(kNoList));
  const Json* entry = nullptr;
  for (const auto& e : *list)
    if (has_id(e, id)) {
      // The first match is the newest entry when an id is listed more than once. The pointer
      // refers into `index`, which must stay unchanged while it is used.
      entry = &e;
      break;
    }
  if (entry == nullptr) return std::unexpected(std::string("Report not found in index"));

  const auto name_it = entry->find("sessionName");
  // A missing `sessionName`, or one that is no text, gives "report", and so a file name starting
  // "report-report-".
  const std::string name = name_it != entry->end() && name_it->is_string() ? name_it->get<std::string>() : "report";
  const std::tm now = setup_.local_now();
  char stamp[32];
  // Eight digits, an underscore and six digits make 15 characters for a four-digit year, which
  // fits the buffer with its terminator.
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &now);
  const std::string file_name =
      utils::trim_white_space(utils::sanitize_file_stem(name)) + "-report-" + stamp + ".pdf";
  if (auto fits = utils::check_file_name_length(file_name); !fits)
    return std::unexpected("Failed to copy PDF to Downloads: " + fits.error());

  // Read under the lock so that a save or delete cannot change the file midway. From here on the
  // bytes in memory suffice, and writing to Downloads holds up no other store call.
  auto bytes = utils::read_file(pdf);
  lock.unlock();
  if (!bytes) return std::unexpected("Failed to copy PDF to Downloads: " + bytes.error());
  const auto folder = platform::ready_downloads(setup_.downloads);
  if (!folder) return std::unexpected("Failed to get Downloads directory: " + folder.error());
  auto written = utils::write_new_file(*folder, file_name, bytes_of(*bytes));
  if (!written) return std::unexpected("Failed to copy PDF to Downloads: " + written.error());
  return written;
}

}  // namespace palox::reports
