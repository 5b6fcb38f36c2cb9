"""Camera RAW files as a photographer meets them: a DNG opened from the command line or dropped on
the window shows its embedded preview at once, under a title with the size LibRaw develops it to;
Full Size develops it and the clipboard takes the development (warm, where the preview is cool, so
the screen tells them apart);
turned by its orientation; and → steps through a folder of them. The DNGs are written here by our
own script (tests/win/make_raw_fixtures.py)."""
import os
import re
import subprocess
import unittest

from lcharness import IM, PATIENCE, SOURCE, E2ETest, picture_size, wait_until, winpath

WRITER = os.path.join(SOURCE, 'tests', 'win', 'make_raw_fixtures.py')
W, H = 2000, 1500  # larger than the 1280x1024 screen: opened fitted
BIG_W, BIG_H = 6000, 4000
DEVELOPED = f'{BIG_W}x{BIG_H} of {BIG_W}x{BIG_H}'  # the decode's mark of the whole development


def write_dng(path, size, preview=None, orientation=1):
    args = ['python3', WRITER, '--dng', path, '--size', size, '--orientation', str(orientation)]
    if preview:
        args += ['--preview', preview]
    subprocess.run(args, check=True)
    return path


def cool(rgb):
    return rgb[2] > rgb[0] + 60  # the preview: blue well above red


def warm(rgb):
    return rgb[0] > rgb[2] + 60  # the development: red well above blue


class Raw(E2ETest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.photo = write_dng(os.path.join(cls.dir, 'photo.dng'), f'{W}x{H}', preview='1000x750')
        cls.upright = write_dng(os.path.join(cls.dir, 'upright.dng'), f'{W}x{H}', preview='1000x750', orientation=6)
        cls.folder = os.path.join(cls.dir, 'card')
        os.makedirs(cls.folder)
        # A 24-megapixel DNG, whose development takes a while, and a preview that shows at once.
        cls.big = write_dng(os.path.join(cls.dir, 'big.dng'), f'{BIG_W}x{BIG_H}', preview='600x400')
        cls.card = [write_dng(os.path.join(cls.folder, f'img_{i}.dng'), f'{300 + 2 * i}x200', preview='150x100')
                    for i in range(3)]

    def marks(self, name, detail=''):
        """The program's own marks of that name so far (its trace, which Wine prints to the log)."""
        self.s.log.flush()
        with open(self.s.log.name, encoding='latin-1') as f:
            return re.findall(r'Lumicrest: mark ' + name + r' \d+ ?' + detail, f.read())

    def programs(self):
        """This test's Lumicrest processes still running (the viewer and its RAW workers): other
        Wine prefixes on the machine are left out."""
        prefix = ('WINEPREFIX=' + self.s.env['WINEPREFIX']).encode()
        found = []
        for pid in filter(str.isdigit, os.listdir('/proc')):
            try:
                with open(f'/proc/{pid}/cmdline', 'rb') as f:
                    args = f.read()
                with open(f'/proc/{pid}/environ', 'rb') as f:
                    env = f.read().split(b'\0')
            except OSError:
                continue
            if b'Lumicrest.exe' in args and prefix in env:
                found.append(pid)
        return found

    def centre(self, wid):
        cx, cy, cw, ch = self.s.client(self.s.title(wid))
        return cx + cw // 2, cy + ch // 2

    def wait_centre(self, wid, ok, what):
        at = self.centre(wid)
        self.s.wait_screen(lambda shot: shot.pixel(*at), what, ok=ok)

    def test_a_dng_from_the_command_line_shows_its_preview_and_develops_at_full_size(self):
        _, wid = self.open_window(winpath(self.photo), title=rf'photo\.dng \[{W}x{H}\]')
        self.wait_centre(wid, cool, 'the preview (cool) in the middle of the view')
        self.s.popup(wid, 'f')  # Full Size: 1:1 pixels are the development's
        self.wait_centre(wid, warm, 'the developed picture (warm) in the middle of the view')
        self.assertRegex(self.s.title(wid), rf'photo\.dng \[{W}x{H}\]')
        # The clipboard takes the developed picture, at the size in the title.
        self.s.popup(wid, 'o')  # Copy to Clipboard
        self.s.wait_clipboard('image/bmp')
        pasted = self.s.pasted_bmp()
        self.assertEqual(picture_size(pasted), f'{W} {H}')
        middle = subprocess.run([IM, pasted, '-crop', f'1x1+{W // 2}+{H // 2}', '-depth', '8', 'rgb:-'],
                                capture_output=True, check=True).stdout
        self.assertTrue(warm(tuple(middle[:3])), tuple(middle[:3]))

    def test_a_turned_dng_shows_upright_with_its_upright_size(self):
        _, wid = self.open_window(winpath(self.upright), title=rf'upright\.dng \[{H}x{W}\]')
        self.wait_centre(wid, cool, 'the preview (cool) in the middle of the view')
        # The scene's dark corner is its top left; turned a quarter clockwise it is the top right.
        cx, cy, cw, ch = self.s.client(self.s.title(wid))
        self.s.wait_screen(lambda shot: (shot.pixel(cx + 12, cy + 12), shot.pixel(cx + cw - 12, cy + 12)),
                           'the dark corner at the top right',
                           ok=lambda p: sum(p[1]) < sum(p[0]) - 100)

    def test_a_dropped_dng_opens_in_place_of_the_picture_shown(self):
        _, wid = self.open_window(winpath(self.card[0]), title=r'img_0\.dng \[300x200\]')
        x, y, w, h = self.s.geometry(wid)
        self.assertEqual(self.s.drop(x + w // 2, y + h // 2, self.photo), 0)
        self.s.wait_title(wid, rf'photo\.dng \[{W}x{H}\]')
        self.wait_centre(wid, cool, 'the dropped DNG\'s preview (cool)')

    def test_the_arrow_keys_step_through_a_folder_of_dngs(self):
        _, wid = self.open_window(winpath(self.card[0]), title=r'img_0\.dng \[300x200\]')
        self.s.x('xdotool', 'windowactivate', '--sync', str(wid), check=False)
        self.s.key('Right')
        self.s.wait_title(wid, r'img_1\.dng \[302x200\]')
        self.s.key('Right')
        self.s.wait_title(wid, r'img_2\.dng \[304x200\]')
        self.s.key('Left')
        self.s.wait_title(wid, r'img_1\.dng \[302x200\]')

    def test_the_window_answers_while_a_raw_develops_and_esc_cancels_it(self):
        p, wid = self.open_window(winpath(self.big), title=rf'big\.dng \[{BIG_W}x{BIG_H}\]')
        self.s.x('xdotool', 'windowactivate', '--sync', str(wid), check=False)
        # Copy to the clipboard develops the whole RAW; Esc meanwhile cancels that, and does not
        # close the window.
        self.s.key('ctrl+c', 'Escape')
        wait_until(lambda: self.marks('development-cancelled'), PATIENCE, 'the development cancelled')
        self.s.answered(wid)
        self.assertIsNone(p.poll(), 'Esc closed the window instead of cancelling the development')
        self.assertRegex(self.s.title(wid), rf'big\.dng \[{BIG_W}x{BIG_H}\]')
        self.assertEqual(self.marks('decoded', DEVELOPED), [])
        # Again, with F1 meanwhile: the keys' box comes while the RAW is still being developed.
        self.s.key('ctrl+c', 'F1')
        wait_until(lambda: self.s.shows('Lumicrest Keys'), PATIENCE, 'the keys\' box')
        self.assertEqual(self.marks('decoded', DEVELOPED), [], 'the keys\' box waited for the development')
        self.s.key('Return')
        wait_until(lambda: self.marks('decoded', DEVELOPED), PATIENCE, 'the development done')
        self.s.wait_clipboard('image/bmp')
        self.s.key('Escape')  # nothing being developed: Esc closes the window as always
        self.assertEqual(p.wait(timeout=PATIENCE), 0)

    def test_closing_the_window_while_a_raw_develops_ends_the_worker(self):
        p, wid = self.open_window(winpath(self.big), title=rf'big\.dng \[{BIG_W}x{BIG_H}\]')
        self.s.x('xdotool', 'windowactivate', '--sync', str(wid), check=False)
        self.s.key('ctrl+c', 'alt+F4')
        self.assertEqual(p.wait(timeout=PATIENCE), 0)
        # Closed in the middle: the development was never finished, and no worker outlives the window.
        self.assertEqual(self.marks('decoded', DEVELOPED), [])
        wait_until(self.programs, PATIENCE, 'no Lumicrest process of this test left', ok=lambda left: not left)


if __name__ == '__main__':
    unittest.main(verbosity=2)
