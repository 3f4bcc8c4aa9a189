#!/usr/bin/env bash
# Builds and runs every test: the regular build (g++) with its unit tests and
# the render tool's smoke runs (listened to at the host's block size), the
# sanitizer build (clang with AddressSanitizer and UndefinedBehaviorSanitizer)
# with the same tests, the same tests under ThreadSanitizer, and a bounded run
# of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/stages.sh
source scripts/stages.sh
stage "packages"
bash scripts/deps.sh

# ZARVEL_JOBS overrides the job count (CI machines share their cores).
JOBS="${ZARVEL_JOBS:-$(nproc)}"
# Seconds each fuzz target runs.
FUZZ_SECONDS="${ZARVEL_FUZZ_SECONDS:-60}"
export CCACHE_DIR="${CCACHE_DIR:-$PWD/build/.ccache}"
# The AddressSanitizer build's tests compile with a precompiled header,
# which the cache takes only with this sloppiness.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros"

stage "regular build"
# Line tables only: enough for a stack, and much less to compile and link.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVEL_WERROR=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
cmake --build build/test -j "$JOBS"
stage "regular tests"
ctest --test-dir build/test --output-on-failure -j "$JOBS"
# The demo at the block sizes of the common hosts (the render tool's and the
# JUCE hosting code's 512, Ardour's 1,024), listened to: every position of
# the host's blocks sounds (zarvel-wavcheck), not only the exit status. The
# real-time check fails the render on any work the plug-in refused.
for block in 512 1024; do
  ./build/test/bin/zarvel-render --plugin build/test/plugin/Zarvel2.so --out "build/test/smoke-$block.wav" \
    --block-size "$block" --check-realtime
  ./build/test/bin/zarvel-wavcheck --block-size "$block" "build/test/smoke-$block.wav"
done
# No allocation, free, lock wait or refused work on the audio thread while
# the host's user-interface thread changes programs, saves and loads the
# state, saves it alone, reads names and opens and closes the editor, and
# parameters are automated from the audio thread and from an automation
# thread of their own, as notes play.
./build/test/bin/zarvel-render --plugin build/test/plugin/Zarvel2.so --out build/test/realtime.wav \
  --block-size 64 --tail 1 --check-realtime --host-changes --busy-ui --automation-thread --program-seconds 0.5 \
  --automate 454-496 --automate-random 48
./build/test/bin/zarvel-wavcheck --block-size 64 build/test/realtime.wav
# The factory bank is what the instrument writes: the bank tool, run in a
# folder of its own with the bank's relative path (the files keep the path
# they were saved to), writes resources/ byte for byte, so a change to the
# instrument that changes the bank is seen here. To take such a change, run
# the same command from the source root.
bank_work="$(mktemp -d)"
(cd "$bank_work" && "$OLDPWD/build/test/bin/zarvel-bankgen" "resources/Zarvel3Banks/Ambient Sounds" >/dev/null)
if ! diff -rq "resources/Zarvel3Banks/Ambient Sounds" "$bank_work/resources/Zarvel3Banks/Ambient Sounds"; then
  echo "The factory bank differs from what zarvel-bankgen writes now (see above)." >&2
  rm -rf "$bank_work"
  exit 1
fi
rm -rf "$bank_work"
echo "factory bank: zarvel-bankgen writes resources/ byte for byte"

stage "editor in real windows (virtual X server)"
bash scripts/x11-tests.sh build/test

stage "sanitizer build (address, undefined)"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZARVEL_SANITIZE=ON -DZARVEL_FUZZ=ON -DZARVEL_BENCH=OFF -DZARVEL_WERROR=ON
# What this stage runs: the suite (with the plug-in and the render tool it
# loads) and the fuzz targets.
cmake --build build/asan -j "$JOBS" --target zarvel_tests zarvel_fuzzers zarvel-wavcheck
stage "sanitizer tests"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# LeakSanitizer's own tracer can crash while it stops the threads for the
# leak check at exit ("Tracer caught signal"; seen once, under heavy load):
# an error of the sanitizer run time, not a report about our code. Tests that
# failed only that way run once more; any report or failed test stops here.
if ! ctest --test-dir build/asan --output-on-failure -j "$JOBS" | tee build/asan/ctest.log; then
  if grep -q "LeakSanitizer has encountered a fatal error" build/asan/ctest.log &&
    ! grep -qE "ERROR: (AddressSanitizer|LeakSanitizer: detected)|runtime error:|\[  FAILED  \]" build/asan/ctest.log; then
    echo "LeakSanitizer's tracer failed: the failed tests run once more"
    ctest --test-dir build/asan --output-on-failure --rerun-failed
  else
    exit 1
  fi
fi
./build/asan/bin/zarvel-render --plugin build/asan/plugin/Zarvel2.so --out build/asan/smoke.wav --block-size 7 \
  --check-realtime
./build/asan/bin/zarvel-wavcheck --block-size 7 build/asan/smoke.wav

stage "thread sanitizer build"
# ThreadSanitizer runs the suites where threads meet (tests/thread_suites.txt;
# the pure signal-processing suites are single-threaded and already run under
# the other two builds). Its build compiles only their files.
TSAN_SUITES="$(grep -v '^#' tests/thread_suites.txt | paste -sd: -)"

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZARVEL_TSAN=ON -DZARVEL_BENCH=OFF -DZARVEL_WERROR=ON
cmake --build build/tsan -j "$JOBS" --target zarvel_tests
stage "thread sanitizer tests"
export TSAN_OPTIONS="halt_on_error=1"
ZARVEL_SETTINGS_DIR="$PWD/build/tsan/test-settings/user" \
ZARVEL_MACHINE_SETTINGS_DIR="$PWD/build/tsan/test-settings/machine" \
  ./build/tsan/tests/zarvel_tests --gtest_brief=1 --gtest_filter="${ZARVEL_TSAN_FILTER:-$TSAN_SUITES}"
# A host's three threads over the built library: the audio thread renders
# the demo phrase and automates, a user-interface thread changes programs,
# saves and loads the state, saves it alone, reads names and opens, idles
# and closes the editor, an automation thread writes parameters; no lock
# wait and no refused work (--check-realtime). Bounded by the music (15 s;
# the render waits, a little at a time, for the other threads to keep up
# with it), it runs well over 30 s under the sanitizer.
ZARVEL_SETTINGS_DIR="$PWD/build/tsan/test-settings/user" \
ZARVEL_MACHINE_SETTINGS_DIR="$PWD/build/tsan/test-settings/machine" \
  ./build/tsan/bin/zarvel-render --plugin build/tsan/plugin/Zarvel2.so --out build/tsan/threads.wav --quiet \
  --block-size 64 --tail 5 --check-realtime --host-changes --busy-ui --automation-thread --program-seconds 0.5 \
  --automate 454-496 --automate-random 48

stage "fuzzing (${FUZZ_SECONDS} s a target, ${JOBS} at a time)"
# Each target fuzzes for its slot from the committed corpus, with new inputs
# going to a scratch folder; the targets run side by side, one a core. Each
# reports the inputs it executed: inputs are kept small so that a slot tries
# thousands of them.
shopt -s nullglob
fuzzers=(build/asan/fuzz/fuzz_*)
fuzz_logs=build/asan/fuzz-logs
rm -rf "$fuzz_logs"
mkdir -p "$fuzz_logs"
pids=()
names=()
for f in "${fuzzers[@]}"; do
  name="$(basename "$f")"
  work="build/asan/fuzz-work/${name}"
  mkdir -p "$work"
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do sleep 1; done
  "$f" -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 "$work" "tests/fuzz/corpus/${name#fuzz_}" \
    >"$fuzz_logs/$name.log" 2>&1 &
  pids+=("$!")
  names+=("$name")
done
fuzz_failed=0
for i in "${!pids[@]}"; do
  name="${names[$i]}"
  if wait "${pids[$i]}"; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$fuzz_logs/$name.log")"
    echo "$name: ${runs:-?} inputs in ${FUZZ_SECONDS} s"
  else
    echo "$name FAILED:"
    tail -n 60 "$fuzz_logs/$name.log"
    fuzz_failed=1
  fi
done
[ "$fuzz_failed" -eq 0 ]
stage
echo "All tests passed."
