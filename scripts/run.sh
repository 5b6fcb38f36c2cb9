#!/usr/bin/env bash
# Shows a picture in Lumicrest under Wine: `bash scripts/run.sh [picture]` (the sample without one).
# With a display, the window stays until you close it. Without one, a virtual display is started,
# the window is saved as a PNG screenshot, and its path printed.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/setup.sh"
BUILD="${LC_BUILD_ROOT:-$ROOT/build}"
picture="${1:-$ROOT/samples/sunrise.jpg}"
[[ -e "$picture" ]] || { echo "no such file: $picture" >&2; exit 2; }
picture="$(cd "$(dirname "$picture")" && pwd)/$(basename "$picture")"
export WINEPREFIX="$BUILD/win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
source "$ROOT/scripts/display.sh"
had_display="${DISPLAY:-}"
start_display
winpath="Z:${picture//\//\\}"
if [[ -n "$had_display" && -z "$LC_XVFB_PID" ]]; then
    wine "$BUILD/win/Lumicrest.exe" "$winpath" >/dev/null 2>&1 </dev/null
    exit 0
fi
wine "$BUILD/win/Lumicrest.exe" "$winpath" >"$BUILD/run.log" 2>&1 </dev/null &
pid=$!
wid=""
for _ in $(seq 150); do
    wid="$(xdotool search --onlyvisible --classname lumicrest.exe 2>/dev/null | head -1 || true)"
    [[ -n "$wid" && -n "$(xdotool getwindowname "$wid" 2>/dev/null)" ]] && break
    sleep 0.1
done
sleep 0.5
shot="$BUILD/screenshot.png"
if [[ -n "$wid" ]]; then
    import -window "$wid" "$shot"
    echo "window: $(xdotool getwindowname "$wid")"
    echo "screenshot: $shot"
else
    echo "the window did not appear (see $BUILD/run.log)" >&2
fi
# Only the program started here ends: a test run may be using the same prefix, and ending all of
# its processes (wineserver -k) would end that run's tests with them.
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
stop_display
[[ -n "$wid" ]]
