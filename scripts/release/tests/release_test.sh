#!/usr/bin/env bash
# release_test.sh BUILD PROBE: publishes a release of BUILD with make-release.sh and a fresh
# minisign key, checks what it wrote, serves it with the real service (--download-dir), and lets
# an older portable installation (PROBE standing in for its program) find, verify, install and
# relaunch into it: the relaunched program is the released app, answering --version.
set -euo pipefail
BUILD="$(cd "$1" && pwd)"
PROBE="$2"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
fail() { echo "release_test: $*" >&2; exit 1; }
WORK="$(mktemp -d)"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && { kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; }
  rm -rf "$WORK"
}
trap cleanup EXIT

minisign -G -W -p "$WORK/key.pub" -s "$WORK/key.sec" >/dev/null
DL="$WORK/download"
mkdir -p "$DL"
# An earlier release is already listed; the new one goes first.
echo '{"releases":[{"version":"0.0.1","date":"2026-01-02"}]}' >"$DL/releases.json"
export ZQR_PACKAGE_TEST_BUILD=1
"$HERE/../make-release.sh" --build "$BUILD" --key "$WORK/key.sec" --out "$DL" --date 2026-12-01 \
  --summary "Faster sync." --change 'Fixed <b>bold</b> titles' --change "Quick unlock asks once" >/dev/null
version="$("$BUILD/host/zentrovale-vault" --version | awk '{print $NF}')"
archive="$DL/zentrovale-vault-$version-linux-x86_64.tar.gz"
[ -f "$archive" ] && [ -f "$archive.minisig" ] || fail "no signed archive"
cmp -s "$archive" "$DL/zentrovale-vault-linux-x86_64.tar.gz" || fail "the fixed-name copy differs"
minisign -Vm "$archive" -p "$WORK/key.pub" -q || fail "minisign does not accept the signature"

node - "$DL" "$version" <<'JS' || fail "latest.json or releases.json is wrong"
const fs = require('fs');
const [dir, version] = process.argv.slice(2);
const assert = require('assert');
const latest = JSON.parse(fs.readFileSync(dir + '/latest.json', 'utf8'));
assert.strictEqual(latest.version, version);
assert.strictEqual(latest.notes, 'Faster sync.\n• Fixed <b>bold</b> titles\n• Quick unlock asks once');
assert.ok(!isNaN(Date.parse(latest.pub_date)));
const entry = latest.platforms['linux-x86_64'];
assert.strictEqual(entry.url, `zentrovale-vault-${version}-linux-x86_64.tar.gz`);
assert.strictEqual(entry.signature, fs.readFileSync(`${dir}/${entry.url}.minisig`, 'utf8'));
const digest = require('crypto').createHash('blake2b512').update(fs.readFileSync(`${dir}/${entry.url}`)).digest('hex');
assert.strictEqual(entry.signature.split('\n')[2],
  `trusted comment: zentrovale-vault-update/1 version=${version} platform=linux-x86_64 blake2b-512=${digest}`);
const notes = JSON.parse(fs.readFileSync(dir + '/releases.json', 'utf8'));
assert.deepStrictEqual(notes.releases, [
  { version, date: '2026-12-01', summary: 'Faster sync.', changes: [{ text: 'Fixed <b>bold</b> titles' }, { text: 'Quick unlock asks once' }] },
  { version: '0.0.1', date: '2026-01-02' },
]);
JS

# Publishing the same version again replaces its entry instead of adding one.
"$HERE/../make-release.sh" --build "$BUILD" --key "$WORK/key.sec" --out "$DL" --date 2026-12-02 >/dev/null
[ "$(node -e "console.log(require('$DL/releases.json').releases.map(r => r.version + '@' + r.date).join(' '))")" = \
  "$version@2026-12-02 0.0.1@2026-01-02" ] || fail "a second publication of $version did not replace the first"

# The service publishes the folder.
"$BUILD/server/zentrovale-server" --data "$WORK/data" --listen 127.0.0.1:0 --download-dir "$DL" >"$WORK/server.out" 2>&1 &
server_pid=$!
origin=""
for _ in $(seq 1 100); do
  origin="$(sed -n 's/^listening on //p' "$WORK/server.out")"
  [ -n "$origin" ] && break
  sleep 0.1
done
[ -n "$origin" ] || fail "the service did not start"

# An installation of 0.0.1 updates itself from the service and becomes the released app.
ROOT="$WORK/app"
mkdir -p "$ROOT/0.0.1/bin"
cp "$PROBE" "$ROOT/0.0.1/bin/zentrovale-vault"
ln -s 0.0.1 "$ROOT/current"
answer="$("$ROOT/current/bin/zentrovale-vault" "" "$origin/download/latest.json" "$(base64 -w0 "$WORK/key.pub")" 0.0.1 --version)"
[ "$answer" = "Zentrovale Vault $version" ] || fail "after the update the program said: $answer"
[ "$(readlink "$ROOT/current")" = "$version" ] || fail "current does not name $version"
[ -x "$ROOT/$version/install.sh" ] || fail "the installed version lacks its files"
echo "release_test: $version published, served, verified, installed and relaunched"
