#!/usr/bin/env bash
# Runs a test program with a Secret Service of its own: gnome-keyring on the private session
# bus that dbus-run-session made for this script, with a fresh keyring unlocked by a test
# password (the keyring's files go to a temporary home, never the user's).
set -euo pipefail
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# No unlock prompt can appear on a screen, and a service that the bus starts on demand (after a
# test stopped it) finds the same temporary home.
unset DISPLAY WAYLAND_DISPLAY
dbus-update-activation-environment HOME XDG_DATA_HOME XDG_RUNTIME_DIR
printf 'test-keyring' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
export VELMORA_TEST_SECRET_SERVICE=1 VELMORA_TEST_KEYRING_PASSWORD=test-keyring
# The daemon belongs to this session bus and ends with it.
status=0
"$@" || status=$?
exit $status
