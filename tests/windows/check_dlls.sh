#!/usr/bin/env bash
# Checks of the Windows plug-in DLLs built by scripts/windows.sh.
#
#   tests/windows/check_dlls.sh <windows build folder> <native build folder>
#
# Static, for the x64 and the x86 DLL: PE type and machine, the export table
# (VSTPluginMain, main and MAIN, undecorated, one function), imports from
# system DLLs only, and the layout assertions of our VST header compiled for
# each word size. Run under wine (headless), each build in a prefix of its
# own word size: the operating-system services (registry, module path, file
# reads, timer, notifier), libpng and zlib as linked for the editor, and the
# demo phrase and a multi of analog generators rendered through the DLL by
# the render tool of the same build, compared with the native build's render
# and listened to at its block size (zarvel-wavcheck).
# Ends with "windows: N passed, M failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT="$PWD"
OUT="$(cd "${1:?usage: check_dlls.sh <windows build folder> <native build folder>}" && pwd)"
NATIVE="$(cd "${2:?usage: check_dlls.sh <windows build folder> <native build folder>}" && pwd)"
CHECK="$OUT/check"
rm -rf "$CHECK"
mkdir -p "$CHECK"

passed=0
failed=0
pass() {
  passed=$((passed + 1))
  echo "ok   $1"
}
fail() {
  failed=$((failed + 1))
  echo "FAIL $1"
}
# check <description> <command...>
check() {
  local what="$1"
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# System DLLs a plug-in may import (lower case); nothing of the compiler's
# runtime (libstdc++, libgcc, winpthread) or of a library package.
SYSTEM_DLLS=" kernel32.dll user32.dll gdi32.dll advapi32.dll msvcrt.dll comdlg32.dll shell32.dll ole32.dll
  oleaut32.dll comctl32.dll uxtheme.dll dwmapi.dll msimg32.dll winmm.dll shlwapi.dll version.dll opengl32.dll "

imports_are_system() {
  local file="$1" objdump="$2" dll
  local found
  found="$("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')"
  [ -n "$found" ] || return 1
  for dll in $found; do
    case "$(echo " "$SYSTEM_DLLS" ")" in
      *" $dll "*) ;;
      *)
        echo "     $(basename "$file") imports $dll"
        return 1
        ;;
    esac
  done
  echo "     $(basename "$file") imports $(echo $found)"
}

exports_are_the_entry() {
  local file="$1" objdump="$2" dump names rvas
  dump="$("$objdump" -p "$file")"
  names="$(echo "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' | sort | tr '\n' ' ')"
  rvas="$(echo "$dump" | sed -n 's/.*+base\[ *[0-9]*\] *\([0-9a-fA-F]*\) Export RVA.*/\1/p' | sort -u | wc -l)"
  echo "     $(basename "$file") exports: $names"
  [ "$names" = "MAIN VSTPluginMain main " ] && [ "$rvas" = 1 ]
}

# (grep reads whole texts here: with pipefail, grep -q ending a pipe early
# would fail the writer.)
pe_type() {
  local file="$1" objdump="$2" format="$3" machine="$4" magic="$5" header private
  header="$("$objdump" -f "$file")"
  private="$("$objdump" -p "$file")"
  grep -q "file format $format\$" <<<"$header" &&
    grep -q "^architecture: $machine," <<<"$header" &&
    grep -q "^Magic[[:space:]]*$magic" <<<"$private" &&
    awk '/^Characteristics/ { c = 1 } c && /^$/ { c = 0 } c && /^[[:space:]]*DLL$/ { f = 1 } END { exit !f }' <<<"$private"
}

# The header's static assertions hold the layout for the target's word size;
# the pointer size says which set applied.
layout_asserts() {
  local compiler="$1" bytes="$2"
  printf '#include "platform/vst/vst2abi.h"\nstatic_assert(sizeof(void*) == %s);\n' "$bytes" |
    "$compiler" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I"$ROOT" -x c++ -
}

for arch in x64 x86; do
  case "$arch" in
    x64) triple=x86_64-w64-mingw32 format=pei-x86-64 machine=i386:x86-64 magic=020b bytes=8 ;;
    x86) triple=i686-w64-mingw32 format=pei-i386 machine=i386 magic=010b bytes=4 ;;
  esac
  dll="$OUT/$arch/plugin/Zarvel2.dll"
  objdump="$triple-objdump"
  if [ ! -f "$dll" ]; then
    fail "$arch: $dll exists"
    continue
  fi
  check "$arch: PE type $format, machine $machine, $magic header, a DLL" pe_type "$dll" "$objdump" "$format" "$machine" "$magic"
  check "$arch: exports VSTPluginMain, main and MAIN, undecorated, one function" exports_are_the_entry "$dll" "$objdump"
  check "$arch: the plug-in imports system DLLs only" imports_are_system "$dll" "$objdump"
  check "$arch: VST header layout assertions for $((bytes * 8))-bit pointers" layout_asserts "$triple-g++-posix" "$bytes"
  for program in zarvel-render.exe zarvel-png-probe.exe zarvel-platform-probe.exe zarvel-wintest.exe; do
    if [ -f "$OUT/$arch/bin/$program" ]; then
      check "$arch: $program imports system DLLs only" imports_are_system "$OUT/$arch/bin/$program" "$objdump"
    fi
  done
done

# ---- under wine, headless, for each DLL: a prefix of its word size in the
# build folder (wine64 for the x64 build, wine for the x86 build)
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installers
unset DISPLAY WAYLAND_DISPLAY
WINESERVER=/usr/lib/wine/wineserver
winpath() { echo "Z:$1"; }

# The demo phrase through the DLL, against the native plug-in's render with
# the same settings. The native settings store is kept in the check folder.
#   render_and_compare <name> <block size> <render options...>
render_and_compare() {
  local name="$1" block="$2"
  shift 2
  ZARVEL_SETTINGS_DIR="$CHECK/native-settings/user" ZARVEL_MACHINE_SETTINGS_DIR="$CHECK/native-settings/machine" \
    "$NATIVE/bin/zarvel-render" --plugin "$NATIVE/plugin/Zarvel2.so" --out "$CHECK/$name-native.wav" --quiet \
    --block-size "$block" "$@" || return 1
  "$WINE" "$BUILT/bin/zarvel-render.exe" --plugin "$(winpath "$BUILT/plugin/Zarvel2.dll")" \
    --out "$(winpath "$CHECK/$name-windows.wav")" --block-size "$block" "$@" >"$CHECK/$name-windows.txt" 2>&1 || {
    cat "$CHECK/$name-windows.txt"
    return 1
  }
  tr -d '\r' <"$CHECK/$name-windows.txt" | sed -n 's/^\(rendered\|peak\) */     /p'
  "$NATIVE/bin/zarvel-wavcompare" --tolerance 1e-4 "$CHECK/$name-native.wav" "$CHECK/$name-windows.wav" |
    sed 's/^/     /'
  return "${PIPESTATUS[0]}"
}
# Both builds could match each other in the same fault: each render is also
# listened to at its block size (every position of the blocks sounds).
listen() {
  local name="$1" block="$2"
  "$NATIVE/bin/zarvel-wavcheck" --block-size "$block" "$CHECK/$name-windows.wav" "$CHECK/$name-native.wav" |
    sed "s|$CHECK/||; s/^/     /"
  return "${PIPESTATUS[0]}"
}
registry_holds_settings() {
  local value
  value="$(awk '/^\[/ { inside = ($0 ~ /^\[Software\\\\Merovin\]/) } inside && /^"Zarvel3SysGlo"=/ { print }' \
    "$WINEPREFIX/user.reg" | sed 's/^"Zarvel3SysGlo"="\(.*\)"$/\1/')"
  echo "     user.reg [Software\\Merovin] \"Zarvel3SysGlo\" = ${value:0:32}... (${#value} characters)"
  # The renders after the probe store settings of their own (the factory
  # bank's preset path), so the value is the last writer's settings chunk.
  [ -n "$stored" ] && [ "${value:0:8}" = "${stored:0:8}" ] && [ $(( ${#value} % 2 )) -eq 0 ]
}

for arch in x64 x86; do
  BUILT="$OUT/$arch"
  case "$arch" in
    x64) WINE=/usr/lib/wine/wine64 WINEPREFIX="$OUT/wineprefix" WINEARCH=win64 ;;
    x86) WINE=/usr/lib/wine/wine WINEPREFIX="$OUT/wineprefix32" WINEARCH=win32 ;;
  esac
  export WINEPREFIX WINEARCH
  if [ ! -x "$WINE" ]; then
    fail "$arch: $WINE is installed (scripts/deps.sh windows installs it)"
    continue
  fi
  # Some kernels are built without 32-bit support: wine's 32-bit loader
  # cannot start there, and the x86 DLL gets the static checks only.
  if ! "$WINE" --version >/dev/null 2>&1; then
    echo "skip wine $arch: this machine's kernel runs no $arch code (the static checks above hold)"
    continue
  fi
  CHECK="$OUT/check/$arch"
  mkdir -p "$CHECK"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "-- creating the $arch wine prefix"
    "$WINE" wineboot --init >"$CHECK/wineboot.log" 2>&1
    "$WINESERVER" -w
  fi

  if "$WINE" "$BUILT/bin/zarvel-platform-probe.exe" >"$CHECK/platform-probe.txt" 2>"$CHECK/platform-probe.err"; then
    pass "wine $arch: operating-system services (zarvel-platform-probe)"
  else
    fail "wine $arch: operating-system services (zarvel-platform-probe)"
  fi
  sed 's/^/     /' "$CHECK/platform-probe.txt" | grep -v "^     stored "
  check "wine $arch: a message without a display goes to standard error" \
    grep -q "Zarvel probe: headless message" "$CHECK/platform-probe.err"
  stored="$(sed -n 's/^stored Zarvel3SysGlo=//p' "$CHECK/platform-probe.txt" | tr -d '\r')"

  if "$WINE" "$BUILT/bin/zarvel-png-probe.exe" >"$CHECK/png-probe.txt" 2>&1; then
    pass "wine $arch: libpng and zlib round-trip an image ($(tr -d '\r' <"$CHECK/png-probe.txt"))"
  else
    fail "wine $arch: libpng and zlib round-trip an image"
    cat "$CHECK/png-probe.txt"
  fi

  # The factory bank's init multi, then a multi of analog generators (their
  # per-note imprecision comes from the seeded random numbers both builds
  # draw alike).
  check "wine $arch: the demo phrase at 44,100 Hz, blocks of 512, matches the native render" \
    render_and_compare demo 512 --program 15
  check "wine $arch: the demo phrase at 48,000 Hz, blocks of 97, host idle calls, two parameters set, matches the native render" \
    render_and_compare demo-48k 97 --program 15 --sample-rate 48000 --supply-idle --parameter 0=0.5 --parameter 4=0.3
  check "wine $arch: \"09 Sub Pulse\" at blocks of 1,000 matches the native render" \
    render_and_compare sub-pulse 1000 --program 8
  check "wine $arch: every position of the blocks of 512 sounds in both renders" listen demo 512
  check "wine $arch: every position of the blocks of 97 sounds in both renders" listen demo-48k 97

  # wine writes its registry files when the server ends.
  "$WINESERVER" -w
  check "wine $arch: the system settings are in the registry under HKEY_CURRENT_USER\\Software\\Merovin" \
    registry_holds_settings
done

echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
