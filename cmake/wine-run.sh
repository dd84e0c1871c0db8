#!/bin/sh
# Runs a cross-built Windows program under Wine: wine-run.sh PREFIX PROGRAM [ARGS...]
# Headless and quiet; the prefix is made once, under a lock, since ctest starts
# several programs at a time. The program's exit code is returned.
set -eu
prefix=$1
shift
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64   # Debian's wine64 alone has no wrapper on the path
if [ ! -x "$wine" ]; then
    echo "wine-run: wine64 is missing (apt-get install wine64)" >&2
    exit 127
fi
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installer dialogs, no windows: nothing here needs them.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$(dirname "$prefix")"
if [ ! -f "$prefix.ready" ]; then
    flock "$prefix.lock" sh -c '
        [ -f "$WINEPREFIX.ready" ] && exit 0
        "$1" wineboot --init >"$WINEPREFIX.log" 2>&1 || { cat "$WINEPREFIX.log" >&2; exit 1; }
        touch "$WINEPREFIX.ready"
    ' sh "$wine"
fi
exec "$wine" "$@"
