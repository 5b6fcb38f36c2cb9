#!/usr/bin/env bash
# A native (Linux) djxl of the jpeg-xl release the program is built with, for bench/heif_jxl.py to
# measure against: `native_jxl.sh <folder>` leaves <folder>/bin/djxl. The sources are the Debian
# source packages of the exact versions scripts/deps.sh fetched (named in build/deps/libraries.cmake),
# through the same private sources list, with highway and brotli unpacked into its third_party/ as
# deps.sh does. Linked statically, colour management through the system's lcms2. Built once; a run
# with the folder complete does nothing.
source "$(dirname "${BASH_SOURCE[0]}")/native_common.sh" jxl "$1" djxl

if ! dpkg-query -W -f='${Status}' liblcms2-dev 2>/dev/null | grep -q 'install ok installed'; then
    echo "native_jxl: installing liblcms2-dev"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends liblcms2-dev >/dev/null
fi

src="$OUT/src/jpeg-xl"
debsrc_fetch jpeg-xl "$(version_of jpeg-xl)" "$src"
debsrc_fetch highway "$(version_of highway)" "$src/third_party/highway"
debsrc_fetch brotli "$(version_of brotli)" "$src/third_party/brotli"
debsrc_run jpeg-xl configure cmake -G Ninja -S "$src" -B "$OUT/build-jpeg-xl" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$OUT" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
    -DJPEGXL_ENABLE_TOOLS=ON -DJPEGXL_ENABLE_DOXYGEN=OFF -DJPEGXL_ENABLE_MANPAGES=OFF \
    -DJPEGXL_ENABLE_BENCHMARK=OFF -DJPEGXL_ENABLE_EXAMPLES=OFF -DJPEGXL_ENABLE_JNI=OFF -DJPEGXL_ENABLE_SJPEG=OFF \
    -DJPEGXL_ENABLE_OPENEXR=OFF -DJPEGXL_ENABLE_PLUGINS=OFF -DJPEGXL_ENABLE_FUZZERS=OFF \
    -DJPEGXL_ENABLE_DEVTOOLS=OFF -DJPEGXL_ENABLE_VIEWERS=OFF -DJPEGXL_ENABLE_TCMALLOC=OFF \
    -DJPEGXL_WARNINGS_AS_ERRORS=OFF -DJPEGXL_ENABLE_JPEGLI=OFF -DJPEGXL_ENABLE_JPEGLI_LIBJPEG=OFF \
    -DJPEGXL_ENABLE_SKCMS=OFF -DJPEGXL_FORCE_SYSTEM_LCMS2=ON \
    -DHWY_ENABLE_TESTS=OFF -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_CONTRIB=OFF -DBROTLI_DISABLE_TESTS=ON
debsrc_run jpeg-xl build nice -n 10 cmake --build "$OUT/build-jpeg-xl" -j 2 --target djxl
mkdir -p "$OUT/bin"
cp "$OUT/build-jpeg-xl/tools/djxl" "$OUT/bin/djxl.tmp"
mv "$OUT/bin/djxl.tmp" "$OUT/bin/djxl"
echo "native_jxl: $("$OUT/bin/djxl" --version 2>/dev/null | head -1) in $OUT/bin"
