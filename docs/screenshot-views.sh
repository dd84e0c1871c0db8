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
  rm -f "$work/bench.out"
  "$build/app/bench/qm7rt-bench" --stay < "$work/in" > "$work/bench.out" &
  echo $! > "$work/bench.pid"
  exec 3> "$work/in"
  while ! grep -q '^PORT ' "$work/bench.out" 2>/dev/null; do sleep 0.1; done
  local port
  port=$(awk '/^PORT /{print $2; exit}' "$work/bench.out")
  printf 'click Command1_find_com\nclick Command_read_all\nclick Command_jz_en\nwait %d\ntab %d\nwait 500\n' \
    $((seconds * 1000)) "$tab" > "$work/session"
  : > "$work/trace.jsonl"
  "$feeder" &
  local feeding=$!
  xvfb-run -a -s "-screen 0 1600x900x24" "$build/app/station/qm7rt-station" --port "$port" \
    --trace "$work/trace.jsonl" --script "$work/session" --screenshot "$here/$name" > "$work/station.out" 2>&1 ||
    cat "$work/station.out" >&2
  wait $feeding || true
  echo quit >&3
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
# A reply in pieces, a resend, a time-out and a late answer thrown away, a
# few seconds before the picture: counted from the readout's first read, as
# the station's trace shows it.
faults() {
  echo "input 0.8" >&3
  for _ in $(seq 600); do grep -q '"text":"OWIRA=101N=3"' "$work/trace.jsonl" && break; sleep 0.1; done
  sleep 10
  echo "fault chunked 1" >&3; sleep 0.5
  echo "fault malformed 1" >&3; sleep 0.5
  echo "fault noanswer 1" >&3; sleep 0.2
  echo "late 510" >&3
}

[ "${ONLY:-}" = trace ] || shot screenshot-trend.png 3 60 calibration
[ "${ONLY:-}" = trend ] || shot screenshot-trace.png 4 13 faults
echo "made $here/screenshot-trend.png and $here/screenshot-trace.png"
