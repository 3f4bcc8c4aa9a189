#!/usr/bin/env bash
# Builds and runs every test: the regular build (g++) with its unit tests and
# the render tool's smoke runs (listened to at the host's block size), the
# sanitizer build (clang with AddressSanitizer and UndefinedBehaviorSanitizer)
# with the same tests, the same tests under ThreadSanitizer, and a bounded run
# of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

# ZARVEL_JOBS overrides the job count (CI machines share their cores).
JOBS="${ZARVEL_JOBS:-$(nproc)}"
FUZZ_SECONDS="${ZARVEL_FUZZ_SECONDS:-60}"
export CCACHE_DIR="${CCACHE_DIR:-$PWD/build/.ccache}"

echo "== regular build"
# Line tables only: enough for a stack, and much less to compile and link.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVEL_WERROR=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
cmake --build build/test -j "$JOBS"
ctest --test-dir build/test --output-on-failure -j "$JOBS"
# The demo at the block sizes of the common hosts (the render tool's and the
# JUCE hosting code's 512, Ardour's 1,024), listened to: every position of
# the host's blocks sounds (zarvel-wavcheck), not only the exit status.
for block in 512 1024; do
  ./build/test/bin/zarvel-render --plugin build/test/plugin/Zarvel2.so --out "build/test/smoke-$block.wav" \
    --block-size "$block"
  ./build/test/bin/zarvel-wavcheck --block-size "$block" "build/test/smoke-$block.wav"
done
# No allocation, free or lock wait on the audio thread while the host's
# user-interface thread changes programs, saves and loads the state and
# reads names, and parameters are automated from the audio thread and from
# an automation thread of their own, as notes play.
./build/test/bin/zarvel-render --plugin build/test/plugin/Zarvel2.so --out build/test/realtime.wav \
  --block-size 64 --tail 1 --check-realtime --host-changes --busy-ui --automation-thread --program-seconds 0.5 \
  --automate 454-496 --automate-random 48
./build/test/bin/zarvel-wavcheck --block-size 64 build/test/realtime.wav

echo "== editor in real windows (virtual X server)"
bash scripts/x11-tests.sh build/test

echo "== sanitizer build (address, undefined)"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZARVEL_SANITIZE=ON -DZARVEL_FUZZ=ON -DZARVEL_BENCH=OFF -DZARVEL_WERROR=ON
cmake --build build/asan -j "$JOBS"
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
./build/asan/bin/zarvel-render --plugin build/asan/plugin/Zarvel2.so --out build/asan/smoke.wav --block-size 7
./build/asan/bin/zarvel-wavcheck --block-size 7 build/asan/smoke.wav

echo "== thread sanitizer build"
# ThreadSanitizer runs the suites where threads meet: the host, timer and
# settings threads, the layer's locks and command queues, the shared wave
# store and the loaders. The pure signal-processing suites are single-threaded
# and already run under the other two builds.
TSAN_SUITES='*Thread*:RefreshQueue*:EditorWindow*:BitmapCache*:Ecs2Test*:SynthControllerTest*:PluginControllerTest*:*Lifecycle*:HostSafety*:DeferredWrite*:SynthParameters*:SynthSettings*:SynthChunks*:SynthCommands*:SynthHost*:SynthMidi*:LayerBlock*:LayerWithSeq*:ChordMem*:StepSeq*:PartTest*:PartGroup*:CmdBuffer*:Lock*:Timer*:Notifier*:WaveRomStore*:WaveRom.*:Random*:Clock*:ProductInstrument*:ProductChunk*:PluginLibrary*:VstGlue*:ModuleManager*:DesktopFileChooser*:EditorFileButtons*:SettingsStore*:OsLib*:SysGloStore*:BankMode*:LayerMode*:*HostSetUp*:HostProgramChange*'

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZARVEL_TSAN=ON -DZARVEL_BENCH=OFF -DZARVEL_WERROR=ON
cmake --build build/tsan -j "$JOBS" --target zarvel_tests
export TSAN_OPTIONS="halt_on_error=1"
ZARVEL_SETTINGS_DIR="$PWD/build/tsan/test-settings/user" \
ZARVEL_MACHINE_SETTINGS_DIR="$PWD/build/tsan/test-settings/machine" \
  ./build/tsan/tests/zarvel_tests --gtest_brief=1 --gtest_filter="${ZARVEL_TSAN_FILTER:-$TSAN_SUITES}"
# A host's three threads over the built library: the audio thread renders
# the demo phrase and automates, a user-interface thread changes programs,
# saves and loads the state and reads names, an automation thread writes
# parameters. Bounded by the music (15 s; the render waits for the other
# threads to keep up with it), it runs well over 30 s under the sanitizer.
ZARVEL_SETTINGS_DIR="$PWD/build/tsan/test-settings/user" \
ZARVEL_MACHINE_SETTINGS_DIR="$PWD/build/tsan/test-settings/machine" \
  ./build/tsan/bin/zarvel-render --plugin build/tsan/plugin/Zarvel2.so --out build/tsan/threads.wav --quiet \
  --block-size 64 --tail 5 --host-changes --busy-ui --automation-thread --program-seconds 0.5 \
  --automate 454-496 --automate-random 48

echo "== fuzzing (${FUZZ_SECONDS} s in all)"
shopt -s nullglob
fuzzers=(build/asan/fuzz/fuzz_*)
if [ ${#fuzzers[@]} -gt 0 ]; then
  per=$(( FUZZ_SECONDS / ${#fuzzers[@]} ))
  [ "$per" -lt 5 ] && per=5
  for f in "${fuzzers[@]}"; do
    name="$(basename "$f")"
    corpus="tests/fuzz/corpus/${name#fuzz_}"
    work="build/asan/fuzz-work/${name}"
    mkdir -p "$work"
    echo "-- $name for ${per} s"
    "$f" -max_total_time="$per" -print_final_stats=1 "$work" "$corpus"
  done
fi
echo "All tests passed."
