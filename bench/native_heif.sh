#!/usr/bin/env bash
# A native (Linux) heif-convert of the libheif and libde265 releases the program is built with, for
# bench/heif_jxl.py to measure against: `native_heif.sh <folder>` leaves <folder>/bin/heif-convert.
# The sources are the Debian source packages of the exact versions scripts/deps.sh fetched (named in
# build/deps/libraries.cmake), through the same private sources list; HEVC only (the AVIF figures
# are against Debian's own heif-convert). Built once; a run with the folder complete does nothing.
source "$(dirname "${BASH_SOURCE[0]}")/native_common.sh" heif "$1" heif-convert

debsrc_fetch libde265 "$(version_of libde265)" "$OUT/src/libde265"
debsrc_run libde265 configure cmake -G Ninja -S "$OUT/src/libde265" -B "$OUT/build-libde265" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$OUT" -DCMAKE_INSTALL_LIBDIR=lib -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF
debsrc_run libde265 build nice -n 10 cmake --build "$OUT/build-libde265" -j 2
debsrc_run libde265 install cmake --install "$OUT/build-libde265"

debsrc_fetch libheif "$(version_of libheif)" "$OUT/src/libheif"
debsrc_run libheif configure cmake -G Ninja -S "$OUT/src/libheif" -B "$OUT/build-libheif" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$OUT" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_RPATH="$OUT/lib" \
    -DWITH_EXAMPLES=ON -DBUILD_TESTING=OFF -DENABLE_PLUGIN_LOADING=OFF -DWITH_GDK_PIXBUF=OFF -DWITH_FUZZERS=OFF \
    -DWITH_X265=OFF -DWITH_AOM_ENCODER=OFF -DWITH_AOM_DECODER=OFF -DWITH_DAV1D=OFF -DWITH_RAV1E=OFF -DWITH_SvtEnc=OFF \
    -DWITH_LIBSHARPYUV=OFF -DWITH_JPEG_DECODER=OFF -DWITH_JPEG_ENCODER=OFF -DWITH_OpenJPEG_DECODER=OFF \
    -DWITH_OpenJPEG_ENCODER=OFF -DWITH_FFMPEG_DECODER=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Doxygen=ON \
    -DWITH_LIBDE265=ON -DWITH_LIBDE265_PLUGIN=OFF -DLIBDE265_INCLUDE_DIR="$OUT/include" \
    -DLIBDE265_LIBRARY="$OUT/lib/libde265.so"
debsrc_run libheif build nice -n 10 cmake --build "$OUT/build-libheif" -j 2
debsrc_run libheif install cmake --install "$OUT/build-libheif"
# 1.19 names the tool heif-dec and keeps heif-convert as another name for it.
[[ -x "$OUT/bin/heif-convert" ]] || ln -sf heif-dec "$OUT/bin/heif-convert"
echo "native_heif: $("$OUT/bin/heif-convert" --version 2>/dev/null | head -1) in $OUT/bin"
