# Shared by the scripts that build third-party libraries from Debian's source packages; sourced, not run.
#   debsrc_init <deps folder>       the private apt state in <deps folder>/apt, logs in <deps folder>/logs
#   debsrc_refresh                  reads the suites' source package lists afresh (kept lists are used,
#                                   with a warning, when the mirror cannot be reached)
#   debsrc_version <package> <upstream release>
#                                   the newest Debian version of that release the lists name, in any suite
#   debsrc_fetch <package> <version> <dir>
#                                   that source package unpacked into <dir> with Debian's own patches
#   debsrc_run <library> <step> cmd...   runs a step with its output in the library's log; on failure
#                                   says which library and step failed, shows the log's tail and exits
# The sources list is private (a deb-src line per suite, on the mirror the machine's own apt sources
# name), so the machine's apt set-up is left as it was. Files are checked against the hashes of the
# signed index before they are unpacked.

DEBSRC_SCRIPTS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# Debian's old stable release, its backports, and its stable release.
DEBSRC_SUITES=(bookworm bookworm-backports trixie)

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

debsrc_update() {
    local mirror log suite
    log="$(debsrc_log apt-update)"
    mirror="$(bash "$DEBSRC_SCRIPTS/apt-mirror.sh" 2>"$log")" || return 1
    for suite in "${DEBSRC_SUITES[@]}"; do
        echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main"
    done >"$DEBSRC_APT/sources.list"
    echo "setup: reading the source package lists of ${DEBSRC_SUITES[*]} from $mirror"
    apt-get "${DEBSRC_APT_OPTS[@]}" -qq update >>"$log" 2>&1
}

# Each set-up reads the lists afresh, so that a Debian update is seen (and rebuilds what it touches).
debsrc_refresh() {
    local log
    log="$(debsrc_log apt-update)"
    debsrc_update && return 0
    if compgen -G "$DEBSRC_APT/lists/*_Sources*" >/dev/null &&
        grep -q "${DEBSRC_SUITES[-1]} main" "$DEBSRC_APT/sources.list" 2>/dev/null; then
        echo "setup: warning: the source package lists could not be read afresh; using the ones kept" >&2
        return 0
    fi
    debsrc_fail "source packages" "cannot read the source package lists" "$log"
}

debsrc_version() {  # <package> <upstream release>
    local pkg="$1" upstream="$2" v best=""
    while read -r v; do
        local bare="${v#*:}"
        [[ "${bare%-*}" == "$upstream" ]] || continue
        if [[ -z "$best" ]] || dpkg --compare-versions "$v" gt "$best"; then best="$v"; fi
    done < <(apt-cache "${DEBSRC_APT_OPTS[@]}" showsrc "$pkg" 2>/dev/null |
        awk -v p="$pkg" '/^Package:/ { ok = ($2 == p) } ok && /^Version:/ { print $2 }')
    [[ -n "$best" ]] || debsrc_fail "$pkg" "the source package lists name no $pkg $upstream"
    echo "$best"
}

# debsrc_first <paths...>: the first that is a file (a pattern that matched nothing is not).
debsrc_first() {
    local f
    for f in "$@"; do [[ -f "$f" ]] && echo "$f" && return 0; done
    return 0
}

# Where the mirror lacks a file of the package (often its .dsc), apt still fetches the others: the
# upstream tarballs and Debian's tarball, each checked against the index's hash here as apt did.
# They are unpacked as dpkg-source would (format 3.0) and Debian's patches applied in its order.
debsrc_fetch() {  # <package> <version> <dir>
    local pkg="$1" version="$2" dir="$3" down="$DEBSRC_DEPS/src/$1.download" log uris name size hash f
    log="$(debsrc_log "$pkg")"
    rm -rf "$down" "$dir"
    mkdir -p "$down"
    echo "setup: fetching $pkg $version's Debian source package"
    (cd "$down" && apt-get "${DEBSRC_APT_OPTS[@]}" -q source --download-only "$pkg=$version" >>"$log" 2>&1) ||
        echo "setup: $pkg: the mirror lacks some of its files; going on with the ones it has" >>"$log"
    uris="$(apt-get "${DEBSRC_APT_OPTS[@]}" -qq source --print-uris "$pkg=$version" 2>>"$log")" ||
        debsrc_fail "$pkg" "the index names no files for $version" "$log"
    while read -r _ name size hash; do
        f="$down/$name"
        [[ -f "$f" ]] || continue
        [[ "$hash" == SHA256:* && "$(sha256sum "$f" | cut -d' ' -f1)" == "${hash#SHA256:}" ]] ||
            debsrc_fail "$pkg" "$name does not match the index's hash" "$log"
    done <<<"$uris"
    local dsc
    dsc="$(debsrc_first "$down"/*.dsc)"
    if [[ -n "$dsc" ]]; then
        dpkg-source --no-check -x "$dsc" "$dir" >>"$log" 2>&1 ||
            debsrc_fail "$pkg" "unpacking the source package failed" "$log"
        # dpkg-source leaves the upstream tarballs beside <dir>; the tree is all that is needed.
        rm -f "$(dirname "$dir")/${pkg}"_*.orig*.tar.*
    else
        local orig debian comp
        orig="$(debsrc_first "$down"/*.orig.tar.{gz,xz,bz2,lzma})"
        [[ -n "$orig" ]] || debsrc_fail "$pkg" "the mirror serves neither its .dsc nor its upstream tarball" "$log"
        mkdir -p "$dir"
        tar -xf "$orig" -C "$dir" --strip-components=1 ||
            debsrc_fail "$pkg" "unpacking $(basename "$orig") failed" "$log"
        for f in "$down"/*.orig-*.tar.{gz,xz,bz2,lzma}; do
            [[ -f "$f" ]] || continue
            comp="${f##*.orig-}"
            comp="${comp%%.tar.*}"
            rm -rf "${dir:?}/$comp" && mkdir -p "$dir/$comp" && tar -xf "$f" -C "$dir/$comp" --strip-components=1 ||
                debsrc_fail "$pkg" "unpacking $(basename "$f") failed" "$log"
        done
        debian="$(debsrc_first "$down"/*.debian.tar.{gz,xz,bz2,lzma})"
        if [[ -n "$debian" ]]; then
            tar -xf "$debian" -C "$dir" || debsrc_fail "$pkg" "unpacking $(basename "$debian") failed" "$log"
            if [[ -f "$dir/debian/patches/series" ]]; then
                local p level
                while read -r p level _; do  # a line is a patch, and maybe its -pN
                    [[ -n "$p" && "$p" != \#* ]] || continue
                    [[ "$level" == -p[0-9] ]] || level=-p1
                    debsrc_run "$pkg" "Debian's patch $p" patch -d "$dir" "$level" -N -i "$dir/debian/patches/$p"
                done <"$dir/debian/patches/series"
            fi
        else
            echo "setup: $pkg: no Debian tarball on the mirror: the upstream release as it is" >>"$log"
        fi
    fi
    rm -rf "$down"
}

# debsrc_copyright <dir>: Debian's copyright file of an unpacked package, when the mirror served it.
debsrc_copyright() { [[ -f "$1/debian/copyright" ]] && echo "$1/debian/copyright" || true; }
