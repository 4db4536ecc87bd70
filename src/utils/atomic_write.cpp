#include "utils/atomic_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "utils/unique_fd.h"

namespace palox::utils {
namespace {

std::string system_text(int error) { return std::strerror(error); }

}  // namespace

std::filesystem::path temp_path_for(const std::filesystem::path& target) {
  std::filesystem::path temp = target;
  temp.replace_extension("tmp");
  return temp;
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target,
                                                   std::span<const std::uint8_t> bytes) {
  const auto temp = temp_path_for(target);
  UniqueFd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (file.get() < 0) return std::unexpected("Failed to create temp file: " + system_text(errno));

  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected("Failed to write data: " + system_text(errno));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(file.get()) != 0) return std::unexpected("Failed to sync file: " + system_text(errno));
  if (std::rename(temp.c_str(), target.c_str()) != 0)
    return std::unexpected("Failed to rename temp file: " + system_text(errno));
  return {};
}

}  // namespace palox::utils
