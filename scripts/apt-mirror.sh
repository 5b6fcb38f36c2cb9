#!/usr/bin/env bash
# Prints the Debian mirror the machine's own apt sources use for bookworm main:
# `apt-mirror.sh [apt folder]` (default /etc/apt). Reads the deb822 sources.list.d/*.sources and the
# one-line sources.list and sources.list.d/*.list. The security archive and third-party archives do
# not serve Debian's source packages, so only a stanza or line with a bookworm (or stable) suite and
# the main component counts. Fails with a message when there is none: the set-up never guesses a host.
set -euo pipefail
apt_dir="${1:-/etc/apt}"

deb822=() oneline=()
for f in "$apt_dir"/sources.list.d/*.sources; do [[ -f "$f" ]] && deb822+=("$f"); done
[[ -f "$apt_dir/sources.list" ]] && oneline+=("$apt_dir/sources.list")
for f in "$apt_dir"/sources.list.d/*.list; do [[ -f "$f" ]] && oneline+=("$f"); done

# Suites served by the main archive (not bookworm-security, which lives elsewhere).
suite_re='^(bookworm|stable)(-updates|-backports|-proposed-updates)?$'

mirror=""
if ((${#deb822[@]})); then
    mirror="$(awk -v suite_re="$suite_re" '
        function flush(   i, n, t, s, c, ok_type, ok_suite, ok_main) {
            if (uris != "" && tolower(enabled) != "no") {
                n = split(types, t, /[ \t]+/); for (i = 1; i <= n; i++) if (t[i] == "deb" || t[i] == "deb-src") ok_type = 1
                n = split(suites, s, /[ \t]+/); for (i = 1; i <= n; i++) if (s[i] ~ suite_re) ok_suite = 1
                n = split(comps, c, /[ \t]+/); for (i = 1; i <= n; i++) if (c[i] == "main") ok_main = 1
                if (ok_type && ok_suite && ok_main && found == "") { split(uris, u, /[ \t]+/); found = u[1] }
            }
            types = uris = suites = comps = enabled = key = ""
        }
        FNR == 1 { flush() }
        found != "" { exit }
        /^[ \t]*#/ { next }
        /^[ \t]*$/ { flush(); next }
        /^[ \t]/ { value = $0; sub(/^[ \t]+/, "", value); append(key, value); next }
        {
            key = tolower($0); sub(/:.*/, "", key)
            value = $0; sub(/^[^:]*:[ \t]*/, "", value)
            append(key, value)
        }
        function append(k, v) {
            sub(/[ \t]*#.*/, "", v)
            if (k == "types") types = types " " v
            else if (k == "uris") uris = uris " " v
            else if (k == "suites") suites = suites " " v
            else if (k == "components") comps = comps " " v
            else if (k == "enabled") enabled = v
            sub(/^[ \t]+/, "", types); sub(/^[ \t]+/, "", uris); sub(/^[ \t]+/, "", suites); sub(/^[ \t]+/, "", comps)
        }
        END { flush(); if (found != "") print found }
    ' "${deb822[@]}")"
fi
if [[ -z "$mirror" ]] && ((${#oneline[@]})); then
    mirror="$(awk -v suite_re="$suite_re" '
        { sub(/#.*/, "") }
        $1 == "deb" || $1 == "deb-src" {
            line = $0; sub(/\[[^]]*\]/, "", line)   # options such as [signed-by=... arch=amd64]
            n = split(line, f, /[ \t]+/)
            if (f[1] == "") { for (i = 1; i < n; i++) f[i] = f[i + 1]; n-- }
            if (f[3] !~ suite_re) next
            for (i = 4; i <= n; i++) if (f[i] == "main") { print f[2]; exit }
        }
    ' "${oneline[@]}")"
fi

if [[ -z "$mirror" ]]; then
    echo "apt-mirror: no Debian mirror for bookworm main in the apt sources under $apt_dir" \
         "(sources.list.d/*.sources, sources.list, sources.list.d/*.list); add the machine's mirror there" >&2
    exit 1
fi
echo "${mirror%/}"
