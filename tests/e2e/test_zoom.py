"""Zoom and turn, as a user does them: Ctrl+wheel over a point of the picture, + and -, Ctrl+0 and
Ctrl+1, R and L. Every pixel of the test picture says where it is (red x % 256, green y % 256,
blue the high bits of both), so a screenshot tells which picture pixel is under a screen pixel."""
import os
import subprocess
import unittest

from lcharness import IM, PATIENCE, E2ETest, make_positions, position, wait_file, wait_until, winpath

W, H = 1600, 1200  # larger than the screen shows whole: opened fitted




def near(a, b, slack=1):
    return abs(a[0] - b[0]) <= slack and abs(a[1] - b[1]) <= slack


def pixel_of(bmp, x, y):
    out = subprocess.run([IM, bmp, '-crop', f'1x1+{x}+{y}', '-depth', '8', 'rgb:-'], capture_output=True,
                         check=True).stdout
    return tuple(out[:3])


class Zoom(E2ETest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.pic = make_positions(os.path.join(cls.dir, 'pos.png'), W, H)
        cls.title = f'pos.png [{W}x{H}]'

    def open(self):
        _, wid = self.open_window(winpath(self.pic), title=r'pos\.png \[1600x1200\]')
        self.s.x('xdotool', 'windowactivate', '--sync', str(wid), check=False)
        cx, cy, cw, ch = self.s.client(self.title)
        self.wid = wid
        # The view's picture starts inside its border; the view fills the client area (its frame
        # margins are the window's caption and borders).
        self.vx, self.vy = cx + 2, cy + 2
        self.centre = (self.vx + (cw - 4) // 2, self.vy + (ch - 4) // 2)
        return cx, cy, cw, ch

    def shows(self, at):
        return position(self.s.screenshot().pixel(*at))

    def wait_shows(self, points, what):
        """Waits until each screen point shows a picture pixel near the one wanted ({at: want})."""
        return self.s.wait_screen(lambda shot: {p: position(shot.pixel(*p)) for p in points}, what,
                                  ok=lambda seen: all(near(seen[p], w) for p, w in points.items()))

    @staticmethod
    def differs(a, b):
        """How far apart two crops of the screen are: the largest difference of any byte."""
        if len(a) != len(b):
            return 256
        return max(abs(x - y) for x, y in zip(a[::7], b[::7]))

    def one_to_one(self, at):
        """Waits until the screen shows 1:1 pixels at a point: its right neighbour is the next pixel."""
        def look(shot):
            a, b = position(shot.pixel(*at)), position(shot.pixel(at[0] + 1, at[1] + 1))
            return a, b
        a, _ = self.s.wait_screen(look, f'1:1 pixels at {at}', ok=lambda ab: ab[1] == (ab[0][0] + 1, ab[0][1] + 1))
        return a

    def test_ctrl_wheel_keeps_the_pixel_under_the_cursor_and_keys_step(self):
        cx, cy, cw, ch = self.open()
        self.s.wait_settled(cx, cy, cw, ch)
        fitted = self.s.screenshot().crop(cx, cy, cw, ch)
        self.s.key('ctrl+1')  # 1:1 about the middle
        centre = self.centre
        mid = self.one_to_one(centre)
        self.assertTrue(near(mid, (W // 2, H // 2), 3), f'1:1 about the middle shows {mid}')
        self.assertEqual(self.s.title(self.wid), self.title)

        # A point whose neighbourhood does not wrap at 256, so that smooth pixels still name it.
        at = None
        for dx in range(-300, 300, 17):
            for dy in range(-200, 200, 13):
                p = (centre[0] + dx, centre[1] + dy)
                x, y = mid[0] + dx, mid[1] + dy
                if 20 <= x % 256 <= 120 and 20 <= y % 256 <= 200:
                    at = p
                    break
            if at:
                break
        under = self.shows(at)
        right = (at[0] + 100, at[1])
        # Ctrl+wheel away from the user zooms in by 1.25 about the cursor.
        self.s.x('xdotool', 'mousemove', str(at[0]), str(at[1]), 'keydown', 'ctrl', 'click', '4', 'keyup', 'ctrl')
        self.wait_shows({at: under, right: (under[0] + 80, under[1])}, 'a 125% zoom about the cursor')
        self.s.x('xdotool', 'mousemove', str(at[0]), str(at[1]), 'keydown', 'ctrl', 'click', '4', 'keyup', 'ctrl')
        self.wait_shows({at: under, right: (under[0] + 64, under[1])}, 'a 156% zoom about the cursor')
        self.s.x('xdotool', 'keydown', 'ctrl', 'click', '5', 'click', '5', 'keyup', 'ctrl')
        self.wait_shows({at: under, right: (under[0] + 100, under[1])}, 'back to 100% about the cursor')

        # + and - about the middle: 125%, back to 100%, then 80%: 100 screen pixels apart show
        # pixels 80, 100 and 125 apart, the middle staying.
        here = self.shows(centre)
        side = (centre[0] + 100, centre[1])

        def apart(want, what):
            self.s.wait_screen(lambda shot: (position(shot.pixel(*centre)), position(shot.pixel(*side))), what,
                               ok=lambda ab: near(ab[0], here) and abs(ab[1][0] - ab[0][0] - want) <= 1)

        self.s.key('equal')
        apart(80, '+ to 125%')
        self.s.key('minus')
        apart(100, '- back to 100%')
        self.s.key('KP_Subtract')
        apart(125, 'the keypad\'s - to 80%')
        # Ctrl+0: what the open left, pixel for pixel.
        # (Its pixels now scaled from the sharper ones the zoom decoded: the same within rounding.)
        self.s.key('ctrl+0')
        self.s.wait_screen(lambda shot: self.differs(shot.crop(cx, cy, cw, ch), fitted), 'the fitted picture again',
                           ok=lambda worst: worst <= 12)
        self.assertEqual(self.s.title(self.wid), self.title)
        # A size command after a zoom: Full Size as ever, the picture's top-left at the view's.
        self.s.key('KP_Add')
        self.s.popup(self.wid, 'f')
        self.wait_shows({(self.vx + 10, self.vy + 10): (10, 10), (self.vx + 200, self.vy + 100): (200, 100)},
                        'Full Size from the top-left')

    def test_from_400_percent_each_pixel_is_a_square(self):
        cx, cy, cw, ch = self.open()
        self.s.key('ctrl+1')
        centre = self.centre
        self.one_to_one(centre)
        for _ in range(8):  # 125, 156, 195, 200, 244, 305, 381, 400%
            self.s.key('KP_Add')

        def runs(shot):
            row = [shot.pixel(x, centre[1]) for x in range(centre[0] - 60, centre[0] + 60)]
            col = [shot.pixel(centre[0], y) for y in range(centre[1] - 60, centre[1] + 60)]
            lengths = []
            for line in (row, col):
                runs, n = [], 1
                for a, b in zip(line, line[1:]):
                    if a == b:
                        n += 1
                    else:
                        runs.append(n)
                        n = 1
                lengths += runs[1:]  # the first is cut by the line's start
            return lengths, row

        lengths, row = self.s.wait_screen(runs, 'squares of 4x4 screen pixels',
                                          ok=lambda lr: lr[0] and all(n == 4 for n in lr[0]))
        # Crisp: next to each square the next picture pixel, nothing between.
        xs = [position(c)[0] for c in row]
        self.assertTrue(all(b - a in (0, 1) for a, b in zip(xs, xs[1:])), xs)

    def test_turn_shows_clipboards_and_leaves_the_wallpaper_alone(self):
        cx, cy, cw, ch = self.open()
        self.s.wait_settled(cx, cy, cw, ch)
        before = self.s.screenshot().crop(cx, cy, cw, ch)
        self.s.key('r')
        turned = f'pos.png [{H}x{W}]'
        self.s.wait_title(self.wid, r'pos\.png \[1200x1600\]')
        tx, ty, tw, th = self.s.client(turned)
        # Turned a quarter clockwise: the picture's top-left is at the view's top-right.
        self.s.wait_screen(lambda shot: position(shot.pixel(tx + tw - 4, ty + 3)), 'the top-left at the top-right',
                           ok=lambda p: p[0] < 8 and p[1] < 8)
        self.s.key('ctrl+c')
        self.s.wait_clipboard()
        pasted = self.s.pasted_bmp()
        self.assertEqual(subprocess.run(['identify', '-format', '%w %h', pasted], capture_output=True, text=True,
                                        check=True).stdout, f'{H} {W}')
        # Picture pixel (x, y) is at (H - 1 - y, x) once turned.
        for x, y in ((10, 20), (700, 900)):
            self.assertEqual(position(pixel_of(pasted, H - 1 - y, x)), (x, y))
        # L turns it back: the same pixels as before.
        self.s.key('l')
        self.s.wait_title(self.wid, r'pos\.png \[1600x1200\]')
        self.s.wait_screen(lambda shot: shot.crop(cx, cy, cw, ch), 'the picture as opened',
                           ok=lambda crop: crop == before)
        # The wallpaper is the file as it is on disk, turned or not.
        self.s.key('r')
        self.s.wait_title(self.wid, r'pos\.png \[1200x1600\]')
        target = os.path.join(self.dir, 'pos.bmp')
        self.s.popup(self.wid, 'w')
        self.s.msgbox('Set Wallpaper')
        self.s.press('Set Wallpaper', 1)  # OK
        wait_file(target)
        self.assertEqual(subprocess.run(['identify', '-format', '%w %h', target], capture_output=True, text=True,
                                        check=True).stdout, f'{W} {H}')
        self.assertEqual(position(pixel_of(target, 10, 20)), (10, 20))



class SharperAtFullSize(E2ETest):
    """A camera photo opened fitted is decoded at a fraction of its size; zoomed to 100% it is
    decoded again, whole, in the background, and ends with the decoder's own pixels."""
    PW, PH = 6000, 4000

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.photo = os.path.join(cls.dir, 'photo.jpg')
        subprocess.run([IM, '-size', f'{cls.PW}x{cls.PH}', 'gradient:#ff8000-#0040ff', '-seed', '7', '-attenuate',
                        '0.6', '+noise', 'Uniform', '-quality', '90', cls.photo], check=True)

    def test_ctrl_1_on_a_fitted_24_megapixel_photo_shows_djpegs_pixels(self):
        _, wid = self.open_window(winpath(self.photo), title=r'photo\.jpg \[6000x4000\]')
        self.s.x('xdotool', 'windowactivate', '--sync', str(wid), check=False)
        cx, cy, cw, ch = self.s.client('photo.jpg [6000x4000]')
        self.s.key('ctrl+1')
        # About the middle: the picture's middle, give or take the view's rounding.
        px, py = cx + 2 + (cw - 4) // 2 - 8, cy + 2 + (ch - 4) // 2 - 8
        ppm = os.path.join(self.s.tmp, 'photo.ppm')
        with open(ppm, 'wb') as f:
            subprocess.run(['djpeg', self.photo], stdout=f, check=True)
        span = 24
        ref = subprocess.run([IM, ppm, '-crop', f'{16 + 2 * span}x{16 + 2 * span}+{self.PW // 2 - 8 - span}+'
                              f'{self.PH // 2 - 8 - span}', '-depth', '8', 'rgb:-'], capture_output=True,
                             check=True).stdout
        side = 16 + 2 * span

        def best(shot):
            """The smallest mean difference of a 16x16 patch of the screen from djpeg's pixels
            about the middle, over every place within `span` pixels."""
            got = shot.crop(px, py, 16, 16)
            result = 256.0
            for dy in range(0, 2 * span + 1):
                for dx in range(0, 2 * span + 1):
                    total = 0
                    for row in range(16):
                        a = got[row * 48:(row + 1) * 48]
                        o = ((dy + row) * side + dx) * 3
                        total += sum(abs(p - q) for p, q in zip(a, ref[o:o + 48]))
                        if total > 3 * 768:
                            break
                    result = min(result, total / 768)
            return result

        self.s.wait_screen(best, 'djpeg\'s own pixels one for one (mean difference under 2)', ok=lambda d: d < 2,
                           timeout=PATIENCE * 2)
        self.assertEqual(self.s.title(wid), 'photo.jpg [6000x4000]')

if __name__ == '__main__':
    unittest.main(verbosity=2)
