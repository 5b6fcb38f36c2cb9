#!/usr/bin/env bash
# libjpeg-turbo for the Windows build, from Debian's source package: `libjpeg-turbo.sh <deps folder>`.
# Fetched through the private sources list of scripts/debsrc.sh, cross-built static with MinGW-w64
# (SIMD on through nasm) and installed into <deps folder>/libjpeg-turbo, with its TurboJPEG API
# (libturbojpeg.a: the lossless transforms that save a turn). Does nothing when that install is
# already there.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEPS="$(mkdir -p "$1" && cd "$1" && pwd)"
PREFIX="$DEPS/libjpeg-turbo"
[[ -f "$PREFIX/lib/libjpeg.a" && -f "$PREFIX/lib/libturbojpeg.a" && -f "$PREFIX/include/turbojpeg.h" &&
    -f "$PREFIX/include/jpeglib.h" ]] && exit 0
source "$ROOT/scripts/debsrc.sh"
debsrc_init "$DEPS"

lib=libjpeg-turbo
src="$DEPS/src/$lib" bld="$DEPS/build-$lib"
rm -f "$(debsrc_log $lib)"
debsrc_fetch "$lib" "$src"
echo "setup: building libjpeg-turbo for MinGW-w64"
rm -rf "$bld"
debsrc_run $lib configure cmake -S "$src" -B "$bld" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=ON -DCMAKE_INSTALL_PREFIX="$PREFIX"
grep -q 'WITH_SIMD = 1' "$(debsrc_log $lib)" || echo "setup: warning: libjpeg-turbo builds without SIMD" >&2
debsrc_run $lib build nice -n 10 cmake --build "$bld" -j 2
debsrc_run $lib install cmake --install "$bld"
