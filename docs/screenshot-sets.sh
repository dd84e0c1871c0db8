#!/usr/bin/env bash
# Makes docs/screenshot-parameter-files.png (the 参数文件 page after a read-all
# and a save) and docs/screenshot-write-difference.png (the question before
# 全部写入保存, open over the window) against the bench, on a virtual screen of
# 1440x900. Needs Xvfb and ImageMagick's import (the question is a dialog, which
# the station's own --screenshot does not take).
#   docs/screenshot-sets.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
work="$(mktemp -d)"
display=:77
Xvfb "$display" -screen 0 1440x900x24 > /dev/null 2>&1 &
echo $! > "$work/xvfb.pid"
trap 'kill $(cat "$work"/*.pid 2>/dev/null) 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 1

mkfifo "$work/in"
"$build/app/bench/qm7rt-bench" --stay < "$work/in" > "$work/bench.out" &
echo $! > "$work/bench.pid"
exec 3> "$work/in"
while ! grep -q '^PORT ' "$work/bench.out" 2>/dev/null; do sleep 0.1; done
port=$(awk '/^PORT /{print $2; exit}' "$work/bench.out")
export DISPLAY=$display QT_QPA_PLATFORM=xcb

printf 'click Command1_find_com\nclick Command_read_all\nsave %s/board-a.json\ntab 5\nwait 300\n' "$work" > "$work/page"
"$build/app/station/qm7rt-station" --port "$port" --script "$work/page" \
  --screenshot "$here/screenshot-parameter-files.png" > "$work/station.out" 2>&1 || cat "$work/station.out" >&2

# The question waits for an answer: the picture is taken while it does.
printf 'click Command1_find_com\nclick Command_read_all\nset Text_pianyi 0.25\nset Text_dsh 2.5\nset Text_iuh 2.5\nset Text_lvbo 7\nclick Command_write_all\n' > "$work/ask"
"$build/app/station/qm7rt-station" --port "$port" --script "$work/ask" > "$work/station.out" 2>&1 &
echo $! > "$work/station.pid"
sleep 12
import -window root "$here/screenshot-write-difference.png"
kill "$(cat "$work/station.pid")"
echo quit >&3
echo "made $here/screenshot-parameter-files.png and $here/screenshot-write-difference.png"
