#!/usr/bin/env bash
# Runs a command inside a private D-Bus session bus with a fresh GNOME Keyring whose login
# collection is unlocked, in a throw-away home: the user's own keyring is never touched.
set -euo pipefail
if ! command -v gnome-keyring-daemon >/dev/null || ! command -v dbus-run-session >/dev/null; then
  echo "with_keyring: gnome-keyring-daemon and dbus-run-session are needed (scripts/setup.sh installs them)" >&2
  exit 1
fi
HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT
export HOME XDG_DATA_HOME="$HOME/data" XDG_CONFIG_HOME="$HOME/config" XDG_CACHE_HOME="$HOME/cache"
export XDG_RUNTIME_DIR="$HOME/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME"
unset DBUS_SESSION_BUS_ADDRESS
export ZQR_KEYRING_SESSION=1
exec dbus-run-session -- bash -c '
  # The password on stdin creates and unlocks the "login" collection, the default one.
  printf "keyring test password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' with_keyring "$@"
