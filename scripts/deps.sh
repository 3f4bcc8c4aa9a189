#!/usr/bin/env bash
# Installs the Debian packages the build, the tools and the tests need, only
# those that are missing. Runs apt-get as root (or through sudo).
#   scripts/deps.sh            the native build and its tests
#   scripts/deps.sh windows    the Windows cross build and its checks
#   scripts/deps.sh x11        the editor's tests in a virtual X server
set -euo pipefail

NATIVE_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  clang libclang-rt-14-dev llvm
  libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev libsmf-dev
  libpng-dev zlib1g-dev
  libfftw3-dev
  libx11-dev libxtst-dev
)

# The editor's real-window tests: a virtual X server and a small window
# manager in it (hosts' windows are managed: stacking, transient dialogs).
X11_PACKAGES=(
  libx11-dev libxtst-dev xvfb openbox x11-utils
)

# MinGW-w64 compilers (posix thread model), zlib built for them, wine to run
# the 64-bit and the 32-bit DLL (wine32 is an i386 package: the machine takes
# that architecture on), and dpkg-dev to unpack libpng's source package.
WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  libz-mingw-w64-dev
  wine64 wine32:i386
  dpkg-dev xz-utils
)

case "${1:-native}" in
  native) PACKAGES=("${NATIVE_PACKAGES[@]}") ;;
  windows) PACKAGES=("${WINDOWS_PACKAGES[@]}") ;;
  x11) PACKAGES=("${X11_PACKAGES[@]}") ;;
  *)
    echo "usage: scripts/deps.sh [native|windows|x11]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
for p in "${missing[@]}"; do
  case "$p" in
    *:i386)
      if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $SUDO dpkg --add-architecture i386
      fi
      ;;
  esac
done
$SUDO apt-get update </dev/null
$SUDO apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
