#!/usr/bin/env bash
# build-portable.sh BUILD OUTDIR: the portable archive the updater installs and people can unpack,
# OUTDIR/zentrovale-vault-<version>-linux-x86_64.tar.gz with one folder holding bin/zentrovale-vault,
# share/ (desktop entry, metainfo, icons, polkit action), install.sh and VERSION. Prints its path.
set -euo pipefail
BUILD="$(cd "$1" && pwd)"
mkdir -p "$2"
OUT="$(cd "$2" && pwd)"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
refuse_test_build
VERSION="$(product_version)"
NAME="zentrovale-vault-$VERSION-linux-x86_64"
STAGE="$(mktemp -d)"
trap 'rm -rf "$STAGE"' EXIT
stage_app "$STAGE/$NAME" ""
install -m 0755 "$PACKAGING/portable/install.sh" "$STAGE/$NAME/install.sh"
echo "$VERSION" >"$STAGE/$NAME/VERSION"
# Same bytes for the same input: fixed owner, order and times.
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@${SOURCE_DATE_EPOCH:-0}" \
  -C "$STAGE" -cf - "$NAME" | gzip -n -9 >"$OUT/$NAME.tar.gz"
echo "$OUT/$NAME.tar.gz"
