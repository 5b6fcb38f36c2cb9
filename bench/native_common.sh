# What the native reference builds share: `source native_common.sh <name> <folder> <tool>`, from
# bench/native_<name>.sh, sets ROOT and OUT (the folder, made absolute), ends the caller at once
# when OUT/bin/<tool> is built already, gives version_of <library> (the release scripts/deps.sh
# fetched, from build/deps/libraries.cmake) and readies the private sources list (scripts/debsrc.sh).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$(mkdir -p "$2" && cd "$2" && pwd)"
[[ -x "$OUT/bin/$3" ]] && exit 0
versions="$(sed -n 's/^set(LC_THIRD_PARTY_VERSIONS "\(.*\)" CACHE.*/\1/p' "$ROOT/build/deps/libraries.cmake" 2>/dev/null)"
[[ -n "$versions" ]] || { echo "native_$1: run scripts/setup.sh first" >&2; exit 1; }
version_of() { tr ' ' '\n' <<<"$versions" | sed -n "s/^$1=//p"; }
source "$ROOT/scripts/debsrc.sh"
debsrc_init "$OUT"
debsrc_refresh
