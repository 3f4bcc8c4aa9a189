#!/usr/bin/env bash
# Cost per voice of the instrument against the VST 2 instruments Debian
# packages: amsynth (subtractive, package amsynth) and ZynAddSubFX (additive
# engine in its default patch, package zynaddsubfx-vst). Our typical patch:
# one analog generator (Gen 1 Type 0) as a single copy (the first program
# gives it a unison spread of 9 cents, which renders five copies), the first
# filter slot (ladder) and the amplitude envelope, no effects; measured with
# the ladder's own response (BP 24) and again as LP 24. Each line gives the
# plug-in's cost with no notes, with eight held notes, and per voice (the
# render thread's CPU time inside the process calls); "ratio" is ours over
# the peer's per-voice cost. The machine's other load disturbs single runs:
# compare several.
#
#   bash scripts/peers.sh [build folder, default build/test]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build/test}"
PEERS=(/usr/lib/vst/amsynth_vst.so /usr/lib/vst/ZynAddSubFX.so)
PACKAGES=(amsynth zynaddsubfx-vst)

missing=()
for i in "${!PEERS[@]}"; do
  [ -f "${PEERS[$i]}" ] || missing+=("${PACKAGES[$i]}")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "peers.sh: install ${missing[*]} first" >&2
    exit 1
  fi
fi

TYPICAL=(--parameter 454=0 --parameter 455=1 --parameter 460=0 --parameter 465=0 --parameter 470=0
         --parameter 474=0 --parameter 475=1 --parameter 478=0
         --parameter 493=0 --parameter 494=0 --parameter 495=0 --parameter 496=0 --parameter 64=0)
# "Si Fil 1 Type": the filter's default response, then LP 24.
for response in "BP 24:" "LP 24:--parameter 76=0.34"; do
  echo "# ${response%%:*}"
  extra=(${response#*:})
  for peer in "${PEERS[@]}"; do
    "$BUILD/bin/zarvel-render" --plugin "$BUILD/plugin/Zarvel2.so" "${TYPICAL[@]}" "${extra[@]}" \
      --voice-cost 8 --compare-peer "$peer"
  done
done
