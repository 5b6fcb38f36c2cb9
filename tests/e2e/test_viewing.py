"""Viewing from the command line: the title, the window's size, the picture on screen, the popup
and its size items, the empty start and files that cannot be opened."""
import os
import subprocess
import unittest

from lcharness import PATIENCE, E2ETest, IM, close_to, make_two_colour, twips_to_px, wait_until, winpath

RED, BLUE = (255, 0, 0), (0, 0, 255)


def window_px(view_w_twips, view_h_twips):
    """The window the program asks for around a view of that size."""
    return twips_to_px(view_w_twips + 120), twips_to_px(view_h_twips + 400)


def natural_view(w, h):
    return (w + 4) * 15, (h + 4) * 15


class Viewing(E2ETest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.beach = make_two_colour(os.path.join(cls.dir, 'beach.jpg'), 640, 480)
        cls.small = make_two_colour(os.path.join(cls.dir, 'small.gif'), 320, 240)
        cls.big = make_two_colour(os.path.join(cls.dir, 'big.bmp'), 2000, 1500)
        cls.tall = make_two_colour(os.path.join(cls.dir, 'tall.jpg'), 600, 1400)

    def test_title_and_window_fit_a_small_picture(self):
        _, wid = self.open_window(winpath(self.beach), title=r'beach\.jpg.*')
        self.assertEqual(self.s.title(wid), 'beach.jpg [640x480]')
        x, y, w, h = self.s.wait_size(wid, *window_px(*natural_view(640, 480)))
        # The picture is on show at its natural size: red on the left, blue on the right.
        mid_y = y + 30 + 200
        self.s.wait_colours({(x + 100, mid_y): RED, (x + w - 100, mid_y): BLUE})

    def test_the_window_carries_the_programs_icon(self):
        _, wid = self.open_window(winpath(self.small), title=r'small\.gif.*')
        out = self.s.x('xprop', '-id', str(wid), '_NET_WM_ICON')
        # Wine hands the window's icons to X: the program's 32x32 and 16x16 images.
        self.assertIn('Icon (32 x 32)', out)
        self.assertIn('Icon (16 x 16)', out)

    def test_the_caption_buttons_show_their_symbols(self):
        """Wine draws minimize, maximize and close with its Marlett font; without that font in the
        prefix they read "0 1 r". The close button must show a cross."""
        _, wid = self.open_window(winpath(self.small), title=r'small\.gif \[320x240\]')
        code, out = self.s.probe('closebox', 'small.gif [320x240]')
        self.assertEqual(code, 0, 'the window\'s hit test finds no close button')
        bx, by, bw, bh = (int(v) for v in out.split())
        self.s.wait_settled(bx, by, bw, bh)
        shot = self.s.screenshot()
        lum = {(x, y): (30 * r + 59 * g + 11 * b) // 100
               for x in range(bx, bx + bw) for y in range(by, by + bh) for r, g, b in [shot.pixel(x, y)]}
        art = '\n'.join(''.join('#' if lum[x, y] < 100 else '+' if lum[x, y] < 180 else '.'
                                for x in range(bx, bx + bw)) for y in range(by, by + bh))
        # The button's face is the lightest part of it; the symbol is the ink inside the face.
        top = max(lum.values())
        face = [p for p, v in lum.items() if v >= top - 50]
        fx0, fy0 = min(x for x, _ in face) + 1, min(y for _, y in face) + 1
        fx1, fy1 = max(x for x, _ in face) - 1, max(y for _, y in face) - 1
        ink = {(x, y) for (x, y), v in lum.items() if fx0 <= x <= fx1 and fy0 <= y <= fy1 and v < top - 100}
        self.assertTrue(ink, f'the close button shows nothing:\n{art}')
        l, t = min(x for x, _ in ink), min(y for _, y in ink)
        r, b = max(x for x, _ in ink), max(y for _, y in ink)

        def near(x, y):
            return any((round(x) + dx, round(y) + dy) in ink for dx in (-1, 0, 1) for dy in (-1, 0, 1))

        along = (0, 0.25, 0.5, 0.75, 1)
        diagonals = all(near(l + f * (r - l), t + f * (b - t)) and near(r - f * (r - l), t + f * (b - t))
                        for f in along)
        # A cross leaves the middle of each side of its box bare; a letter's stem or bowl does not.
        mid_x, mid_y = round((l + r) / 2), round((t + b) / 2)
        bare_sides = not {(l, mid_y), (r, mid_y), (mid_x, t), (mid_x, b)} & ink
        self.assertTrue(r - l >= 4 and b - t >= 4 and diagonals and bare_sides,
                        f'the close button shows no cross (a letter "r" when Wine\'s Marlett font is missing '
                        f'from the prefix):\n{art}')

    def test_a_picture_larger_than_the_screen_is_shrunk_into_it(self):
        cases = [
            # wider than tall, larger both ways: fitted by width
            (self.big, 'big.bmp', 2000, 1500),
            # only taller than the screen: fitted by height
            (self.tall, 'tall.jpg', 600, 1400),
        ]
        sw, sh = self.s.width * 15, self.s.height * 15
        for path, name, pw, ph in cases:
            with self.subTest(name=name):
                _, wid = self.open_window(winpath(path), title=rf'{name}.*')
                self.assertEqual(self.s.title(wid), f'{name} [{pw}x{ph}]')
                vw, vh = natural_view(pw, ph)
                ratio = vw / vh
                if sw < vw:
                    fit = (sw - 1000, sw / ratio - 1000)
                else:
                    fit = (sh * ratio - 1000, sh - 1000)
                x, y, w, h = self.s.wait_size(wid, *window_px(*fit), slack=1)
                # Scaled into the view, both halves still show.
                self.s.wait_colours({(x + w // 4, y + h // 2): RED, (x + 3 * w // 4, y + h // 2): BLUE})
                self.tearDown()

    def test_resizing_the_window_stretches_the_picture(self):
        _, wid = self.open_window(winpath(self.small), title=r'small\.gif.*')
        self.s.wait_size(wid, *window_px(*natural_view(320, 240)))
        x, y, w, h = self.s.geometry(wid)
        # Drag the frame's bottom-right corner out.
        self.s.drag(x + w - 2, y + h - 2, x + 600, y + 500)
        x, y, w, h = wait_until(lambda: self.s.geometry(wid), PATIENCE, 'the window wider than 550 pixels',
                                ok=lambda g: g[2] > 550)
        # The blue half now starts well past the picture's natural middle.
        self.s.wait_colours({(x + 250, y + h // 2): RED, (x + w - 60, y + h // 2): BLUE})

    def test_size_items_by_key(self):
        _, wid = self.open_window(winpath(self.small), title=r'small\.gif.*')
        full = window_px(*natural_view(320, 240))
        self.s.wait_size(wid, *full)
        vw, vh = natural_view(320, 240)
        steps = [
            ('h', window_px(vw / 2, vh / 2)),
            ('d', window_px(vw * 2, vh * 2)),
            ('f', full),
            ('h', window_px(vw / 2, vh / 2)),
            ('i', window_px(vw / 2, vh / 2)),  # in-screen after half: the window stays
        ]
        for key, size in steps:
            with self.subTest(key=key):
                self.s.popup(wid, key)
                self.s.wait_size(wid, *size)
        self.assertEqual(self.s.title(wid), 'small.gif [320x240]')

    def test_size_items_by_mouse(self):
        _, wid = self.open_window(winpath(self.small), title=r'small\.gif.*')
        vw, vh = natural_view(320, 240)
        self.s.wait_size(wid, *window_px(vw, vh))
        for word, size in (('Double', window_px(vw * 2, vh * 2)), ('Half', window_px(vw / 2, vh / 2)),
                           ('Full', window_px(vw, vh))):
            with self.subTest(word=word):
                x, y, _, _ = self.s.geometry(wid)
                self.s.open_popup(wid, at=(20, 40))
                self.s.click(*self.find_word(x + 20, y + 40, word))
                self.s.wait_size(wid, *size)

    def find_word(self, left, top, word):
        """Where a word of the open popup is on the screen, read with OCR."""
        shot = os.path.join(self.s.tmp, 'menu.png')
        self.s.x('import', '-window', 'root', '-crop', f'260x300+{left}+{top}', '+repage', shot)
        big = os.path.join(self.s.tmp, 'menu3.png')
        subprocess.run([IM, shot, '-resize', '300%', '-colorspace', 'Gray', big], check=True)
        tsv = subprocess.run(['tesseract', big, '-', '--psm', '6', 'tsv'], capture_output=True, text=True).stdout
        for row in tsv.splitlines()[1:]:
            cols = row.split('\t')
            if len(cols) == 12 and cols[11].strip() == word:
                l, t, w, h = (int(v) // 3 for v in cols[6:10])
                return left + l + w // 2, top + t + h // 2
        raise AssertionError(f'{word!r} not found in the popup')

    def test_sizes_in_a_maximized_window(self):
        _, wid = self.open_window(winpath(self.small), title=r'small\.gif.*')
        vw, vh = natural_view(320, 240)
        self.s.wait_size(wid, *window_px(vw, vh))
        x, y, w, h = self.s.geometry(wid)
        self.s.x('xdotool', 'mousemove', str(x + w // 2), str(y + 8), 'click', '--repeat', '2', '--delay', '80', '1')
        g = self.s.wait_size(wid, self.s.width, self.s.height, slack=40)
        cx, cy, cw, ch = self.s.client('small.gif [320x240]')
        self.s.popup(wid, 'i')  # in-screen: the view fills the client area
        self.s.wait_colours({(cx + cw // 4, cy + ch // 2): RED, (cx + 3 * cw // 4, cy + ch // 2): BLUE})
        self.s.popup(wid, 'f')  # full: the view takes the picture's size, the window stays
        self.s.wait_screen(lambda shot: (shot.pixel(cx + 240, cy + 120), shot.pixel(cx + 600, cy + 120)),
                           'blue inside the picture, and right of it empty (not blue)',
                           ok=lambda seen: close_to(seen[0], BLUE) and not close_to(seen[1], BLUE))
        self.assertEqual(self.s.geometry(wid), g)
        self.assertEqual(self.s.title(wid), 'small.gif [320x240]')

    def test_empty_start_and_files_that_cannot_open(self):
        bad_text = os.path.join(self.dir, 'notes.jpg')
        with open(bad_text, 'w') as f:
            f.write('not a picture at all\n')
        empty = os.path.join(self.dir, 'empty.gif')
        open(empty, 'w').close()
        cases = [('no argument', []), ('text file', [winpath(bad_text)]), ('empty file', [winpath(empty)]),
                 ('missing file', [winpath(os.path.join(self.dir, 'gone.jpg'))])]
        for what, args in cases:
            with self.subTest(what):
                p = self.s.start(*args)
                wid = self.s.wait_window()
                # Right-click shows the popup: the screen under the click changes while it is open.
                # Once it shows, the start-up is over (no message came first).
                x, y, w, h = self.s.geometry(wid)
                self.s.wait_settled(x, y, w, h)
                before = self.s.screenshot()
                self.s.open_popup(wid, at=(30, 40))
                self.assertNotEqual(before.pixel(x + 80, y + 60), self.s.screenshot().pixel(x + 80, y + 60),
                                    'the popup shows where the screen was before')
                self.s.key('Escape')
                self.s.wait_popup_gone()
                self.assertEqual(self.s.title(wid), '')
                self.assertFalse(self.s.shows('Lumicrest File Viewing'), 'files that cannot open are passed over')
                self.assertIsNone(p.poll(), 'the program must still run')
                # The designed client area: 5070 x 4020 twips.
                _, _, cw, ch = self.s.client('')
                self.assertEqual((cw, ch), (twips_to_px(5070), twips_to_px(4020)))
                self.tearDown()


class HighDpi(E2ETest):
    """The program is aware of the system's DPI: at 144 DPI a pixel is 10 twips, so the fixed
    margins in twips come out as fewer pixels, and the title still shows the picture's pixels."""

    def setUp(self):
        self.s.wine_run(['reg', 'add', r'HKCU\Control Panel\Desktop', '/v', 'LogPixels', '/t', 'REG_DWORD', '/d',
                         '144', '/f'])

    def tearDown(self):
        super().tearDown()
        self.s.wine_run(['reg', 'delete', r'HKCU\Control Panel\Desktop', '/v', 'LogPixels', '/f'])

    def test_sizes_follow_the_systems_dpi(self):
        pic = make_two_colour(os.path.join(self.dir, 'dpi.bmp'), 640, 480)
        _, wid = self.open_window(winpath(pic), title=r'dpi\.bmp \[640x480\]')
        # The view is the picture and its border in pixels; the frame's margins are twips.
        tpp = 1440 / 144
        self.s.wait_size(wid, round((644 * tpp + 120) / tpp), round((484 * tpp + 400) / tpp))
        self.tearDown()
        self.setUp()
        self.s.start()
        self.s.wait_window()
        # The empty window's client area is designed as 5070 x 4020 twips.
        _, _, cw, ch = self.s.client('')
        self.assertEqual((cw, ch), (507, 402))


if __name__ == '__main__':
    unittest.main(verbosity=2)
