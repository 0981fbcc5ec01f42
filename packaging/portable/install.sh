#!/bin/sh
# Installs this portable Zentrovale Vault for the current user, in the layout the app's updater
# keeps current: ~/.local/opt/zentrovale-vault/<version>/ with a `current` link to it, the command
# in ~/.local/bin, and the menu entry and icon in ~/.local/share.
set -eu
HERE="$(cd "$(dirname "$0")" && pwd)"
VERSION="$(cat "$HERE/VERSION")"
ROOT="${ZQR_INSTALL_ROOT:-$HOME/.local/opt/zentrovale-vault}"
DATA="${XDG_DATA_HOME:-$HOME/.local/share}"
BIN="$HOME/.local/bin"
mkdir -p "$ROOT" "$BIN" "$DATA/applications" "$DATA/icons/hicolor/scalable/apps"
ROOT="$(cd "$ROOT" && pwd)"
rm -rf "$ROOT/$VERSION.new"
cp -R "$HERE" "$ROOT/$VERSION.new"
rm -rf "$ROOT/$VERSION"
mv "$ROOT/$VERSION.new" "$ROOT/$VERSION"
ln -sfn "$VERSION" "$ROOT/.current-install"
mv -T "$ROOT/.current-install" "$ROOT/current"
ln -sfn "$ROOT/current/bin/zentrovale-vault" "$BIN/zentrovale-vault"
cp "$HERE/share/icons/hicolor/scalable/apps/zentrovale-vault.svg" "$DATA/icons/hicolor/scalable/apps/"
sed "s|^Exec=zentrovale-vault|Exec=$ROOT/current/bin/zentrovale-vault|" \
  "$HERE/share/applications/com.zentrovale.vault.desktop" >"$DATA/applications/com.zentrovale.vault.desktop"
echo "Zentrovale Vault $VERSION is installed in $ROOT; start it from the menu or with $BIN/zentrovale-vault"
