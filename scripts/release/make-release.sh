#!/usr/bin/env bash
# make-release.sh: publishes a desktop release into a download folder the service serves
# (zentrovale-server --download-dir FOLDER):
#   zentrovale-vault-<version>-linux-x86_64.tar.gz (+ .minisig)   the portable archive, signed; the
#                                                 signature's trusted comment states its version,
#                                                 platform and digest (docs/host.md, Updates)
#   zentrovale-vault-linux-x86_64.tar.gz                          the same bytes under a fixed name
#   latest.json      the update manifest the desktop app reads
#   releases.json    the release notes list the site shows (newest first)
#
# make-release.sh --build BUILD --key SECRET_KEY --out FOLDER [--summary TEXT] [--change TEXT]...
#                 [--date YYYY-MM-DD] [--url-base URL]
# The key is a minisign secret key; a password-protected one asks for its password. The archive's
# address in latest.json is its file name (read relative to the manifest) unless --url-base is given.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
REPO="$(cd "$HERE/../.." && pwd)"
BUILD="" KEY="" OUT="" SUMMARY="" DATE="$(date -u +%Y-%m-%d)" URL_BASE=""
CHANGES=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) BUILD="$2"; shift 2 ;;
    --key) KEY="$2"; shift 2 ;;
    --out) OUT="$2"; shift 2 ;;
    --summary) SUMMARY="$2"; shift 2 ;;
    --change) CHANGES+=("$2"); shift 2 ;;
    --date) DATE="$2"; shift 2 ;;
    --url-base) URL_BASE="${2%/}/"; shift 2 ;;
    *) echo "make-release: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$BUILD" ] && [ -n "$KEY" ] && [ -n "$OUT" ] || { sed -n '2,14p' "$0" >&2; exit 2; }
[[ "$DATE" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] || { echo "make-release: --date must be YYYY-MM-DD" >&2; exit 2; }
mkdir -p "$OUT"

archive="$("$REPO/packaging/build-portable.sh" "$BUILD" "$OUT")"
name="$(basename "$archive")"
version="$(tar -xzOf "$archive" --wildcards '*/VERSION')"
platform=linux-x86_64
# The trusted comment is the release statement the updater requires: signed with the archive, it
# binds the archive's version, platform and BLAKE2b-512 digest, so the unsigned manifest cannot
# offer this archive as another version or for another platform.
digest="$(b2sum "$archive" | cut -d' ' -f1)"
[[ "$digest" =~ ^[0-9a-f]{128}$ ]] || { echo "make-release: could not take the archive's BLAKE2b-512 digest" >&2; exit 1; }
rm -f "$archive.minisig"
minisign -S -s "$KEY" -m "$archive" -x "$archive.minisig" \
  -t "zentrovale-vault-update/1 version=$version platform=$platform blake2b-512=$digest" >/dev/null
cp "$archive" "$OUT/zentrovale-vault-$platform.tar.gz"

# The JSON files are written with Node (already needed for the web client), which quotes any text.
VERSION="$version" NAME="$name" URL="$URL_BASE$name" SIG_FILE="$archive.minisig" SUMMARY="$SUMMARY" DATE="$DATE" \
  OUT="$OUT" PLATFORM="$platform" node - "${CHANGES[@]}" <<'JS'
const fs = require('fs');
const path = require('path');
const env = process.env;
const changes = process.argv.slice(2).map((text) => ({ text }));
const notes = [env.SUMMARY, ...changes.map((c) => '• ' + c.text)].filter(Boolean).join('\n');
const manifest = {
  version: env.VERSION,
  notes: notes || null,
  pub_date: new Date().toISOString(),
  platforms: { [env.PLATFORM]: { url: env.URL, signature: fs.readFileSync(env.SIG_FILE, 'utf8') } },
};
fs.writeFileSync(path.join(env.OUT, 'latest.json'), JSON.stringify(manifest, null, 2) + '\n');

// Release notes: this version first, an earlier entry of the same version replaced.
const notesFile = path.join(env.OUT, 'releases.json');
let releases = [];
try {
  const old = JSON.parse(fs.readFileSync(notesFile, 'utf8'));
  if (Array.isArray(old.releases)) releases = old.releases.filter((r) => r && r.version !== env.VERSION);
} catch (e) {
  if (e.code !== 'ENOENT') throw e;
}
const entry = { version: env.VERSION, date: env.DATE };
if (env.SUMMARY) entry.summary = env.SUMMARY;
if (changes.length) entry.changes = changes;
fs.writeFileSync(notesFile, JSON.stringify({ releases: [entry, ...releases] }, null, 2) + '\n');
JS
echo "make-release: published Zentrovale Vault $version to $OUT ($name, latest.json, releases.json)"
