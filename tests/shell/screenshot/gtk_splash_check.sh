#!/bin/sh
# The program's GTK window on a private X screen: the splash probes the fake terminal, the
# user's Return on "Enter Dashboard" leaves it, and the live view follows. Screen pictures of
# both go to test-output/. Run under xvfb-run and dbus-run-session:
#   gtk_splash_check.sh PALOX FAKE_TERMINAL X_PRESS_RETURN SOURCE_DIR
set -u
palox=$1 fake=$2 press=$3 src=$4
out="$src/test-output"
home=$(mktemp -d)
log="$home/palox.log"
fake_log="$home/fake.log"
trap 'kill $palox_pid $fake_pid 2>/dev/null; rm -rf "$home"' EXIT
mkdir -p "$out" "$home/data/uk.co.quartzmantle.pro" "$home/Downloads"

"$fake" --port 0 --fixture "$src/tools/fake-terminal/fixtures/dish.json" \
  --router-fixture "$src/tools/fake-terminal/fixtures/router.json" --router-port 0 >"$fake_log" 2>&1 &
fake_pid=$!
for _ in $(seq 600); do grep -q "router listening" "$fake_log" && break; sleep 0.1; done
dish=$(sed -n 's/^listening \(127\.0\.0\.1:[0-9]*\).*/\1/p' "$fake_log" | head -1)
router=$(sed -n 's/^router listening \(127\.0\.0\.1:[0-9]*\).*/\1/p' "$fake_log" | head -1)
[ -n "$dish" ] && [ -n "$router" ] || { echo "FAILED: the fake terminal did not start"; cat "$fake_log"; exit 1; }

cat >"$home/data/uk.co.quartzmantle.pro/config.json" <<JSON
{"version": 26, "language": "en",
 "network": {"dishAddress": "$dish", "routerAddress": "$router", "connectTimeoutSecs": 2, "requestTimeoutSecs": 2,
             "bindInterfaceEnabled": false, "bindInterface": "en0", "routerAbsent": false},
 "analytics": {"enabled": false, "consent_asked": true}, "hardware_insights": {"enabled": false, "consent_asked": true}}
JSON

HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
  XDG_DOWNLOAD_DIR=$home/Downloads PALOX_PUBLIC_IP_BASE_URL=http://127.0.0.1:9 PALOX_TEST=1 \
  "$palox" >"$log" 2>&1 &
palox_pid=$!

wait_for() {  # pattern seconds
  for _ in $(seq $(( $2 * 10 ))); do grep -q "$1" "$log" && return 0; sleep 0.1; done
  return 1
}

wait_for "\[Splash\] Shown" 180 || { echo "FAILED: no splash"; cat "$log"; exit 1; }
# The connected outcome comes after the probes, however long they take; its button takes the
# keyboard focus, and Return there leaves the splash. The picture kept is the last one before it.
for _ in $(seq 180); do
  grep -q "\[Splash\] Complete" "$log" && break
  import -window root "$out/gtk-splash.png" 2>/dev/null || true
  "$press"
  sleep 1
done
wait_for "\[Splash\] Complete: dish true, router true" 60 || { echo "FAILED: the splash did not complete connected"; cat "$log"; exit 1; }
wait_for "\[Index\] Live view shown" 60 || { echo "FAILED: no live view"; cat "$log"; exit 1; }
sleep 2
import -window root "$out/gtk-live.png" 2>/dev/null || true
echo "PASSED: splash, then the live view"
