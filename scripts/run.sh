#!/usr/bin/env bash
# Sets up, builds, starts the simulated tool (qm7rt-bench) on a pseudo-terminal
# and the station pointed at it: on the desktop's display, or under Xvfb when
# there is none. Arguments go to the station. Lines typed here go to the bench
# (try "help"). The bench stops when the station ends.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build="${QM7RT_BUILD_DIR:-build}"
generator=()
if [ ! -f "$build/CMakeCache.txt" ]; then
  generator=(-G Ninja)
fi
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$(nproc)" --target qm7rt-bench qm7rt-station

bench="$build/app/bench/qm7rt-bench"
station="$build/app/station/qm7rt-station"

workdir=$(mktemp -d)
bench_pid=
cleanup() {
  if [ -n "$bench_pid" ]; then
    kill "$bench_pid" 2>/dev/null || true
    wait "$bench_pid" 2>/dev/null || true
  fi
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The bench prints "PORT <path>" first; what follows is shown here. Our own
# standard input feeds it, so its commands can be typed while the window runs.
mkfifo "$workdir/bench.out"
exec 4<&0
"$bench" --stay <&4 >"$workdir/bench.out" &
bench_pid=$!
exec 3<"$workdir/bench.out"
if ! read -r -t 20 word port <&3 || [ "$word" != PORT ] || [ -z "$port" ]; then
  echo "run: the bench did not report its port" >&2
  exit 1
fi
cat <&3 &
echo "run: the bench simulates the KW21 tool and a QM-7RT board on $port"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: starting the station on the desktop ($station --port $port)"
  "$station" --port "$port" "$@"
  exit $?
fi

# No desktop: a virtual screen nobody sees, so take a picture of it.
shot="$build/run-screenshot.png"
echo "run: no display found; starting the station under Xvfb (xvfb-run -a)"
echo "run: a screenshot will be saved to $shot; press Ctrl+C to stop"
export QM7RT_STATION="$station" QM7RT_PORT="$port" QM7RT_SHOT="$shot"
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  "$QM7RT_STATION" --port "$QM7RT_PORT" "$@" &
  station_pid=$!
  trap "kill $station_pid 2>/dev/null" INT TERM
  sleep 5
  if kill -0 "$station_pid" 2>/dev/null; then
    import -window root "$QM7RT_SHOT" && echo "run: screenshot saved to $QM7RT_SHOT"
  fi
  wait "$station_pid"
' station "$@"
