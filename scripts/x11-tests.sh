#!/usr/bin/env bash
# Runs the editor's real-window tests under a virtual X server with a window
# manager: installs Xvfb, openbox (and the X libraries) if missing, starts
# them on a free display, runs the X11 suite of the test binary and the
# window test host on the built plug-in, and stops them.
#   scripts/x11-tests.sh [build-dir]      (default: build/test)
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build/test}"
TESTS="$BUILD/tests/zarvel_tests"
WINTEST="$BUILD/bin/zarvel-wintest"
PLUGIN="$BUILD/plugin/Zarvel2.so"

"$ROOT/scripts/deps.sh" x11

for f in "$TESTS" "$WINTEST" "$PLUGIN"; do
  if [ ! -e "$f" ]; then
    echo "x11-tests: $f is missing; build first" >&2
    exit 2
  fi
done

WORK="$(mktemp -d)"
# shellcheck source=scripts/xvfb.sh
source "$ROOT/scripts/xvfb.sh"
cleanup() {
  stop_xvfb
  rm -rf "$WORK"
}
trap cleanup EXIT
start_xvfb "$WORK" wm
# Settings of the loaded plug-in stay in the scratch folder.
export ZARVEL_SETTINGS_DIR="$WORK/settings/user"
export ZARVEL_MACHINE_SETTINGS_DIR="$WORK/settings/machine"
mkdir -p "$ZARVEL_MACHINE_SETTINGS_DIR"

# The suite skips itself without a display: here that skip is a failure.
"$TESTS" --gtest_filter='X11Window*' | tee "$WORK/tests.log"
if grep -q "no X display" "$WORK/tests.log" || ! grep -q "PASSED" "$WORK/tests.log"; then
  echo "x11-tests: the X11 suite did not run" >&2
  exit 1
fi
# The built plug-in opened three times; its window against its offscreen render.
"$WINTEST" "$PLUGIN" --cycles 3 --idle-ms 200 --compare
echo "x11-tests: passed on display $DISPLAY"
