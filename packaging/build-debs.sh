#!/usr/bin/env bash
# build-debs.sh BUILD OUTDIR: Debian packages of a build.
#   zentrovale-vault_<version>_amd64.deb   the desktop app: program, desktop entry, icons,
#                                          AppStream metadata, quick unlock's polkit action, the
#                                          browser extension's native messaging host and its
#                                          manifests in Chromium's, Chrome's and Firefox's folders
#   zentrovale-server_<version>_amd64.deb  the service: program, systemd unit running as the user
#                                          zentrovale, /etc/zentrovale/server.conf (a conffile), data
#                                          in /var/lib/zentrovale, the web vault and public site
# Library dependencies come from dpkg-shlibdeps. Prints the two paths.
set -euo pipefail
BUILD="$(cd "$1" && pwd)"
mkdir -p "$2"
OUT="$(cd "$2" && pwd)"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
refuse_test_build
VERSION="$(product_version)"
REPO="$(cd "$PACKAGING/.." && pwd)"
STAGE="$(mktemp -d)"
trap 'rm -rf "$STAGE"' EXIT

# shlib_depends BINARY: the Depends list of the libraries it links.
shlib_depends() {
  local work="$STAGE/shlibs"
  mkdir -p "$work/debian"
  printf 'Source: zentrovale\n\nPackage: zentrovale\nArchitecture: any\n' >"$work/debian/control"
  (cd "$work" && dpkg-shlibdeps -O -e"$1" 2>/dev/null) | sed -n 's/^shlibs:Depends=//p'
}

# control ROOT NAME DEPENDS DESCRIPTION [EXTRA FIELDS]
control() {
  local root="$1" name="$2" depends="$3" description="$4" extra="${5:-}"
  install -d "$root/DEBIAN"
  {
    echo "Package: $name"
    echo "Version: $VERSION"
    echo "Architecture: amd64"
    echo "Maintainer: Zentrovale <packages@zentrovale.invalid>"
    echo "Section: utils"
    echo "Priority: optional"
    echo "Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)"
    echo "Depends: $depends"
    [ -n "$extra" ] && echo "$extra"
    echo "Description: $description"
  } >"$root/DEBIAN/control"
}

# The desktop app.
APP="$STAGE/app"
stage_app "$APP" /usr
install -D -m 0644 "$REPO/docs/host.md" "$APP/usr/share/doc/zentrovale-vault/README.md"
# The browser extension's native messaging host, named by a manifest in each browser's system folder.
NATIVE_HOST=/usr/lib/zentrovale-vault/zentrovale-vault-native-host
install -D -m 0755 "$NATIVE_HOST_BIN" "$APP$NATIVE_HOST"
strip --strip-unneeded "$APP$NATIVE_HOST"
for folder in /etc/chromium/native-messaging-hosts /etc/opt/chrome/native-messaging-hosts \
  /usr/lib/mozilla/native-messaging-hosts; do
  template="$REPO/extension/native-messaging/chromium.json.in"
  [ "$folder" = /usr/lib/mozilla/native-messaging-hosts ] && template="$REPO/extension/native-messaging/firefox.json.in"
  install -d "$APP$folder"
  sed "s|@ZQR_NATIVE_HOST_PATH@|$NATIVE_HOST|" "$template" >"$APP$folder/com.zentrovale.vault.json"
done
control "$APP" zentrovale-vault "$(shlib_depends "$APP/usr/bin/zentrovale-vault")" \
  "Zentrovale Vault desktop app
 End-to-end encrypted password manager: the desktop client of a Zentrovale
 Vault service, with quick unlock through the keyring and polkit." \
  "Recommends: gnome-keyring | kwalletmanager | keepassxc, policykit-1-gnome | polkit-kde-agent-1 | lxpolkit
Suggests: fprintd, libpam-fprintd"
dpkg-deb --root-owner-group -Zxz --build "$APP" "$OUT/zentrovale-vault_${VERSION}_amd64.deb" >/dev/null

# The service.
SRV="$STAGE/server"
install -D -m 0755 "$SERVER_BIN" "$SRV/usr/bin/zentrovale-server"
strip --strip-unneeded "$SRV/usr/bin/zentrovale-server"
install -D -m 0644 "$PACKAGING/server/zentrovale-server.service" "$SRV/lib/systemd/system/zentrovale-server.service"
install -D -m 0644 "$PACKAGING/server/server.conf" "$SRV/etc/zentrovale/server.conf"
install -d "$SRV/usr/share/zentrovale-server"
cp -R "$BUILD/host/web-dist" "$SRV/usr/share/zentrovale-server/web"
cp -R "$REPO/site" "$SRV/usr/share/zentrovale-server/site"
install -D -m 0644 "$REPO/docs/service-routes.md" "$SRV/usr/share/doc/zentrovale-server/README"
control "$SRV" zentrovale-server "$(shlib_depends "$SRV/usr/bin/zentrovale-server"), adduser" \
  "Zentrovale Vault reference service
 The service Zentrovale Vault clients sign in to: accounts, encrypted vaults,
 sharing, teams, files and share links, with its web vault and public site."
install -m 0755 "$PACKAGING/server/postinst" "$PACKAGING/server/prerm" "$PACKAGING/server/postrm" "$SRV/DEBIAN/"
echo /etc/zentrovale/server.conf >"$SRV/DEBIAN/conffiles"
dpkg-deb --root-owner-group -Zxz --build "$SRV" "$OUT/zentrovale-server_${VERSION}_amd64.deb" >/dev/null

echo "$OUT/zentrovale-vault_${VERSION}_amd64.deb"
echo "$OUT/zentrovale-server_${VERSION}_amd64.deb"
