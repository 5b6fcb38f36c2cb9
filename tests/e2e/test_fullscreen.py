"""Full screen: F11, Enter or a double-click on the picture fill the monitor with it, on black;
Esc (or the same key again) gives the window back exactly as it was, maximized or not."""
import os
import unittest

from lcharness import E2ETest, close_to, make_two_colour, winpath

RED, BLUE, BLACK = (255, 0, 0), (0, 0, 255), (0, 0, 0)


class FullScreen(E2ETest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pic = make_two_colour(os.path.join(cls.dir, 'small.bmp'), 320, 240)

    def wait_geometry(self, wid, want, what):
        self.s.wait_screen(lambda shot: self.s.geometry(wid), what, ok=lambda g: g == want)

    def wait_full(self, wid):
        self.wait_geometry(wid, (0, 0, self.s.width, self.s.height), 'the window over the whole monitor')
        # The picture fitted (never enlarged) in the middle, on black.
        mx, my = self.s.width // 2, self.s.height // 2
        self.s.wait_colours({(mx - 80, my): RED, (mx + 80, my): BLUE, (mx - 170, my): BLACK, (5, 5): BLACK,
                             (mx, my + 130): BLACK})
        self.assertEqual(self.s.title(wid), 'small.bmp [320x240]')

    def test_f11_enter_and_a_double_click_fill_the_screen_and_esc_restores_the_window(self):
        _, wid = self.open_window(winpath(self.pic), title=r'small\.bmp \[320x240\]')
        self.s.x('xdotool', 'windowactivate', '--sync', str(wid), check=False)
        self.s.answered(wid)
        before = self.s.geometry(wid)
        for enter, leave in (('F11', 'Escape'), ('Return', 'F11'), ('dblclick', 'Escape')):
            with self.subTest(enter=enter, leave=leave):
                if enter == 'dblclick':
                    x, y, _, _ = self.s.geometry(wid)
                    cx, cy, _, _ = self.s.client('small.bmp [320x240]')
                    self.s.x('xdotool', 'mousemove', str(cx + 40), str(cy + 40), 'click', '--repeat', '2',
                             '--delay', '80', '1')
                else:
                    self.s.key(enter)
                self.wait_full(wid)
                # The popup works in full screen, and the window stays.
                self.s.answered(wid)
                self.s.key(leave)
                self.wait_geometry(wid, before, f'the window back at {before}')
        # Esc outside full screen closes the window, as ever.
        self.s.key('Escape')
        self.s.wait_gone(r'small\.bmp.*')

    def test_a_maximized_window_comes_back_maximized(self):
        _, wid = self.open_window(winpath(self.pic), title=r'small\.bmp \[320x240\]')
        x, y, w, h = self.s.geometry(wid)
        self.s.x('xdotool', 'mousemove', str(x + w // 2), str(y + 8), 'click', '--repeat', '2', '--delay', '80', '1')
        maximized = self.s.wait_size(wid, self.s.width, self.s.height, slack=40)
        self.s.x('xdotool', 'windowactivate', '--sync', str(wid), check=False)
        self.s.key('F11')
        self.wait_full(wid)
        self.s.key('Right')  # a step stays in full screen (the only picture: it stays too)
        self.s.key('Escape')
        self.wait_geometry(wid, maximized, f'the window maximized again at {maximized}')


if __name__ == '__main__':
    unittest.main(verbosity=2)
