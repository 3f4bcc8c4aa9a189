#!/usr/bin/env bash
# The x64 DLL's editor in a real Win32 window: the Windows window test host
# (zarvel-wintest.exe) run under wine with a virtual display (Xvfb and wine's
# X11 driver). The host loads the DLL through VSTPluginMain, opens and
# resumes it, opens the editor into its window three times, idles it every
# 20 ms, honours size-window requests, captures the window's client area and
# compares it pixel for pixel with the same editor drawn offscreen by the
# product linked into the host. Skipped, with a message, where wine or Xvfb
# is missing.
#
#   tests/windows/check_editor_window.sh <windows build folder>
#
# Leaves the capture and the offscreen render as PNG in <folder>/check.
# Ends with "windows editor window: passed", "... FAILED" or "... skipped".
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT="$PWD"
OUT="$(cd "${1:?usage: check_editor_window.sh <windows build folder>}" && pwd)"
CHECK="$OUT/check"
mkdir -p "$CHECK"

WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
HOST="$OUT/x64/bin/zarvel-wintest.exe"
DLL="$OUT/x64/plugin/Zarvel2.dll"

skip() {
  echo "windows editor window: skipped ($1)"
  exit 0
}
[ -x "$WINE" ] || skip "wine64 is not installed: scripts/deps.sh windows installs it"
command -v Xvfb >/dev/null || skip "Xvfb is not installed: scripts/deps.sh x11 installs it"
for f in "$HOST" "$DLL"; do
  if [ ! -f "$f" ]; then
    echo "windows editor window: FAILED ($f is missing)"
    exit 1
  fi
done

# The prefix of tests/windows/check_dlls.sh when it is there; made headless
# (no first-run dialogs, no Mono or Gecko installers) otherwise.
export WINEPREFIX="$OUT/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  (unset DISPLAY WAYLAND_DISPLAY; "$WINE" wineboot --init >"$CHECK/wineboot.log" 2>&1; "$WINESERVER" -w)
fi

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

# Both instances (the DLL's and the host's own) read the same registry, so
# they start from the same settings.
status=0
timeout 180 "$WINE" "$HOST" "Z:$DLL" --cycles 3 --idle-ms 300 --capture "Z:$CHECK/editor-window.png" \
  --offscreen "Z:$CHECK/editor-offscreen.png" >"$CHECK/editor-window.txt" 2>&1 || status=$?
tr -d '\r' <"$CHECK/editor-window.txt" | sed 's/^/     /'
"$WINESERVER" -w
if [ "$status" -eq 0 ]; then
  echo "windows editor window: passed (capture in $CHECK/editor-window.png)"
else
  echo "windows editor window: FAILED (exit $status)"
fi
exit "$status"
