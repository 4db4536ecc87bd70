/*
 * Turns the text of a failed setup step into a notice with a headline, a cause, sometimes a path,
 * and advice. The kind of failure is known only by how the text begins, so the branches are tried
 * in turn and a last one catches the rest.
 */
#include "app/setup_failure.h"

#include <array>
#include <string_view>

#include "store/database/database.h"

namespace palox::app {
namespace {

// The beginnings of the database's own failure texts (opening, pragmas, schema, migrations).
constexpr std::array<std::string_view, 5> kDatabaseFailures = {
    "Failed to open database", "Failed to set pragmas", "Schema creation failed", "Failed to set user_version",
    "Weather backfill"};

}  // namespace

shell::SetupFailureNotice explain_setup_failure(const std::string& error, const std::string& product,
                                                const std::filesystem::path& app_data) {
  shell::SetupFailureNotice notice;
  notice.headline = product + " could not start";
  // Closes a sentence, so advice that ends with it carries no full stop of its own.
  const std::string again = ", then start " + product + " again.";
  if (error.starts_with("Failed to create app data dir")) {
    // Skips the colon and the space after it: "Failed to create app data dir: Permission denied"
    // leaves "Permission denied".
    notice.what = "Its data folder could not be created: " + error.substr(error.find(':') + 2);
    notice.where = "Folder: " + app_data.string();
    notice.advice = "Make sure the folder above it can be written to and the disk has free space" + again;
    return notice;
  }
  if (error.starts_with("Failed to create the temporary folder")) {
    notice.what = "The database's temporary folder could not be created. " + error;
    notice.advice = "Make sure the cache folder named above can be written to and the disk has free space" + again;
    return notice;
  }
  for (const std::string_view prefix : kDatabaseFailures) {
    // Only the beginning is compared: "Failed to open database: locked" matches the first entry,
    // and the full text still goes into the notice.
    if (!error.starts_with(prefix)) continue;
    notice.what = "Its database could not be opened for writing. " + error;
    notice.where = "Database file: " + (app_data / database::kDatabaseFileName).string();
    notice.advice = "Make sure this file and its folder are not read-only and belong to you (for example with "
                    "chmod u+w on both), that the disk has free space, and that no other copy of " + product +
                    " is using the file" + again;
    return notice;
  }
  if (error.starts_with("Failed to load tray icon")) {
    notice.what = "Its tray icon could not be prepared. " + error;
    notice.advice = "The installation looks damaged: install " + product + " again.";
    return notice;
  }
  // where stays empty, as no path is known for an unrecognised failure.
  notice.what = "The start failed: " + error;
  notice.advice = "Check that the desktop's status area (tray) is available" + again;
  return notice;
}

}  // namespace palox::app
