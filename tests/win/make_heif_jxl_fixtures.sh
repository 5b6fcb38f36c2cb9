#!/usr/bin/env bash
# The HEIC, AVIF and JPEG XL pictures the Windows-side decoder tests open, each with its native
# reference decoder's output beside it (<name>.ppm, 8-bit RGB): `make_heif_jxl_fixtures.sh <folder>`.
# photo.*: a 301x203 photo-like picture (odd sizes: HEVC and AV1 code it padded and libheif crops
# it). turned.*: the same turned a quarter, HEIF by an `irot` property (tests/win/heif_property.py),
# JPEG XL by the codestream's orientation (cjxl takes it from a JPEG's EXIF). limited.heic: BT.709
# over the limited range. deep.heic: 10 bits a sample. alpha.heic: a transparent corner, shown on
# white. grey.jxl: one channel, lossless.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$1"
mkdir -p "$out"
cd "$out"
convert -seed 3 -size 301x203 plasma:fractal -blur 0x1 -depth 8 PNG24:photo.png
heif-enc -q 80 -o photo.heic photo.png >/dev/null
# Debian's heif-enc asks its AV1 encoder for a profile that the encoder's 4:2:0 and 4:4:4 paths
# reject; 4:2:2 goes through.
heif-enc -A -p chroma=422 -q 80 -o photo.avif photo.png >/dev/null
cjxl -d 1 photo.png photo.jxl >/dev/null 2>&1
convert photo.png -colorspace Gray -type Grayscale -depth 8 grey.png
cjxl -d 0 grey.png grey.jxl >/dev/null 2>&1
# planes*.heic: 320x240, which HEVC codes without a crop, so libheif hands over the codec's planes
# and the program converts them: 4:2:0, grey, 4:4:4 with the identity matrix (the planes hold G, B
# and R), 10 bits, a transparent corner, BT.709 over the limited range.
convert -seed 3 -size 320x240 plasma:fractal -blur 0x1 -depth 8 PNG24:planes.png
heif-enc -q 80 -o planes.heic planes.png >/dev/null
convert planes.png -colorspace Gray -type Grayscale -depth 8 planes-grey.png
heif-enc -q 80 -o planes-grey.heic planes-grey.png >/dev/null
heif-enc -q 80 -p chroma=444 --matrix_coefficients 0 -o planes-gbr-unsaid.heic planes.png >/dev/null
python3 "$here/heif_property.py" planes-gbr-unsaid.heic planes-gbr.heic nclx 1 13 0 1
convert planes.png -depth 16 PNG48:planes-deep.png
heif-enc -q 80 -o planes-deep.heic planes-deep.png >/dev/null
convert planes.png -alpha set -channel A -fx 'i < w/3 && j < h/3 ? 0.3 : 1' +channel PNG32:planes-alpha.png
heif-enc -q 80 -o planes-alpha.heic planes-alpha.png >/dev/null
heif-enc -q 80 --matrix_coefficients 1 --full_range_flag 0 -o planes-limited-unsaid.heic planes.png >/dev/null
python3 "$here/heif_property.py" planes-limited-unsaid.heic planes-limited.heic nclx 1 13 1 0
# Debian's heif-enc writes the same file whether asked for a matrix and range or not, and says
# neither in a `colr` box: the box added says BT.709 over the limited range, and the planes are
# shown by that formula, whatever they were coded with.
heif-enc -q 80 --matrix_coefficients 1 --full_range_flag 0 -o limited-unsaid.heic photo.png >/dev/null
python3 "$here/heif_property.py" limited-unsaid.heic limited.heic nclx 1 13 1 0
# deep.heic: from a 16-bit PNG heif-enc codes 10 bits a sample, as many phones and cameras do.
convert photo.png -depth 16 PNG48:deep.png
heif-enc -q 80 -o deep.heic deep.png >/dev/null
convert photo.png -alpha set -channel A -fx 'i < w/3 && j < h/3 ? 0.3 : 1' +channel PNG32:alpha.png
heif-enc -q 80 -o alpha.heic alpha.png >/dev/null
# p3.*: the photo in a phone's Display P3, its profile embedded (p3.icc, made by our own writer);
# the reference is the plain decode, which the test converts with lcms2.
python3 -c "import sys; sys.path.insert(0, '$here/../e2e'); import iccprofile; open('p3.icc', 'wb').write(iccprofile.profile())"
convert photo.png -profile p3.icc PNG24:p3.png
heif-enc -q 80 -o p3.heic p3.png >/dev/null
cjxl -d 0 p3.png p3.jxl >/dev/null 2>&1
python3 "$here/heif_property.py" photo.heic turned.heic irot 1
python3 "$here/heif_property.py" photo.avif turned.avif irot 3
# A JPEG whose EXIF says "turn a quarter clockwise" (orientation 6).
convert photo.png -quality 92 plain.jpg
python3 - <<'PY'
import struct
jpeg = open('plain.jpg', 'rb').read()
tiff = b'MM' + struct.pack('>HIH', 42, 8, 1) + struct.pack('>HHIHH', 0x112, 3, 1, 6, 0) + struct.pack('>I', 0)
app1 = b'Exif\0\0' + tiff
open('turned.jpg', 'wb').write(jpeg[:2] + b'\xff\xe1' + struct.pack('>H', len(app1) + 2) + app1 + jpeg[2:])
PY
cjxl turned.jpg turned.jxl >/dev/null 2>&1
# grid.heic: a phone's way, a grid of 2x2 tiles (one 256x200 coded picture, repeated) on a 500x390 canvas
# that crops the last ones; grid-turned.heic: the same turned a quarter. gridbomb.heic: one flat
# 512x512 tile repeated 64x64 times on a 32767x32767 canvas, which the file declares 64x64.
convert photo.png -crop 256x200+0+0 +repage PNG24:tile.png
heif-enc -q 80 -o tile.heic tile.png >/dev/null
python3 "$here/heif_grid.py" tile.heic grid.heic 2 2 500 390
python3 "$here/heif_property.py" grid.heic grid-turned.heic irot 1
convert -size 512x512 xc:'#336699' PNG24:flat.png
heif-enc -q 50 -o flat.heic flat.png >/dev/null
python3 "$here/heif_grid.py" flat.heic gridbomb.heic 64 64 32767 32767 64 64
# idengrid*.heic: a 22x22 grid of 64x64 cells that all decode one coded picture, each cell by an
# `iden` item of its own (so the cells' ids differ) or by the picture's own id (-repeat, their
# reference); -cropped: the same cut by a clean aperture, which libheif decodes on threads of its own.
convert -seed 5 -size 64x64 plasma:fractal -blur 0x1 -depth 8 PNG24:cell.png
heif-enc -q 80 -o cell.heic cell.png >/dev/null
python3 "$here/heif_grid.py" --iden cell.heic idengrid.heic 22 22 1408 1408
python3 "$here/heif_grid.py" cell.heic idengrid-repeat.heic 22 22 1408 1408
for f in idengrid idengrid-repeat; do python3 "$here/heif_property.py" $f.heic $f-cropped.heic clap 1400 1400; done
# thin.heic: a picture declared 30000x150, a grid of 8 flat 4096x4096 tiles (each 3.7 times the
# picture's pixels) cropped to it.
convert -size 4096x4096 xc:'#336699' PNG24:flat.png
heif-enc -q 50 -o flat.heic flat.png >/dev/null
python3 "$here/heif_grid.py" flat.heic thin.heic 1 8 30000 150
# tall.heic: 78x112 as coded; the test declares it 78x110 (planes coded larger than declared, as
# some writers leave them) and 78x114 (smaller).
convert -seed 9 -size 78x112 plasma:fractal -blur 0x1 -depth 8 PNG24:tall.png
heif-enc -q 80 -o tall.heic tall.png >/dev/null
python3 "$here/heif_property.py" tall.heic tall-turned.heic irot 1
rm -f tile.png tile.heic flat.png flat.heic cell.png cell.heic tall.png
# whole.heic: a 3000x2000 photo coded as one picture, which libheif decodes in one call that
# cannot be cut short.
convert -seed 5 -size 3000x2000 plasma:fractal -blur 0x1 -depth 8 PNG24:whole.png
heif-enc -q 60 -o whole.heic whole.png >/dev/null
rm -f whole.png
for f in grid.heic photo.heic photo.avif alpha.heic p3.heic deep.heic planes.heic tall.heic \
    planes-grey.heic planes-gbr.heic planes-deep.heic planes-alpha.heic planes-limited.heic; do
    heif-convert "$f" "$f.png" >/dev/null
    convert "$f.png" +profile '*' -background white -flatten -depth 8 "PPM:$f.ppm"
    rm -f "$f.png"
done
# The turned pictures' references are worked out here, not by heif-convert: HEIF applies a
# picture's transforms in the order its properties are listed, and these list the grid's crop (the
# grid is the picture) before the irot. So: the unturned picture, turned as its irot says
# (anticlockwise quarter turns; ImageMagick turns clockwise).
convert photo.heic.ppm -rotate -90 turned.heic.ppm
convert photo.avif.ppm -rotate 90 turned.avif.ppm
convert grid.heic.ppm -rotate -90 grid-turned.heic.ppm
# limited.heic: the same coded picture as photo.heic (heif-enc codes the default matrix and range
# whatever it is asked), which its colr now says is BT.709 over the limited range: its reference is
# the decoded planes (heif-convert's Y4M of the file without the colr box, copied as they are) put
# through that formula. heif-convert itself leaves a cropped grid's colr unused.
heif-convert limited-unsaid.heic limited.y4m >/dev/null
python3 "$here/ycbcr_to_ppm.py" limited.y4m limited.heic.ppm 1 0
rm -f limited.y4m
for f in photo.jxl turned.jxl grey.jxl p3.jxl; do
    djxl --bits_per_sample=8 "$f" "$f.png" >/dev/null 2>&1
    convert "$f.png" +profile '*' -depth 8 -type TrueColor "PPM:$f.ppm"
    rm -f "$f.png"
done
rm -f grey.png plain.jpg turned.jpg photo.png alpha.png p3.png deep.png planes*.png ./*-unsaid.heic
