# Starts a virtual X server for the scripts that need a display. Source it,
# then: start_xvfb <scratch folder> [wm]. Sets DISPLAY and XVFB_PID; with
# wm, a window manager (openbox) runs in it as on a desktop and WM_PID is
# set. stop_xvfb ends both. Xvfb and openbox come from scripts/deps.sh x11.

start_xvfb() {
  local work="$1" wm="${2:-}" display=""
  # Xvfb picks a free display itself and writes its number once it accepts
  # connections: a socket file that already exists says neither (another
  # server may hold the number's abstract socket on a shared machine).
  rm -f "$work/xvfb.display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
    3>"$work/xvfb.display" >"$work/xvfb.log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 200); do
    # read succeeds only once the whole line, newline included, is there
    if read -r display 2>/dev/null <"$work/xvfb.display" && [ -n "$display" ]; then
      export DISPLAY=":${display}"
      if [ "$wm" = wm ]; then
        start_wm "$work" || return 1
      fi
      return 0
    fi
    if ! kill -0 "$XVFB_PID" 2>/dev/null; then
      echo "Xvfb did not start:" >&2
      cat "$work/xvfb.log" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "Xvfb did not accept connections in 20 s:" >&2
  cat "$work/xvfb.log" >&2
  return 1
}

# The window manager, once it manages the screen (it names itself on the
# root window).
start_wm() {
  local work="$1"
  openbox --sm-disable >"$work/wm.log" 2>&1 &
  WM_PID=$!
  for _ in $(seq 100); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
      return 0
    fi
    if ! kill -0 "$WM_PID" 2>/dev/null; then
      echo "the window manager did not start on $DISPLAY:" >&2
      cat "$work/wm.log" >&2
      echo "the X server's log:" >&2
      cat "$work/xvfb.log" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "the window manager did not start in 10 s" >&2
  return 1
}

stop_xvfb() {
  if [ -n "${WM_PID:-}" ]; then
    kill "$WM_PID" 2>/dev/null || true
    wait "$WM_PID" 2>/dev/null || true
    WM_PID=""
  fi
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  fi
}
