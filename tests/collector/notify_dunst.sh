#!/usr/bin/env bash
# Runs the notification delivery test against dunst in a private D-Bus session on Xvfb.
set -euo pipefail
test_binary=$1
tmp=$(mktemp -d)
trap 'kill "${xvfb_pid:-}" 2>/dev/null || true; rm -rf "$tmp"' EXIT
# The server picks a free screen and says which once it takes connections.
mkfifo "$tmp/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r number <"$tmp/display" || { echo "Xvfb did not start:" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
export DISPLAY=:$number HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp
mkdir -p "$XDG_CONFIG_HOME"
PALOX_DUNST_SESSION=1 dbus-run-session -- bash -c '
  dunst >"$HOME/dunst.log" 2>&1 &
  dunst_pid=$!
  for _ in $(seq 50); do dunstctl is-paused >/dev/null 2>&1 && break; sleep 0.1; done
  "$0" --gtest_filter=NotificationDelivery.*
  status=$?
  kill $dunst_pid 2>/dev/null || true
  exit $status' "$test_binary"
