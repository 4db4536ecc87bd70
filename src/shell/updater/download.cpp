/*
 * Fetches the update feed into memory and the update package into a new file, both through
 * requests built by updater_request. For the package, the request's sink writes each piece to disk
 * and reports progress as it arrives; the status is judged again once the transfer ends. After the
 * file has been created, each failure goes through one helper that closes and removes it, so a
 * partial package is not left under its name.
 */
#include "shell/updater/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "utils/http_client.h"
#include "utils/service_failure.h"
#include "utils/unique_fd.h"

namespace palox::updater {
namespace {

// The feed's and the package's shared rules: redirects stay on HTTPS unless the first address
// was a permitted plain one, and bodies come as they are stored.
utils::HttpRequest updater_request(const std::string& url, const char* accept, std::size_t limit) {
  utils::HttpRequest request;
  request.url = url;
  request.headers = {{"Accept", accept}};
  request.max_body = limit;
  request.redirect_https_only = true;
  request.user_agent = "palox-updater";
  request.accept_compressed = false;
  return request;
}

// write may take only part of the bytes, so the loop goes on with the rest; a call interrupted by
// a signal is repeated.
utils::Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(std::string(std::strerror(errno)));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string save_failure(const std::filesystem::path& file, const std::string& why) {
  return package_save_failure(file.parent_path(), why);
}

}  // namespace

std::string package_save_failure(const std::filesystem::path& folder, const std::string& why) {
  return "The update could not be saved in " + folder.string() + " (" + why + "). Free some disk space and try again.";
}

utils::Result<FeedAnswer> fetch_feed(const std::string& url, std::chrono::milliseconds timeout,
                                     const utils::LogSink& log) {
  auto request = updater_request(url, "application/json", kFeedLimit);
  request.timeout = timeout;
  auto answer = utils::http_request(request);
  if (!answer) return std::unexpected(utils::report_http_failure(answer.error(), "[Updater] Check failed: ", log));
  return FeedAnswer{answer->status, std::move(answer->body)};
}

utils::Result<std::uint64_t> download_package(const std::string& url, const DownloadEvents& events,
                                              const std::filesystem::path& file, std::size_t max_bytes,
                                              const utils::LogSink& log) {
  // O_EXCL refuses an existing file and O_NOFOLLOW a link; mode 0600 keeps the package private to
  // the user. A failure here returns without the fail helper, which would otherwise delete a file
  // that this call did not create.
  utils::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) {
    const std::string why = std::strerror(errno);
    if (log) log("[Updater] Download failed: could not create " + file.string() + ": " + why);
    return std::unexpected(save_failure(file, why));
  }
  std::uint64_t written = 0;
  // Set only when the disk refused a piece. It tells a full disk from a network failure after
  // http_request returns, as both arrive there as a failed answer.
  std::optional<std::string> write_error;
  bool started = false;
  const auto start = [&](std::optional<std::uint64_t> length) {
    if (started) return;
    started = true;
    if (events.started) events.started(length);
  };
  // The descriptor is closed before the file is removed. An error from the removal is dropped, so
  // the caller sees the first cause.
  const auto fail = [&](std::string text) -> utils::Result<std::uint64_t> {
    fd.reset();
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return std::unexpected(std::move(text));
  };
  auto request = updater_request(url, "application/octet-stream", max_bytes);
  // Zero sets no limit on the whole transfer, since a large package on a slow line may take long;
  // connecting and stalling have their own limits.
  request.timeout = std::chrono::milliseconds(0);
  request.connect_timeout = std::chrono::seconds(30);
  // A transfer slower than 1 byte/s for 60 s has stalled.
  request.stall_after = std::chrono::seconds(60);
  request.sink = [&](const utils::HttpBodyPiece& piece) -> utils::Status {
    if (piece.status < 200 || piece.status > 299) return {};  // an error page is not the package
    start(piece.content_length);
    if (auto ok = write_all(fd.get(), piece.bytes); !ok) {
      write_error = ok.error();
      // An error from the sink ends the transfer, so nothing more is downloaded for a file that
      // cannot be written.
      return std::unexpected("could not write " + file.string() + ": " + ok.error());
    }
    // Counts only bytes that reached the file: pieces of 4096 and 904 bytes give 5000.
    written += piece.bytes.size();
    if (events.progress) events.progress(piece.bytes.size());
    return {};
  };
  auto answer = utils::http_request(request);
  if (!answer) {
    if (write_error) {
      if (log) log("[Updater] Download failed: " + answer.error().text);
      return fail(save_failure(file, *write_error));
    }
    return fail(utils::report_http_failure(answer.error(), "[Updater] Download failed: ", log));
  }
  // The sink skipped the body of such an answer, so the file is still empty here and must not pass
  // for a package.
  if (answer->status < 200 || answer->status > 299) {
    if (log) log("[Updater] Download failed: status " + std::to_string(answer->status));
    return fail("The update service refused the download (status " + std::to_string(answer->status) +
                "). Try again later.");
  }
  // Both calls can report a late write error, such as a full disk. When fsync fails, close is not
  // reached and fail closes the descriptor; otherwise release gives it up first, so it is not
  // closed twice.
  if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
    const std::string why = std::strerror(errno);
    if (log) log("[Updater] Download failed: could not write " + file.string() + ": " + why);
    return fail(save_failure(file, why));
  }
  start(answer->content_length);  // an empty body still starts and finishes
  return written;
}

}  // namespace palox::updater
