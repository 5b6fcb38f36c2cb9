"""HDR pictures on an ordinary screen, as a user sees them: grey patches at known light levels,
coded PQ or HLG in BT.2020 (AVIF, HEIC, a HEIC grid of 8-bit tiles, a cropped and turned HEIC,
JPEG XL, one whose brightest light is said to be 4000 cd/m²), each read off the screen. Diffuse white shows near white, a face's level keeps its brightness, the brightest light
of the picture is white; an SDR picture of 10 bits shows as its 8-bit twin. The pictures are made
here (hdr_pictures.py)."""
import os
import re
import subprocess
import sys
import unittest

from lcharness import IM, E2ETest, winpath
import hdr_pictures

GRID_WRITER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'win', 'make_heif_grid.py')
TOLERANCE = 4  # levels: the coding's own error at these qualities is one or two


class Hdr(E2ETest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pictures = hdr_pictures.make_all(cls.dir)
        # A phone's grid, 5x2 tiles of 8 bits (PQ codes 30, 76, 130, 148, 192), each decoded alone.
        tall, grid = os.path.join(cls.dir, 'pq-tall.png'), os.path.join(cls.dir, 'pq-grid.heic')
        subprocess.run([IM, os.path.join(cls.dir, 'pq.png'), '-scale', '320x128!', tall], check=True)
        subprocess.run([sys.executable, GRID_WRITER, tall, grid, '--tile', '64', '--irot', '0', '--primaries', '9',
                        '--transfer', '16', '--quality', '90'], check=True)
        cls.pictures['pq-grid.heic'] = (grid, [8, 62, 187, 229, 255])

    def greys_on_screen(self, name):
        """Opens the picture and waits until its patches show the greys they must; returns them."""
        path, want = self.pictures[name]
        size = {'pq-grid.heic': '320x128', 'pq-turned.heic': '60x320'}.get(name, '320x64')
        _, wid = self.open_window(winpath(path), title=rf'{re.escape(name)} \[{size}\]')
        cx, cy, _, _ = self.s.client(self.s.title(wid))
        # The picture at its natural size, 2 pixels of border in from the client area's corner; the
        # patches in a row, or up from the bottom when turned.
        middles = [hdr_pictures.PATCH * i + hdr_pictures.PATCH // 2 for i in range(len(want))]
        points = [(cx + 2 + 30, cy + 2 + 319 - m) if name == 'pq-turned.heic' else
                  (cx + 2 + m, cy + 2 + hdr_pictures.PATCH // 2) for m in middles]

        def greys(shot):
            return [shot.pixel(*p) for p in points]

        def right(seen):
            return all(abs(c - g) <= TOLERANCE for rgb, g in zip(seen, want) for c in rgb)

        return self.s.wait_screen(greys, f'{name}: the greys {want} on screen', ok=right)

    def test_hdr_greys_show_at_their_levels(self):
        for name in ('pq.avif', 'pq.heic', 'pq.jxl', 'hlg.avif', 'pq-4000.heic', 'pq-turned.heic', 'pq-grid.heic'):
            with self.subTest(name=name):
                try:
                    self.greys_on_screen(name)
                finally:
                    self.tearDown()

    def test_a_copy_of_an_hdr_picture_has_the_greys_shown(self):
        _, want = self.pictures['pq.avif']
        self.greys_on_screen('pq.avif')
        wid = self.s.wait_window(r'pq\.avif \[320x64\]')
        self.s.popup(wid, 'o')  # Copy to Clipboard
        self.s.wait_clipboard('image/bmp')
        y = hdr_pictures.PATCH // 2
        row = subprocess.run([IM, self.s.pasted_bmp(), '-crop', f'320x1+0+{y}', '-depth', '8', 'rgb:-'],
                             capture_output=True, check=True).stdout
        got = [tuple(row[3 * x:3 * x + 3]) for x in (hdr_pictures.PATCH * i + y for i in range(len(want)))]
        for rgb, g in zip(got, want):
            self.assertTrue(all(abs(c - g) <= TOLERANCE for c in rgb), f'{got} on the clipboard, not {want}')

    def test_a_10_bit_sdr_picture_shows_as_its_8_bit_twin(self):
        seen = {}
        for name in ('sdr10.avif', 'sdr8.avif'):
            try:
                seen[name] = self.greys_on_screen(name)
            finally:
                self.tearDown()
        for deep, plain in zip(seen['sdr10.avif'], seen['sdr8.avif']):
            self.assertTrue(all(abs(a - b) <= 2 for a, b in zip(deep, plain)), seen)


if __name__ == '__main__':
    unittest.main()
