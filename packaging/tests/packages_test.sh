#!/usr/bin/env bash
# packages_test.sh BUILD: builds the two .deb packages and the portable archive of a build, checks
# the desktop entry and AppStream metadata, installs both packages with dpkg -i, runs the installed
# programs (the service exactly as its systemd unit starts it, as its own user, answering
# /api/health), then removes them again. The install happens in a throw-away root: a private
# mount and process namespace whose / is a copy-on-write overlay of the live one, so the
# maintainer scripts run as usual while the live system's packages, users and files stay as they
# were, and every process started inside ends with the namespace. Needs root or sudo without a
# password (else skipped: 77).
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
PACKAGING="$(dirname "$HERE")"
fail() { echo "packages_test: $*" >&2; exit 1; }

# --installed WORK VERSION DEB...: the part that runs as root inside the throw-away root.
if [ "${1:-}" = --installed ]; then
  WORK="$2" version="$3"; shift 3
  debs=("$@")
  server_pgid=""
  stop_service() {
    # The whole process group: runuser, the shell and the service it execs.
    [ -z "$server_pgid" ] || { kill -TERM -- "-$server_pgid" 2>/dev/null || true; wait 2>/dev/null || true; }
    server_pgid=""
  }
  trap stop_service EXIT
  dpkg -i "${debs[@]}" >/dev/null
  [ "$(/usr/bin/zentrovale-vault --version)" = "Zentrovale Vault $version" ] || fail "installed app reports another version"
  getent passwd zentrovale >/dev/null || fail "no user zentrovale"
  [ "$(stat -c %U /var/lib/zentrovale)" = zentrovale ] || fail "/var/lib/zentrovale is not the service's"
  dpkg-query -W -f='${Conffiles}\n' zentrovale-server | grep -q '/etc/zentrovale/server.conf' || fail "server.conf is no conffile"

  # The service, started with the unit's own command line, user and settings file.
  unit=/lib/systemd/system/zentrovale-server.service
  execstart="$(sed -n 's/^ExecStart=//p' "$unit")"
  user="$(sed -n 's/^User=//p' "$unit")"
  envfile="$(sed -n 's/^EnvironmentFile=//p' "$unit")"
  [ "$user" = zentrovale ] || fail "the unit runs as '$user'"
  # As systemd: the settings file's variables, then ${VAR} and $VAR expanded in the command line. The
  # port is the only change (0: a free one), so the test never collides with a running service.
  setsid runuser -u "$user" -- env -i PATH=/usr/bin:/bin bash -c \
    "set -a; . '$envfile'; ZENTROVALE_LISTEN=127.0.0.1:0; set +a; exec $execstart" \
    >"$WORK/server.out" 2>"$WORK/server.err" &
  server_pgid=$!  # setsid in a background job of a non-interactive shell keeps the pid as group id
  address=""
  for _ in $(seq 1 100); do
    address="$(sed -n 's/^listening on //p' "$WORK/server.out")"
    [ -n "$address" ] && break
    kill -0 "$server_pgid" 2>/dev/null || { cat "$WORK/server.err" >&2; fail "the service did not start"; }
    sleep 0.1
  done
  [ -n "$address" ] || fail "the service did not say where it listens"
  curl -fsS "$address/api/health" >/dev/null || fail "/api/health did not answer"
  # Whole pages are read before they are searched: grep -q stops reading at the first match, and
  # curl then fails on the closed pipe.
  site="$(curl -fsS "$address/")" || fail "the public site did not answer"
  grep -q 'Zentrovale Vault' <<<"$site" || fail "the public site is not served"
  app="$(curl -fsS "$address/app/")" || fail "the web vault did not answer"
  grep -qi '<!doctype html>' <<<"$app" || fail "the web vault is not served"
  test -f /var/lib/zentrovale/zentrovale.db || fail "no database in /var/lib/zentrovale"
  stop_service
  dpkg --purge zentrovale-vault zentrovale-server >/dev/null
  ! getent passwd zentrovale >/dev/null || fail "purging left the user zentrovale"
  [ ! -e /var/lib/zentrovale ] || fail "purging left /var/lib/zentrovale"
  exit 0
fi

# --root WORK VERSION DEB...: as root in a new mount and process namespace (pid 1 of it): make the
# throw-away root and run the --installed part in it.
if [ "${1:-}" = --root ]; then
  WORK="$2"
  layers="$WORK/layers"
  mkdir -p "$layers"
  mount -t tmpfs zqr-packages-test "$layers"
  mkdir -p "$layers/lower" "$layers/upper" "$layers/work" "$layers/root"
  # / alone (no submounts): the overlay's lower layer is the live root file system, read only.
  mount --bind -o ro / "$layers/lower"
  mount -t overlay zqr-packages-test -o "lowerdir=$layers/lower,upperdir=$layers/upper,workdir=$layers/work" "$layers/root"
  root="$layers/root"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/run"
  mount -t tmpfs tmpfs "$root/tmp"
  mkdir -p "$root$WORK"
  mount --bind "$WORK" "$root$WORK"
  cp "${BASH_SOURCE[0]}" "$WORK/packages_test.sh"
  shift 1
  exec chroot "$root" /bin/bash "$WORK/packages_test.sh" --installed "$@"
fi

BUILD="$(cd "$1" && pwd)"
if [ "$(id -u)" = 0 ]; then
  as_root() { "$@"; }
elif sudo -n true 2>/dev/null; then
  as_root() { sudo -n "$@"; }
else
  echo "packages_test: needs root or sudo without a password to install packages; skipped"
  exit 77
fi
# The throw-away root needs new mount and process namespaces (a container may refuse them).
if ! as_root unshare --mount --pid --fork --propagation private true 2>/dev/null; then
  echo "packages_test: needs unshare with mount and process namespaces for its throw-away root; skipped"
  exit 77
fi

WORK="$(mktemp -d)"
cleanup() { rm -rf "$WORK"; }
trap cleanup EXIT

export ZQR_PACKAGE_TEST_BUILD=1  # ./test's build carries the test doubles; packaging it is fine here
mapfile -t debs < <("$PACKAGING/build-debs.sh" "$BUILD" "$WORK/out")
archive="$("$PACKAGING/build-portable.sh" "$BUILD" "$WORK/out")"
version="$("$BUILD/host/zentrovale-vault" --version | awk '{print $NF}')"
[ "${#debs[@]}" = 2 ] || fail "expected two packages, got: ${debs[*]}"

# The portable archive: one folder with the program, its installer and the desktop files.
top="zentrovale-vault-$version-linux-x86_64"
listing="$(tar -tzf "$archive")"
for path in "$top/bin/zentrovale-vault" "$top/install.sh" "$top/VERSION" \
  "$top/share/applications/com.zentrovale.vault.desktop" "$top/share/icons/hicolor/scalable/apps/zentrovale-vault.svg"; do
  grep -qx "$path" <<<"$listing" || fail "$path missing from $(basename "$archive")"
done
[ "$(grep -cv "^$top/" <<<"$listing" || true)" = 0 ] || fail "entries outside $top/ in the archive"

# Desktop entry and metadata, as packaged.
dpkg-deb -x "${debs[0]}" "$WORK/app"
desktop-file-validate "$WORK/app/usr/share/applications/com.zentrovale.vault.desktop"
appstreamcli validate --no-net "$WORK/app/usr/share/metainfo/com.zentrovale.vault.metainfo.xml" >/dev/null
for size in 48x48 128x128 256x256; do
  [ -s "$WORK/app/usr/share/icons/hicolor/$size/apps/zentrovale-vault.png" ] || fail "no $size icon"
done
grep -q 'action id="com.zentrovale.vault.unlock"' "$WORK/app/usr/share/polkit-1/actions/com.zentrovale.vault.unlock.policy"
dpkg-deb -f "${debs[0]}" Depends | grep -q libwebkit2gtk-4.1 || fail "the app's dependencies lack WebKitGTK"
# The browser extension's native host, and a manifest naming it in each browser's system folder.
host=/usr/lib/zentrovale-vault/zentrovale-vault-native-host
[ -x "$WORK/app$host" ] || fail "no native messaging host at $host"
for folder in etc/chromium/native-messaging-hosts etc/opt/chrome/native-messaging-hosts usr/lib/mozilla/native-messaging-hosts; do
  manifest="$WORK/app/$folder/com.zentrovale.vault.json"
  [ -s "$manifest" ] || fail "no native messaging manifest in /$folder"
  grep -q "\"path\": \"$host\"" "$manifest" || fail "the manifest in /$folder does not name $host"
done

# Install both, run them and purge them, in the throw-away root.
as_root unshare --mount --pid --fork --propagation private \
  "$HERE/packages_test.sh" --root "$WORK" "$version" "${debs[@]}"
echo "packages_test: both packages install, run and purge ($(basename "${debs[0]}"), $(basename "${debs[1]}"))"
