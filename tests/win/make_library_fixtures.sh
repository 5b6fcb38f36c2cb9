#!/usr/bin/env bash
# The tiny pictures the Windows-side library tests decode, made by Debian's own encoders:
# `make_library_fixtures.sh <folder>`. Each is 16x8 pixels, its left half red and its right half
# blue: PNG, GIF, lossless WebP and JPEG XL keep those exactly; HEIC and AVIF come close.
set -euo pipefail
out="$1"
mkdir -p "$out"
# PNG24: a two-colour picture would otherwise be written with a palette, which heif-enc misreads.
convert -size 8x8 xc:'#ff0000' -size 8x8 xc:'#0000ff' +append -depth 8 "PNG24:$out/tiny.png"
convert "$out/tiny.png" "$out/tiny.gif"
cwebp -quiet -lossless "$out/tiny.png" -o "$out/tiny.webp"
cjxl -d 0 "$out/tiny.png" "$out/tiny.jxl" >/dev/null 2>&1
heif-enc -q 90 -o "$out/tiny.heic" "$out/tiny.png" >/dev/null
# Debian's heif-enc asks its AV1 encoder for a profile that the encoder's 4:2:0 and 4:4:4 paths
# reject with an assertion; 4:2:2 goes through.
heif-enc -A -p chroma=422 -q 90 -o "$out/tiny.avif" "$out/tiny.png" >/dev/null
