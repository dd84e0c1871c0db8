#!/usr/bin/env bash
# Makes docs/screenshot-procedure.png: the page 自动校准 while a procedure runs,
# against the bench's board and its simulated pressure controller (over TCP),
# maximized at 1280x800 under a window manager (openbox on Xvfb).
#   docs/screenshot-procedure.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
work="$(mktemp -d)"
display=:79
trap 'kill $(cat "$work"/*.pid 2>/dev/null) 2>/dev/null || true; rm -rf "$work"' EXIT

Xvfb "$display" -screen 0 "${SCREEN:-1280x800}x24" -nolisten tcp > /dev/null 2>&1 &
echo $! > "$work/xvfb.pid"
export DISPLAY=$display QT_QPA_PLATFORM=xcb
sleep 1
openbox --sm-disable > /dev/null 2>&1 &
echo $! > "$work/openbox.pid"
for _ in $(seq 100); do wmctrl -m > /dev/null 2>&1 && break; sleep 0.1; done

mkfifo "$work/in"
"$build/app/bench/qm7rt-bench" --stay --reference pressure < "$work/in" > "$work/bench.out" &
echo $! > "$work/bench.pid"
exec 3> "$work/in"
while ! grep -q '^REFERENCE-TCP ' "$work/bench.out" 2>/dev/null; do sleep 0.1; done
port=$(awk '/^PORT /{print $2; exit}' "$work/bench.out")
tcp=$(awk '/^REFERENCE-TCP /{print $2; exit}' "$work/bench.out")

# A configuration of its own: the reference on the bench's TCP port.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mkdir -p "$XDG_CONFIG_HOME/qm7rt/qm7rt-station"
cat > "$XDG_CONFIG_HOME/qm7rt/qm7rt-station/station.ini" <<EOF
reference_kind=pressure
reference_port=tcp:$tcp
reference_unit=kPa
reference_band=0.2
reference_dwell_s=2
EOF

cat > "$work/session" <<EOF
click Command1_find_com
click Command_read_all
tab 6
select ComboBox_zdjq 1
set Text_zdxlh SN-0042
click Command_zdks
wait 600000
EOF
"$build/app/station/qm7rt-station" --port "$port" --script "$work/session" > "$work/station.out" 2>&1 &
echo $! > "$work/station.pid"
for _ in $(seq 300); do wmctrl -l 2>/dev/null | grep -q QM-7RT && break; sleep 0.1; done
wmctrl -r QM-7RT -b add,maximized_vert,maximized_horz
sleep "${SHOT_AFTER_S:-45}"
import -window root "$here/screenshot-procedure.png"
echo quit >&3
exec 3>&-
echo "made $here/screenshot-procedure.png"
