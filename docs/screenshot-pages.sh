#!/usr/bin/env bash
# Makes docs/screenshot-round-<page>.png: every page of the window after two
# skin changes (china.she, then vista.she) and a resize round 1920x1080 ->
# 1024x768 -> 1920x1080, under a window manager (openbox on Xvfb), against
# the bench, in calibration mode. wmctrl restores the window, gives it
# 1024x768 and maximizes it again while the station's script waits.
#   docs/screenshot-pages.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
work="$(mktemp -d)"
display=:78
trap 'kill $(cat "$work"/*.pid 2>/dev/null) 2>/dev/null || true; rm -rf "$work"' EXIT

Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp > /dev/null 2>&1 &
echo $! > "$work/xvfb.pid"
export DISPLAY=$display QT_QPA_PLATFORM=xcb
sleep 1
openbox --sm-disable > /dev/null 2>&1 &
echo $! > "$work/openbox.pid"
for _ in $(seq 100); do wmctrl -m > /dev/null 2>&1 && break; sleep 0.1; done

# The program from a folder of its own: the skin choice (pifu.csv) it keeps
# there is gone with the folder.
cp "$build/app/station/qm7rt-station" "$work/"

mkfifo "$work/in"
"$build/app/bench/qm7rt-bench" --stay < "$work/in" > "$work/bench.out" &
echo $! > "$work/bench.pid"
exec 3> "$work/in"
while ! grep -q '^PORT ' "$work/bench.out" 2>/dev/null; do sleep 0.1; done
port=$(awk '/^PORT /{print $2; exit}' "$work/bench.out")
echo "input 0.8" >&3

round() {  # the window restored, given 1024x768, maximized again
  for _ in $(seq 300); do grep -q '已建立连接' "$work/station.out" 2>/dev/null && break; sleep 0.1; done
  wmctrl -r QM-7RT -b remove,maximized_vert,maximized_horz
  sleep 1
  wmctrl -r QM-7RT -e 0,0,0,1024,768
  sleep 2
  wmctrl -r QM-7RT -b add,maximized_vert,maximized_horz
}

names=(toolmeter calibration records trend trace parameter-files)
for tab in 0 1 2 3 4 5; do
  rm -f "$work/station.out" "$work/pifu.csv"
  cat > "$work/session" <<EOF
click Command1_find_com
click Command_read_all
click Command_jz_en
select ComboBox_pifu 0
select ComboBox_pifu 1
caption
wait 6000
tab $tab
wait 1500
EOF
  round &
  rounding=$!
  "$work/qm7rt-station" --port "$port" --script "$work/session" \
    --screenshot "$here/screenshot-round-${names[$tab]}.png" > "$work/station.out" 2>&1 || cat "$work/station.out" >&2
  wait $rounding || true
done
echo quit >&3
exec 3>&-
echo "made $here/screenshot-round-*.png"
