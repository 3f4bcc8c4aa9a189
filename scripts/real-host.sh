#!/usr/bin/env bash
# The built plug-in in a real host: Ardour 7 from Debian's packages, run
# headless (its Lua session tool, "ardour7-lua", on the dummy audio backend).
# The host scans the plug-in, loads it on a MIDI track, plays middle C
# through the factory bank's first multi in blocks of 1,024 frames, records
# the instrument's output on an audio track and saves the session; a second
# host run loads the session (the plug-in's state comes back through its
# chunk), plays and records again and unloads the plug-in. Each recording is
# listened to (zarvel-wavcheck): every position of the host's blocks must
# sound. Exits nonzero on any failure.
#
# Usage: scripts/real-host.sh [build folder]   (default build/test; it needs
# the plug-in and zarvel-wavcheck of that build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/test}
PLUGIN="$BUILD/plugin/Zarvel2.so"
WAVCHECK="$BUILD/bin/zarvel-wavcheck"
[ -f "$PLUGIN" ] || { echo "no plug-in at $PLUGIN: build first" >&2; exit 2; }
# The recordings are listened to by the build's own tool: without it the
# check cannot judge them, whatever the host did.
[ -x "$WAVCHECK" ] || {
  echo "no $WAVCHECK, which listens to the host's recordings: build it first" \
    "(cmake --build $BUILD --target zarvel-wavcheck)" >&2
  exit 2
}

if ! command -v ardour7-lua > /dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends ardour > /dev/null
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# The plug-in and its factory bank, as a musician installs them.
mkdir -p "$WORK/vst"
cp "$PLUGIN" "$WORK/vst/"
cp -r "$BUILD/plugin/Zarvel3Banks" "$WORK/vst/"
# The host's own settings: the dummy backend shown, Linux VST plug-ins from our folder.
mkdir -p "$WORK/config/ardour7"
cat > "$WORK/config/ardour7/config" << EOF
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="use-lxvst" value="1"/>
    <Option name="discover-vst-on-start" value="1"/>
    <Option name="plugin-path-lxvst" value="$WORK/vst"/>
  </Config>
</Ardour>
EOF
export XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache" LXVST_PATH="$WORK/vst"
# The plug-in's settings store stays inside the work folder.
export ZARVEL_SETTINGS_DIR="$WORK/settings/user" ZARVEL_MACHINE_SETTINGS_DIR="$WORK/settings/machine"

# Ardour indexes a VST plug-in with its scanner before a session can use it,
# and takes the index only when the library is older than it, counted in
# whole seconds: the copy is dated two seconds back, so that a scan within
# the second of the copy still counts.
touch -d "@$(($(date +%s) - 2))" "$WORK/vst/Zarvel2.so"
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst-scanner -f -q "$WORK/vst/Zarvel2.so"

cat > "$WORK/session.lua" << 'EOF'
io.stdout:setvbuf("no")
local dir = os.getenv("ZARVEL_HOST_DIR")
local failed = false
local function check(ok, what) print((ok and "ok   " or "FAIL ") .. what) if not ok then failed = true end end

AudioEngine:set_backend("None (Dummy)", "", "")
-- Ardour's usual period: the plug-in's blocks are this long.
AudioEngine:set_buffer_size(1024)
AudioEngine:start(false)
check(AudioEngine:running(), "the dummy audio engine runs")

local function find()
  for r in Session:get_routes():iter() do
    local p = r:nth_plugin(0)
    if not p:isnil() and p:name() == "Zarvel3" then return r, p end
  end
end

-- Plays middle C for 1.5 s while the audio track "Capture" records the
-- instrument's output (the script checks the recording afterwards); the
-- loudest audio channel in dBFS.
local function play(route, capture)
  local track = route:to_track():to_midi_track()
  route:to_track():monitoring_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
  capture:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
  local meter = route:peak_meter()
  local function send(bytes)
    local parser = ARDOUR.RawMidiParser()
    for _, b in ipairs(bytes) do
      if parser:process_byte(b) then
        track:write_immediate_event(Evoral.EventType.MIDI_EVENT, parser:buffer_size(), parser:midi_buffer())
      end
    end
  end
  Session:maybe_enable_record(false)
  Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(200000)
  check(Session:actively_recording(), "the host records the instrument's output")
  send({0x90, 60, 100})
  local loudest = -math.huge
  for _ = 1, 5 do
    ARDOUR.LuaAPI.usleep(300000)
    for c = 1, 2 do loudest = math.max(loudest, meter:meter_level(c, ARDOUR.MeterType.MeterPeak)) end
  end
  send({0x80, 60, 0})
  ARDOUR.LuaAPI.usleep(300000)
  Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(500000)
  capture:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
  print("block " .. Session:get_block_size())
  return loudest
end

local phase = os.getenv("ZARVEL_HOST_PHASE")
if phase == "save" then
  check(create_session(dir .. "/session", "zarvel", 44100) ~= nil, "a new session")
  local info = ARDOUR.LuaAPI.new_plugin_info("Zarvel3", ARDOUR.PluginType.LXVST)
  check(not info:isnil(), "the host lists the plug-in")
  local midi = ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1)
  local stereo = ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2)
  Session:new_midi_track(midi, stereo, true, info, nil, nil, 1, "Zarvel", -1, ARDOUR.TrackMode.Normal, true, false)
  local route, proc = find()
  check(proc ~= nil, "the plug-in is on a MIDI track")
  if proc then
    local spread = ARDOUR.LuaAPI.get_processor_param(proc, 64)  -- "Osc 1 Spread"
    check(spread > 0, "the first resume loaded the factory bank's first multi (Osc 1 Spread " .. spread .. ")")
    local capture = Session:new_audio_track(2, 2, nil, 1, "Capture", -1, ARDOUR.TrackMode.Normal, false, false):front()
    capture:input():disconnect_all(nil)
    for c = 0, 1 do capture:input():connect(capture:input():audio(c), route:output():audio(c):name(), nil) end
    local level = play(route, capture)
    check(level > -60 and level < 0, "middle C sounds (" .. level .. " dBFS)")
    ARDOUR.LuaAPI.set_processor_param(proc, 65, 0.5)  -- "Osc 2 Spread"
    Session:save_state("", false, false, false)
    check(true, "the session is saved")
  end
else
  check(load_session(dir .. "/session", "zarvel") ~= nil, "the saved session loads")
  local route, proc = find()
  check(proc ~= nil, "the plug-in is back on its track")
  if proc then
    local restored = ARDOUR.LuaAPI.get_processor_param(proc, 65)
    local spread = ARDOUR.LuaAPI.get_processor_param(proc, 64)
    check(math.abs(restored - 0.5) < 0.01 and spread > 0, "its state came back (" .. restored .. ", " .. spread .. ")")
    local level = play(route, Session:route_by_name("Capture"):to_track())
    check(level > -60 and level < 0, "middle C sounds again (" .. level .. " dBFS)")
    Session:save_state("", false, false, false)
    route:remove_processor(proc, nil, true)
    check(find() == nil, "the plug-in is unloaded")
  end
end
close_session()
AudioEngine:stop(false)
print(failed and "FAILED" or "PASSED")
EOF

export ZARVEL_HOST_DIR="$WORK"
start=$(date +%s)
# Two host runs: the first makes, plays and saves the session; the second
# (a new process, as after a restart) restores, plays and unloads.
for phase in save restore; do
  status=0
  touch "$WORK/$phase.start"
  ZARVEL_HOST_PHASE=$phase timeout 170 ardour7-lua "$WORK/session.lua" > "$WORK/$phase.log" 2>&1 || status=$?
  grep -E '^(ok|FAIL|PASSED|FAILED)' "$WORK/$phase.log" || true
  if [ "$status" -ne 0 ] || ! grep -q '^PASSED$' "$WORK/$phase.log"; then
    echo "the real-host check failed in its $phase run (host exit $status); host log:" >&2
    grep -v 'midnam\|parser error\|^\^\|^$' "$WORK/$phase.log" | tail -30 >&2
    exit 1
  fi
  # Listen to what the host recorded (one file per channel): every position
  # of the host's blocks must sound, not only the peak.
  block=$(sed -n 's/^block //p' "$WORK/$phase.log" | tail -1)
  mapfile -t takes < <(find "$WORK/session/interchange" -name '*.wav' -newer "$WORK/$phase.start")
  if [ -z "$block" ] || [ ${#takes[@]} -eq 0 ]; then
    echo "the real-host check failed in its $phase run: no recording of the instrument" >&2
    exit 1
  fi
  listened=0
  "$WAVCHECK" --block-size "$block" "${takes[@]}" | sed "s|$WORK/session/interchange/[^ ]*/||; s/^/     /" ||
    listened=$?
  if [ "$listened" -eq 1 ]; then
    echo "the real-host check failed in its $phase run: the recording has silent positions in the host's blocks" >&2
    exit 1
  elif [ "$listened" -ne 0 ]; then
    echo "the real-host check failed in its $phase run: zarvel-wavcheck could not read the recording" \
      "(exit $listened)" >&2
    exit 1
  fi
done
echo "real host: Ardour 7 (headless), $(( $(date +%s) - start )) s"
