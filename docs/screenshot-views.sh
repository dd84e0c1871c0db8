#!/usr/bin/env bash
# Makes docs/screenshot-trend.png (the trend during a calibration) and
# docs/screenshot-trace.png (the trace after some faults) against the bench,
# on a virtual screen of 1600x900: the bench's input and faults are typed
# into it while the station runs its session.
#   docs/screenshot-views.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
work="$(mktemp -d)"
trap 'kill $(cat "$work/bench.pid" 2>/dev/null) 2>/dev/null || true; rm -rf "$work"' EXIT

shot() {  # shot NAME TAB SECONDS FEEDER
  local name=$1 tab=$2 seconds=$3 feeder=$4
  mkfifo "$work/in"
  "$build/app/bench/qm7rt-bench" --stay < "$work/in" > "$work/bench.out" &
  echo $! > "$work/bench.pid"
  exec 3> "$work/in"
  while ! grep -q '^PORT ' "$work/bench.out"; do sleep 0.1; done
  local port
  port=$(awk '/^PORT /{print $2; exit}' "$work/bench.out")
  printf 'click Command1_find_com\nclick Command_read_all\nclick Command_jz_en\nwait %d\ntab %d\nwait 500\n' \
    $((seconds * 1000)) "$tab" > "$work/session"
  "$feeder" &
  local feeding=$!
  xvfb-run -a -s "-screen 0 1600x900x24" "$build/app/station/qm7rt-station" --port "$port" \
    --script "$work/session" --screenshot "$here/$name" > /dev/null
  wait $feeding || true
  exec 3>&-
  wait "$(cat "$work/bench.pid")" 2>/dev/null || true
  rm -f "$work/in"
}

# A pressure standard stepped to 0.4, then 0.8 and 1.2 MPa, each reading
# creeping up to its value before it settles.
calibration() {
  sleep 4
  for v in 0.3 0.38 0.396 0.399 0.4; do echo "input $v" >&3; sleep 1.5; done
  sleep 8
  for v in 0.7 0.78 0.795 0.799 0.8; do echo "input $v" >&3; sleep 1.5; done
  sleep 8
  for v in 1.1 1.18 1.196 1.199 1.2; do echo "input $v" >&3; sleep 1.5; done
}
# A reply in pieces, a resend, a time-out and a late answer thrown away.
faults() {
  echo "input 0.8" >&3
  sleep 9
  echo "fault chunked 2" >&3; sleep 1
  echo "fault malformed 1" >&3; sleep 1
  echo "fault noanswer 1" >&3; sleep 1
  echo "late 420" >&3
}

shot screenshot-trend.png 2 60 calibration
shot screenshot-trace.png 3 13 faults
echo "made $here/screenshot-trend.png and $here/screenshot-trace.png"
