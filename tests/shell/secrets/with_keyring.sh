#!/bin/sh
# Runs the given command inside a private D-Bus session with a pre-unlocked keyring and a
# throw-away home. Exit 77 (skipped) when the keyring daemon is not installed.
. "$(dirname "$0")/../../support/needs.sh"
needs gnome-keyring-daemon dbus-run-session dbus-send
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
trap 'exit 143' INT TERM
TMP_ROOT=$tmp dbus-run-session -- sh -c '
  export HOME="$TMP_ROOT/home" XDG_DATA_HOME="$TMP_ROOT/home/.local/share" \
         XDG_CONFIG_HOME="$TMP_ROOT/home/.config" XDG_CACHE_HOME="$TMP_ROOT/home/.cache" \
         XDG_RUNTIME_DIR="$TMP_ROOT/run"
  unset DISPLAY WAYLAND_DISPLAY
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  eval "$(printf test-password | gnome-keyring-daemon --unlock --components=secrets)"
  # The daemon takes the bus name a moment later; calling before that would activate a second,
  # locked daemon that prompts and never answers.
  keyring_pid=
  for _ in $(seq 50); do
    keyring_pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null |
      sed -n "s/^ *uint32 //p")
    [ -n "$keyring_pid" ] && break
    sleep 0.2
  done
  [ -n "$keyring_pid" ] || { echo "the keyring daemon did not start"; exit 1; }
  export PALOX_KEYRING_SESSION=1
  "$@"; rc=$?
  kill "$keyring_pid" 2>/dev/null
  exit $rc' sh "$@"
