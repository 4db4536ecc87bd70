#!/usr/bin/env bash
# Runs the notification delivery test against dunst in a private D-Bus session on Xvfb.
set -euo pipefail
test_binary=$1
tmp=$(mktemp -d)
trap 'kill "${xvfb_pid:-}" 2>/dev/null || true; rm -rf "$tmp"' EXIT
display=:$(( 90 + RANDOM % 400 ))
Xvfb "$display" -screen 0 640x480x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
sleep 0.5
export DISPLAY=$display HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp
mkdir -p "$XDG_CONFIG_HOME"
PALOX_DUNST_SESSION=1 dbus-run-session -- bash -c '
  dunst >"$HOME/dunst.log" 2>&1 &
  dunst_pid=$!
  for _ in $(seq 50); do dunstctl is-paused >/dev/null 2>&1 && break; sleep 0.1; done
  "$0" --gtest_filter=NotificationDelivery.*
  status=$?
  kill $dunst_pid 2>/dev/null || true
  exit $status' "$test_binary"
