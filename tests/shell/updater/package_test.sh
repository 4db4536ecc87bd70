#!/usr/bin/env bash
# scripts/package makes a .deb of this build's program: dpkg-deb shows the program, the report
# engine, the desktop entry (with its search words), icons, the metainfo with its screenshot, the
# manual page (the program's own, not a copy of --help), copyright and changelog, and the
# dependencies (pkexec, which only the self-update needs, recommended); lintian,
# desktop-file-validate and appstreamcli find nothing to warn about; and the program unpacked
# from it into a temporary folder starts headless, finds its report engine beside it and serves
# its page from the assets inside it.
#   package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
. "$src/tests/support/needs.sh"
needs dpkg-deb lintian desktop-file-validate appstreamcli man curl
tmp=$(mktemp -d)
pid=
lint_pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -n "$lint_pid" ] && kill "$lint_pid" 2>/dev/null && wait "$lint_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }
has() { grep -Eq -- "$2" <<<"$1" || fail "$3"; }

deb=$("$src/scripts/package" --quick --build-dir "$build" --out "$tmp/out")
[ -f "$deb" ] || fail "no package written"
identifier=$(sed -n 's/^PALOX_IDENTIFIER:[A-Z]*=//p' "$build/CMakeCache.txt")
web=$(sed -n 's/^PALOX_WEB_ADDRESS:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$web" ] || fail "the build has no PALOX_WEB_ADDRESS"

info=$(dpkg-deb --info "$deb")
has "$info" '^ Package: palox$' "the package name"
has "$info" '^ Version: [0-9]+\.[0-9]+\.[0-9]+$' "the version"
for dep in libwebkit2gtk-4.1-0 libgtk-3-0 libgrpc\\+\\+1.51 libsqlite3-0 libssl3 nodejs iputils-ping; do
  has "$info" "^ Depends: (.*, )?$dep( |,|$)" "the dependency $dep"
done
# The program runs without pkexec: only installing an update through it needs it.
grep -Eq -- '^ Depends: (.*, )?pkexec( |,|$)' <<<"$info" && fail "pkexec is a hard dependency"
grep -Eq -- '^ Depends: (.*, )?policykit-1( |,|$)' <<<"$info" && fail "policykit-1 is a hard dependency"
has "$info" '^ Recommends: (.*, )?pkexec( |,|$)' "pkexec among the recommended packages"
# The build's one web address, everywhere the package names the maker.
has "$info" "^ Homepage: ${web//./\\.}\$" "the home page is the build's web address"
has "$info" "^ Maintainer: .*<support@${web#https://}>\$" "the maintainer's address is at the build's web address"
contents=$(dpkg-deb --contents "$deb")
has "$contents" '^-rwxr-xr-x root/root .* \./usr/bin/palox$' "the program"
has "$contents" " \./usr/share/applications/$identifier\.desktop$" "the desktop entry"
for size in 16 24 32 48 64 128 256; do
  has "$contents" " \./usr/share/icons/hicolor/${size}x${size}/apps/$identifier\.png$" "the ${size} px icon"
done
has "$contents" " \./usr/share/icons/hicolor/scalable/apps/$identifier\.svg$" "the scalable icon"
has "$contents" " \./usr/share/metainfo/$identifier\.metainfo\.xml$" "the metainfo"
has "$contents" " \./usr/share/man/man1/palox\.1\.gz$" "the manual page"
has "$contents" " \./usr/share/palox/screenshots/live-view\.png$" "the screenshot"
has "$contents" " \./usr/share/doc/palox/copyright$" "the copyright file"
has "$contents" " \./usr/share/doc/palox/changelog\.gz$" "the changelog"
has "$contents" " \./usr/lib/palox/typst-worker\.cjs$" "the report worker"
has "$contents" " \./usr/lib/palox/fonts/NotoSansThai-Regular\.ttf$" "the report fonts"
has "$contents" " \./usr/lib/palox/node_modules/@myriaddreamin/typst-ts-node-compiler/index\.js$" "the Typst compiler module"
has "$contents" " \./usr/lib/palox/node_modules/@myriaddreamin/typst-ts-node-compiler-linux-[a-z0-9]+-gnu/.*\.node$" "its native part"
# lintian (half a minute on two cores, minutes for a sanitized program) runs beside the checks below.
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$tmp/lint" 2>&1 &
lint_pid=$!

dpkg-deb -x "$deb" "$tmp/root"
desktop=$(cat "$tmp/root/usr/share/applications/$identifier.desktop")
has "$desktop" '^Exec=/usr/bin/palox$' "the desktop entry starts the program"
has "$desktop" "^Icon=$identifier$" "the desktop entry names the icon"
has "$desktop" '^Keywords=([^;]+;)*satellite;([^;]+;)*' "the desktop entry's search words"
for size in 16 24 32 48 64 128 256; do
  file "$tmp/root/usr/share/icons/hicolor/${size}x${size}/apps/$identifier.png" | grep -q "PNG image data, $size x $size" ||
    fail "the ${size} px icon is a PNG of that size"
done
desktop-file-validate "$tmp/root/usr/share/applications/$identifier.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$tmp/root/usr/share/metainfo/$identifier.metainfo.xml" >"$tmp/appstream" 2>&1 ||
  fail "appstreamcli validate: $(cat "$tmp/appstream")"
metainfo=$(cat "$tmp/root/usr/share/metainfo/$identifier.metainfo.xml")
file "$tmp/root/usr/share/palox/screenshots/live-view.png" | grep -Eq 'PNG image data, [0-9]+ x [0-9]+' || fail "the screenshot is a PNG"
shot_size=$(file "$tmp/root/usr/share/palox/screenshots/live-view.png" | grep -Eo '[0-9]+ x [0-9]+' | head -1 | sed 's/ x / /')
has "$metainfo" "<screenshot type=\"default\">" "the metainfo's default screenshot"
has "$metainfo" "<image type=\"source\" width=\"${shot_size% *}\" height=\"${shot_size#* }\">https://[^<]+/live-view\.png</image>" \
  "the metainfo's screenshot names the shipped picture with its size"
has "$metainfo" '<keyword>satellite</keyword>' "the metainfo's search words"
has "$metainfo" "<url type=\"homepage\">${web//./\\.}</url>" "the metainfo's home page is the build's web address"
has "$metainfo" ">${web//./\\.}/screenshots/live-view\.png<" "the metainfo's screenshot is at the build's web address"
has "$(cat "$tmp/root/usr/share/doc/palox/copyright")" "<support@${web#https://}>" "the copyright's contact"
has "$(zcat "$tmp/root/usr/share/doc/palox/changelog.gz")" "<support@${web#https://}>" "the changelog's maintainer"
leftover=$(grep -rlE '@WEB_[A-Z]+@|palox\.example' "$tmp/root/usr/share/metainfo" "$tmp/root/usr/share/doc/palox/copyright" || true)
[ -z "$leftover" ] || fail "placeholders left in $leftover"

# The manual page says what the program is for and where it keeps its files, not the usage text.
manual=$(MANWIDTH=200 man -l "$tmp/root/usr/share/man/man1/palox.1.gz" 2>"$tmp/man.err" | sed 's/.\x08//g')
[ ! -s "$tmp/man.err" ] || fail "man reports: $(cat "$tmp/man.err")"
has "$(zcat "$tmp/root/usr/share/man/man1/palox.1.gz")" '^\.TH PALOX "?1"? ' "the manual page's title"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "SEE ALSO"; do
  has "$manual" "^$section\$" "the manual page's $section section"
done
description=$(sed -n '/^DESCRIPTION$/,/^OPTIONS$/p' <<<"$manual")
has "$description" 'local network' "the manual page says the devices must be on the local network"
has "$description" '192\.168\.100\.1' "the manual page names the dish's address"
grep -q 'Palox Vozedudoz Pro *$' <<<"$description" && [ "$(grep -c . <<<"$description")" -lt 5 ] && fail "the description is the product name alone"
for word in "XDG_DATA_HOME/$identifier" "XDG_CACHE_HOME/$identifier" XDG_CONFIG_HOME XDG_DOWNLOAD_DIR palox.db config.json \
  'download folder' '\[Shell\] Open http://127\.0\.0\.1' PALOX_WEATHER_BASE_URL PALOX_PUBLIC_IP_BASE_URL \
  PALOX_SATELLITE_DATA_URL PALOX_ACCOUNT_SERVICE_URL PALOX_TEST LANGUAGE PATH pkexec; do
  has "$manual" "$word" "the manual page names $word"
done
# Every variable the sources read is in it.
for var in $(grep -rhoE '\b(getenv|env|env_text|env_set)\("[A-Z_]+"\)' "$src/src" | sed -E 's/.*\("([A-Z_]+)"\)/\1/' | sort -u); do
  [ "$var" = LOCALAPPDATA ] && continue  # Windows only: the iperf3 lookup's Windows form
  has "$manual" "$var" "the manual page names the environment variable $var"
done

# A home of its own whose settings point the devices at a closed loopback port.
home=$tmp/home
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_DOWNLOAD_DIR=$home/dl
export PALOX_PUBLIC_IP_BASE_URL=http://127.0.0.1:9
mkdir -p "$XDG_DATA_HOME/$identifier"
cat > "$XDG_DATA_HOME/$identifier/config.json" <<'JSON'
{"version":26,"language":"en","network":{"dishAddress":"127.0.0.1:9","routerAddress":"127.0.0.1:9","connectTimeoutSecs":2,"requestTimeoutSecs":2,"bindInterfaceEnabled":false,"bindInterface":"en0","routerAbsent":false}}
JSON
(cd "$tmp" && exec "$tmp/root/usr/bin/palox" --headless >"$tmp/stdout" 2>"$tmp/stderr") &
pid=$!
url=
for _ in $(seq 150); do
  url=$(grep -Eo '\[Shell\] Open http://127\.0\.0\.1:[0-9]+/[^ ]*' "$tmp/stdout" | head -1 | sed 's/^\[Shell\] Open //') || true
  [ -n "$url" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the unpacked program ended: $(tail -5 "$tmp/stderr")"
  sleep 0.1
done
[ -n "$url" ] || fail "the unpacked program printed no address"
# The printed address buys the window's cookie and leads on to the page.
jar=$tmp/cookies
page=$(curl -sfL --max-time 10 -c "$jar" -b "$jar" "$url") || fail "the page did not load from $url"
has "$page" '<title>Palox Vozedudoz Pro</title>' "the page's title"
has "$page" 'id="update-banner"' "the page's update banner"
origin=$(grep -Eo '^http://127\.0\.0\.1:[0-9]+' <<<"$url")
script=$(curl -sf --max-time 10 -b "$jar" "$origin/js/update/register.js") || fail "the page's scripts did not load"
has "$script" "registerSettingsSection\('update'" "the update module among the embedded scripts"
site=$(curl -sf --max-time 10 -b "$jar" "$origin/js/settings/site.js") || fail "the page's site settings did not load"
has "$site" "^export const SITE_BASE = '${web//./\\.}';\$" "the embedded front end takes the build's web address"
grep -q '\[Pdf\] PDF reports cannot be made' "$tmp/stderr" "$tmp/stdout" && fail "the unpacked program found no report engine: $(grep -h '\[Pdf\]' "$tmp/stderr" "$tmp/stdout")"
rc=0
wait "$lint_pid" || rc=$?
lint_pid=
[ "$rc" = 0 ] || fail "lintian: $(cat "$tmp/lint")"
echo "package test: $deb passed"
