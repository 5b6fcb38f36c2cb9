#!/usr/bin/env bash
# The JPEG XL animations the Windows-side tests play: `make_jxl_animation_fixtures.sh <folder>`.
# play.jxl: 40x30, red for 50 ms, lime for 100 ms, blue for 200 ms, looping for ever (cjxl takes
# the frames and their delays from a GIF). broken.jxl: red, lime, then a frame of noise, the file
# cut off inside that last frame.
set -euo pipefail
out="$1"
mkdir -p "$out"
cd "$out"
convert -size 40x30 -delay 5 xc:red -delay 10 xc:lime -delay 20 xc:blue -loop 0 play.gif
cjxl -d 0 play.gif play.jxl >/dev/null 2>&1
convert -size 40x30 -delay 5 xc:red xc:lime \( -seed 4 -size 40x30 plasma:fractal \) -loop 0 noisy.gif
cjxl -d 0 noisy.gif noisy.jxl >/dev/null 2>&1
# Two thirds of the file: the plain frames take a few hundred bytes, the noise the rest.
size=$(stat -c %s noisy.jxl)
head -c $((size * 2 / 3)) noisy.jxl > broken.jxl
rm -f play.gif noisy.gif noisy.jxl
