# Sourced by the wasm library builds: Debian's source package of a library, fetched through a
# private apt configuration under DEPS (its own deb-src list and lists folder; /etc/apt stays
# untouched), and the environment Debian's emscripten needs to configure and build it.
# Usage: fetch_debian_source DEPS PACKAGE   (prints the unpacked tree's path)

# Its optimizer needs Debian's acorn; configure steps run test programs under Node, whose built-in
# fetch cannot load a module from a file path.
export NODE_PATH=/usr/share/nodejs NODE_OPTIONS=--no-experimental-fetch

fetch_debian_source() {
  local deps="$1" package="$2"
  local apt="$deps/apt" src="$deps/src/$package"
  mkdir -p "$apt/lists/partial" "$apt/archives/partial"
  echo "deb-src http://deb.debian.org/debian bookworm main" > "$apt/sources.list"
  local private=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
                 -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt" -o Debug::NoLocking=1)
  echo "wasm: fetching Debian's $package source" >&2
  apt-get "${private[@]}" -qq update >&2
  rm -rf "$src" && mkdir -p "$src"
  (cd "$src" && apt-get "${private[@]}" -qq source "$package" >/dev/null 2>&1)
  local tree
  tree="$(find "$src" -mindepth 1 -maxdepth 1 -type d | head -n1)"
  [ -n "$tree" ] || { echo "wasm: $package source tree not found" >&2; return 1; }
  echo "$tree"
}
