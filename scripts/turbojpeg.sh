#!/usr/bin/env bash
# libjpeg-turbo's TurboJPEG API for the Windows build, static (its lossless transforms save a turn
# into a JPEG): `turbojpeg.sh <deps folder>`. The same Debian source package as libjpeg-turbo.sh,
# built once more with TurboJPEG on, and only the TurboJPEG library and its header installed into
# <deps folder>/turbojpeg. Kept apart from the keyed recipe of scripts/deps.sh so that adding it
# does not build every other library again; does nothing when that install is already there.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEPS="$(mkdir -p "$1" && cd "$1" && pwd)"
PREFIX="$DEPS/turbojpeg"
key="$(cat "$ROOT/scripts/turbojpeg.sh" "$ROOT/cmake/mingw-w64.cmake" | sha256sum | cut -c1-16)"
[[ -f "$PREFIX/.lumicrest-installed" && "$(cat "$PREFIX/.lumicrest-installed")" == "$key" ]] && exit 0
source "$ROOT/scripts/debsrc.sh"
debsrc_init "$DEPS"

lib=turbojpeg
src="$DEPS/src/$lib" bld="$DEPS/build-$lib"
rm -f "$(debsrc_log $lib)"
start=$(date +%s)
debsrc_fetch libjpeg-turbo "$src"
echo "setup: building libjpeg-turbo's TurboJPEG for MinGW-w64"
rm -rf "$bld" "$PREFIX"
debsrc_run $lib configure cmake -S "$src" -B "$bld" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=ON -DCMAKE_INSTALL_PREFIX="$PREFIX"
debsrc_run $lib build nice -n 10 cmake --build "$bld" -j 2 --target turbojpeg-static
mkdir -p "$PREFIX/lib" "$PREFIX/include"
cp "$bld/libturbojpeg.a" "$PREFIX/lib/"
cp "$src/turbojpeg.h" "$PREFIX/include/"
echo "$key" >"$PREFIX/.lumicrest-installed"
echo "setup: TurboJPEG built in $(($(date +%s) - start)) s"
