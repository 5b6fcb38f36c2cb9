#!/usr/bin/env bash
# Everything Lumicrest needs on a fresh Debian 12 machine, as root: installs what is missing,
# builds the unit tests natively and the program with its Windows-side tests with MinGW-w64,
# and prepares a Wine prefix inside the build folder.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${LC_BUILD_ROOT:-$ROOT/build}"

packages=(cmake make gcc g++ googletest libgtest-dev g++-mingw-w64-x86-64 wine wine64 xvfb xdotool x11-utils
          imagemagick xclip libx11-dev libxfixes-dev libjpeg-turbo-progs tesseract-ocr python3 time nasm dpkg-dev
          debian-archive-keyring libimage-exiftool-perl)
# --- The decoder libraries (scripts/deps.sh): their build tools, zlib for MinGW, and the encoders
# that make the Windows-side tests' tiny pictures; zlib for LibRaw's sample tools, built natively.
packages+=(meson ninja-build pkg-config patch libz-mingw-w64-dev webp libheif-examples libjxl-tools zlib1g-dev)
# avifenc writes the animated AVIFs the tests play.
packages+=(libavif-bin)
# --- end of the decoder libraries
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

jobs="$(nproc)"
# --- Every third-party library, built once into build/deps (scripts/deps.sh), which also writes
# build/deps/libraries.cmake: where each one is, for CMake.
bash "$ROOT/scripts/deps.sh" "$BUILD/deps"
# --- end of the third-party libraries

echo "setup: building the unit tests (native, sanitizers)"
cmake -S "$ROOT" -B "$BUILD/native" -DCMAKE_BUILD_TYPE=Debug -DLC_TESTS=ON >/dev/null
cmake --build "$BUILD/native" -j "$jobs" >/dev/null

echo "setup: building Lumicrest.exe and the Windows-side tests (MinGW-w64)"
cmake -C "$BUILD/deps/libraries.cmake" -S "$ROOT" -B "$BUILD/win" \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" -DLC_TESTS=ON >/dev/null
cmake --build "$BUILD/win" -j "$jobs" >/dev/null

echo "setup: packing Lumicrest-*-win64.zip"
(cd "$BUILD/win" && cpack -G ZIP >"$BUILD/package.log" 2>&1) || { cat "$BUILD/package.log" >&2; exit 1; }

# Fuzz targets: native clang + libFuzzer, in their own build folder; scripts/fuzz.sh runs them.
echo "setup: building the fuzz targets (clang, libFuzzer)"
bash "$ROOT/scripts/fuzz.sh" --build

echo "setup: building the XDND drag source the end-to-end tests drop files with, and the pointer's probe"
mkdir -p "$BUILD/tools"
gcc -O2 -Wall -o "$BUILD/tools/xdnd_drop" "$ROOT/tests/tools/xdnd_drop.c" -lX11
gcc -O2 -Wall -o "$BUILD/tools/xcursor_probe" "$ROOT/tests/tools/xcursor_probe.c" -lX11 -lXfixes

export WINEPREFIX="$BUILD/win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [[ ! -f "$WINEPREFIX/system.reg" || ! -f "$WINEPREFIX/.lc-unmanaged" ]]; then
    echo "setup: preparing the Wine prefix (first time only)"
    source "$ROOT/scripts/display.sh"
    start_display
    wineboot -i >"$BUILD/wineboot.log" 2>&1 </dev/null
    # Wine draws its own window frames: no window manager is needed in the virtual display.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$BUILD/wineboot.log" 2>&1 </dev/null
    wineserver -w >>"$BUILD/wineboot.log" 2>&1 </dev/null || true
    touch "$WINEPREFIX/.lc-unmanaged"
    stop_display
fi

# ---- Wine's own fonts in the prefix --------------------------------------------------------------
# Wine draws the caption buttons (minimize, maximize, close) with its Marlett font, which this Wine
# finds only in the prefix's Fonts folder: without it they read "0 1 r". Debian ships Wine's fonts
# in fonts-wine; they are copied into the prefix on every set-up, so a prefix made before gets them.
if ! dpkg-query -W -f='${Status}' fonts-wine 2>/dev/null | grep -q 'install ok installed'; then
    echo "setup: installing fonts-wine"
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -qq --no-install-recommends fonts-wine >/dev/null 2>&1 ||
        { apt-get update -qq && apt-get install -y -qq --no-install-recommends fonts-wine >/dev/null; }
fi
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
cp -u /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
# ---------------------------------------------------------------------------------------------------

echo "setup: ready ($BUILD/win/Lumicrest.exe)"
