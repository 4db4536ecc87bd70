#!/usr/bin/env bash
# scripts/package makes a .deb of this build's program: dpkg-deb shows the program, the report
# engine, the desktop entry, icons and metainfo, the manual page, copyright and changelog and the
# dependencies; lintian, desktop-file-validate and appstreamcli find nothing to warn about; and
# the program unpacked from it into a temporary folder starts headless, finds its report engine
# beside it and serves its page from the assets inside it.
#   package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
. "$src/tests/support/needs.sh"
needs dpkg-deb lintian desktop-file-validate appstreamcli help2man curl
tmp=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }
has() { grep -Eq -- "$2" <<<"$1" || fail "$3"; }

deb=$("$src/scripts/package" --build-dir "$build" --out "$tmp/out")
[ -f "$deb" ] || fail "no package written"
identifier=$(sed -n 's/^PALOX_IDENTIFIER:[A-Z]*=//p' "$build/CMakeCache.txt")

info=$(dpkg-deb --info "$deb")
has "$info" '^ Package: palox$' "the package name"
has "$info" '^ Version: [0-9]+\.[0-9]+\.[0-9]+$' "the version"
for dep in libwebkit2gtk-4.1-0 libgtk-3-0 libgrpc\\+\\+1.51 libsqlite3-0 libssl3 nodejs iputils-ping pkexec; do
  has "$info" "^ Depends: (.*, )?$dep( |,|$)" "the dependency $dep"
done
contents=$(dpkg-deb --contents "$deb")
has "$contents" '^-rwxr-xr-x root/root .* \./usr/bin/palox$' "the program"
has "$contents" " \./usr/share/applications/$identifier\.desktop$" "the desktop entry"
for size in 16 24 32 48 64 128 256; do
  has "$contents" " \./usr/share/icons/hicolor/${size}x${size}/apps/$identifier\.png$" "the ${size} px icon"
done
has "$contents" " \./usr/share/icons/hicolor/scalable/apps/$identifier\.svg$" "the scalable icon"
has "$contents" " \./usr/share/metainfo/$identifier\.metainfo\.xml$" "the metainfo"
has "$contents" " \./usr/share/man/man1/palox\.1\.gz$" "the manual page"
has "$contents" " \./usr/share/doc/palox/copyright$" "the copyright file"
has "$contents" " \./usr/share/doc/palox/changelog\.gz$" "the changelog"
has "$contents" " \./usr/lib/palox/typst-worker\.cjs$" "the report worker"
has "$contents" " \./usr/lib/palox/fonts/NotoSansThai-Regular\.ttf$" "the report fonts"
has "$contents" " \./usr/lib/palox/node_modules/@myriaddreamin/typst-ts-node-compiler/index\.js$" "the Typst compiler module"
has "$contents" " \./usr/lib/palox/node_modules/@myriaddreamin/typst-ts-node-compiler-linux-[a-z0-9]+-gnu/.*\.node$" "its native part"
lint=$(lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2>&1) || fail "lintian: $lint"

dpkg-deb -x "$deb" "$tmp/root"
desktop=$(cat "$tmp/root/usr/share/applications/$identifier.desktop")
has "$desktop" '^Exec=/usr/bin/palox$' "the desktop entry starts the program"
has "$desktop" "^Icon=$identifier$" "the desktop entry names the icon"
for size in 16 24 32 48 64 128 256; do
  file "$tmp/root/usr/share/icons/hicolor/${size}x${size}/apps/$identifier.png" | grep -q "PNG image data, $size x $size" ||
    fail "the ${size} px icon is a PNG of that size"
done
desktop-file-validate "$tmp/root/usr/share/applications/$identifier.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$tmp/root/usr/share/metainfo/$identifier.metainfo.xml" >"$tmp/appstream" 2>&1 ||
  fail "appstreamcli validate: $(cat "$tmp/appstream")"
has "$(zcat "$tmp/root/usr/share/man/man1/palox.1.gz")" '^\.TH PALOX "?1"? ' "the manual page's title"
has "$(zcat "$tmp/root/usr/share/man/man1/palox.1.gz")" 'headless' "the manual page shows --help"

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
grep -q '\[Pdf\] PDF reports cannot be made' "$tmp/stderr" "$tmp/stdout" && fail "the unpacked program found no report engine: $(grep -h '\[Pdf\]' "$tmp/stderr" "$tmp/stdout")"
echo "package test: $deb passed"
