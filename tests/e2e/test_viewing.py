"""Viewing from the command line: the title, the window's size, the picture on screen, the popup
and its size items, the empty start and files that cannot be opened."""
import os
import subprocess
import time
import unittest

from lcharness import E2ETest, IM, close_to, make_two_colour, twips_to_px, winpath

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
        time.sleep(0.3)
        shot = self.s.screenshot()
        mid_y = y + 30 + 200
        self.assertTrue(close_to(shot.pixel(x + 100, mid_y), RED), shot.pixel(x + 100, mid_y))
        self.assertTrue(close_to(shot.pixel(x + w - 100, mid_y), BLUE), shot.pixel(x + w - 100, mid_y))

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
                time.sleep(0.3)
                shot = self.s.screenshot()
                # Scaled into the view, both halves still show.
                self.assertTrue(close_to(shot.pixel(x + w // 4, y + h // 2), RED))
                self.assertTrue(close_to(shot.pixel(x + 3 * w // 4, y + h // 2), BLUE))
                self.tearDown()

    def test_resizing_the_window_stretches_the_picture(self):
        _, wid = self.open_window(winpath(self.small), title=r'small\.gif.*')
        self.s.wait_size(wid, *window_px(*natural_view(320, 240)))
        x, y, w, h = self.s.geometry(wid)
        # Drag the frame's bottom-right corner out.
        self.s.drag(x + w - 2, y + h - 2, x + 600, y + 500)
        time.sleep(0.5)
        x, y, w, h = self.s.geometry(wid)
        self.assertGreater(w, 550)
        shot = self.s.screenshot()
        # The blue half now starts well past the picture's natural middle.
        self.assertTrue(close_to(shot.pixel(x + 250, y + h // 2), RED))
        self.assertTrue(close_to(shot.pixel(x + w - 60, y + h // 2), BLUE))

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
                time.sleep(0.5)
                self.assertEqual(self.s.title(wid), '')
                self.assertIsNone(p.poll(), 'the program must still run')
                # The designed client area plus the frame the program's margins allow for.
                _, _, w, h = self.s.geometry(wid)
                self.assertTrue(abs(w - (5070 // 15 + 8)) <= 8 and abs(h - (4020 // 15 + 27)) <= 12, (w, h))
                self.assertTrue(self.s.no_msgbox('Lumicrest File Viewing', wait=0.5))
                # Right-click still shows the popup: pick half size, which on no picture asks for
                # the bare frame.
                self.s.popup(wid, 'Escape')
                self.assertIsNone(p.poll())
                self.tearDown()


if __name__ == '__main__':
    unittest.main(verbosity=2)
