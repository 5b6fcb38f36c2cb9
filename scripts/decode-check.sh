#!/usr/bin/env bash
# Before and after a change: every fixture file the tests make, opened by two builds of the program
# with the same requests, must give the same titles, the same pixels and the same messages.
#
#   bash scripts/decode-check.sh REV [FOLDER...]
#
# Builds REV (a temporary copy of it, from git) and the working tree as it is, each with
# tests/tools/decode_check.cpp of the working tree beside the program, then opens every file of the
# FOLDERs (default: the Windows-side tests' fixtures in build/win/tests) with both, under Wine, and
# compares what each wrote: a line a file with its title, the hash of its whole decode and its
# message. Prints the files that differ; exits 0 when none does. Run scripts/setup.sh first: it
# takes the libraries and the fixtures from build/. KEEP=1 keeps the work folder.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"
REV="${1:?usage: decode-check.sh REV [FOLDER...]}"
shift
DEPS="$BUILD/deps/libraries.cmake"
[[ -f "$DEPS" ]] || { echo "decode-check: run scripts/setup.sh first (no $DEPS)" >&2; exit 2; }
git -C "$ROOT" rev-parse --verify --quiet "$REV^{commit}" >/dev/null || { echo "decode-check: no revision $REV" >&2; exit 2; }
if (($#)); then folders=("$@"); else folders=("$BUILD"/win/tests/*-fixtures "$BUILD"/win/tests/phone-jpegs); fi
jobs="${JOBS:-2}"

# Under build/, each side built in its own build/win as the set-up builds it: the compiler cache
# then sees the same relative paths and reuses what either revision compiled before.
work="$(mktemp -d "$BUILD/decode-check.XXXXXX")"
source "$ROOT/scripts/display.sh"
# A Wine prefix of its own, so that ending its server ends nothing the tests run meanwhile.
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
server_started=""
cleanup() {
    if [[ -n "$server_started" ]]; then wineserver -k >/dev/null 2>&1 </dev/null || true; fi
    stop_display
    if [[ -z "${KEEP:-}" ]]; then rm -rf "$work"; else echo "decode-check: kept $work"; fi
}
trap cleanup EXIT

# The sources: REV as committed, and the working tree's tracked and new files as they are now.
mkdir -p "$work/before" "$work/after"
git -C "$ROOT" archive "$REV" | tar -x -C "$work/before"
(cd "$ROOT" && git ls-files -z -co --exclude-standard | tar --null -T - -cf -) | tar -x -C "$work/after"

build() {  # build <side>: the program's libraries and the check tool beside them
    local side="$1" src="$work/$1"
    mkdir -p "$src/tests/tools"
    cp "$ROOT/tests/tools/decode_check.cpp" "$src/tests/tools/decode_check.cpp"
    # Wherever this revision keeps the worker entry that every decoding program calls first.
    local worker
    worker="$(cd "$src" && grep -rl --include='*.h' 'RunAsWorker()' platform | head -n1)"
    [[ -n "$worker" ]] || { echo "decode-check: $side has no worker entry (RunAsWorker)" >&2; return 1; }
    cat >>"$src/CMakeLists.txt" <<CMAKE

# Added by scripts/decode-check.sh for this check only.
add_executable(lc_decode_check tests/tools/decode_check.cpp)
target_link_libraries(lc_decode_check PRIVATE lc_win32)
target_compile_definitions(lc_decode_check PRIVATE LC_WORKER_HEADER="$worker")
target_link_options(lc_decode_check PRIVATE -static -municode)
lc_copy_heif_dlls(lc_decode_check)
CMAKE
    echo "decode-check: building $side"
    cmake -C "$DEPS" -S "$src" -B "$src/build/win" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64.cmake" \
        >"$work/$side-build.log" 2>&1
    cmake --build "$src/build/win" --target lc_decode_check -j "$jobs" >>"$work/$side-build.log" 2>&1 ||
        { tail -n 30 "$work/$side-build.log" >&2; return 1; }
}
build before
build after

# Every file of the folders, by its Windows path (Wine's Z: is the root), in one order.
find "${folders[@]}" -type f | LC_ALL=C sort | sed 's|/|\\|g; s|^|Z:|' >"$work/files.txt"
echo "decode-check: $(wc -l <"$work/files.txt") files"

start_display
server_started=1
wineboot -i >"$work/wineboot.log" 2>&1 </dev/null || true
wineserver -p >/dev/null 2>&1 </dev/null || true  # already up after wineboot
for side in before after; do
    wine "$work/$side/build/win/lc_decode_check.exe" "Z:${work//\//\\}\\files.txt" "Z:${work//\//\\}\\$side.txt" \
        >"$work/$side-run.log" 2>&1 </dev/null || echo "decode-check: the $side tool ended with code $?" >&2
done

if cmp -s "$work/before.txt" "$work/after.txt"; then
    echo "decode-check: $REV and the working tree agree on all $(wc -l <"$work/after.txt") files" \
        "($(grep -c $'\t-\t' "$work/after.txt" || true) of them refused alike)"
    exit 0
fi
echo "decode-check: $REV and the working tree differ (before < > after):"
diff "$work/before.txt" "$work/after.txt" || true
exit 1
