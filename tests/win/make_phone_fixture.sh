#!/usr/bin/env bash
# phone.heic: a phone-like photo, 4032x3024 in 512x512 HEVC tiles, turned upright by an `irot`, with
# an embedded thumbnail and a Display P3 `colr` (tests/win/make_heif_grid.py), and phone.heic.ppm,
# what heif-convert makes of it (8-bit RGB, 3024x4032 as shown): `make_phone_fixture.sh <folder>`.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$1"
mkdir -p "$out"
cd "$out"
convert -seed 7 -size 1008x756 plasma:fractal -blur 0x1 -resize 4032x3024! -depth 8 PNG24:phone-source.png
python3 "$here/make_heif_grid.py" phone-source.png phone.heic --tile 512 --irot 3
heif-convert phone.heic phone.heic.png >/dev/null
convert phone.heic.png +profile '*' -depth 8 PPM:phone.heic.ppm
rm -f phone-source.png phone.heic.png
