# Stage timing for the build and test scripts. Source it, then call
# `stage "<name>"` at the start of each stage and `stage` (no name) after the
# last one. Each stage's wall time and the processor time of the commands it
# ran are printed when it ends; with ZARVEL_STAGE_LOG set, a line per stage
# ("<wall s> <cpu s> <name>") is appended to that file too, for a summary
# over several scripts (.ci/run).

_STAGE_NAME=""
_STAGE_WALL=0
_STAGE_CPU=0

# Processor time (user + system, whole seconds) of the shell's finished
# children so far, read from the `times` report in the file given (written
# by the shell itself: a command substitution would report its own children).
_stage_cpu() {
  tail -n 1 "$1" | awk '{
    total = 0
    for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); total += p[1] * 60 + p[2] }
    printf "%d\n", total + 0.5
  }'
}

stage() {
  local now cpu report
  now=$(date +%s)
  report="$(mktemp)"
  times >"$report"
  cpu=$(_stage_cpu "$report")
  rm -f "$report"
  if [ -n "$_STAGE_NAME" ]; then
    local wall=$((now - _STAGE_WALL)) used=$((cpu - _STAGE_CPU))
    echo "-- ${_STAGE_NAME}: ${wall} s (processor time ${used} s)"
    if [ -n "${ZARVEL_STAGE_LOG:-}" ]; then
      printf '%d %d %s\n' "$wall" "$used" "$_STAGE_NAME" >>"$ZARVEL_STAGE_LOG"
    fi
  fi
  _STAGE_NAME="${1:-}"
  _STAGE_WALL=$now
  _STAGE_CPU=$cpu
  if [ -n "$_STAGE_NAME" ]; then
    echo "== $_STAGE_NAME"
  fi
}

# Prints the stages logged in a ZARVEL_STAGE_LOG file as a table with their sum.
stage_summary() {
  local log="$1"
  [ -s "$log" ] || return 0
  echo "== stage times (wall s, processor s)"
  awk '{ w += $1; c += $2; name = $3; for (i = 4; i <= NF; i++) name = name " " $i
         printf "%6d %7d  %s\n", $1, $2, name }
       END { printf "%6d %7d  all stages (%d min %d s)\n", w, c, w / 60, w % 60 }' "$log"
}
