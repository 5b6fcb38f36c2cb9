#!/usr/bin/env bash
# Runs every test: `bash scripts/test.sh`. Sets up first (installs what is missing, builds), then
# runs the native unit tests, the Windows-side tests under Wine, and the end-to-end tests of the
# real program in virtual displays. Ends with one line "N passed, M failed".
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${LC_BUILD_ROOT:-$ROOT/build}"
bash "$ROOT/scripts/setup.sh" || exit 1
start=$(date +%s)

export WINEPREFIX="$BUILD/win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
source "$ROOT/scripts/display.sh"
unset DISPLAY
start_display
# Start Wine's server, its background services and its desktop now, with nothing to inherit:
# started later by a test that ctest runs, they would hold ctest's output pipe open and hang the
# run. Under a heavy load the desktop has been seen to come up unable to make any window (its
# display driver not loaded): the server is then started again.
for try in 1 2 3; do
    wineserver -p >/dev/null 2>&1 </dev/null
    wine "$BUILD/win/tests/lc_probe.exe" desktop >/dev/null 2>&1 </dev/null && break
    echo "Wine's desktop cannot make windows (try $try): starting its server again"
    wineserver -k >/dev/null 2>&1 </dev/null
    wineserver -w >/dev/null 2>&1 </dev/null
done

passed=0 failed=0
count() {  # adds up ctest's summary line
    local log="$1" line
    line="$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)"
    if [[ -z "$line" ]]; then failed=$((failed + 1)); return; fi
    local total fail
    total="$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")"
    fail="$(sed -E 's/.*tests passed, ([0-9]+) tests failed.*/\1/' <<<"$line")"
    passed=$((passed + total - fail))
    failed=$((failed + fail))
}

echo "== unit tests (native)"
ctest --test-dir "$BUILD/native" --output-on-failure -j "$(nproc)" >"$BUILD/unit.log" 2>&1
tail -3 "$BUILD/unit.log" | sed '/^$/d'
count "$BUILD/unit.log"

echo "== Windows-side tests and end-to-end tests (Wine)"
# A test that fails is run once more: a test that fails twice is a failure; one that passes the
# second time is named below as flaky, with what its failed run printed.
ctest --test-dir "$BUILD/win" --output-on-failure --repeat until-pass:2 >"$BUILD/win.log" 2>&1
grep -E '(Failed|\*\*\*|Not Run)' "$BUILD/win.log" | grep -v '^ *0 ' | head -40 || true
tail -3 "$BUILD/win.log" | sed '/^$/d'
count "$BUILD/win.log"
# What a failed test printed (its last lines: a test's own report of what it waited for and saw
# comes last), so that a failure in a run nobody watched can still be diagnosed.
awk '/^ *Start +[0-9]+:/ || /tests passed, [0-9]+ tests failed/ { if (n) { print "---- " name; for (i = (n > 80 ? n - 80 : 0); i < n; i++) print buf[i] } n = 0; keep = 0 }
     /Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception)/ { keep = 1; name = $0; next }
     keep { buf[n++] = $0 }' "$BUILD/win.log"
flaky="$(awk '/Test +#[0-9]+: .*\*\*\*(Failed|Timeout|Exception)/ { sub(/.*Test +#[0-9]+: /, ""); sub(/ .*/, ""); bad[$0] = 1 }
              /Test +#[0-9]+: .* Passed/ { sub(/.*Test +#[0-9]+: /, ""); sub(/ .*/, ""); if (bad[$0]) print $0 }' "$BUILD/win.log")"
[[ -n "$flaky" ]] && echo "flaky (failed, then passed when run again): $(echo $flaky)"

wineserver -k >/dev/null 2>&1 || true
stop_display

# Fuzz targets (native, outside the Wine part): each target's regression inputs, then 20 s of
# fuzzing; each target counts as one test, and a failure prints its cause and the input.
echo "== fuzz targets (native, libFuzzer)"
bash "$ROOT/scripts/fuzz.sh" 20 >"$BUILD/fuzz.log" 2>&1
grep -v -E '^fuzz: ' "$BUILD/fuzz.log" | head -60
fuzz_passed="$(grep -c -E '^fuzz [^ ]+: passed' "$BUILD/fuzz.log")"
fuzz_failed="$(grep -c -E '^fuzz [^ ]+: FAILED' "$BUILD/fuzz.log")"
((fuzz_passed + fuzz_failed == 0)) && fuzz_failed=1 && tail -20 "$BUILD/fuzz.log"
passed=$((passed + fuzz_passed))
failed=$((failed + fuzz_failed))
echo "test run took $(( $(date +%s) - start )) s"
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
