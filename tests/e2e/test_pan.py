"""A picture larger than the screen at Full Size, moved as a user moves it: dragged with the left
button and with Ctrl and the arrow keys, Home and End, never past its edges. Every pixel of the
test picture says where it is, so a screenshot tells which part of the picture is on show."""
import os
import subprocess
import unittest

from lcharness import IM, E2ETest, make_positions, position, wait_until, winpath

W, H = 3000, 2000  # larger than the 1280x1024 screen both ways




class Pan(E2ETest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pic = make_positions(os.path.join(cls.dir, 'pan.bmp'), W, H, 'BMP3:')

    def shows(self, at):
        """The picture's pixel the screen shows at a point."""
        return position(self.s.screenshot().pixel(*at))

    def wait_shows(self, at, want, timeout=30):
        wait_until(lambda: self.shows(at), timeout, f'the screen at {at} to show the picture\'s pixel {want}',
                   ok=lambda seen: seen == want)

    def test_a_picture_larger_than_the_screen_is_moved_by_drag_and_keys_within_its_edges(self):
        title = f'pan.bmp [{W}x{H}]'
        _, wid = self.open_window(winpath(self.pic), title=r'pan\.bmp \[3000x2000\]')
        self.s.popup(wid, 'f')  # Full Size: the view takes the picture's size, the window the screen
        cx, cy, cw, ch = self.s.client(title)
        vx, vy = cx + 2, cy + 2  # the view's picture starts inside its border
        # The last pixel seen: the window's client area within the screen.
        last = (min(cx + cw, self.s.width) - 1, min(cy + ch, self.s.height) - 1)
        seen_w, seen_h = last[0] - vx + 1, last[1] - vy + 1
        probe = (vx + 50, vy + 50)
        self.wait_shows(probe, (50, 50))

        # A drag moves the picture with the hand.
        self.s.drag(vx + 600, vy + 500, vx + 400, vy + 350)
        self.wait_shows(probe, (250, 200))
        self.assertEqual(self.s.title(wid), title)

        # Ctrl+End shows the bottom-right corner, and a drag cannot take it further.
        self.s.key('ctrl+End')
        self.wait_shows(last, (W - 1, H - 1))
        self.s.drag(vx + 700, vy + 600, vx + 100, vy + 100)
        self.wait_shows(last, (W - 1, H - 1))
        self.assertEqual(self.shows(probe), (W - seen_w + 50, H - seen_h + 50))

        # Ctrl+Left moves a tenth of what is seen back; Ctrl+Home goes to the top-left, where a
        # drag the other way stops too.
        self.s.key('ctrl+Left')
        self.wait_shows(last, (W - 1 - seen_w // 10, H - 1))
        self.s.key('ctrl+Home')
        self.wait_shows(probe, (50, 50))
        self.s.drag(vx + 100, vy + 100, vx + 700, vy + 600)
        self.wait_shows(probe, (50, 50))

        # The right button still gives the popup, and a size command starts again at the top-left.
        self.s.drag(vx + 600, vy + 500, vx + 400, vy + 350)
        self.wait_shows(probe, (250, 200))
        self.s.popup(wid, 'd')  # Double Size
        self.s.popup(wid, 'f')  # and Full Size again
        self.wait_shows(probe, (50, 50))


if __name__ == '__main__':
    unittest.main(verbosity=2)
