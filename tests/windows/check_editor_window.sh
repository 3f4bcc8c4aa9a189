#!/usr/bin/env bash
# The x64 and the x86 DLL's editor in a real Win32 window: the Windows window
# test host of the same build (zarvel-wintest.exe) run under wine with a
# virtual display (Xvfb and wine's X11 driver), each build in a wine prefix
# of its word size. The host loads the DLL through VSTPluginMain, opens and
# resumes it, opens the editor into its window three times, idles it every
# 20 ms, honours size-window requests, captures the window's client area and
# compares it pixel for pixel with the same editor drawn offscreen by the
# product linked into the host; then input through SendInput: a drag on a
# knob, wheel notches on another and a click on the touch area of the large
# layout. Skipped, with a message, where Xvfb is missing.
#
#   tests/windows/check_editor_window.sh <windows build folder> [x64|x86 ...]
#
# (both builds unless named). Leaves the capture and the offscreen render as
# PNG in <folder>/check/<x64|x86>.
# Ends with "windows editor window: passed", "... FAILED" or "... skipped".
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT="$PWD"
OUT="$(cd "${1:?usage: check_editor_window.sh <windows build folder>}" && pwd)"
ARCHS=("${@:2}")
[ ${#ARCHS[@]} -gt 0 ] || ARCHS=(x64 x86)
WINESERVER=/usr/lib/wine/wineserver

skip() {
  echo "windows editor window: skipped ($1)"
  exit 0
}
command -v Xvfb >/dev/null || skip "Xvfb is not installed: scripts/deps.sh x11 installs it"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

WORK="$(mktemp -d)"
# shellcheck source=scripts/xvfb.sh
source "$ROOT/scripts/xvfb.sh"
cleanup() {
  "$WINESERVER" -k 2>/dev/null || true
  stop_xvfb
  rm -rf "$WORK"
}
trap cleanup EXIT
unset WAYLAND_DISPLAY
start_xvfb "$WORK" || {
  echo "windows editor window: FAILED (no virtual display)"
  exit 1
}

# Controls of the product's small layout, in window pixels (from the layout
# tables, product/editor/VesprainLayout.cpp): the glide time knob, the master
# level knob and the compact strip's touch area for the large layout.
GLIDE_KNOB=713,455
MASTER_LEVEL_KNOB=839,472
LARGE_LAYOUT_AREA=455,549

# A drag's records: for the knob's parameter, begin edit first, automated
# values that rise, end edit last.
drag_is_one_rising_gesture() {
  awk '
    $1 == "begin-edit" || $1 == "automate" || $1 == "end-edit" { kind[n + 0] = $1; param[n + 0] = $2; value[n + 0] = $3; n++ }
    $1 == "begin-edit" && knob == "" { knob = $2 }
    END {
      for (i = 0; i < n; i++) {
        if (param[i] != knob) continue
        kinds = kinds " " kind[i]
        if (kind[i] != "automate") continue
        if (count > 0 && value[i] < last) falling = 1
        if (count == 0) first = value[i]
        last = value[i]; count++
      }
      ok = knob != "" && kinds ~ /^ begin-edit( automate)+ end-edit$/ && !falling && count >= 2 && last > first
      printf "     gesture on parameter %s:%s\n", knob, kinds == "" ? " none" : (ok ? " begin, rising values, end" : kinds)
      exit !ok
    }' "$1"
}

# Wheel notches up, up, down: for the knob's parameter, three gestures whose
# values rise, rise and fall back to the first step's (within half a step).
wheel_steps_both_ways() {
  awk '
    $1 == "begin-edit" && knob == "" { knob = $2 }
    knob != "" && $2 == knob {
      kinds = kinds " " $1
      if ($1 == "automate") value[gestures + 0] = $3
      if ($1 == "end-edit") gestures++
    }
    END {
      ok = kinds ~ /^( begin-edit( automate)+ end-edit)( begin-edit( automate)+ end-edit)( begin-edit( automate)+ end-edit)$/
      step = value[1] - value[0]
      back = value[2] - value[0]
      if (back < 0) back = -back
      ok = ok && step > 0 && value[2] < value[1] && back < step / 2
      printf "     wheel on parameter %s: %s\n", knob, ok ? "up, up, down by steps" : kinds " " value[0] " " value[1] " " value[2]
      exit !ok
    }' "$1"
}

# run <name> <arguments...>: the host on the DLL, its output in the check folder.
run() {
  local name="$1" status=0
  shift
  timeout 180 "$WINE" "$HOST" "Z:$DLL" "$@" >"$CHECK/$name.txt" 2>&1 || status=$?
  tr -d '\r' <"$CHECK/$name.txt" >"$CHECK/$name.log"
  sed 's/^/     /' "$CHECK/$name.log"
  return "$status"
}

failed=0
result() {
  echo "$1   $2"
  [ "$1" = "ok" ] || [ "$1" = "skip" ] || failed=$((failed + 1))
}
input_result() {
  local what="$1" log="$2" check="$3"
  if grep -q "^input skipped" "$log"; then
    result FAIL "$what: the editor places no control there"
  elif "$check" "$log"; then
    result ok "$what"
  else
    result FAIL "$what"
  fi
}
large_layout() { grep -q "^size-window 0 0 911x662$" "$1" && grep -q "editor window 911x662, host window 911x662" "$1"; }

for arch in "${ARCHS[@]}"; do
  case "$arch" in
    x64) WINE=/usr/lib/wine/wine64 WINEPREFIX="$OUT/wineprefix" WINEARCH=win64 ;;
    x86) WINE=/usr/lib/wine/wine WINEPREFIX="$OUT/wineprefix32" WINEARCH=win32 ;;
    *)
      echo "windows editor window: FAILED (no build $arch)"
      exit 1
      ;;
  esac
  export WINEPREFIX WINEARCH
  HOST="$OUT/$arch/bin/zarvel-wintest.exe"
  DLL="$OUT/$arch/plugin/Zarvel2.dll"
  CHECK="$OUT/check/$arch"
  mkdir -p "$CHECK"
  echo "-- $arch"
  if [ ! -x "$WINE" ]; then
    result FAIL "$arch: $WINE is installed (scripts/deps.sh windows installs it)"
    continue
  fi
  # Some kernels are built without 32-bit support: wine's 32-bit loader
  # cannot start there.
  if ! "$WINE" --version >/dev/null 2>&1; then
    result skip "$arch: this machine's kernel runs no $arch code"
    continue
  fi
  missing=0
  for f in "$HOST" "$DLL"; do
    [ -f "$f" ] || { result FAIL "$arch: $f exists"; missing=1; }
  done
  [ "$missing" -eq 0 ] || continue
  # The prefix of tests/windows/check_dlls.sh when it is there; made headless
  # (no first-run dialogs, no Mono or Gecko installers) otherwise.
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    (unset DISPLAY; "$WINE" wineboot --init >"$CHECK/wineboot.log" 2>&1; "$WINESERVER" -w)
  fi
  # Both instances (the DLL's and the host's own) read the same registry, so
  # they start from the same settings. The capture comes before the drag.
  if run editor-window --cycles 3 --idle-ms 300 --capture "Z:$CHECK/editor-window.png" \
    --offscreen "Z:$CHECK/editor-offscreen.png" --drag "$GLIDE_KNOB"; then
    result ok "$arch: open, close and reopen three times; the capture equals the offscreen render"
  else
    result FAIL "$arch: open, close and reopen three times; the capture equals the offscreen render"
  fi
  input_result "$arch: a drag on the glide time knob is one gesture of rising values" "$CHECK/editor-window.log" \
    drag_is_one_rising_gesture
  run large-layout --idle-ms 200 --click "$LARGE_LAYOUT_AREA" || result FAIL "$arch: the host runs the click"
  input_result "$arch: the touch area resizes the editor's and the host's window to 911x662" "$CHECK/large-layout.log" \
    large_layout
  run wheel --idle-ms 200 --wheel "$MASTER_LEVEL_KNOB" || result FAIL "$arch: the host runs the wheel"
  input_result "$arch: wheel notches step the master level knob both ways" "$CHECK/wheel.log" wheel_steps_both_ways
  "$WINESERVER" -w
done
if [ "$failed" -eq 0 ]; then
  echo "windows editor window: passed (captures in $OUT/check/<build>/editor-window.png)"
else
  echo "windows editor window: FAILED ($failed)"
fi
[ "$failed" -eq 0 ]
