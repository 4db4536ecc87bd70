#pragma once
// The shell's page protocol: turns a page request into an asset path and answers it
// from the embedded asset table. Both transports use it; nothing is read from disk.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/asset_table.h"

namespace palox::shell {

struct PageResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
  // With AssetEncoding::keep_brotli: the stored stream, in place of the decoded body.
  std::span<const std::uint8_t> brotli;
  std::string asset_key;  // the table key that answered ("/index.html"); empty when none did
};

// decoded: the body holds the file. keep_brotli: for a client that accepts "br", the answer
// carries the stored Brotli stream as it is (nothing decoded or compressed again).
enum class AssetEncoding { decoded, keep_brotli };

// The asset path of a URL at the local origin ("index.html" for the origin itself).
// A URL that does not begin with the origin gives an empty path.
std::string asset_path_of(std::string_view url, std::string_view origin);

// The content type of a served file, from its path and leading bytes.
std::string content_type_for(std::string_view path, const std::vector<std::uint8_t>& bytes);

// The content types of one asset table's answers by asset path, so that a file's first bytes
// are decoded once rather than for every answer of it: the decoder fills as much as its whole
// window (megabytes) to give them.
class AssetTypes {
 public:
  std::string of(std::string_view path, std::span<const std::uint8_t> stream);

 private:
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> types_;  // at most three paths per stored file
};

// Answers a request of a window whose pages live at `origin` ("palox://localhost"); an
// unknown path answers 404 "asset not found: <path>". With keep_brotli, `types` (when given)
// keeps the sniffed types of the table's files.
PageResponse serve_asset_request(const config::AssetTable& assets, std::string_view url, std::string_view origin,
                                 AssetEncoding encoding = AssetEncoding::decoded, AssetTypes* types = nullptr);

// The document with `element` placed first inside its <head> element ("<head>" or "<head "
// with attributes, any case; "<header>" and comments do not count). Nothing when the
// document has no <head> start tag before its body.
std::optional<std::string> inject_into_head(std::string_view html, std::string_view element);

// Percent-decoding; invalid UTF-8 in the result is replaced by U+FFFD.
std::string percent_decode_lossy(std::string_view text);

}  // namespace palox::shell
