"""PNG and WebP as a user opens them: named on the command line, dropped on the window or chosen with
Ctrl+O, each opens with its title, fitted to the screen, showing its pixels, and copies at its natural
size."""
import os
import subprocess
import unittest

from lcharness import IM, PATIENCE, E2ETest, make_two_colour, picture_size, twips_to_px, wait_until, winpath

W, H = 1600, 1200  # larger than the 1280x1024 screen: decoded at a reduced scale, then fitted
QUARTERS = {(0.25, 0.25): (255, 0, 0), (0.75, 0.25): (0, 255, 0),
            (0.25, 0.75): (0, 0, 255), (0.75, 0.75): (255, 255, 0)}


def make_quarters(path):
    """Four colours, one a quarter, with a thin grey grid drawn over them."""
    png = path if path.endswith('.png') else path + '.png'
    subprocess.run([IM, '-size', f'{W // 2}x{H // 2}', 'xc:#ff0000', '-size', f'{W // 2}x{H // 2}', 'xc:#00ff00',
                    '+append', '(', '-size', f'{W // 2}x{H // 2}', 'xc:#0000ff', '-size', f'{W // 2}x{H // 2}',
                    'xc:#ffff00', '+append', ')', '-append', '-fill', 'none', '-stroke', '#808080', '-draw',
                    'path "M 100,0 L 100,1200 M 0,100 L 1600,100"', 'PNG24:' + png], check=True)
    if png != path:
        subprocess.run(['cwebp', '-quiet', '-lossless', png, '-o', path], check=True)
        os.unlink(png)
    return path


def raw_crop(path, x, y, w, h):
    return subprocess.run([IM, path, '-crop', f'{w}x{h}+{x}+{y}', '-depth', '8', 'rgb:-'], capture_output=True,
                          check=True).stdout


class PngWebp(E2ETest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pictures = [make_quarters(os.path.join(cls.dir, name)) for name in ('quarters.png', 'quarters.webp')]
        cls.small = make_two_colour(os.path.join(cls.dir, 'small.jpg'), 300, 200)

    def check_shown(self, wid, name):
        """The window fitted by width, the picture's quarters in its view."""
        self.s.wait_title(wid, rf'{name.replace(".", "[.]")} \[{W}x{H}\]')
        sw = self.s.width * 15
        vw, vh = (W + 4) * 15, (H + 4) * 15
        fit_w, fit_h = sw - 1000, sw / (vw / vh) - 1000
        self.s.wait_size(wid, twips_to_px(fit_w + 120), twips_to_px(fit_h + 400), slack=1)
        cx, cy, cw, ch = self.s.client(f'{name} [{W}x{H}]')
        self.s.wait_colours({(cx + int(cw * fx), cy + int(ch * fy)): colour for (fx, fy), colour in QUARTERS.items()})

    def test_opened_from_the_command_line_it_shows_fitted_and_copies_at_its_natural_size(self):
        for path in self.pictures:
            name = os.path.basename(path)
            with self.subTest(name):
                _, wid = self.open_window(winpath(path), title=r'quarters.*')
                self.check_shown(wid, name)
                self.s.popup(wid, 'o')  # Copy to Clipboard
                self.s.wait_clipboard('image/bmp')
                pasted = self.s.pasted_bmp()
                self.assertEqual(picture_size(pasted), f'{W} {H}')
                # Pixel for pixel, across the grid's lines.
                self.assertEqual(raw_crop(pasted, 90, 90, 20, 20), raw_crop(path, 90, 90, 20, 20))
                self.tearDown()

    def test_dropped_on_the_window_it_opens_fitted(self):
        for path in self.pictures:
            name = os.path.basename(path)
            with self.subTest(name):
                _, wid = self.open_window(winpath(self.small), title=r'small\.jpg.*')
                self.s.wait_title(wid, r'small\.jpg \[300x200\]')
                x, y, w, h = self.s.wait_size(wid, twips_to_px((300 + 4) * 15 + 120), twips_to_px((200 + 4) * 15 + 400))
                self.assertEqual(self.s.drop(x + w // 2, y + h // 2, path), 0)
                self.check_shown(wid, name)
                self.tearDown()

    def test_chosen_with_ctrl_o_it_opens(self):
        _, wid = self.open_window(winpath(self.small), title=r'small\.jpg.*')
        self.s.wait_title(wid, r'small\.jpg \[300x200\]')
        self.s.key('ctrl+o')
        dialog = self.s.wait_window('^Open$')
        wait_until(lambda: self.s.x('xdotool', 'getwindowfocus', check=False).strip(), PATIENCE,
                   f'the keyboard focus on the dialog ({dialog})', ok=lambda focus: focus == str(dialog))
        self.s.x('xdotool', 'type', '--delay', '20', winpath(self.pictures[1]))
        self.s.key('Return')
        self.check_shown(wid, 'quarters.webp')


if __name__ == '__main__':
    unittest.main(verbosity=2)
