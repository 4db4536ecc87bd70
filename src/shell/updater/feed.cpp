/*
 * Reads the update feed's JSON and decides whether the version it offers is newer than the running
 * one. read_feed accepts a body only with a valid version, then takes the address and signature
 * from the first matching platform entry, or from the top level when there is no platforms object.
 * parse_version and compare_versions order versions by semantic versioning, and check_fetch_url
 * tells whether an address may be fetched at all. Nothing here touches the network or keeps state
 * between calls.
 */
#include "shell/updater/feed.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "utils/service_failure.h"

namespace palox::updater {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Plain decimal only: "0" passes, "01" and "-1" do not, and a value too large for long long gives
// no value instead of wrapping.
std::optional<long long> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Keeps empty parts: "1.2." gives "1", "2" and "", and an empty text gives one empty part.
// parse_version relies on this to refuse stray dots.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// A missing member and one that is not a string both read as empty, so the caller needs a single
// check.
std::string text_member(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

// "v1.4.0-rc.2+77" gives 1, 4, 0 and the identifiers "rc" and "2".
std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  // Build metadata goes first, since it may contain a dash: in "1.0.0+a-b" the dash must not start
  // a pre-release.
  text = text.substr(0, text.find('+'));
  const auto dash = text.find('-');
  const std::string_view core = text.substr(0, dash);
  const auto parts = split(core, '.');
  if (parts.size() != 3) return std::nullopt;
  auto ma = number(parts[0]), mi = number(parts[1]), pa = number(parts[2]);
  if (!ma || !mi || !pa) return std::nullopt;
  Version v{*ma, *mi, *pa, {}};
  if (dash != std::string_view::npos) {
    for (std::string_view id : split(text.substr(dash + 1), '.')) {
      if (id.empty()) return std::nullopt;
      v.pre.emplace_back(id);
    }
  }
  return v;
}

int compare_versions(const Version& a, const Version& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  // With equal numbers, a version without a pre-release is the higher: 1.2.0 comes after
  // 1.2.0-rc.1.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    // Numeric identifiers compare by value, so rc.2 comes before rc.10, which a text comparison
    // would reverse. Digits that number refuses, such as "01", compare as text.
    const auto na = number(a.pre[i]), nb = number(b.pre[i]);
    if (na && nb) {
      if (*na != *nb) return *na < *nb ? -1 : 1;
    } else if (na || nb) {
      return na ? -1 : 1;  // numeric identifiers sort before text ones
    } else if (a.pre[i] != b.pre[i]) {
      return a.pre[i] < b.pre[i] ? -1 : 1;
    }
  }
  // The shared identifiers are all equal, so the longer list is the higher: rc comes before rc.1.
  if (a.pre.size() == b.pre.size()) return 0;
  return a.pre.size() < b.pre.size() ? -1 : 1;
}

// The order is the preference, as read_feed takes the first key it finds. An x86_64 machine gives
// linux-x86_64-deb, then linux-x86_64.
std::vector<std::string> platform_keys() {
  struct utsname u {};
  uname(&u);
  std::string arch = u.machine;
  if (arch == "amd64") arch = "x86_64";
  if (arch == "arm64") arch = "aarch64";
  return {"linux-" + arch + "-deb", "linux-" + arch};
}

std::string invalid_release_text(int status) {
  return std::string(kInvalidReleaseText) + " (HTTP status " + std::to_string(status) + ")";
}

std::string invalid_release_text() {
  return std::string(kInvalidReleaseText) + " " + utils::failure_token(utils::ServiceFailure::Unreadable);
}

utils::Result<FeedRelease> read_feed(std::string_view body, const std::vector<std::string>& keys) {
  // With exceptions switched off, malformed JSON gives a discarded value, which the next line
  // turns into an error.
  nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::unexpected(invalid_release_text());
  auto version = doc.find("version");
  if (version == doc.end() || !version->is_string() || !parse_version(version->get<std::string>()))
    return std::unexpected(invalid_release_text());
  FeedRelease r;
  r.version = version->get<std::string>();
  r.notes = text_member(doc, "notes");
  r.date = text_member(doc, "pub_date");
  r.raw = doc;
  // Points into doc, so doc must stay alive and unchanged until the last member is read.
  const nlohmann::json* source = &doc;
  if (auto platforms = doc.find("platforms"); platforms != doc.end() && platforms->is_object()) {
    // Once a platforms object exists, the top-level address and signature no longer count, even if
    // no key matches.
    source = nullptr;
    for (const auto& key : keys) {
      auto it = platforms->find(key);
      if (it != platforms->end() && it->is_object()) {
        // The first entry that is an object is final: if it lacks an address or a signature, the
        // feed is refused and later keys are not tried.
        source = &*it;
        break;
      }
    }
    if (source == nullptr) {
      std::string list;
      for (const auto& key : keys) list += (list.empty() ? "" : ", ") + key;
      return std::unexpected("None of the fallback platforms `[" + list + "]` were found in the response `platforms` object");
    }
  }
  r.url = text_member(*source, "url");
  if (r.url.empty()) return std::unexpected(std::string("the `url` field was not set on the updater response"));
  r.signature = text_member(*source, "signature");
  if (r.signature.empty()) return std::unexpected(std::string("the `signature` field was not set on the updater response"));
  return r;
}

// Strictly newer: an equal version gives false, and so does one that differs only in build
// metadata.
utils::Result<bool> is_newer(std::string_view offered, std::string_view running) {
  auto a = parse_version(offered);
  auto b = parse_version(running);
  if (!a || !b) return std::unexpected(std::string(kInvalidReleaseText));
  return compare_versions(*a, *b) > 0;
}

// Accepts any https address with something after the scheme, and plain http only for a loopback
// host when the caller allows it.
utils::Status check_fetch_url(std::string_view url, bool allow_loopback_http) {
  const std::string l = lower(url);
  if (l.starts_with("https://") && l.size() > 8) return {};
  if (l.starts_with("http://")) {
    std::string_view rest = std::string_view(l).substr(7);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::string_view host = rest;
    // An IPv6 host keeps its brackets, as its colons would otherwise be taken for the port's:
    // "[::1]:8080" gives "[::1]". Without a closing bracket, npos + 1 wraps to 0, the host is
    // empty and the address is refused.
    if (host.starts_with("[")) host = host.substr(0, host.find(']') + 1);
    else host = host.substr(0, host.find(':'));
    const bool loopback = host == "127.0.0.1" || host == "localhost" || host == "[::1]";
    if (allow_loopback_http && loopback) return {};
  }
  return std::unexpected("The update address must use HTTPS: " + std::string(url));
}

}  // namespace palox::updater
