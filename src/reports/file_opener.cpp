/*
 * Hands a file to the desktop's default application through the shared launcher in utils, under
 * the "[Reports]" tag. The two openers differ in which launcher function they call and in how a
 * failure is worded.
 */
#include "reports/file_opener.h"

#include <cstring>

#include "utils/default_app.h"

namespace palox::reports {

utils::Status XdgFileOpener::open(const std::filesystem::path& file) {
  // The error here is an errno value, so it is turned into text with strerror.
  if (auto started = utils::open_with_default_app(file, "[Reports]"); !started) {
    return std::unexpected("error spawning command(s) 'xdg-open \"" + file.string() + "\"': " +
                           std::strerror(started.error()));
  }
  return {};
}

utils::Status CheckedXdgFileOpener::open(const std::filesystem::path& file) {
  return utils::open_with_default_app_checked(file, "[Reports]");
}

}  // namespace palox::reports
