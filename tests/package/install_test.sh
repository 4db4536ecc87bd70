#!/usr/bin/env bash
# The package as a user installs it: scripts/package makes it from this build, `apt-get install`
# puts it in place, the installed /usr/bin/palox (with the checkout's node_modules hidden) makes a
# recorded session's PDF report through the page, and `apt-get remove --purge` leaves none of its
# files behind, all in a throwaway copy of the system. Needs root (for the copy's mounts); skipped
# without, failing under CI.
#   install_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
. "$src/tests/support/needs.sh"
needs apt-get dpkg-deb unshare mount chromium pdftotext node
skip_or_fail() {
  if [ "${CI:-}" = true ]; then echo "install test: $1; under CI it must run" >&2; exit 1; fi
  echo "install test: $1: skipped"
  exit 77
}
[ "$(id -u)" = 0 ] || skip_or_fail "it needs root"
# The test runs in a throwaway copy of the system: an overlay over / in a mount namespace of
# its own, so installing and purging change nothing outside it, and a palox installed on the
# machine (someone's) is neither replaced nor read: the copy's is purged first.
if [ -z "${PALOX_INSTALL_TEST_COPY:-}" ]; then
  needs chroot
  layer=$(mktemp -d /var/tmp/palox-install-test.XXXXXX)
  trap 'rm -rf "$layer"' EXIT
  mkdir -p "$layer/upper" "$layer/work" "$layer/root"
  rc=0
  unshare --mount --propagation private bash -c '
    set -e
    layer=$1; shift
    mount -t overlay overlay -o "lowerdir=/,upperdir=$layer/upper,workdir=$layer/work" "$layer/root"
    for m in /proc /sys /dev; do mount --rbind "$m" "$layer/root$m"; done
    exec chroot "$layer/root" env PALOX_INSTALL_TEST_COPY=1 bash "$@"
  ' bash "$layer" "$src/tests/package/install_test.sh" "$src" "$build" || rc=$?
  exit $rc
fi
if dpkg-query -W -f='${Status}' palox 2>/dev/null | grep -q 'ok installed'; then
  DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq palox >/dev/null 2>&1 ||
    { echo "install test: the copy's palox could not be purged" >&2; exit 1; }
fi

tmp=$(mktemp -d)
installed=0
cleanup() {
  ((installed)) && DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq palox >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "install test: $*" >&2; exit 1; }

mkdir -p "$tmp/dist"
deb=$("$src/scripts/package" --quick --build-dir "$build" --out "$tmp/dist")
name=$(basename "$deb")
# The package's paths, and which of them were there before (folders other packages share).
dpkg-deb --contents "$deb" | awk '{print $NF}' | sed -e 's#^\./#/#' -e 's#/$##' | grep -v '^/\?$' > "$tmp/paths"
while read -r p; do [ -e "$p" ] && echo "$p"; done < "$tmp/paths" > "$tmp/before" || true

(cd "$tmp" && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "./dist/$name" >"$tmp/apt.log" 2>&1) ||
  fail "apt-get install ./dist/$name failed: $(tail -5 "$tmp/apt.log")"
installed=1
[ -x /usr/bin/palox ] && [ -f /usr/lib/palox/typst-worker.cjs ] || fail "the installed program or its report engine is missing"

PALOX_BIN=$src/tests/package/hidden-modules-palox PALOX_HIDDEN_MODULES=$src/node_modules \
  PALOX_FAKE_TERMINAL=$build/fake-terminal node --test --test-reporter=spec "$src/tests/package/installed-report.e2e.mjs" ||
  fail "the installed program made no PDF report"

DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq palox >"$tmp/apt.log" 2>&1 || fail "apt-get remove --purge palox failed: $(tail -5 "$tmp/apt.log")"
installed=0
left=()
while read -r p; do
  [ -e "$p" ] || [ -L "$p" ] || continue
  grep -qxF -- "$p" "$tmp/before" || left+=("$p")
done < "$tmp/paths"
[ ${#left[@]} -eq 0 ] || fail "left behind after the purge: ${left[*]}"
! dpkg-query -W palox >/dev/null 2>&1 || dpkg-query -W -f='${Status}' palox | grep -q 'not-installed' || fail "dpkg still knows palox"
echo "install test: $name installed, made a report, purged without a trace"
