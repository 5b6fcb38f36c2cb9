"""Animated AVIF: an image sequence plays on the screen, each frame whole (both of its halves at
once), and one that plays once stops on its last frame, which is what Copy takes."""
import os
import subprocess
import sys
import unittest

from lcharness import IM, E2ETest, close_to, user_pause, wait_until, winpath

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'win'))
from avif_sequence import encode, with_plays  # noqa: E402

RED, BLUE, GREEN, YELLOW = (255, 0, 0), (0, 0, 255), (0, 255, 0), (255, 255, 0)
# Each frame's left and right halves.
FRAMES = [(RED, BLUE), (GREEN, YELLOW), (BLUE, RED)]
NAMES = {RED: 'red', BLUE: 'blue', GREEN: 'lime', YELLOW: 'yellow'}


class AvifSequence(E2ETest):
    def sequence(self, name, plays=None, ms=300, frames_shown=FRAMES):
        """A 120x80 sequence of `frames_shown`, `ms` each; playing for ever, or `plays` times."""
        frames = []
        for i, (left, right) in enumerate(frames_shown):
            frames.append(os.path.join(self.s.tmp, f'{name}-{i}.png'))
            subprocess.run([IM, '-size', '60x80', f'xc:{NAMES[left]}', '-size', '60x80', f'xc:{NAMES[right]}',
                            '+append', f'PNG24:{frames[-1]}'], check=True)
        path = os.path.join(self.dir, name)
        encode(frames, [ms] * len(frames), path, extra=['-y', '420'])
        if plays is not None:
            with open(path, 'rb') as f:
                data = with_plays(f.read(), plays)
            with open(path, 'wb') as f:
                f.write(data)
        return path

    def frame_at(self, left, right):
        """Which frame the screen shows, by both halves in one screenshot; None between frames."""
        shot = self.s.screenshot()
        seen = (shot.pixel(*left), shot.pixel(*right))
        return next((i for i, (l, r) in enumerate(FRAMES) if close_to(seen[0], l) and close_to(seen[1], r)), None)

    def test_the_frames_change_on_the_screen(self):
        path = self.sequence('play.avif')
        self.open_window(winpath(path), title=r'play\.avif \[120x80\]')
        cx, cy, _, _ = self.s.client('play.avif [120x80]')
        left, right = (cx + 2 + 20, cy + 2 + 40), (cx + 2 + 100, cy + 2 + 40)
        seen = set()

        def look():
            seen.add(self.frame_at(left, right))
            return seen

        wait_until(look, 60, 'every frame on the screen', ok=lambda s: {0, 1, 2} <= s, every=0.05)

    def test_played_once_it_stops_on_its_last_frame_which_copy_takes(self):
        path = self.sequence('once.avif', plays=1)
        _, wid = self.open_window(winpath(path), title=r'once\.avif \[120x80\]')
        cx, cy, _, _ = self.s.client('once.avif [120x80]')
        left, right = (cx + 2 + 20, cy + 2 + 40), (cx + 2 + 100, cy + 2 + 40)
        wait_until(lambda: self.frame_at(left, right), 60, 'the last frame', ok=lambda f: f == 2, every=0.05)
        self.s.key('ctrl+c')
        self.s.wait_clipboard()
        bmp = self.s.pasted_bmp()
        pixels = subprocess.run([IM, bmp, '-format', '%[fx:int(255*p{20,40}.r)],%[fx:int(255*p{20,40}.g)],'
                                 '%[fx:int(255*p{20,40}.b)],%[fx:int(255*p{100,40}.r)],%[fx:int(255*p{100,40}.g)],'
                                 '%[fx:int(255*p{100,40}.b)]', 'info:'], capture_output=True, text=True,
                                check=True).stdout
        values = [int(v) for v in pixels.split(',')]
        self.assertTrue(close_to(tuple(values[:3]), BLUE) and close_to(tuple(values[3:]), RED), pixels)
        user_pause(1.5)  # longer than a play through: it must not have started again
        self.assertEqual(self.frame_at(left, right), 2)

    def test_minimized_it_waits_and_restored_it_goes_on(self):
        # Five frames of a second each, played once: red, lime, blue, yellow, then red|blue, which no
        # screenshot taken while one frame was painted over the one before can show.
        shown = [(RED, RED), (GREEN, GREEN), (BLUE, BLUE), (YELLOW, YELLOW), (RED, BLUE)]
        path = self.sequence('slow.avif', plays=1, ms=1000, frames_shown=shown)
        _, wid = self.open_window(winpath(path), title=r'slow\.avif \[120x80\]')

        def frame():
            cx, cy, _, _ = self.s.client('slow.avif [120x80]')
            shot = self.s.screenshot()
            seen = (shot.pixel(cx + 2 + 20, cy + 2 + 40), shot.pixel(cx + 2 + 100, cy + 2 + 40))
            return next((i for i, (l, r) in enumerate(shown) if close_to(seen[0], l) and close_to(seen[1], r)), None)

        wait_until(frame, 60, 'the second frame', ok=lambda f: f == 1, every=0.05)
        self.s.key('alt+space', 'n')  # the window menu's Minimize
        self.s.wait_minimized(wid)
        user_pause(5)  # left minimized for longer than the frames left would play
        code, _ = self.s.probe('restore', 'slow.avif [120x80]')
        self.assertEqual(code, 0)
        first = wait_until(frame, 60, 'a frame after the restore', ok=lambda f: f is not None, every=0.05)
        self.assertIn(first, (1, 2, 3), 'it went on playing while minimized')
        wait_until(frame, 60, 'the last frame', ok=lambda f: f == 4, every=0.05)


if __name__ == '__main__':
    unittest.main(verbosity=2)
