# Shared by the scripts that build third-party libraries from Debian's source packages; sourced, not run.
#   debsrc_init <deps folder>       the private apt state in <deps folder>/apt, logs in <deps folder>/logs
#   debsrc_fetch <package> <dir>    Debian's source package for bookworm, unpacked into <dir> with
#                                   Debian's own patches applied
#   debsrc_run <library> <step> cmd...   runs a step with its output in the library's log; on failure
#                                   says which library and step failed, shows the log's tail and exits
# The sources list is private (a deb-src line for bookworm main, on the mirror the machine's own apt
# sources name), so the machine's apt set-up is left as it was.

DEBSRC_SCRIPTS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

debsrc_init() {
    DEBSRC_DEPS="$1"
    DEBSRC_APT="$DEBSRC_DEPS/apt"
    DEBSRC_LOGS="$DEBSRC_DEPS/logs"
    mkdir -p "$DEBSRC_APT/lists/partial" "$DEBSRC_LOGS" "$DEBSRC_DEPS/src"
    DEBSRC_APT_OPTS=(-o "Dir::Etc::SourceList=$DEBSRC_APT/sources.list" -o Dir::Etc::SourceParts=/dev/null
                     -o "Dir::State::Lists=$DEBSRC_APT/lists" -o Debug::NoLocking=1)
}

debsrc_log() { echo "$DEBSRC_LOGS/$1.log"; }

debsrc_fail() {  # <library> <message> [log]
    echo "setup: $1: $2" >&2
    if [[ -n "${3:-}" && -f "$3" ]]; then
        echo "setup: last lines of $3:" >&2
        tail -40 "$3" >&2
    fi
    exit 1
}

debsrc_run() {  # <library> <step> cmd...
    local lib="$1" step="$2" log
    shift 2
    log="$(debsrc_log "$lib")"
    echo "== $step: $*" >>"$log"
    "$@" >>"$log" 2>&1 || debsrc_fail "$lib" "$step failed" "$log"
}

# The package lists are read once and kept; when a kept list names a version the mirror no longer
# has, the download fails and is tried again after a fresh update.
debsrc_update() {
    local mirror log
    log="$(debsrc_log apt-update)"
    mirror="$(bash "$DEBSRC_SCRIPTS/apt-mirror.sh" 2>"$log")" ||
        debsrc_fail "source packages" "cannot fetch: $(cat "$log")"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main" \
        >"$DEBSRC_APT/sources.list"
    echo "setup: reading bookworm's source package list from $mirror"
    apt-get "${DEBSRC_APT_OPTS[@]}" -qq update >>"$log" 2>&1 ||
        debsrc_fail "source packages" "apt-get update with the private sources list failed" "$log"
}

debsrc_fetch() {  # <package> <dir>
    local pkg="$1" dir="$2" down="$DEBSRC_DEPS/src/$1.download" log dsc
    log="$(debsrc_log "$pkg")"
    compgen -G "$DEBSRC_APT/lists/*_Sources*" >/dev/null || debsrc_update
    rm -rf "$down" "$dir"
    mkdir -p "$down"
    echo "setup: fetching $pkg's Debian source package"
    if ! (cd "$down" && apt-get "${DEBSRC_APT_OPTS[@]}" -qq source --download-only "$pkg" >>"$log" 2>&1); then
        debsrc_update
        (cd "$down" && apt-get "${DEBSRC_APT_OPTS[@]}" -qq source --download-only "$pkg" >>"$log" 2>&1) ||
            debsrc_fail "$pkg" "downloading the source package failed" "$log"
    fi
    dsc="$(ls "$down"/*.dsc 2>/dev/null | head -1)"
    [[ -n "$dsc" ]] || debsrc_fail "$pkg" "no .dsc among the downloaded files" "$log"
    dpkg-source --no-check -x "$dsc" "$dir" >>"$log" 2>&1 || debsrc_fail "$pkg" "unpacking the source package failed" "$log"
    # dpkg-source leaves the upstream tarballs beside <dir>; the tree is all that is needed.
    rm -rf "$down" "$(dirname "$dir")/${pkg}"_*.orig*.tar.*
}
