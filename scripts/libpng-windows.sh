#!/usr/bin/env bash
# Builds libpng as a static library for the Windows targets, from Debian's
# source package of the libpng the system ships (upstream tarball plus
# Debian's patches), fetched with apt into the build tree, never committed.
#
#   scripts/libpng-windows.sh <build folder>
#
# Installs into <build folder>/deps/x64 and <build folder>/deps/x86 (headers,
# libpng16.a and CMake's FindPNG finds them through the toolchain files' root
# path); zlib comes from the MinGW package. Skips what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
OUT="$(mkdir -p "${1:?usage: scripts/libpng-windows.sh <build folder>}" && cd "$1" && pwd)"
JOBS="${ZARVEL_JOBS:-$(nproc)}"
PACKAGE=libpng1.6

# ---- sources: a private apt state whose lists name the source archives of
# the system's own Debian archives; the system's apt configuration is left
# alone.
SRC="$OUT/src/libpng"
if [ ! -f "$SRC/png.h" ]; then
  APT="$OUT/apt"
  rm -rf "$APT"
  mkdir -p "$APT/sources" "$APT/lists/partial" "$APT/cache/archives/partial" "$OUT/src"
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list > "$APT/sources/system.list"
  fi
  shopt -s nullglob
  for f in /etc/apt/sources.list.d/*.sources; do
    sed 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/' "$f" > "$APT/sources/$(basename "$f")"
  done
  for f in /etc/apt/sources.list.d/*.list; do
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" > "$APT/sources/$(basename "$f")"
  done
  shopt -u nullglob
  APT_OPTIONS=(
    -o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$APT/sources"
    -o "Dir::State::Lists=$APT/lists" -o "Dir::Cache=$APT/cache"
    -o "APT::Sandbox::User=root" -q
  )
  echo "-- fetching the source lists"
  apt-get "${APT_OPTIONS[@]}" update </dev/null >"$APT/update.log" 2>&1 || true
  # Newest first; an archive may not serve every listed version.
  mapfile -t versions < <(apt-cache "${APT_OPTIONS[@]}" showsrc "$PACKAGE" 2>/dev/null |
    sed -n 's/^Version: //p' | sort -u | sort -r -V)
  if [ ${#versions[@]} -eq 0 ]; then
    echo "no source package $PACKAGE in the archives (see $APT/update.log)" >&2
    exit 1
  fi
  DOWNLOAD="$OUT/src/download"
  fetched=""
  for version in "${versions[@]}"; do
    rm -rf "$DOWNLOAD"
    mkdir -p "$DOWNLOAD"
    if (cd "$DOWNLOAD" && apt-get "${APT_OPTIONS[@]}" source --download-only "$PACKAGE=$version" </dev/null \
          >"$APT/source.log" 2>&1); then
      fetched="$version"
      break
    fi
  done
  if [ -z "$fetched" ]; then
    echo "could not download $PACKAGE (tried ${versions[*]}; see $APT/source.log)" >&2
    exit 1
  fi
  echo "-- unpacking $PACKAGE $fetched (with Debian's patches)"
  rm -rf "$SRC"
  (cd "$DOWNLOAD" && dpkg-source -x ./*.dsc "$SRC" >/dev/null 2>"$APT/unpack.log") || {
    cat "$APT/unpack.log" >&2
    exit 1
  }
  echo "$fetched" > "$SRC/.zarvel-version"
fi

# ---- one static build per target
for arch in x64 x86; do
  case "$arch" in
    x64) toolchain="$ROOT/cmake/toolchain-mingw-x86_64.cmake" ;;
    x86) toolchain="$ROOT/cmake/toolchain-mingw-i686.cmake" ;;
  esac
  prefix="$OUT/deps/$arch"
  if [ -f "$prefix/lib/libpng16.a" ] && cmp -s "$SRC/.zarvel-version" "$prefix/.zarvel-version"; then
    continue
  fi
  echo "-- building libpng for $arch"
  build="$OUT/libpng-$arch"
  cmake -S "$SRC" -B "$build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_C_COMPILER_LAUNCHER="$(command -v ccache || true)" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF >"$OUT/libpng-$arch.log" 2>&1 || {
    cat "$OUT/libpng-$arch.log" >&2
    exit 1
  }
  cmake --build "$build" -j "$JOBS" --target install >>"$OUT/libpng-$arch.log" 2>&1 || {
    tail -40 "$OUT/libpng-$arch.log" >&2
    exit 1
  }
  cp "$SRC/.zarvel-version" "$prefix/.zarvel-version"
done
