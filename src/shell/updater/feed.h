#pragma once
// The update feed: its JSON, the release it offers for this platform, the version order that
// decides whether it is newer, and which addresses may be fetched.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "utils/result.h"

namespace palox::updater {

struct Version {
  long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; empty for a release
};

// "1.2.3", "v1.2.3", "1.2.3-beta.1+build"; nothing else.
std::optional<Version> parse_version(std::string_view text);
// Semantic-version order (build metadata ignored): negative, zero or positive.
int compare_versions(const Version& a, const Version& b);

struct FeedRelease {
  std::string version;  // as the feed writes it
  std::string notes;
  std::string date;
  std::string url;
  std::string signature;
  nlohmann::json raw;
};

// The platform keys this build looks up in `platforms`, in order.
std::vector<std::string> platform_keys();

// Reads a feed document; `keys` are the platform keys to look up in order.
utils::Result<FeedRelease> read_feed(std::string_view body, const std::vector<std::string>& keys);

// True when `offered` is newer than `running`; an unreadable version is an error.
utils::Result<bool> is_newer(std::string_view offered, std::string_view running);

// HTTPS addresses always; plain HTTP only to the loopback host and only when allowed (tests).
utils::Status check_fetch_url(std::string_view url, bool allow_loopback_http);

inline constexpr std::string_view kInvalidReleaseText = "Could not fetch a valid release JSON from the remote";
// The text above with what went wrong, for the page to word: the answer's status
// ("(HTTP status 500)"), or an answer that is not a release document ("[failure:unreadable]").
std::string invalid_release_text(int status);
std::string invalid_release_text();

}  // namespace palox::updater
