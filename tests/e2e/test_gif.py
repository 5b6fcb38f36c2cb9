"""GIF: a frame smaller than its logical screen shows on the whole screen at its offset, and
animations (GIF, WebP and JPEG XL) play, pause while the window is minimized and leave the window free for the user."""
import os
import re
import subprocess
import unittest

from lcharness import IM, E2ETest, close_to, user_pause, wait_until, winpath

WHITE, RED, BLUE, GREEN, YELLOW, BLACK = (255, 255, 255), (255, 0, 0), (0, 0, 255), (0, 255, 0), (255, 255, 0), (0, 0, 0)
LOOPING = b'\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00'


def animation(path, delay, colours, once=False):
    """A 120x80 animation of plain frames, `delay` hundredths each; looping unless `once`."""
    subprocess.run([IM, '-delay', str(delay), '-size', '120x80', *[f'xc:{c}' for c in colours], path], check=True)
    if once:  # ImageMagick always writes the looping extension: without it a GIF plays once
        with open(path, 'rb') as f:
            data = f.read()
        assert LOOPING in data
        with open(path, 'wb') as f:
            f.write(data.replace(LOOPING, b''))
    return path


class Gif(E2ETest):
    def test_a_frame_smaller_than_its_screen_shows_at_its_offset_titled_with_the_screen(self):
        # A 150x100 logical screen and one 100x100 red frame at (50, 0).
        path = os.path.join(self.dir, 'canvas.gif')
        subprocess.run([IM, '-size', '100x100', 'xc:red', '-repage', '150x100+50+0', path], check=True)
        self.open_window(winpath(path), title=r'canvas\.gif \[150x100\]')
        cx, cy, _, _ = self.s.client('canvas.gif [150x100]')
        vx, vy = cx + 2, cy + 2  # inside the view's border
        self.s.wait_colours({(vx + 10, vy + 50): WHITE, (vx + 48, vy + 99): WHITE, (vx + 52, vy + 1): RED,
                             (vx + 149, vy + 99): RED})
        # What no frame drew is transparent: it shows the window's own colour, not white.
        face = tuple(int(v) for v in (self.s.reg_query(r'Control Panel\Colors', 'ButtonFace') or '').split())
        self.assertEqual(len(face), 3)
        self.s.wait_screen(lambda shot: shot.pixel(vx + 10, vy + 50), f'the window\'s colour {face}',
                           ok=lambda seen: close_to(seen, face, 2))
        # Smaller than a window can be narrow, it is still titled with its screen.
        small = os.path.join(self.dir, 'small.gif')
        subprocess.run([IM, '-size', '50x50', 'xc:red', '-repage', '75x50+25+0', small], check=True)
        self.s.stop_wine()
        self.s.start_server()
        self.open_window(winpath(small), title=r'small\.gif \[75x50\]')

    def colour_at(self, at):
        shot = self.s.screenshot()
        return next((c for c in (RED, BLUE, GREEN, YELLOW, BLACK) if close_to(shot.pixel(*at), c)), None)

    def see_every_frame(self, path):
        """Opens a 120x80 animation of red, blue and lime frames and waits to see each on the screen."""
        name = os.path.basename(path)
        self.open_window(winpath(path), title=re.escape(f'{name} [120x80]'))
        cx, cy, _, _ = self.s.client(f'{name} [120x80]')
        at = (cx + 12, cy + 12)
        seen = set()

        def look():
            seen.add(self.colour_at(at))
            return seen

        wait_until(look, 60, 'every frame on the screen', ok=lambda s: {RED, BLUE, GREEN} <= s, every=0.03)

    def test_an_animation_plays_and_the_window_answers_meanwhile(self):
        path = animation(os.path.join(self.dir, 'play.gif'), 10, ['red', 'blue', 'lime'])
        _, wid = self.open_window(winpath(path), title=r'play\.gif \[120x80\]')
        cx, cy, _, _ = self.s.client('play.gif [120x80]')
        at = (cx + 2 + 10, cy + 2 + 10)  # up and left of where the popup opens
        seen = set()

        def look():
            seen.add(self.colour_at(at))
            return seen

        wait_until(look, 60, 'every frame on the screen', ok=lambda s: {RED, BLUE, GREEN} <= s, every=0.03)
        # The popup opens while it plays, and the frames go on beside it.
        x, y, _, _ = self.s.geometry(wid)
        self.s.open_popup(wid, at=(cx - x + 100, cy - y + 70))
        seen.clear()
        wait_until(look, 60, 'the frames going on beside the popup', ok=lambda s: {RED, BLUE, GREEN} <= s, every=0.03)
        self.s.key('Escape')
        self.s.wait_popup_gone()
        self.assertEqual(self.s.title(wid), 'play.gif [120x80]')

    def test_an_animated_webp_plays_too(self):
        frames = []
        for i, colour in enumerate(('red', 'blue', 'lime')):
            frames.append(os.path.join(self.s.tmp, f'frame{i}.png'))
            subprocess.run([IM, '-size', '120x80', f'xc:{colour}', frames[-1]], check=True)
        path = os.path.join(self.dir, 'play.webp')
        subprocess.run(['img2webp', '-loop', '0', '-lossless', '-d', '100', *frames, '-o', path], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.see_every_frame(path)

    def test_an_animated_jpeg_xl_plays_too(self):
        gif = animation(os.path.join(self.s.tmp, 'play.gif'), 10, ['red', 'blue', 'lime'])
        path = os.path.join(self.dir, 'play.jxl')
        subprocess.run(['cjxl', '-d', '0', gif, path], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        self.see_every_frame(path)

    def test_minimized_it_waits_and_restored_it_goes_on(self):
        path = animation(os.path.join(self.dir, 'once.gif'), 100, ['red', 'blue', 'lime', 'yellow', 'black'],
                         once=True)
        _, wid = self.open_window(winpath(path), title=r'once\.gif \[120x80\]')
        cx, cy, _, _ = self.s.client('once.gif [120x80]')
        at = (cx + 2 + 60, cy + 2 + 40)
        wait_until(lambda: self.colour_at(at), 60, 'the second frame', ok=lambda c: c == BLUE, every=0.05)
        self.s.key('alt+space', 'n')  # the window menu's Minimize
        self.s.wait_minimized(wid)
        user_pause(5)  # left minimized for longer than the frames left would play
        code, _ = self.s.probe('restore', 'once.gif [120x80]')
        self.assertEqual(code, 0)
        cx, cy, _, _ = self.s.client('once.gif [120x80]')
        at = (cx + 2 + 60, cy + 2 + 40)
        first = wait_until(lambda: self.colour_at(at), 60, 'a frame after the restore', ok=bool, every=0.05)
        self.assertIn(first, (BLUE, GREEN, YELLOW), 'it went on playing while minimized')
        # Played once through, it stops on its last frame.
        wait_until(lambda: self.colour_at(at), 60, 'the last frame', ok=lambda c: c == BLACK, every=0.05)


if __name__ == '__main__':
    unittest.main(verbosity=2)
