#!/usr/bin/env bash
# Fuzzes the program's own parsers of untrusted bytes: `bash scripts/fuzz.sh [seconds per target]`
# (default 60), or `--build` to only install what is missing and build. Builds the libFuzzer
# targets natively with clang (tests/fuzz/, build folder <build>/fuzz), then for each target in
# turn runs every input of tests/fuzz/regressions/<target>/ once and fuzzes for the given time
# from those and tests/fuzz/seeds/<target>/, growing <build>/fuzz/corpus/<target>/. Prints one
# line per target, "fuzz <target>: passed, ..." or "fuzz <target>: FAILED, ..." followed by the
# cause and the path of the input that broke it; exits non-zero when any target failed.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${LC_BUILD_ROOT:-$ROOT/build}"
FUZZ="$BUILD/fuzz"
seconds="${1:-60}"

packages=(clang libclang-rt-14-dev cmake make)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "fuzz: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || exit 1
fi

mkdir -p "$FUZZ"
if [[ ! -f "$FUZZ/CMakeCache.txt" ]]; then
    CC=clang CXX=clang++ cmake -S "$ROOT" -B "$FUZZ" -DLC_FUZZ=ON -DLC_TESTS=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$FUZZ/configure.log" 2>&1 || { cat "$FUZZ/configure.log" >&2; exit 1; }
fi
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))
nice -n 10 cmake --build "$FUZZ" -j "$jobs" >"$FUZZ/build.log" 2>&1 || { tail -30 "$FUZZ/build.log" >&2; exit 1; }
[[ "$seconds" == "--build" ]] && exit 0

export ASAN_OPTIONS="abort_on_error=1:symbolize=1" UBSAN_OPTIONS="print_stacktrace=1"
failures=0
# The cause of a failure: the sanitizer's or the harness's report, and the input that did it.
report() {
    local log="$1" input="$2"
    local first
    first="$(grep -n -m1 -E 'invariant broken|==ERROR|ERROR: libFuzzer|runtime error' "$log" | cut -d: -f1)"
    [[ -n "$first" ]] && sed -n "${first},\$p" "$log" | sed '/^SUMMARY/q' |
        grep -v -E 'fuzzer::|__sanitizer_print|libc\.so|libc-start|libc_start|pthread_kill|raise\.c|abort\.c| in _start |^ *$' |
        grep -v -E 'NOTE: libFuzzer|Combine libFuzzer' | sed -E 's/ \(BuildId: [0-9a-f]+\)//; s/^/    /' | head -40
    [[ -n "$input" ]] && echo "    input: $input"
}
for target in "$FUZZ"/targets/*; do
    [[ -x "$target" ]] || continue
    name="$(basename "$target")"
    seeds="$ROOT/tests/fuzz/seeds/$name" regressions="$ROOT/tests/fuzz/regressions/$name"
    corpus="$FUZZ/corpus/$name" findings="$FUZZ/findings/$name" log="$FUZZ/logs/$name.log"
    mkdir -p "$corpus" "$findings" "$(dirname "$log")"
    : >"$log"

    # Every input that once broke the target, each run once, before any fuzzing.
    shopt -s nullglob
    cases=("$regressions"/*)
    shopt -u nullglob
    if ((${#cases[@]})); then
        if ! nice -n 10 "$target" -timeout=10 -rss_limit_mb=2048 "${cases[@]}" >"$log" 2>&1; then
            input="$(grep -o -E 'Running: .*' "$log" | tail -1 | sed 's/^Running: //')"
            echo "fuzz $name: FAILED, a regression input breaks it again"
            report "$log" "$input"
            failures=$((failures + 1))
            continue
        fi
    fi

    dirs=("$corpus")
    [[ -d "$seeds" ]] && dirs+=("$seeds")
    [[ -d "$regressions" ]] && dirs+=("$regressions")
    nice -n 10 "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=131072 \
        -print_final_stats=1 -artifact_prefix="$findings/" "${dirs[@]}" >>"$log" 2>&1
    status=$?
    runs="$(grep -o -E 'stat::number_of_executed_units: *[0-9]+' "$log" | tail -1 | grep -o -E '[0-9]+$')"
    if ((status == 0)); then
        echo "fuzz $name: passed, ${runs:-0} runs in $seconds s, corpus $(ls "$corpus" | wc -l) inputs"
    else
        input="$(grep -o -E 'Test unit written to .*' "$log" | tail -1 | sed 's/^Test unit written to //')"
        echo "fuzz $name: FAILED after ${runs:-?} runs (log $log)"
        report "$log" "$input"
        failures=$((failures + 1))
    fi
done
((failures == 0))
