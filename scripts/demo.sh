#!/usr/bin/env bash
# Builds the plug-in and renders the built-in demo phrase through it to
# demo.wav (or the path given as the first argument).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

OUT="${1:-demo.wav}"
JOBS="$(nproc)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARVEL_TESTS=OFF -DZARVEL_BENCH=OFF
cmake --build build/release -j "$JOBS" --target Zarvel2 zarvel-render
./build/release/bin/zarvel-render --plugin build/release/plugin/Zarvel2.so --out "$OUT"
echo "Plug-in: build/release/plugin/Zarvel2.so"
echo "Demo:    $OUT"
