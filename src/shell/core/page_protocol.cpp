/*
 * Answers page requests from a table of brotli-compressed assets, and can insert an element into
 * the head of an HTML document. A URL is reduced to a decoded relative path, which is tried under
 * three asset keys; the first usable one gives the response, and otherwise a 404 is built. The
 * content type is settled by the .svg suffix, then by the first bytes, then by the extension. When
 * the compressed stream is passed on as it is, only its head is decoded for that, and AssetTypes
 * can remember the result for each path.
 */
#include "shell/core/page_protocol.h"

#include <array>

namespace palox::shell {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Replaces each invalid UTF-8 sequence with U+FFFD.
std::string utf8_lossy(const std::string& in) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
  while (i < in.size()) {
    const unsigned char c = byte(i);
    std::size_t len = 0;
    // Limits for the second byte only; later bytes may span 0x80 to 0xBF. The narrower limits
    // below shut out overlong forms (after E0 and F0), surrogates (after ED) and code points above
    // U+10FFFF (after F4).
    unsigned lo = 0x80, hi = 0xBF;
    if (c < 0x80) len = 1;
    else if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    // The byte cannot start a sequence: a stray continuation byte, C0, C1, or F5 and above.
    if (len == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t ok = 1;
    while (ok < len && i + ok < in.size()) {
      const unsigned char n = byte(i + ok);
      const unsigned l = ok == 1 ? lo : 0x80, h = ok == 1 ? hi : 0xBF;
      if (n < l || n > h) break;
      ++ok;
    }
    if (ok == len) {
      out.append(in, i, len);
      i += len;
    } else {
      out += kReplacement;
      // Skips just the bytes that fitted, so the one that broke the sequence is read again as a
      // start. E2 82 41 gives one replacement character and then "A".
      i += ok;
    }
  }
  return out;
}

// Only the letters of `s` are folded, and only ASCII ones, so `suffix` must be passed in lower
// case.
bool ends_with_ci(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char a = s[s.size() - suffix.size() + i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != suffix[i]) return false;
  }
  return true;
}

bool starts_with_bytes(const std::vector<std::uint8_t>& b, std::string_view sig) {
  if (b.size() < sig.size()) return false;
  for (std::size_t i = 0; i < sig.size(); ++i)
    if (b[i] != static_cast<unsigned char>(sig[i])) return false;
  return true;
}

// The type given by a known file signature; empty when none matches.
std::string sniffed_type(const std::vector<std::uint8_t>& b) {
  if (starts_with_bytes(b, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with_bytes(b, "\xFF\xD8\xFF")) return "image/jpeg";
  if (starts_with_bytes(b, "wOF2")) return "application/font-woff";
  std::size_t i = 0;
  while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r')) ++i;
  std::string head;
  // Fourteen characters are the length of "<!doctype html", the longest prefix compared below.
  for (std::size_t k = i; k < b.size() && head.size() < 14; ++k) {
    char c = static_cast<char>(b[k]);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    head.push_back(c);
  }
  if (head.starts_with("<!doctype html") || head.starts_with("<html") || head.starts_with("<head") ||
      head.starts_with("<body"))
    return "text/html";
  return "";
}

std::string type_by_extension(std::string_view path) {
  const auto dot = path.rfind('.');
  // A path without a dot counts as HTML. This suits a request for "about" that is served from
  // "/about.html", as the type is derived from the requested path, not from the key that was
  // found.
  if (dot == std::string_view::npos) return "text/html";
  const std::string_view ext = path.substr(dot + 1);
  struct Row {
    std::string_view ext, type;
  };
  static constexpr std::array<Row, 15> kTypes{{
      {"js", "text/javascript"}, {"mjs", "text/javascript"}, {"css", "text/css"}, {"less", "text/css"},
      {"sass", "text/css"}, {"styl", "text/css"}, {"csv", "text/csv"}, {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"}, {"json", "application/json"}, {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"}, {"bin", "application/octet-stream"}, {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
  }};
  if (ext == "txt") return "text/plain";
  for (const auto& r : kTypes)
    if (r.ext == ext) return std::string(r.type);
  return "text/html";
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) {
  std::string raw;
  raw.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape that is cut short or has a non-hex digit stays as it is: "%41%zz" becomes "A%zz".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int h = hex_value(text[i + 1]), l = hex_value(text[i + 2]);
      if (h >= 0 && l >= 0) {
        raw.push_back(static_cast<char>(h * 16 + l));
        // Steps past both digits, so the output is not decoded a second time: "%2541" gives "%41".
        i += 2;
        continue;
      }
    }
    raw.push_back(text[i]);
  }
  // Checked only once the bytes are complete, since one character can span several escapes, as in
  // "%C3%A9".
  return utf8_lossy(raw);
}

std::string asset_path_of(std::string_view url, std::string_view origin) {
  // Cut off before decoding, so an escaped "%3F" remains part of the path instead of starting a
  // query.
  url = url.substr(0, url.find_first_of("?#"));
  if (!url.starts_with(origin)) return "";
  url.remove_prefix(origin.size());
  if (url.ends_with('/')) url.remove_suffix(1);
  // With "/docs/?a=1" after the origin, "/docs" is left here and "docs" is returned. The bare
  // origin, with or without a slash, leaves nothing and becomes "index.html"; a foreign origin has
  // already returned an empty string.
  std::string path = percent_decode_lossy(url);
  if (path.empty()) return "index.html";
  if (path.starts_with('/')) path.erase(0, 1);
  return path;
}

std::string content_type_for(std::string_view path, const std::vector<std::uint8_t>& bytes) {
  // Decided by name before the content is looked at, as sniffed_type knows no SVG signature.
  if (ends_with_ci(path, ".svg")) return "image/svg+xml";
  if (auto sniffed = sniffed_type(bytes); !sniffed.empty() && sniffed != "text/plain") return sniffed;
  return type_by_extension(path);
}

std::string AssetTypes::of(std::string_view path, std::span<const std::uint8_t> stream) {
  // Sniffed under the lock: answers of a file that all arrive at once must not each decode.
  std::lock_guard lock(mutex_);
  // The path alone is the key, so a later call with the same path gets the first answer, whatever
  // stream it passes.
  if (auto it = types_.find(path); it != types_.end()) return it->second;
  // The sniffed types need no more than a document's first few bytes.
  std::string type = content_type_for(path, config::brotli_decode_head(stream, 512));
  return types_.emplace(std::string(path), std::move(type)).first->second;
}

PageResponse serve_asset_request(const config::AssetTable& assets, std::string_view url, std::string_view origin,
                                 AssetEncoding encoding, AssetTypes* types) {
  const std::string path = asset_path_of(url, origin);
  PageResponse r;
  // Set before the search, so the 404 answer carries the header as well.
  r.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  // No last resort to "/index.html": an unknown path must fail, or the template
  // loader and module imports would receive the main page instead of an error.
  for (const std::string& candidate : {"/" + path, "/" + path + ".html", "/" + path + "/index.html"}) {
    const auto stream = config::find_asset_stream(assets, candidate);
    if (!stream) continue;
    if (encoding == AssetEncoding::keep_brotli) {
      r.content_type =
          types ? types->of(path, *stream) : content_type_for(path, config::brotli_decode_head(*stream, 512));
      r.brotli = *stream;
      r.asset_key = candidate;
      return r;
    }
    // If decoding fails, the loop goes on to the next key, and the request ends as a 404 when none
    // is left.
    if (auto bytes = config::brotli_decode(*stream, stream->size())) {
      r.content_type = content_type_for(path, *bytes);
      r.body = std::move(*bytes);
      r.asset_key = candidate;
      return r;
    }
  }
  r.status = 404;
  r.content_type = "text/plain";
  const std::string text = "asset not found: " + path;
  r.body.assign(text.begin(), text.end());
  return r;
}

namespace {

bool is_tag_end(char c) { return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// True when `text` holds the start tag `<name` (any case) at `at`, not a longer name ("<header").
bool start_tag_at(std::string_view text, std::size_t at, std::string_view name) {
  // The size check also demands one character after the name, which the last line reads; a text
  // that ends in "<head" is no match. `name` must be in lower case.
  if (at + 1 + name.size() >= text.size() || text[at] != '<') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = text[at + 1 + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return is_tag_end(text[at + 1 + name.size()]);
}

// The position just after the '>' that closes the tag starting at `at`; quoted attribute
// values may hold '>'.
std::size_t after_tag(std::string_view text, std::size_t at) {
  char quote = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    // Inside quotes only the same quote character ends the value, so the '>' in data-x="a>b" does
    // not close the tag.
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<std::string> inject_into_head(std::string_view html, std::string_view element) {
  std::size_t at = 0;
  while ((at = html.find('<', at)) != std::string_view::npos) {
    // Comments are skipped whole, so a "<head>" written inside one is not taken for the real tag.
    // An unclosed comment ends the search without a result.
    if (html.substr(at).starts_with("<!--")) {
      const std::size_t end = html.find("-->", at + 4);
      if (end == std::string_view::npos) return std::nullopt;
      at = end + 3;
      continue;
    }
    if (start_tag_at(html, at, "body")) return std::nullopt;  // the head, if any, is implied
    if (start_tag_at(html, at, "head")) {
      const std::size_t inside = after_tag(html, at);
      if (inside == std::string_view::npos) return std::nullopt;
      std::string out;
      out.reserve(html.size() + element.size());
      // The element goes directly after the opening tag, ahead of what the head already holds. In
      // "<html><head></head>" the head tag starts at 6 and `inside` is 12.
      out.append(html.substr(0, inside)).append(element).append(html.substr(inside));
      return out;
    }
    // Moves past this '<' only; without it, find would return the same position forever.
    ++at;
  }
  return std::nullopt;
}

}  // namespace palox::shell
