#!/usr/bin/env bash
# Builds the plug-in and renders the built-in demo phrase through it, playing
# the factory bank's first multi (host program 0), to demo.wav or the path
# given as the first argument (a relative path is taken from the folder the
# command was started in).
set -euo pipefail
CALLER="$PWD"
cd "$(dirname "$0")/.."
bash scripts/deps.sh

OUT="${1:-demo.wav}"
case "$OUT" in
  /*) ;;
  *) OUT="$CALLER/$OUT" ;;
esac
# ZARVEL_JOBS overrides the job count, as for scripts/test.sh.
JOBS="${ZARVEL_JOBS:-$(nproc)}"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARVEL_TESTS=OFF -DZARVEL_BENCH=OFF
cmake --build build/release -j "$JOBS" --target Zarvel2 zarvel-render
./build/release/bin/zarvel-render --plugin build/release/plugin/Zarvel2.so --program 0 --out "$OUT"
echo "Plug-in: build/release/plugin/Zarvel2.so"
echo "Demo:    $OUT"
