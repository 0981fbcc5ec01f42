# Shared by the packaging scripts: the built programs' version and the desktop files every
# package of the app carries. Source it; needs $BUILD (a build folder) set.
PACKAGING="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
APP_BIN="$BUILD/host/zentrovale-vault"
SERVER_BIN="$BUILD/server/zentrovale-server"
NATIVE_HOST_BIN="$BUILD/host/zentrovale-vault-native-host"

# "Zentrovale Vault 0.1.0" → 0.1.0
product_version() { "$APP_BIN" --version | awk '{print $NF}'; }

# A build with the test doubles honours ZQR_TEST_POLKIT; it is for tests, never for people.
refuse_test_build() {
  if grep -q '^ZQR_TEST_DOUBLES:BOOL=ON' "$BUILD/CMakeCache.txt" 2>/dev/null && [ "${ZQR_PACKAGE_TEST_BUILD:-}" != 1 ]; then
    echo "$BUILD is a test build (ZQR_TEST_DOUBLES=ON); package a build made without it" >&2
    exit 1
  fi
}

# stage_app ROOT PREFIX: the program (stripped), desktop entry, AppStream metadata, icons and
# the polkit action of quick unlock under ROOT/PREFIX.
stage_app() {
  local root="$1" prefix="$2" version
  version="$(product_version)"
  install -D -m 0755 "$APP_BIN" "$root$prefix/bin/zentrovale-vault"
  strip --strip-unneeded "$root$prefix/bin/zentrovale-vault"
  install -D -m 0644 "$PACKAGING/desktop/com.zentrovale.vault.desktop" \
    "$root$prefix/share/applications/com.zentrovale.vault.desktop"
  install -d "$root$prefix/share/metainfo"
  sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$(date -u +%Y-%m-%d)/" "$PACKAGING/desktop/com.zentrovale.vault.metainfo.xml" \
    >"$root$prefix/share/metainfo/com.zentrovale.vault.metainfo.xml"
  install -D -m 0644 "$PACKAGING/icons/zentrovale-vault.svg" "$root$prefix/share/icons/hicolor/scalable/apps/zentrovale-vault.svg"
  local size
  for size in 48 128 256; do
    install -d "$root$prefix/share/icons/hicolor/${size}x${size}/apps"
    rsvg-convert -w "$size" -h "$size" -o "$root$prefix/share/icons/hicolor/${size}x${size}/apps/zentrovale-vault.png" \
      "$PACKAGING/icons/zentrovale-vault.svg"
  done
  install -D -m 0644 "$PACKAGING/../host/data/com.zentrovale.vault.unlock.policy" \
    "$root$prefix/share/polkit-1/actions/com.zentrovale.vault.unlock.policy"
}
