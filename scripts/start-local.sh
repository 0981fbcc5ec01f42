#!/usr/bin/env bash
# Starts what has been built: the local reference service and the front ends.
set -euo pipefail
BUILD="$1"
DATA="${XDG_DATA_HOME:-$HOME/.local/share}/zentrovale"
mkdir -p "$DATA"
echo "Zentrovale Vault — built programs in $BUILD:"
for prog in server/zentrovale-server cli/zqr host/zentrovale-vault core/crypto/bench/zqr-bench-crypto; do
  [ -x "$BUILD/$prog" ] && echo "  $BUILD/$prog"
done
if [ -x "$BUILD/server/zentrovale-server" ]; then
  echo "Starting the reference service on http://127.0.0.1:8080 (data in $DATA/server)"
  exec "$BUILD/server/zentrovale-server" --listen 127.0.0.1:8080 --data "$DATA/server"
fi
