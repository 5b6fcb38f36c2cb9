"""HEIC, AVIF and JPEG XL as a user meets them: a camera-sized picture opened from the command line
shows fitted with its natural size in the title, its pixels on screen are the native decoder's
picture scaled, the clipboard gets it at its natural size, and a picture dropped on the window
opens in its place. The pictures are made here by Debian's own encoders."""
import os
import struct
import subprocess
import sys
import unittest
import zipfile

from lcharness import BUILD, IM, E2ETest, make_two_colour, picture_size, twips_to_px, winpath

RED, BLUE, GREEN = (255, 0, 0), (0, 0, 255), (0, 255, 0)
W, H = 1800, 1350  # larger than the 1280x1024 screen: shown fitted
GRID_WRITER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'win', 'make_heif_grid.py')
sys.path.insert(0, os.path.dirname(GRID_WRITER))
from heif_property import find  # noqa: E402


def break_primary(path):
    """Blanks the primary picture's coded data, leaving its thumbnail whole: the thumbnail decodes,
    the photo itself gives no picture."""
    data = bytearray(open(path, 'rb').read())
    _, _, meta_body, meta_end = find(data, 0, len(data), b'meta')
    _, _, pitm, _ = find(data, meta_body + 4, meta_end, b'pitm')
    primary = struct.unpack_from('>H' if data[pitm] == 0 else '>I', data, pitm + 4)[0]
    _, _, iloc, _ = find(data, meta_body + 4, meta_end, b'iloc')
    version = data[iloc]
    offset_size, length_size = data[iloc + 4] >> 4, data[iloc + 4] & 15
    base_size, index_size = data[iloc + 5] >> 4, (data[iloc + 5] & 15 if version in (1, 2) else 0)

    def number(at, size):
        return struct.unpack_from({4: '>I', 8: '>Q'}[size], data, at)[0] if size else 0

    at = iloc + 6
    count = struct.unpack_from('>H' if version < 2 else '>I', data, at)[0]
    at += 2 if version < 2 else 4
    blanked = 0
    for _ in range(count):
        item = struct.unpack_from('>H' if version < 2 else '>I', data, at)[0]
        at += (2 if version < 2 else 4) + (2 if version in (1, 2) else 0) + 2
        base = number(at, base_size)
        at += base_size
        extents = struct.unpack_from('>H', data, at)[0]
        at += 2
        for _ in range(extents):
            at += index_size
            offset, length = base + number(at, offset_size), number(at + offset_size, length_size)
            at += offset_size + length_size
            if item == primary:
                data[offset:offset + length] = bytes(length)
                blanked += length
    assert blanked, 'the primary picture has no data to blank'
    open(path, 'wb').write(data)


def encode(png, path):
    """The PNG encoded in the format the path's extension names, by Debian's encoder."""
    if path.endswith('.jxl'):
        subprocess.run(['cjxl', '-d', '1', png, path], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    else:
        # Debian's AV1 encoder takes 4:2:2 only from heif-enc.
        extra = ['-A', '-p', 'chroma=422'] if path.endswith('.avif') else []
        subprocess.run(['heif-enc', *extra, '-q', '90', '-o', path, png], check=True, stdout=subprocess.DEVNULL)
    return path


def reference(path):
    """The native reference decoder's picture of the file, as raw RGB with its size."""
    out = path + '.ref.png'
    if path.endswith('.jxl'):
        subprocess.run(['djxl', path, out], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    else:
        subprocess.run(['heif-convert', path, out], check=True, stdout=subprocess.DEVNULL)
    return out


def window_px(vw, vh):
    return twips_to_px(vw + 120), twips_to_px(vh + 400)


class HeifJxl(E2ETest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        photo = os.path.join(cls.dir, 'photo.png')
        subprocess.run([IM, '-size', f'{W}x{H}', 'gradient:#ff8000-#0040ff', '-depth', '8', f'PNG24:{photo}'],
                       check=True)
        halves = os.path.join(cls.dir, 'halves.png')
        make_two_colour('PNG24:' + halves, 300, 200, left='#00ff00', right='#0000ff', extra=('-depth', '8'))
        cls.pictures = {}
        for ext in ('heic', 'avif', 'jxl'):
            cls.pictures[ext] = (encode(photo, os.path.join(cls.dir, f'photo.{ext}')),
                                 encode(halves, os.path.join(cls.dir, f'halves.{ext}')))

    def wait_reference_on_screen(self, wid, path, shown_width):
        """Waits until a crop of the picture on screen is the native decoder's picture scaled to the
        width shown (mean difference under 6 levels)."""
        cx, cy, _, _ = self.s.client(self.s.title(wid))
        want = subprocess.run([IM, reference(path), '-resize', f'{shown_width}x', '-crop', '60x60+40+40',
                               '-depth', '8', 'rgb:-'], capture_output=True, check=True).stdout

        def difference(shot):
            # The picture fills the view, 2 pixels of border in from the client area's corner.
            got = shot.crop(cx + 2 + 40, cy + 2 + 40, 60, 60)
            return sum(abs(a - b) for a, b in zip(got, want)) / len(want)

        self.s.wait_screen(difference, 'the native decoder\'s picture on screen (mean difference under 6)',
                           ok=lambda diff: diff < 6)

    def test_a_large_picture_opens_fitted_with_its_pixels_and_copies_at_natural_size(self):
        sw = self.s.width * 15
        vw, vh = (W + 4) * 15, (H + 4) * 15
        fit = (sw - 1000, sw / (vw / vh) - 1000)  # wider than the screen: fitted by width
        for ext in ('heic', 'avif', 'jxl'):
            with self.subTest(ext=ext):
                try:
                    path = self.pictures[ext][0]
                    _, wid = self.open_window(winpath(path), title=rf'photo\.{ext} \[{W}x{H}\]')
                    self.s.wait_size(wid, *window_px(*fit), slack=1)
                    self.wait_reference_on_screen(wid, path, twips_to_px(fit[0]) - 4)
                    self.s.popup(wid, 'o')  # Copy to Clipboard
                    self.s.wait_clipboard('image/bmp')
                    self.assertEqual(picture_size(self.s.pasted_bmp()), f'{W} {H}')
                finally:
                    self.tearDown()  # the next format starts with no program running, whatever happened

    def test_a_phones_grid_of_tiles_shows_upright_with_every_tile_in_its_place(self):
        # A phone's way of storing a photo: HEVC tiles (256x256 here) put together by a grid, turned
        # upright by the file's irot, which brings the grid's spare pixels to the left and bottom.
        src = os.path.join(self.dir, 'grid-source.png')
        subprocess.run([IM, '-seed', '4', '-size', '800x500', 'plasma:fractal', '-blur', '0x2', '-depth', '8',
                        f'PNG24:{src}'], check=True)
        path = os.path.join(self.dir, 'grid.heic')
        subprocess.run(['python3', GRID_WRITER, src, path, '--tile', '256', '--irot', '3', '--primaries', '1',
                        '--quality', '90'], check=True)
        _, wid = self.open_window(winpath(path), title=r'grid\.heic \[500x800\]')
        cx, cy, _, _ = self.s.client(self.s.title(wid))
        want = subprocess.run([IM, reference(path), '-depth', '8', 'rgb:-'], capture_output=True, check=True).stdout

        def difference(shot):
            got = shot.crop(cx + 2, cy + 2, 500, 800)
            return sum(abs(a - b) for a, b in zip(got, want)) / len(want)

        self.s.wait_screen(difference, 'heif-convert\'s picture on screen (mean difference under 3)',
                           ok=lambda diff: diff < 3)

    def test_a_phones_photo_shows_its_thumbnail_first_then_the_photo_itself(self):
        # 4 megapixels or more in tiles, with a thumbnail turned as the photo is: an open shows the
        # thumbnail at once, then the photo itself. The thumbnail here is plain red, so the photo
        # that ends on screen cannot be the thumbnail enlarged.
        src, red = os.path.join(self.dir, 'big-grid.png'), os.path.join(self.dir, 'red.png')
        subprocess.run([IM, '-size', '2560x1664', 'gradient:#ff8000-#0040ff', '-depth', '8', f'PNG24:{src}'],
                       check=True)
        subprocess.run([IM, '-size', '320x208', 'xc:#ff0000', f'PNG24:{red}'], check=True)
        path = os.path.join(self.dir, 'big-grid.heic')
        subprocess.run(['python3', GRID_WRITER, src, path, '--tile', '512', '--irot', '3', '--primaries', '1',
                        '--quality', '90', '--thumbnail', red], check=True)
        _, wid = self.open_window(winpath(path), title=r'big-grid\.heic \[1664x2560\]')
        _, _, w, _ = self.s.client(self.s.title(wid))
        self.wait_reference_on_screen(wid, path, w - 4)

    def test_a_photo_that_fails_after_its_thumbnail_was_shown_ends_as_a_failed_open(self):
        # A plain red photo of 4 megapixels with its thumbnail: the thumbnail decodes and shows at
        # once, the photo itself cannot be read.
        src = os.path.join(self.dir, 'broken.png')
        subprocess.run([IM, '-size', '2400x1800', 'xc:#ff0000', '-depth', '8', f'PNG24:{src}'], check=True)
        broken = os.path.join(self.dir, 'broken.heic')
        subprocess.run(['heif-enc', '-t', '320', '-q', '50', '-o', broken, src], check=True, stdout=subprocess.DEVNULL)
        break_primary(broken)
        shown = self.pictures['heic'][1]  # halves.heic, green and blue
        for route in ('drop', 'command line'):
            with self.subTest(route=route):
                try:
                    if route == 'drop':
                        p, wid = self.open_window(winpath(shown), title=r'halves\.heic \[300x200\]')
                        x, y, w, h = self.s.geometry(wid)
                        self.assertEqual(self.s.drop(x + w // 2, y + h // 2, broken), 0)
                        text, icon = self.s.msgbox('Lumicrest File Viewing')
                        self.assertEqual(text, 'Unable to open the file: ' + winpath(broken))
                        self.assertEqual(icon, 'exclamation')
                        self.s.key('Return')
                        self.s.wait_title(wid, r'Loading\.\.\.broken\.heic')
                    else:
                        p, wid = self.open_window(winpath(broken))
                        self.s.wait_title(wid, r'^$')
                    # The red thumbnail is no longer on show, and nothing of the file is acted on:
                    # Ctrl+C copies no picture, Del and F2 say nothing of it.
                    self.s.x('xdotool', 'windowactivate', '--sync', str(wid), check=False)
                    cx, cy, cw, ch = self.s.client(self.s.title(wid))
                    self.s.wait_screen(lambda shot: shot.pixel(cx + cw // 2, cy + ch // 2), 'no red thumbnail',
                                       ok=lambda rgb: not (rgb[0] > 200 and rgb[1] < 60 and rgb[2] < 60))
                    self.s.key('ctrl+c', 'Delete', 'F2')
                    self.s.answered(wid)
                    self.assertNotIn('image/bmp', self.s.clipboard_targets())
                    self.assertTrue(os.path.exists(broken))
                    self.assertFalse(self.s.shows('Rename'), 'F2 offered to rename the file that failed')
                    self.assertIsNone(p.poll())
                finally:
                    self.tearDown()

    def test_a_dropped_picture_opens_in_place_of_the_one_shown(self):
        for ext in ('heic', 'avif', 'jxl'):
            with self.subTest(ext=ext):
                try:
                    _, wid = self.open_window(winpath(self.pictures[ext][0]), title=rf'photo\.{ext} .*')
                    x, y, w, h = self.s.geometry(wid)
                    self.assertEqual(self.s.drop(x + w // 2, y + h // 2, self.pictures[ext][1]), 0)
                    self.s.wait_title(wid, rf'halves\.{ext} \[300x200\]')
                    x, y, w, h = self.s.wait_size(wid, *window_px(304 * 15, 204 * 15))
                    self.s.wait_colours({(x + 60, y + h // 2): GREEN, (x + w - 60, y + h // 2): BLUE})
                finally:
                    self.tearDown()

    def test_the_package_carries_libheif_and_every_licence_and_opens_heic_from_where_it_is_unpacked(self):
        packages = [f for f in os.listdir(BUILD) if f.startswith('Lumicrest-') and f.endswith('-win64.zip')]
        self.assertEqual(len(packages), 1, packages)
        folder = os.path.join(self.s.tmp, 'unpacked')
        with zipfile.ZipFile(os.path.join(BUILD, packages[0])) as z:
            names = z.namelist()
            z.extractall(folder)
        top = names[0].split('/')[0]
        for inside in ('libheif.dll', 'libde265.dll', 'libraw.dll'):
            self.assertIn(f'{top}/{inside}', names)
        for library in ('libjpeg-turbo', 'libheif', 'libde265', 'dav1d', 'jpeg-xl', 'highway', 'brotli', 'lcms2',
                        'libwebp', 'libspng', 'giflib', 'libraw'):
            with self.subTest(library=library):
                self.assertTrue([n for n in names if n.startswith(f'{top}/licenses/{library}/') and not n.endswith('/')])
        self.s.start(winpath(self.pictures['heic'][1]), exe=os.path.join(folder, top, 'Lumicrest.exe'))
        wid = self.s.wait_window(r'halves\.heic \[300x200\]')
        x, y, w, h = self.s.geometry(wid)
        self.s.wait_colours({(x + 60, y + h // 2): GREEN, (x + w - 60, y + h // 2): BLUE})


if __name__ == '__main__':
    unittest.main(verbosity=2)
