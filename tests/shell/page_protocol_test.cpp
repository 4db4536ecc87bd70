// The page protocol: request paths, fallbacks, content types, the not-found answer and
// where the bridge goes into a page.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include "shell/core/page_protocol.h"
#include "support/brotli_text.h"

namespace palox::shell {
namespace {

constexpr std::string_view kOrigin = "palox://localhost";

// The path comes out without a leading slash, and an empty one becomes index.html. Query and
// fragment are cut, so js/a.js?v=1#x gives js/a.js, and a trailing slash is dropped. Percent
// escapes are decoded; a byte that is not valid UTF-8, here %FF, turns into the replacement
// character EF BF BD.
TEST(PageProtocol, FormsTheAssetPath) {
  struct Case {
    std::string_view url, path;
  };
  const Case cases[] = {
      {"palox://localhost", "index.html"},          {"palox://localhost/", "index.html"},
      {"palox://localhost/glance.html", "glance.html"}, {"palox://localhost/js/a.js?v=1#x", "js/a.js"},
      {"palox://localhost/templates/views/", "templates/views"}, {"palox://localhost/a%20b.css", "a b.css"},
      {"palox://localhost/%FF.js", "\xEF\xBF\xBD.js"}, {"https://elsewhere/index.html", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_path_of(c.url, kOrigin), c.path) << c.url;
}

TEST(PageProtocol, ChoosesContentTypes) {
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0};
  const std::vector<std::uint8_t> text = {'h', 'i'};
  const std::vector<std::uint8_t> html = {'<', '!', 'D', 'O', 'C', 'T', 'Y', 'P', 'E', ' ', 'h', 't', 'm', 'l', '>'};
  struct Case {
    std::string_view path;
    // Points at one of the vectors above, so several cases share the same content and the vectors
    // must outlive the table.
    const std::vector<std::uint8_t>* bytes;
    std::string_view type;
  };
  const Case cases[] = {
      {"js/index.js", &text, "text/javascript"}, {"a.mjs", &text, "text/javascript"},
      {"css/index.css", &text, "text/css"},      {"data/gateways.json", &text, "application/json"},
      {"data/starlink.tle", &text, "text/html"}, {"img/01d.png", &png, "image/png"},
      {"img/disguised.json", &png, "image/png"}, {"icon.svg", &html, "image/svg+xml"},
      {"notes.txt", &text, "text/plain"},        {"noextension", &text, "text/html"},
      {"page.js", &html, "text/html"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path, *c.bytes), c.type) << c.path;
}

using test_support::brotli;

TEST(PageProtocol, ServesFromTheTableWithFallbacksAndFailsForUnknownPaths) {
  const std::vector<std::string> keys = {"/index.html", "/settings.html", "/docs/index.html", "/js/a.js"};
  // The search can fail, hence the assertion. Its result holds the key and displacements the table
  // needs for lookups, and the order in which the entries must lie.
  auto keyed = config::find_perfect_hash(keys, config::kAssetHashKey);
  ASSERT_TRUE(keyed);
  const auto page = brotli("<!DOCTYPE html><p>x</p>");
  const auto script = brotli("export const a = 1;");
  std::vector<config::AssetEntry> entries(keys.size());
  for (std::size_t slot = 0; slot < keys.size(); ++slot) {
    // order[slot] is the index in keys of the path that belongs in that slot. Entries stored in
    // the order of keys instead could sit in slots where a lookup does not find them.
    const auto& k = keys[keyed->hash.order[slot]];
    // The spans only view page and script, so both buffers must live as long as the table is used.
    entries[slot] = {k, k.ends_with(".js") ? std::span<const std::uint8_t>(script) : std::span<const std::uint8_t>(page)};
  }
  config::AssetTable table;
  table.hash_key = keyed->hash_key;
  table.displacements = keyed->hash.displacements;
  table.entries = entries;

  struct Case {
    std::string_view url;
    int status;
    std::string_view type, key;
  };
  // The key column shows which fallback answered: settings is found as /settings.html, and docs/
  // as /docs/index.html. An unknown path gives 404, plain text and an empty key.
  const Case cases[] = {{"palox://localhost/", 200, "text/html", "/index.html"},
                        {"palox://localhost/settings", 200, "text/html", "/settings.html"},
                        {"palox://localhost/docs/", 200, "text/html", "/docs/index.html"},
                        {"palox://localhost/js/a.js", 200, "text/javascript", "/js/a.js"},
                        {"palox://localhost/templates/x.html", 404, "text/plain", ""}};
  for (const auto& c : cases) {
    const PageResponse r = serve_asset_request(table, c.url, kOrigin);
    EXPECT_EQ(r.status, c.status) << c.url;
    EXPECT_EQ(r.content_type, c.type) << c.url;
    EXPECT_EQ(r.asset_key, c.key) << c.url;
    // Stops the test before headers[0] is read from an empty list.
    ASSERT_FALSE(r.headers.empty());
    EXPECT_EQ(r.headers[0], (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", "palox://localhost"}));
  }
  // The stored stream as it is, with the types kept: the same answers, twice over.
  AssetTypes types;
  // The first round fills types and the second is answered with the types already kept, so both
  // must agree. A found asset carries its compressed stream in brotli; the 404 answer leaves that
  // empty.
  for (int round = 0; round < 2; ++round)
    for (const auto& c : cases) {
      const PageResponse r = serve_asset_request(table, c.url, kOrigin, AssetEncoding::keep_brotli, &types);
      EXPECT_EQ(r.status, c.status) << c.url;
      EXPECT_EQ(r.content_type, c.type) << c.url;
      EXPECT_EQ(r.asset_key, c.key) << c.url;
      EXPECT_EQ(r.brotli.empty(), c.status != 200) << c.url;
    }
  const PageResponse missing = serve_asset_request(table, "palox://localhost/templates/x.html", kOrigin);
  EXPECT_EQ(std::string(missing.body.begin(), missing.body.end()), "asset not found: templates/x.html");
}

// A file's first bytes are decoded for its first answer only.
TEST(PageProtocol, AssetTypesSniffAPathOnce) {
  AssetTypes types;
  const auto html = brotli("<!DOCTYPE html><p>x</p>");
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0};
  // The size is passed explicitly because the data ends in a zero byte, which must be compressed
  // too.
  const auto image = brotli(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
  EXPECT_EQ(types.of("page", html), "text/html");
  EXPECT_EQ(types.of("picture", image), "image/png");
  EXPECT_EQ(types.of("page", image), "text/html");  // kept, not sniffed again
}

// The marker S goes right after the > that closes the first real head tag, whatever its letter
// case. A > inside a quoted attribute does not close the tag, a head inside a comment is skipped,
// and header or headline does not match. A head after body, or a tag that is never closed, gives
// no result.
TEST(PageProtocol, InjectsIntoTheRealHeadOnly) {
  struct Case {
    std::string_view html;
    std::optional<std::string_view> out;
  };
  const Case cases[] = {
      {"<!DOCTYPE html><html><head><title>t</title></head></html>", "<!DOCTYPE html><html><head>S<title>t</title></head></html>"},
      {"<HTML><HEAD lang=\"en\"></HEAD>", "<HTML><HEAD lang=\"en\">S</HEAD>"},
      {"<head data-x=\"a>b\" data-y='c>d'>x", "<head data-x=\"a>b\" data-y='c>d'>Sx"},
      {"<head\n  class=\"p\">", "<head\n  class=\"p\">S"},
      {"<!-- <head> --><head>", "<!-- <head> --><head>S"},
      {"<header><head>", "<header><head>S"},
      // Fragments and pages whose head is implied get nothing.
      {"<section class=\"live\">\n  <header class=\"live-header\">x</header>\n</section>", std::nullopt},
      {"<html><body><head></head></body>", std::nullopt},
      {"<headline>", std::nullopt},
      {"<head class=\"open", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto out = inject_into_head(c.html, "S");
    // Presence is compared first, so a wrong nullopt is reported even though the text is compared
    // only when both sides have one.
    EXPECT_EQ(out.has_value(), c.out.has_value()) << c.html;
    if (out && c.out) {
      EXPECT_EQ(*out, *c.out) << c.html;
    }
  }
}

}  // namespace
}  // namespace palox::shell
