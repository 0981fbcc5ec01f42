# Sourced by the bench scripts: bench_clone DIR makes a fresh clone of this checkout's HEAD with its
# npm packages copied in and marked installed (a clone's files are all newer than any install
# stamp), so a bench neither reaches the network nor times a first-time npm install. Refused when
# the packages are older than web/package-lock.json. Needs ROOT (the checkout).
bench_clone() {
  local stamp="$ROOT/web/node_modules/.zqr-installed"
  if [ -d "$ROOT/web/node_modules" ] &&
     { [ ! -f "$stamp" ] || [ "$ROOT/web/package-lock.json" -nt "$stamp" ] || [ "$ROOT/web/package.json" -nt "$stamp" ]; }; then
    echo "bench: web/node_modules is older than web/package-lock.json; run npm ci in web/ first" >&2
    return 1
  fi
  git clone -q --no-hardlinks "$ROOT" "$1"
  if [ -d "$ROOT/web/node_modules" ]; then
    cp -a "$ROOT/web/node_modules" "$1/web/node_modules"
    touch "$1/web/node_modules/.zqr-installed"
  fi
}
