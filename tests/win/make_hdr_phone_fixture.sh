#!/usr/bin/env bash
# hdr-phone.heic: an HDR photo laid out as a phone writes it, PQ grey patches of 0.5, 10, 100, 203
# and 1000 cd/m² (tests/e2e/hdr_pictures.py) side by side on 2560x1664 pixels, 8 bits a sample, in
# 512x512 HEVC tiles with a 320x208 thumbnail, its `colr` saying BT.2020 and PQ
# (tests/win/make_heif_grid.py): `make_hdr_phone_fixture.sh <folder>`.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$1"
mkdir -p "$out"
cd "$out"
python3 -c "import sys; sys.path.insert(0, '$here/../e2e'); import hdr_pictures as h
h.patches_png('hdr-phone-patches.png', [s for _, s, _ in h.PQ_LEVELS])"
convert hdr-phone-patches.png -scale '2560x1664!' -depth 8 PNG24:hdr-phone-source.png
python3 "$here/make_heif_grid.py" hdr-phone-source.png hdr-phone.heic --tile 512 --irot 0 --primaries 9 \
    --transfer 16 --quality 90
rm -f hdr-phone-patches.png hdr-phone-source.png
