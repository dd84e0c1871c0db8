#!/usr/bin/env bash
# Resident memory at start-up: the station beside a small Qt serial terminal
# (cutecom, Debian's package of it), both on one Xvfb screen of 1920x1080.
# Each program is started RUNS times, the programs taking turns so that the
# machine's load falls on all alike; VmRSS is read 2 s after the program's
# window is mapped, then the program is ended. Prints every start and the
# medians, and each station's median as a share of cutecom's.
#
#   bench/startup_memory.sh [STATION...]
#
# STATION defaults to build/app/station/qm7rt-station; several compare builds
# (e.g. before and after a change) in the same conditions. RUNS=N sets the
# starts per program (default 5). Needs xvfb, x11-utils (xwininfo, xprop) and
# cutecom. Every program starts with an empty home and configuration folder,
# no port given.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$#" -eq 0 ]; then
  set -- build/app/station/qm7rt-station
fi
runs="${RUNS:-5}"
settle=2

for tool in Xvfb xwininfo xprop cutecom; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "startup_memory: $tool is missing (apt-get install xvfb x11-utils cutecom)" >&2
    exit 1
  fi
done
stations=()
for station in "$@"; do
  if [ ! -x "$station" ]; then
    echo "startup_memory: no station at $station (cmake --build build --target qm7rt-station)" >&2
    exit 1
  fi
  stations+=("$(realpath "$station")")
done

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A display of its own, away from the low numbers that desktops and
# xvfb-run take; the programs must reach this very server. -noreset: a
# server that resets when the last program has gone refuses the next one.
display=
for n in $(seq 140 400); do
  if [ ! -e "/tmp/.X$n-lock" ] && ! grep -q "/tmp/.X11-unix/X$n\$" /proc/net/unix 2>/dev/null; then
    display=":$n"
    break
  fi
done
if [ -z "$display" ]; then
  echo "startup_memory: no free display number" >&2
  exit 1
fi
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  xwininfo -root -display "$display" >/dev/null 2>&1 && break
  sleep 0.1
done
if ! kill -0 "$xvfb_pid" 2>/dev/null || ! xwininfo -root -display "$display" >/dev/null 2>&1; then
  echo "startup_memory: Xvfb did not start on $display" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY="$display"

# True once a top-level window of process $1 is mapped (viewable).
mapped() {
  local pid=$1 id
  for id in $(xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
    if xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$" &&
       xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
      return 0
    fi
  done
  return 1
}

# Starts the program, waits for its window, prints its VmRSS in kB 2 s later.
measure() {
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "startup_memory: Xvfb on $DISPLAY has ended" >&2
    return 1
  fi
  local home="$work/home.$RANDOM$RANDOM"
  mkdir -p "$home"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" "$@" >"$work/out.log" 2>&1 &
  local pid=$! waited=0
  until mapped "$pid"; do
    if ! kill -0 "$pid" 2>/dev/null || [ "$waited" -ge 600 ]; then
      echo "startup_memory: no window from $1" >&2
      cat "$work/out.log" >&2
      kill "$pid" 2>/dev/null || true
      return 1
    fi
    sleep 0.05
    waited=$((waited + 1))
  done
  sleep "$settle"
  local rss
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$home"
  echo "$rss"
}

median() {
  sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

# Column 0 is cutecom, then each station in the order given.
programs=(cutecom "${stations[@]}")
for n in "${!programs[@]}"; do echo "[$n] ${programs[$n]}"; done
printf 'start'
for n in "${!programs[@]}"; do printf '  %8s' "[$n] kB"; done
printf '\n'
for i in $(seq "$runs"); do
  printf '%5d' "$i"
  for n in "${!programs[@]}"; do
    kb=$(measure "${programs[$n]}")
    echo "$kb" >>"$work/rss.$n"
    printf '  %8d' "$kb"
  done
  printf '\n'
done
c=$(median <"$work/rss.0")
printf 'median [0] cutecom: %.1f MB\n' "$(awk -v c="$c" 'BEGIN {print c / 1024}')"
for n in "${!stations[@]}"; do
  s=$(median <"$work/rss.$((n + 1))")
  awk -v s="$s" -v c="$c" -v n="$n" -v name="${stations[$n]}" 'BEGIN {
    printf "median [%d] %s: %.1f MB = %.3f of cutecom\n", n + 1, name, s / 1024, s / c
  }'
done
