# Starts a virtual X server for the scripts that need a display. Source it,
# then: start_xvfb <scratch folder>. Sets DISPLAY and XVFB_PID; stop_xvfb
# ends the server. Xvfb comes from scripts/deps.sh x11.

# The first display number without a server (lock file or socket).
free_display() {
  local display=99
  while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do
    display=$((display + 1))
  done
  echo "$display"
}

start_xvfb() {
  local work="$1" display
  display="$(free_display)"
  Xvfb ":${display}" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    if [ -e "/tmp/.X11-unix/X${display}" ]; then
      export DISPLAY=":${display}"
      return 0
    fi
    if ! kill -0 "$XVFB_PID" 2>/dev/null; then
      echo "Xvfb did not start:" >&2
      cat "$work/xvfb.log" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "Xvfb did not make its socket in 10 s" >&2
  return 1
}

stop_xvfb() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  fi
}
