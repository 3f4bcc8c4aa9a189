#!/usr/bin/env bash
# Builds the Windows x64 and x86 plug-in DLLs from the same sources with the
# MinGW-w64 cross compilers, with each build's render tool, window test host
# and probes, then runs tests/windows/check_dlls.sh (static checks of both
# DLLs; each build under wine, 64-bit and 32-bit, against the native build's
# render) and tests/windows/check_editor_window.sh (each DLL's editor in a
# Win32 window under wine on a virtual display, against its offscreen
# render).
# Installs what is missing.
#
# Output: build/windows/x64/plugin/Zarvel2.dll, build/windows/x86/plugin/Zarvel2.dll.
# The native reference is the test build, build/test (built here when absent).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stages.sh
started=$(date +%s)
stage "Windows packages"
bash scripts/deps.sh
bash scripts/deps.sh windows

JOBS="${ZARVEL_JOBS:-$(nproc)}"
# A cache outside the work tree survives fresh clones; paths below the work
# tree are hashed relative to it.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/zarvel-ccache}"
export CCACHE_BASEDIR="$PWD"
OUT=build/windows

stage "libpng for Windows"
bash scripts/libpng-windows.sh "$OUT"

for arch in x64 x86; do
  case "$arch" in
    x64)
      toolchain=cmake/toolchain-mingw-x86_64.cmake
      targets=(Zarvel2 zarvel-render zarvel-platform-probe zarvel-png-probe zarvel-wintest)
      ;;
    x86)
      toolchain=cmake/toolchain-mingw-i686.cmake
      targets=(Zarvel2 zarvel-render zarvel-platform-probe zarvel-png-probe zarvel-wintest)
      ;;
  esac
  stage "Windows $arch build"
  # -O2 as in the native test build: GCC 12 at -O3 reports false overlaps
  # (-Wrestrict) in inlined std::string copies on i686.
  cmake -S . -B "$OUT/$arch" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DZARVEL_WINDOWS_DEPS="$PWD/$OUT/deps/$arch" -DZARVEL_TESTS=OFF -DZARVEL_BENCH=OFF -DZARVEL_WERROR=ON >/dev/null
  cmake --build "$OUT/$arch" -j "$JOBS" --target "${targets[@]}"
done

stage "native reference (build/test)"
if [ ! -f build/test/build.ninja ]; then
  cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVEL_WERROR=ON >/dev/null
fi
cmake --build build/test -j "$JOBS" --target Zarvel2 zarvel-render zarvel-wavcompare zarvel-wavcheck

stage "Windows checks (wine)"
status=0
bash tests/windows/check_dlls.sh "$OUT" build/test || status=$?

stage "the editor in a Win32 window under wine, on a virtual display"
bash scripts/deps.sh x11
bash tests/windows/check_editor_window.sh "$OUT" || status=$?
stage
echo "Windows build and checks took $(($(date +%s) - started)) s"
exit "$status"
