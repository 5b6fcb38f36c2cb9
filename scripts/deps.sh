#!/usr/bin/env bash
# Every third-party library of the Windows build, from Debian's source packages: `deps.sh <deps folder>`.
# Each library is a release named below, in the newest Debian revision the suites of
# scripts/debsrc.sh list (so a Debian update is taken, and rebuilds what it touches), fetched through
# its private sources list, cross-built with MinGW-w64 into <deps folder>/<library> (headers,
# libraries, and its licence files in share/licenses/<library>/), and skipped when that install is
# already there. Build logs go to <deps folder>/logs/<library>.log; a failure names the library and
# shows the log's tail. The static libraries link into the program; libheif and libde265 are LGPL and
# stay DLLs, with the C and C++ runtimes linked in so that they import only system DLLs.
# At the end it writes <deps folder>/libraries.cmake: where each library is, for `cmake -C`.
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

# The releases built, each from Debian's source package of that name (jpeg-xl takes highway and
# brotli in as its third_party/).
declare -A release=([libjpeg-turbo]=2.1.5 [libwebp]=1.5.0 [libspng]=0.7.4 [giflib]=5.2.2 [lcms2]=2.16
                    [libde265]=1.0.15 [dav1d]=1.5.1 [libheif]=1.19.7 [jpeg-xl]=0.11.2 [highway]=1.2.0
                    [brotli]=1.1.0 [libraw]=0.21.4)
declare -A sources=([jpeg-xl]="jpeg-xl highway brotli")
# A library is built again when one it links was.
declare -A links=([libheif]="libde265 dav1d" [jpeg-xl]="lcms2" [libraw]="libjpeg-turbo lcms2")
libraries=(libde265 dav1d libheif libjpeg-turbo libwebp libspng giflib lcms2 libraw jpeg-xl)

# A cache of finished installs outside the clone, shared by every clone on this machine: a fresh
# clone (CI's) then copies in what this machine already built from exactly the same recipe and the
# same Debian versions instead of building for half an hour. A library's key covers what decides
# how it is built: the shared scripts and toolchain files, the compiler, the helpers below, its own
# build_<library> function and patches (scripts/patches/<library>-*.patch), the exact versions of its
# source packages and the keys of the libraries it links. Any change to them builds it afresh; a
# change to another library's recipe does not. LC_DEPS_CACHE=off turns the cache off, and a cache
# folder that cannot be written is simply not used.
# The same key, written in each library's stamp, has a build folder built before a change build
# afresh too. The keys are worked out below the recipes, which they read.
debsrc_refresh
declare -A version key
for pkg in "${!release[@]}"; do version[$pkg]="$(debsrc_version "$pkg" "${release[$pkg]}")"; done
CACHE="${LC_DEPS_CACHE:-/var/cache/lumicrest-deps}"
if [[ "$CACHE" != off ]]; then
    mkdir -p "$CACHE" 2>/dev/null && [[ -w "$CACHE" ]] || CACHE=off
fi
# complete <folder> <library>: the folder holds a finished install of today's key.
complete() {
    local f
    [[ -f "$1/.lumicrest-installed" && "$(cat "$1/.lumicrest-installed")" == "${key[$2]}" ]] || return 1
    for f in ${installed[$2]}; do [[ -f "$1/$f" ]] || return 1; done
}
# current <library>: its install in the build folder was made from today's recipe and versions.
current() { complete "$DEPS/$1" "$1"; }
# from_cache <library>: copies a cached install in; fails when there is none. The copy is checked
# again once made, since another set-up may have been replacing the cached one meanwhile.
from_cache() {
    local cached="$CACHE/$1-${key[$1]}"
    [[ "$CACHE" != off ]] && complete "$cached" "$1" || return 1
    rm -rf "${DEPS:?}/$1" "$DEPS/$1.part"
    cp -a "$cached" "$DEPS/$1.part" 2>/dev/null && complete "$DEPS/$1.part" "$1" || {
        rm -rf "${DEPS:?}/$1.part"
        return 1
    }
    mv "$DEPS/$1.part" "$DEPS/$1"
    echo "setup: $1 taken from this machine's cache of built libraries ($cached)"
}
# to_cache <library>: keeps a finished install for the next clone; the stamp goes in last.
to_cache() {
    [[ "$CACHE" != off ]] || return 0
    local cached="$CACHE/$1-${key[$1]}"
    rm -rf "$cached.part.$$" && cp -a "$DEPS/$1" "$cached.part.$$" && rm -rf "$cached" &&
        mv "$cached.part.$$" "$cached" || {
        rm -rf "$cached.part.$$"
        echo "setup: warning: could not cache $1" >&2
    }
}

# fetch <package> <dir>: the package's source, in the version chosen above.
fetch() { debsrc_fetch "$1" "${version[$1]}" "$2"; }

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

# The libjpeg API for decoding, and TurboJPEG's for lossless turns of JPEG files (tjTransform); SIMD
# through nasm.
build_libjpeg-turbo() {
    local src="$DEPS/src/libjpeg-turbo"
    fetch libjpeg-turbo "$src"
    # Its own install-folder rules take a relative library folder as relative to where it runs.
    cmake_lib libjpeg-turbo "$src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON \
        -DCMAKE_INSTALL_LIBDIR="$DEPS/libjpeg-turbo/lib"
    grep -q 'WITH_SIMD = 1' "$(debsrc_log libjpeg-turbo)" || echo "setup: warning: libjpeg-turbo builds without SIMD" >&2
    licenses libjpeg-turbo "$src/LICENSE.md" "$src/README.ijg" $(debsrc_copyright "$src")
}

build_libwebp() {
    local src="$DEPS/src/libwebp"
    fetch libwebp "$src"
    cmake_lib libwebp "$src" -DBUILD_SHARED_LIBS=OFF -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF \
        -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
        -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_LIBWEBPMUX=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
    licenses libwebp "$src/COPYING" "$src/PATENTS" $(debsrc_copyright "$src")
}

build_libspng() {
    local src="$DEPS/src/libspng"
    fetch libspng "$src"
    # Its CMakeLists cannot configure the static library alone; the DLL made beside it is dropped.
    cmake_lib libspng "$src" -DSPNG_STATIC=ON -DBUILD_EXAMPLES=OFF \
        -DZLIB_INCLUDE_DIR="$MINGW_ROOT/include" -DZLIB_LIBRARY="$MINGW_ROOT/lib/libz.a"
    rm -f "$DEPS/libspng/lib/libspng.dll" "$DEPS/libspng/lib/libspng.dll.a"
    licenses libspng "$src/LICENSE" $(debsrc_copyright "$src")
    # Linked statically into the program with libspng.
    mkdir -p "$DEPS/libspng/share/licenses/zlib"
    cp /usr/share/doc/libz-mingw-w64-dev/copyright "$DEPS/libspng/share/licenses/zlib/"
}

# giflib's Makefile builds for Unix only; its decoder is four C files.
build_giflib() {
    local src="$DEPS/src/giflib" prefix="$DEPS/giflib" obj="$DEPS/build-giflib" f
    fetch giflib "$src"
    rm -rf "$obj"
    mkdir -p "$obj" "$prefix/lib" "$prefix/include"
    for f in dgif_lib gifalloc gif_err openbsd-reallocarray; do
        debsrc_run giflib "compile $f.c" nice -n 10 x86_64-w64-mingw32-gcc-posix -O2 -Wall -c "$src/$f.c" -o "$obj/$f.o"
    done
    debsrc_run giflib archive x86_64-w64-mingw32-ar rcs "$prefix/lib/libgif.a" "$obj"/*.o
    cp "$src/gif_lib.h" "$prefix/include/"
    licenses giflib "$src/COPYING" $(debsrc_copyright "$src")
}

# Its autotools build, not its meson one: meson marks every function dllexport even in the static
# library, and the program would then export them all. Only src/ and include/ are built and
# installed: the MIT library, without the GPL plugins/ and the tools.
build_lcms2() {
    local src="$DEPS/src/lcms2" bld="$DEPS/build-lcms2"
    fetch lcms2 "$src"
    mkdir -p "$bld"
    debsrc_run lcms2 configure sh -c "cd '$bld' && '$src/configure' --host=x86_64-w64-mingw32 \
        CC=x86_64-w64-mingw32-gcc-posix CFLAGS=-O2 --prefix='$DEPS/lcms2' --disable-shared --enable-static \
        --without-jpeg --without-tiff --without-zlib"
    debsrc_run lcms2 build nice -n 10 make -C "$bld/src" -j "$JOBS"
    debsrc_run lcms2 install make -C "$bld/src" install
    debsrc_run lcms2 "install headers" make -C "$bld/include" install
    licenses lcms2 "$src/LICENSE" $(debsrc_copyright "$src")
}

build_libde265() {
    local src="$DEPS/src/libde265"
    fetch libde265 "$src"
    debsrc_run libde265 "patch (SRW locks)" patch -d "$src" -p1 -i "$ROOT/scripts/patches/libde265-win32-srw-locks.patch"
    cmake_lib libde265 "$src" -DBUILD_SHARED_LIBS=ON -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF \
        -DCMAKE_SHARED_LINKER_FLAGS="$DLL_LINK_FLAGS"
    # The LGPL asks for the changes made to the library: they travel with it.
    licenses libde265 "$src/COPYING" $(debsrc_copyright "$src") "$ROOT/scripts/patches/libde265-win32-srw-locks.patch"
    runtime_licenses libde265
}

build_dav1d() {
    local src="$DEPS/src/dav1d"
    fetch dav1d "$src"
    meson_lib dav1d "$src" -Denable_tools=false -Denable_tests=false -Denable_examples=false -Denable_docs=false
    licenses dav1d "$src/COPYING" "$src/doc/PATENTS" $(debsrc_copyright "$src")
}

# Decoding only: no encoders, no plugin loading; HEIC through libde265 (a DLL beside it), AVIF
# through dav1d (linked in). Asked for no particular colour space, it hands over the codec's own
# planes (turned and cropped as the file says): the program converts them a row at a time.
build_libheif() {
    local src="$DEPS/src/libheif" tiles="$ROOT/scripts/patches/libheif-repeated-grid-tiles.patch"
    local threads="$ROOT/scripts/patches/libheif-libde265-threads.patch"
    local lean="$ROOT/scripts/patches/libheif-lean-decode.patch"
    local turns="$ROOT/scripts/patches/libheif-one-decode-per-item.patch"
    fetch libheif "$src"
    # A grid may use one tile more than once (its 'dimg' list is ordered, not a set): libheif 1.19
    # refuses any repeated reference, and reads an item's data without a lock the first time.
    debsrc_run libheif "patch (repeated grid tiles)" patch -d "$src" -p1 -i "$tiles"
    # libheif gives libde265 one worker thread: a large picture coded with wavefronts (x265's
    # default) then decodes on one core. It gets one for each core (a tile keeps one).
    debsrc_run libheif "patch (libde265 threads)" patch -d "$src" -p1 -i "$threads"
    # While a picture decodes, libheif keeps a copy of its coded data that the codec has copied
    # already, and dav1d decodes two frames side by side, a still picture's one and an empty one.
    debsrc_run libheif "patch (lean decode)" patch -d "$src" -p1 -i "$lean"
    # One coded item reached through several (a grid's repeated or `iden` cells) shares its one
    # decoder, whose data each decode sets and lets go of: the item's decodes take turns.
    debsrc_run libheif "patch (one decode per item)" patch -d "$src" -p1 -i "$turns"
    cmake_lib libheif "$src" -DBUILD_SHARED_LIBS=ON -DWITH_EXAMPLES=OFF -DENABLE_PLUGIN_LOADING=OFF -DBUILD_TESTING=OFF \
        -DWITH_GDK_PIXBUF=OFF -DWITH_FUZZERS=OFF -DWITH_LIBSHARPYUV=OFF -DWITH_UNCOMPRESSED_CODEC=OFF \
        -DWITH_HEADER_COMPRESSION=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Doxygen=ON \
        -DWITH_X265=OFF -DWITH_KVAZAAR=OFF -DWITH_UVG266=OFF -DWITH_VVDEC=OFF -DWITH_VVENC=OFF \
        -DWITH_OpenH264_DECODER=OFF -DWITH_AOM_ENCODER=OFF -DWITH_AOM_DECODER=OFF -DWITH_RAV1E=OFF \
        -DWITH_SvtEnc=OFF -DWITH_JPEG_DECODER=OFF -DWITH_JPEG_ENCODER=OFF -DWITH_OpenJPEG_DECODER=OFF \
        -DWITH_OpenJPEG_ENCODER=OFF -DWITH_FFMPEG_DECODER=OFF -DWITH_OPENJPH_ENCODER=OFF \
        -DWITH_LIBDE265=ON -DWITH_LIBDE265_PLUGIN=OFF -DWITH_DAV1D=ON -DWITH_DAV1D_PLUGIN=OFF \
        -DLIBDE265_INCLUDE_DIR="$DEPS/libde265/include" -DLIBDE265_LIBRARY="$DEPS/libde265/lib/libde265.dll.a" \
        -DDAV1D_INCLUDE_DIR="$DEPS/dav1d/include" -DDAV1D_LIBRARY="$DEPS/dav1d/lib/libdav1d.a" \
        -DCMAKE_SHARED_LINKER_FLAGS="$DLL_LINK_FLAGS"
    grep -q 'libde265 HEVC decoder *: + built-in' "$(debsrc_log libheif)" &&
        grep -q 'Dav1d AV1 decoder *: + built-in' "$(debsrc_log libheif)" ||
        debsrc_fail libheif "configured without libde265 or dav1d" "$(debsrc_log libheif)"
    # The LGPL asks for the changes made to the library: they travel with it.
    licenses libheif "$src/COPYING" $(debsrc_copyright "$src") "$tiles" "$threads" "$lean" "$turns"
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
    fetch jpeg-xl "$src"
    fetch highway "$src/third_party/highway"
    fetch brotli "$src/third_party/brotli"
    cmake_lib jpeg-xl "$src" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DJPEGXL_ENABLE_TOOLS=OFF \
        -DJPEGXL_ENABLE_DOXYGEN=OFF -DJPEGXL_ENABLE_MANPAGES=OFF -DJPEGXL_ENABLE_BENCHMARK=OFF \
        -DJPEGXL_ENABLE_EXAMPLES=OFF -DJPEGXL_ENABLE_JNI=OFF -DJPEGXL_ENABLE_SJPEG=OFF -DJPEGXL_ENABLE_OPENEXR=OFF \
        -DJPEGXL_ENABLE_PLUGINS=OFF -DJPEGXL_ENABLE_FUZZERS=OFF -DJPEGXL_ENABLE_DEVTOOLS=OFF \
        -DJPEGXL_ENABLE_VIEWERS=OFF -DJPEGXL_ENABLE_TCMALLOC=OFF -DJPEGXL_WARNINGS_AS_ERRORS=OFF \
        -DJPEGXL_ENABLE_JPEGLI=OFF -DJPEGXL_ENABLE_JPEGLI_LIBJPEG=OFF \
        -DJPEGXL_ENABLE_SKCMS=OFF -DJPEGXL_FORCE_SYSTEM_LCMS2=ON \
        -DLCMS2_INCLUDE_DIR="$DEPS/lcms2/include" -DLCMS2_LIBRARY="$DEPS/lcms2/lib/liblcms2.a" \
        -DCMAKE_CXX_FLAGS="-I$DEPS/lcms2/include -DJXL_STATIC_DEFINE -DJXL_THREADS_STATIC_DEFINE -DJXL_CMS_STATIC_DEFINE" \
        -DHWY_ENABLE_TESTS=OFF -DHWY_ENABLE_EXAMPLES=OFF -DBROTLI_DISABLE_TESTS=ON
    licenses jpeg-xl "$src/LICENSE" "$src/PATENTS" $(debsrc_copyright "$src")
    # Linked in with it.
    mkdir -p "$lic/highway" "$lic/brotli"
    cp "$src/third_party/highway/LICENSE" $(debsrc_copyright "$src/third_party/highway") "$lic/highway/"
    cp "$src/third_party/brotli/LICENSE" $(debsrc_copyright "$src/third_party/brotli") "$lic/brotli/"
}

# LibRaw 0.21 (LGPL-2.1 or CDDL-1.0), a DLL. Its autotools files are not generated in the tarball, and its Makefile.mingw builds a static
# library for a native MinGW shell: its sources are compiled directly (the list its Makefile.mingw
# names), into one DLL whose C API is all the program calls. Lossy DNGs through our libjpeg-turbo,
# deflated ones through MinGW's zlib, colour profiles through our lcms2. The sample tools dcraw_emu
# and raw-identify are built natively from the same tree, for the tests to check fixtures against.
# The DLL develops on every core (OpenMP, GCC's libgomp linked in; LibRaw leaves OpenMP off for MinGW
# unless told): its demosaic and colour conversion share the rows between threads.
build_libraw() {
    local src="$DEPS/src/libraw" obj="$DEPS/build-libraw" prefix="$DEPS/libraw" f
    fetch libraw "$src"
    rm -rf "$obj"
    mkdir -p "$obj/win" "$obj/native" "$prefix/bin" "$prefix/lib" "$prefix/include" "$prefix/tools"
    sed -n 's|^object/[^:]*: \(src/.*\.cpp\)$|\1|p' "$src/Makefile.mingw" >"$obj/sources"
    [[ -s "$obj/sources" ]] || debsrc_fail libraw "Makefile.mingw names no sources"
    local win=(x86_64-w64-mingw32-g++-posix -O2 -w -fopenmp -DLIBRAW_FORCE_OPENMP -I"$src" -DLIBRAW_BUILDLIB -DUSE_JPEG -DUSE_ZLIB
               -DUSE_LCMS2 -DCMS_NO_REGISTER_KEYWORD=1 -I"$DEPS/libjpeg-turbo/include" -I"$DEPS/lcms2/include"
               -I"$MINGW_ROOT/include")
    debsrc_run libraw "compile for MinGW-w64" sh -c "cd '$src' && xargs -P $JOBS -I{} sh -c 'nice -n 10 ${win[*]} -c {} -o \"$obj/win/\$(basename {} .cpp).o\"' <'$obj/sources'"
    debsrc_run libraw "link libraw.dll" x86_64-w64-mingw32-g++-posix -shared -o "$prefix/bin/libraw.dll" \
        -Wl,--out-implib,"$prefix/lib/libraw.dll.a" "$obj"/win/*.o "$DEPS/libjpeg-turbo/lib/libjpeg.a" \
        "$DEPS/lcms2/lib/liblcms2.a" "$MINGW_ROOT/lib/libz.a" -lws2_32 -fopenmp $DLL_LINK_FLAGS
    debsrc_run libraw "strip libraw.dll" x86_64-w64-mingw32-strip --strip-unneeded "$prefix/bin/libraw.dll"
    cp -r "$src/libraw" "$prefix/include/"
    local native=(g++ -O2 -w -I"$src" -DUSE_ZLIB)
    debsrc_run libraw "compile natively" sh -c "cd '$src' && xargs -P $JOBS -I{} sh -c 'nice -n 10 ${native[*]} -c {} -o \"$obj/native/\$(basename {} .cpp).o\"' <'$obj/sources'"
    for f in dcraw_emu raw-identify; do
        debsrc_run libraw "native $f" "${native[@]}" -o "$prefix/tools/$f" "$src/samples/$f.cpp" "$obj"/native/*.o -lz -lm
    done
    licenses libraw "$src/LICENSE.LGPL" "$src/LICENSE.CDDL" "$src/COPYRIGHT" $(debsrc_copyright "$src")
    runtime_licenses libraw
    mkdir -p "$DEPS/libraw/share/licenses/gcc-runtime"
    cp /usr/share/doc/gcc-mingw-w64-base/copyright "$DEPS/libraw/share/licenses/gcc-runtime/"
}

# What each install must hold to count as there; a half-finished one is built again.
declare -A installed=(
    [libjpeg-turbo]="lib/libjpeg.a lib/libturbojpeg.a include/jpeglib.h include/turbojpeg.h"
    [libwebp]="lib/libwebp.a lib/libwebpdemux.a include/webp/decode.h include/webp/demux.h"
    [libspng]="lib/libspng_static.a include/spng.h"
    [giflib]="lib/libgif.a include/gif_lib.h"
    [lcms2]="lib/liblcms2.a include/lcms2.h"
    [libde265]="bin/libde265.dll lib/libde265.dll.a include/libde265/de265.h"
    [dav1d]="lib/libdav1d.a include/dav1d/dav1d.h"
    [libheif]="bin/libheif.dll include/libheif/heif.h"
    [jpeg-xl]="lib/libjxl.a lib/libjxl_threads.a lib/libjxl_cms.a include/jxl/decode.h"
    [libraw]="bin/libraw.dll include/libraw/libraw_types.h tools/dcraw_emu tools/raw-identify"
)


# Each library's key (see the cache above).
common="$( (cat "$ROOT/scripts/debsrc.sh" "$TOOLCHAIN" "$CROSS_FILE"; x86_64-w64-mingw32-gcc-posix --version
    echo "$DLL_LINK_FLAGS"; declare -f fetch cmake_lib meson_lib licenses runtime_licenses) | sha256sum | cut -c1-16)"
for lib in "${libraries[@]}"; do
    what="$common $(
        declare -f "build_$lib"
        echo "${installed[$lib]}"
        for p in "$ROOT/scripts/patches/$lib"-*.patch; do if [[ -f "$p" ]]; then cat "$p"; fi; done
    )"
    for pkg in ${sources[$lib]:-$lib}; do what+=" $pkg=${version[$pkg]}"; done
    for dep in ${links[$lib]:-}; do what+=" $dep:${key[$dep]}"; done
    key[$lib]="$(echo "$what" | sha256sum | cut -c1-16)"
done

total=0
built=" "
for lib in "${libraries[@]}"; do
    stamp="$DEPS/$lib/.lumicrest-installed"
    relinked=0
    for dep in ${links[$lib]:-}; do [[ "$built" == *" $dep "* ]] && rm -f "$stamp" && relinked=1; done
    current "$lib" && continue
    ((relinked)) || ! from_cache "$lib" || continue
    pkg="${sources[$lib]:-$lib}"
    echo "setup: building $lib ${version[${pkg%% *}]} for MinGW-w64 (log: $(debsrc_log "$lib"))"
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
    echo "${key[$lib]}" >"$stamp"
    to_cache "$lib"
    built+="$lib "
done
((total == 0)) || echo "setup: the libraries took $total s to build"

# Where each library is, for the program's build: `cmake -C <deps folder>/libraries.cmake`. The names
# are the ones cmake/DecoderLibraries.cmake (and CMake's FindJPEG) look for.
D="$DEPS" M="$MINGW_ROOT"
{
    echo "# Written by scripts/deps.sh: the third-party libraries it built, for cmake -C."
    while read -r name value; do
        echo "set($name \"$value\" CACHE FILEPATH \"\" FORCE)"
    done <<LIBRARIES
JPEG_INCLUDE_DIR $D/libjpeg-turbo/include
JPEG_LIBRARY $D/libjpeg-turbo/lib/libjpeg.a
TURBOJPEG_LIBRARY $D/libjpeg-turbo/lib/libturbojpeg.a
WEBP_INCLUDE_DIR $D/libwebp/include
WEBP_LIBRARY $D/libwebp/lib/libwebp.a
WEBPDEMUX_LIBRARY $D/libwebp/lib/libwebpdemux.a
SPNG_INCLUDE_DIR $D/libspng/include
SPNG_LIBRARY $D/libspng/lib/libspng_static.a
ZLIB_INCLUDE_DIR $M/include
ZLIB_LIBRARY $M/lib/libz.a
GIF_INCLUDE_DIR $D/giflib/include
GIF_LIBRARY $D/giflib/lib/libgif.a
LCMS2_INCLUDE_DIR $D/lcms2/include
LCMS2_LIBRARY $D/lcms2/lib/liblcms2.a
JXL_INCLUDE_DIR $D/jpeg-xl/include
JXL_LIBRARY $D/jpeg-xl/lib/libjxl.a
JXL_THREADS_LIBRARY $D/jpeg-xl/lib/libjxl_threads.a
JXL_CMS_LIBRARY $D/jpeg-xl/lib/libjxl_cms.a
HWY_LIBRARY $D/jpeg-xl/lib/libhwy.a
BROTLIDEC_LIBRARY $D/jpeg-xl/lib/libbrotlidec.a
BROTLICOMMON_LIBRARY $D/jpeg-xl/lib/libbrotlicommon.a
DAV1D_INCLUDE_DIR $D/dav1d/include
DAV1D_LIBRARY $D/dav1d/lib/libdav1d.a
HEIF_INCLUDE_DIR $D/libheif/include
HEIF_DLL $D/libheif/bin/libheif.dll
DE265_DLL $D/libde265/bin/libde265.dll
RAW_INCLUDE_DIR $D/libraw/include
RAW_DLL $D/libraw/bin/libraw.dll
RAW_TOOLS_DIR $D/libraw/tools
LIBRARIES
    echo "set(LC_THIRD_PARTY_VERSIONS \"$(for lib in "${libraries[@]}"; do
        for pkg in ${sources[$lib]:-$lib}; do printf '%s ' "$pkg=${version[$pkg]}"; done
    done | sed 's/ $//')\" CACHE STRING \"\" FORCE)"
} >"$DEPS/libraries.cmake"
