#!/usr/bin/env bash
# Every third-party library of the Windows build, from Debian's (bookworm) source packages:
# `deps.sh <deps folder>`. Each library is fetched through the private sources list of
# scripts/debsrc.sh, cross-built with MinGW-w64 into <deps folder>/<library> (headers, libraries,
# and its licence files in share/licenses/<library>/), and skipped when that install is already
# there. Build logs go to <deps folder>/logs/<library>.log; a failure names the library and shows
# the log's tail. The static libraries link into the program; libheif and libde265 are LGPL and
# stay DLLs, with the C and C++ runtimes linked in so that they import only system DLLs.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEPS="$(mkdir -p "$1" && cd "$1" && pwd)"
source "$ROOT/scripts/debsrc.sh"
debsrc_init "$DEPS"

for tool in meson:meson ninja:ninja-build pkg-config:pkg-config patch:patch nasm:nasm; do
    command -v "${tool%%:*}" >/dev/null ||
        debsrc_fail "the libraries" "${tool%%:*} is missing: apt-get install ${tool#*:} (scripts/setup.sh does)"
done
[[ -f /usr/x86_64-w64-mingw32/lib/libz.a ]] ||
    debsrc_fail libspng "zlib for MinGW is missing: apt-get install libz-mingw-w64-dev (scripts/setup.sh does)"

TOOLCHAIN="$ROOT/cmake/mingw-w64.cmake"
CROSS_FILE="$ROOT/cmake/mingw-w64-cross.ini"
MINGW_ROOT=/usr/x86_64-w64-mingw32
JOBS=2
# The host's .pc files describe Linux libraries: a cross build must not see them. Every
# dependency between these libraries is handed over explicitly instead.
export PKG_CONFIG_LIBDIR="$DEPS/no-pkgconfig"
# The DLLs carry their own copy of libgcc, libstdc++ and winpthread. Their headers mark nothing
# dllexport for MinGW, so the linker exports every symbol: but none of the static libraries'.
DLL_LINK_FLAGS="-static -static-libgcc -static-libstdc++ -Wl,--exclude-libs,ALL"

# A cache of finished installs outside the clone, shared by every clone on this machine: a fresh
# clone (CI's) then copies in what this machine already built from exactly the same recipe instead
# of building for half an hour. Its key covers every file that decides what is built and the
# compiler; any change to them builds afresh. LC_DEPS_CACHE=off turns it off, and a cache folder
# that cannot be written is simply not used.
# The same key, written in each library's stamp, has a build folder built before a change to the
# recipe build afresh too.
key="$( (cat "$ROOT/scripts/deps.sh" "$ROOT/scripts/libjpeg-turbo.sh" "$ROOT/scripts/debsrc.sh" \
    "$ROOT"/scripts/patches/* "$TOOLCHAIN" "$CROSS_FILE"; x86_64-w64-mingw32-gcc-posix --version) |
    sha256sum | cut -c1-16)"
CACHE="${LC_DEPS_CACHE:-/var/cache/lumicrest-deps}"
if [[ "$CACHE" != off ]]; then
    CACHE="$CACHE/$key"
    mkdir -p "$CACHE" 2>/dev/null && [[ -w "$CACHE" ]] || CACHE=off
fi
# current <library>: its install in the build folder was made from today's recipe.
current() { [[ -f "$DEPS/$1/.lumicrest-installed" && "$(cat "$DEPS/$1/.lumicrest-installed")" == "$key" ]]; }
# from_cache <library>: copies a cached install in; fails when there is none.
from_cache() {
    [[ "$CACHE" != off && -f "$CACHE/$1/.lumicrest-installed" ]] || return 1
    rm -rf "${DEPS:?}/$1"
    cp -a "$CACHE/$1" "$DEPS/$1"
    echo "setup: $1 taken from this machine's cache of built libraries ($CACHE)"
}
# to_cache <library>: keeps a finished install for the next clone.
to_cache() {
    [[ "$CACHE" != off ]] || return 0
    rm -rf "$CACHE/$1.part" && cp -a "$DEPS/$1" "$CACHE/$1.part" && rm -rf "${CACHE:?}/$1" &&
        mv "$CACHE/$1.part" "$CACHE/$1" || echo "setup: warning: could not cache $1" >&2
}

total=0
if ! current libjpeg-turbo && ! from_cache libjpeg-turbo; then
    start=$(date +%s)
    rm -rf "${DEPS:?}/libjpeg-turbo"
    bash "$ROOT/scripts/libjpeg-turbo.sh" "$DEPS"
    total=$(($(date +%s) - start))
    echo "setup: libjpeg-turbo built in $total s"
    echo "$key" >"$DEPS/libjpeg-turbo/.lumicrest-installed"
    to_cache libjpeg-turbo
fi

# cmake_lib <library> <source> <cmake options...>: configure, build and install with CMake.
cmake_lib() {
    local lib="$1" src="$2"
    shift 2
    debsrc_run "$lib" configure cmake -G Ninja -S "$src" -B "$DEPS/build-$lib" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$DEPS/$lib" -DCMAKE_INSTALL_LIBDIR=lib "$@"
    debsrc_run "$lib" build nice -n 10 cmake --build "$DEPS/build-$lib" -j "$JOBS"
    debsrc_run "$lib" install cmake --install "$DEPS/build-$lib" --strip
}

# meson_lib <library> <source> <meson options...>: the same with meson, static.
meson_lib() {
    local lib="$1" src="$2"
    shift 2
    debsrc_run "$lib" configure meson setup "$DEPS/build-$lib" "$src" --cross-file "$CROSS_FILE" \
        --prefix "$DEPS/$lib" --libdir lib --buildtype release --default-library static "$@"
    debsrc_run "$lib" build nice -n 10 ninja -C "$DEPS/build-$lib" -j "$JOBS"
    debsrc_run "$lib" install meson install -C "$DEPS/build-$lib"
}

# licenses <library> <files...>: what a binary that contains the library must carry.
licenses() {
    local lib="$1"
    shift
    mkdir -p "$DEPS/$lib/share/licenses/$lib"
    cp "$@" "$DEPS/$lib/share/licenses/$lib/"
}

# runtime_licenses <library>: a DLL linked with the MinGW-w64 runtime (winpthreads among it) carries
# that runtime's notices too.
runtime_licenses() {
    mkdir -p "$DEPS/$1/share/licenses/mingw-w64"
    cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$DEPS/$1/share/licenses/mingw-w64/"
}

build_libwebp() {
    local src="$DEPS/src/libwebp"
    debsrc_fetch libwebp "$src"
    cmake_lib libwebp "$src" -DBUILD_SHARED_LIBS=OFF -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF \
        -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
        -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_LIBWEBPMUX=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
    licenses libwebp "$src/COPYING" "$src/PATENTS" "$src/debian/copyright"
}

build_libspng() {
    local src="$DEPS/src/libspng"
    debsrc_fetch libspng "$src"
    # Its CMakeLists cannot configure the static library alone; the DLL made beside it is dropped.
    cmake_lib libspng "$src" -DSPNG_STATIC=ON -DBUILD_EXAMPLES=OFF \
        -DZLIB_INCLUDE_DIR="$MINGW_ROOT/include" -DZLIB_LIBRARY="$MINGW_ROOT/lib/libz.a"
    rm -f "$DEPS/libspng/lib/libspng.dll" "$DEPS/libspng/lib/libspng.dll.a"
    licenses libspng "$src/LICENSE" "$src/debian/copyright"
    # Linked statically into the program with libspng.
    mkdir -p "$DEPS/libspng/share/licenses/zlib"
    cp /usr/share/doc/libz-mingw-w64-dev/copyright "$DEPS/libspng/share/licenses/zlib/"
}

# giflib's Makefile builds for Unix only; its decoder is four C files.
build_giflib() {
    local src="$DEPS/src/giflib" prefix="$DEPS/giflib" obj="$DEPS/build-giflib" f
    debsrc_fetch giflib "$src"
    rm -rf "$obj"
    mkdir -p "$obj" "$prefix/lib" "$prefix/include"
    for f in dgif_lib gifalloc gif_err openbsd-reallocarray; do
        debsrc_run giflib "compile $f.c" nice -n 10 x86_64-w64-mingw32-gcc-posix -O2 -Wall -c "$src/$f.c" -o "$obj/$f.o"
    done
    debsrc_run giflib archive x86_64-w64-mingw32-ar rcs "$prefix/lib/libgif.a" "$obj"/*.o
    cp "$src/gif_lib.h" "$prefix/include/"
    licenses giflib "$src/COPYING" "$src/debian/copyright"
}

# Its autotools build, not its meson one: meson marks every function dllexport even in the static
# library, and the program would then export them all. Only src/ and include/ are built and
# installed: the MIT library, without the GPL plugins/ and the tools.
build_lcms2() {
    local src="$DEPS/src/lcms2" bld="$DEPS/build-lcms2"
    debsrc_fetch lcms2 "$src"
    mkdir -p "$bld"
    debsrc_run lcms2 configure sh -c "cd '$bld' && '$src/configure' --host=x86_64-w64-mingw32 \
        CC=x86_64-w64-mingw32-gcc-posix CFLAGS=-O2 --prefix='$DEPS/lcms2' --disable-shared --enable-static \
        --without-jpeg --without-tiff --without-zlib"
    debsrc_run lcms2 build nice -n 10 make -C "$bld/src" -j "$JOBS"
    debsrc_run lcms2 install make -C "$bld/src" install
    debsrc_run lcms2 "install headers" make -C "$bld/include" install
    licenses lcms2 "$src/COPYING" "$src/debian/copyright"
}

build_libde265() {
    local src="$DEPS/src/libde265"
    debsrc_fetch libde265 "$src"
    debsrc_run libde265 "patch (SRW locks)" patch -d "$src" -p1 -i "$ROOT/scripts/patches/libde265-win32-srw-locks.patch"
    cmake_lib libde265 "$src" -DBUILD_SHARED_LIBS=ON -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF \
        -DCMAKE_SHARED_LINKER_FLAGS="$DLL_LINK_FLAGS"
    # The LGPL asks for the changes made to the library: they travel with it.
    licenses libde265 "$src/COPYING" "$src/debian/copyright" "$ROOT/scripts/patches/libde265-win32-srw-locks.patch"
    runtime_licenses libde265
}

build_dav1d() {
    local src="$DEPS/src/dav1d"
    debsrc_fetch dav1d "$src"
    meson_lib dav1d "$src" -Denable_tools=false -Denable_tests=false -Denable_examples=false -Denable_docs=false
    licenses dav1d "$src/COPYING" "$src/doc/PATENTS" "$src/debian/copyright"
}

# Decoding only: no encoders, no plugin loading; HEIC through libde265 (a DLL beside it), AVIF
# through dav1d (linked in).
build_libheif() {
    local src="$DEPS/src/libheif"
    debsrc_fetch libheif "$src"
    # Asked for YCbCr, libheif hands over the codec's own planes: the program converts them a row
    # at a time on their way to its scaler, instead of libheif making planes of RGB first.
    debsrc_run libheif "patch (codec planes)" patch -d "$src" -p1 -i "$ROOT/scripts/patches/libheif-keep-codec-planes.patch"
    cmake_lib libheif "$src" -DBUILD_SHARED_LIBS=ON -DWITH_EXAMPLES=OFF -DENABLE_PLUGIN_LOADING=OFF -DBUILD_TESTING=OFF \
        -DWITH_X265=OFF -DWITH_AOM_ENCODER=OFF -DWITH_AOM_DECODER=OFF -DWITH_RAV1E=OFF -DWITH_SvtEnc=OFF \
        -DWITH_LIBDE265=ON -DWITH_LIBDE265_PLUGIN=OFF -DWITH_DAV1D=ON -DWITH_DAV1D_PLUGIN=OFF \
        -DLIBDE265_INCLUDE_DIR="$DEPS/libde265/include" -DLIBDE265_LIBRARY="$DEPS/libde265/lib/libde265.dll.a" \
        -DDAV1D_INCLUDE_DIR="$DEPS/dav1d/include" -DDAV1D_LIBRARY="$DEPS/dav1d/lib/libdav1d.a" \
        -DCMAKE_SHARED_LINKER_FLAGS="$DLL_LINK_FLAGS"
    grep -q 'libde265 (HEIC decoder): found (built-in)' "$(debsrc_log libheif)" &&
        grep -q 'Dav1d (AVIF decoder): found (built-in)' "$(debsrc_log libheif)" ||
        debsrc_fail libheif "configured without libde265 or dav1d" "$(debsrc_log libheif)"
    licenses libheif "$src/COPYING" "$src/debian/copyright" "$ROOT/scripts/patches/libheif-keep-codec-planes.patch"
    # Linked into libheif.dll.
    cp -r "$DEPS/dav1d/share/licenses/dav1d" "$DEPS/libheif/share/licenses/"
    runtime_licenses libheif
}

# Debian leaves third_party/ empty: highway and brotli come from their own source packages.
# Colour management goes through the lcms2 above (Debian drops skcms too); its encoder part asks
# the lcms2 target for a property an imported target does not have, so the headers are named twice.
# Built static, its functions must still not be marked dllexport, or the program would export them.
build_jpeg-xl() {
    local src="$DEPS/src/jpeg-xl" lic="$DEPS/jpeg-xl/share/licenses"
    debsrc_fetch jpeg-xl "$src"
    debsrc_fetch highway "$src/third_party/highway"
    debsrc_fetch brotli "$src/third_party/brotli"
    cmake_lib jpeg-xl "$src" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DJPEGXL_ENABLE_TOOLS=OFF \
        -DJPEGXL_ENABLE_DOXYGEN=OFF -DJPEGXL_ENABLE_MANPAGES=OFF -DJPEGXL_ENABLE_BENCHMARK=OFF \
        -DJPEGXL_ENABLE_EXAMPLES=OFF -DJPEGXL_ENABLE_JNI=OFF -DJPEGXL_ENABLE_SJPEG=OFF -DJPEGXL_ENABLE_OPENEXR=OFF \
        -DJPEGXL_ENABLE_PLUGINS=OFF -DJPEGXL_ENABLE_FUZZERS=OFF -DJPEGXL_ENABLE_DEVTOOLS=OFF \
        -DJPEGXL_ENABLE_VIEWERS=OFF -DJPEGXL_ENABLE_TCMALLOC=OFF -DJPEGXL_WARNINGS_AS_ERRORS=OFF \
        -DJPEGXL_ENABLE_SKCMS=OFF -DJPEGXL_FORCE_SYSTEM_LCMS2=ON \
        -DLCMS2_INCLUDE_DIR="$DEPS/lcms2/include" -DLCMS2_LIBRARY="$DEPS/lcms2/lib/liblcms2.a" \
        -DCMAKE_CXX_FLAGS="-I$DEPS/lcms2/include -DJXL_STATIC_DEFINE -DJXL_THREADS_STATIC_DEFINE" \
        -DHWY_ENABLE_TESTS=OFF -DBROTLI_DISABLE_TESTS=ON
    licenses jpeg-xl "$src/LICENSE" "$src/PATENTS" "$src/debian/copyright"
    # Linked in with it.
    mkdir -p "$lic/highway" "$lic/brotli"
    cp "$src/third_party/highway/LICENSE" "$src/third_party/highway/debian/copyright" "$lic/highway/"
    cp "$src/third_party/brotli/LICENSE" "$src/third_party/brotli/debian/copyright" "$lic/brotli/"
}

# What each install must hold to count as there; a half-finished one is built again.
declare -A installed=(
    [libwebp]="lib/libwebp.a lib/libwebpdemux.a include/webp/decode.h include/webp/demux.h"
    [libspng]="lib/libspng_static.a include/spng.h"
    [giflib]="lib/libgif.a include/gif_lib.h"
    [lcms2]="lib/liblcms2.a include/lcms2.h"
    [libde265]="bin/libde265.dll lib/libde265.dll.a include/libde265/de265.h"
    [dav1d]="lib/libdav1d.a include/dav1d/dav1d.h"
    [libheif]="bin/libheif.dll include/libheif/heif.h"
    [jpeg-xl]="lib/libjxl.a lib/libjxl_threads.a include/jxl/decode.h"
)

# A library is built again when one it links was.
declare -A links=([libheif]="libde265 dav1d" [jpeg-xl]="lcms2")
built=" "
for lib in libwebp libspng giflib lcms2 libde265 dav1d libheif jpeg-xl; do
    stamp="$DEPS/$lib/.lumicrest-installed"
    relinked=0
    for dep in ${links[$lib]:-}; do [[ "$built" == *" $dep "* ]] && rm -f "$stamp" && relinked=1; done
    current "$lib" && continue
    ((relinked)) || ! from_cache "$lib" || continue
    echo "setup: building $lib for MinGW-w64 (log: $(debsrc_log "$lib"))"
    start=$(date +%s)
    rm -rf "${DEPS:?}/$lib" "$DEPS/build-$lib"
    rm -f "$(debsrc_log "$lib")"
    "build_$lib"
    for f in ${installed[$lib]}; do
        [[ -f "$DEPS/$lib/$f" ]] || debsrc_fail "$lib" "the install has no $f" "$(debsrc_log "$lib")"
    done
    took=$(($(date +%s) - start))
    total=$((total + took))
    echo "setup: $lib built in $took s"
    echo "$key" >"$stamp"
    to_cache "$lib"
    built+="$lib "
done
((total == 0)) || echo "setup: the libraries took $total s to build"
