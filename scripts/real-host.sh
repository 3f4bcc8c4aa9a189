#!/usr/bin/env bash
# The built plug-in in a real host: Ardour 7 from Debian's packages, run
# headless (its Lua session tool, "ardour7-lua", on the dummy audio backend).
# The host scans the plug-in, loads it on a MIDI track, plays middle C
# through the factory bank's first multi and saves the session; a second
# host run loads the session (the plug-in's state comes back through its
# chunk), plays again and unloads the plug-in. Exits nonzero on any failure.
#
# Usage: scripts/real-host.sh [build folder]   (default build/test)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/test}
PLUGIN="$BUILD/plugin/Zarvel2.so"
[ -f "$PLUGIN" ] || { echo "no plug-in at $PLUGIN: build first" >&2; exit 2; }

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
AudioEngine:start(false)
check(AudioEngine:running(), "the dummy audio engine runs")

local function find()
  for r in Session:get_routes():iter() do
    local p = r:nth_plugin(0)
    if not p:isnil() and p:name() == "Zarvel3" then return r, p end
  end
end

-- Plays middle C for 1.5 s; the loudest audio channel in dBFS.
local function play(route)
  local track = route:to_track():to_midi_track()
  route:to_track():monitoring_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
  local meter = route:peak_meter()
  local function send(bytes)
    local parser = ARDOUR.RawMidiParser()
    for _, b in ipairs(bytes) do
      if parser:process_byte(b) then
        track:write_immediate_event(Evoral.EventType.MIDI_EVENT, parser:buffer_size(), parser:midi_buffer())
      end
    end
  end
  send({0x90, 60, 100})
  local loudest = -math.huge
  for _ = 1, 5 do
    ARDOUR.LuaAPI.usleep(300000)
    for c = 1, 2 do loudest = math.max(loudest, meter:meter_level(c, ARDOUR.MeterType.MeterPeak)) end
  end
  send({0x80, 60, 0})
  ARDOUR.LuaAPI.usleep(300000)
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
    local level = play(route)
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
    local level = play(route)
    check(level > -60 and level < 0, "middle C sounds again (" .. level .. " dBFS)")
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
  ZARVEL_HOST_PHASE=$phase timeout 170 ardour7-lua "$WORK/session.lua" > "$WORK/$phase.log" 2>&1 || status=$?
  grep -E '^(ok|FAIL|PASSED|FAILED)' "$WORK/$phase.log" || true
  if [ "$status" -ne 0 ] || ! grep -q '^PASSED$' "$WORK/$phase.log"; then
    echo "the real-host check failed in its $phase run (host exit $status); host log:" >&2
    grep -v 'midnam\|parser error\|^\^\|^$' "$WORK/$phase.log" | tail -30 >&2
    exit 1
  fi
done
echo "real host: Ardour 7 (headless), $(( $(date +%s) - start )) s"
