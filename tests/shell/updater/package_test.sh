#!/usr/bin/env bash
# scripts/package makes a .deb of this build's program: dpkg-deb shows the program, the desktop
# entry, the icon and the dependencies, and the program unpacked from it into a temporary folder
# starts headless and serves its page from the assets inside it.
#   package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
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
for dep in libwebkit2gtk-4.1-0 libgtk-3-0 libgrpc\\+\\+1.51 libsqlite3-0 libssl3 iputils-ping pkexec; do
  has "$info" "^ Depends: (.*, )?$dep( |,|$)" "the dependency $dep"
done
contents=$(dpkg-deb --contents "$deb")
has "$contents" '^-rwxr-xr-x root/root .* \./usr/bin/palox$' "the program"
has "$contents" " \./usr/share/applications/$identifier\.desktop$" "the desktop entry"
has "$contents" " \./usr/share/icons/hicolor/32x32/apps/$identifier\.png$" "the icon"

dpkg-deb -x "$deb" "$tmp/root"
desktop=$(cat "$tmp/root/usr/share/applications/$identifier.desktop")
has "$desktop" '^Exec=/usr/bin/palox$' "the desktop entry starts the program"
has "$desktop" "^Icon=$identifier$" "the desktop entry names the icon"
file "$tmp/root/usr/share/icons/hicolor/32x32/apps/$identifier.png" | grep -q 'PNG image data, 32 x 32' || fail "the icon is a 32x32 PNG"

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
echo "package test: $deb passed"
