#!/usr/bin/env bash
# libjpeg-turbo for the Windows build, from Debian's source package: `libjpeg-turbo.sh <deps folder>`.
# Fetched with a private sources list (a deb-src line for bookworm main, on the mirror the
# machine's own apt sources name), so the machine's apt set-up is left as it was; cross-built
# static with MinGW-w64 (SIMD on through nasm) and installed into <deps folder>/libjpeg-turbo.
# Does nothing when that install is already there.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEPS="$1"
PREFIX="$DEPS/libjpeg-turbo"
[[ -f "$PREFIX/lib/libjpeg.a" && -f "$PREFIX/include/jpeglib.h" ]] && exit 0

mirror=""
for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$f" ]] || continue
    mirror="$(awk '/^URIs:/ && $2 ~ /debian\/?$/ {print $2; exit}' "$f")"
    [[ -n "$mirror" ]] && break
done
if [[ -z "$mirror" ]]; then
    mirror="$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^https?:.*debian\/?$/) { print $i; exit } }')"
fi
mirror="${mirror:-http://deb.debian.org/debian}"

echo "setup: fetching libjpeg-turbo's Debian source package from $mirror"
apt_dir="$DEPS/apt"
rm -rf "$apt_dir" "$DEPS/src"
mkdir -p "$apt_dir/lists/partial" "$DEPS/src"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main" >"$apt_dir/sources.list"
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
          -o "Dir::State::Lists=$apt_dir/lists" -o Debug::NoLocking=1)
apt-get "${apt_opts[@]}" -qq update >"$apt_dir/update.log" 2>&1 || { cat "$apt_dir/update.log" >&2; exit 1; }
(cd "$DEPS/src" && apt-get "${apt_opts[@]}" -qq source --download-only libjpeg-turbo >"$apt_dir/source.log" 2>&1) ||
    { cat "$apt_dir/source.log" >&2; exit 1; }
dsc="$(ls "$DEPS/src"/libjpeg-turbo_*.dsc | head -1)"
# Unpacked with Debian's own patches applied.
dpkg-source --no-check -x "$dsc" "$DEPS/src/libjpeg-turbo" >"$apt_dir/unpack.log" 2>&1 ||
    { cat "$apt_dir/unpack.log" >&2; exit 1; }

echo "setup: building libjpeg-turbo for MinGW-w64"
cmake -S "$DEPS/src/libjpeg-turbo" -B "$DEPS/build-libjpeg-turbo" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    >"$apt_dir/configure.log" 2>&1 || { cat "$apt_dir/configure.log" >&2; exit 1; }
grep -q 'WITH_SIMD = 1' "$apt_dir/configure.log" || echo "setup: warning: libjpeg-turbo builds without SIMD" >&2
cmake --build "$DEPS/build-libjpeg-turbo" -j "$(nproc)" >"$apt_dir/build.log" 2>&1 || { tail -30 "$apt_dir/build.log" >&2; exit 1; }
cmake --install "$DEPS/build-libjpeg-turbo" >"$apt_dir/install.log" 2>&1 || { cat "$apt_dir/install.log" >&2; exit 1; }
