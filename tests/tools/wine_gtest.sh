#!/usr/bin/env bash
# ctest runs the Windows-side test binary through this: under Wine, and with a word of its own
# when the binary ends without GoogleTest's closing summary. Such a process was ended from
# outside before it could say anything (whatever ends every process of its Wine prefix,
# `wineserver -k`, ends it too, and its exit code may even be 0, which ctest would count as a
# pass), or it died on its way in; either way the run must fail and say so.
#
# Wine's output goes to a file, not a pipe: Wine's background services would inherit a pipe and
# hold it open.
set -u
out="$(mktemp "${TMPDIR:-/tmp}/lc-wine-gtest.XXXXXX")"
trap 'rm -f "$out"' EXIT
wine "$@" >"$out" 2>&1 </dev/null
code=$?
cat "$out"
case " $* " in
*" --gtest_list_tests "*) exit "$code" ;;  # discovery: a list, no summary
esac
if ! grep -qE '^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran\.' "$out"; then
    if ((code > 128)); then
        how="was killed by signal $((code - 128)) ($(kill -l $((code - 128)) 2>/dev/null))"
    else
        how="exited with code $code"
    fi
    echo "wine_gtest: $(basename "$1") $how before GoogleTest's summary. With nothing from it above," \
        "it was ended from outside: something ended the processes of its Wine prefix" \
        "(${WINEPREFIX:-~/.wine}), as \`wineserver -k\` does." >&2
    exit $((code == 0 ? 1 : code))
fi
exit "$code"
