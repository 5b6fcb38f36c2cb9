#!/usr/bin/env bash
# The set-up's mirror lookup (scripts/apt-mirror.sh) over fake apt folders: it must take the mirror
# from the machine's own sources in either form, skip archives that serve no Debian sources, and
# fail with a message, naming no host, when there is none. `apt_mirror_test.sh <apt-mirror.sh>`.
set -uo pipefail
lookup="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# A case: its name, the files of its apt folder as "path<TAB>content" (content with \n), and the
# mirror expected ("" for a clear failure).
check() {
    local name="$1" expected="$2"; shift 2
    local dir="$work/$name"
    mkdir -p "$dir/sources.list.d"
    local spec path
    for spec in "$@"; do
        path="${spec%%$'\t'*}"
        printf '%b\n' "${spec#*$'\t'}" >"$dir/$path"
    done
    local out err rc
    out="$(bash "$lookup" "$dir" 2>"$work/$name.err")"; rc=$?
    err="$(cat "$work/$name.err")"
    if [[ -n "$expected" ]]; then
        if [[ $rc -ne 0 || "$out" != "$expected" ]]; then
            echo "FAIL $name: expected $expected, got '$out' (exit $rc) $err"; failures=$((failures + 1))
        fi
    else
        # No guessing: no output, a non-zero exit, a message that says what is missing and names no host.
        if [[ $rc -eq 0 || -n "$out" || "$err" != *"no Debian mirror"* || "$err" == *"://"* ]]; then
            echo "FAIL $name: expected a clear failure, got '$out' (exit $rc) '$err'"; failures=$((failures + 1))
        fi
    fi
}

main_stanza='Types: deb deb-src\n# a comment between fields\nURIs: http://mirror.invalid/debian/\nSuites: bookworm bookworm-updates\nComponents: main contrib\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg'
security_stanza='Types: deb\nURIs: http://security.invalid/debian-security\nSuites: bookworm-security\nComponents: main'
vendor_stanza='Types: deb\nURIs: https://vendor.invalid/linux/debian\nSuites: bookworm\nComponents: stable'
disabled_stanza='Enabled: no\nTypes: deb\nURIs: http://old.invalid/debian\nSuites: bookworm\nComponents: main'

check empty ""
check deb822 "http://mirror.invalid/debian" \
    "sources.list.d/a-vendor.sources	$vendor_stanza\n\n$security_stanza\n\n$disabled_stanza" \
    "sources.list.d/debian.sources	$security_stanza\n\n$main_stanza"
check one-line "http://mirror.invalid/debian" \
    "sources.list	# deb http://commented.invalid/debian bookworm main\ndeb https://vendor.invalid/linux/debian bookworm stable\ndeb http://security.invalid/debian-security bookworm-security main\ndeb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg arch=amd64] http://mirror.invalid/debian bookworm main"
check list-beside-security-only-deb822 "http://mirror.invalid/debian" \
    "sources.list.d/security.sources	$security_stanza" \
    "sources.list.d/debian.list	deb http://mirror.invalid/debian bookworm-updates main"
check only-disabled-or-foreign "" \
    "sources.list.d/debian.sources.disabled	$main_stanza" \
    "sources.list.d/debian.list.save	deb http://mirror.invalid/debian bookworm main" \
    "sources.list.d/foreign.sources	$vendor_stanza\n\n$security_stanza\n\n$disabled_stanza"

if ((failures)); then echo "$failures case(s) failed"; exit 1; fi
echo "apt mirror lookup: all cases passed"
