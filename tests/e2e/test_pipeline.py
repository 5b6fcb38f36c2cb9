"""Large pictures and hostile files as a user meets them: a camera-sized JPEG opens fitted, Full Size
then shows its own pixels one for one, the clipboard and the wallpaper get the picture at its natural
size, and files built to exhaust memory or crash a decoder give their message while the window lives on."""
import os
import struct
import subprocess
import unittest

from lcharness import IM, PATIENCE, E2ETest, picture_size, twips_to_px, wait_file, wait_until, winpath

W, H = 3000, 2400  # larger than the 1280x1024 screen both ways


def make_detailed(path):
    """A gradient with a one-pixel checkerboard in its top-left corner: scaled up from fewer pixels,
    the checkerboard turns to a flat grey."""
    subprocess.run([IM, '-size', f'{W}x{H}', 'gradient:#ff8000-#0040ff', '(', '-size', '400x300',
                    'pattern:gray50', ')', '-geometry', '+0+0', '-composite', '-quality', '92', path], check=True)
    return path


def raw_crop(path, x, y, w, h):
    """The RGB bytes of a crop of a picture, decoded by ImageMagick."""
    return subprocess.run([IM, path, '-crop', f'{w}x{h}+{x}+{y}', '-depth', '8', 'rgb:-'], capture_output=True,
                          check=True).stdout


def header_only_jpeg_bomb(path):
    """A JPEG of a few hundred bytes whose frame claims 64250 x 64250 pixels, progressive."""
    small = path + '.src.jpg'
    subprocess.run([IM, '-size', '16x16', 'xc:red', '-interlace', 'JPEG', small], check=True)
    with open(small, 'rb') as f:
        data = bytearray(f.read())
    os.unlink(small)
    sof = data.index(b'\xff\xc2')
    struct.pack_into('>HH', data, sof + 5, 64250, 64250)
    sos = data.index(b'\xff\xda')
    end = sos + 2 + struct.unpack_from('>H', data, sos + 2)[0] + 8
    with open(path, 'wb') as f:
        f.write(data[:end])
    return path


def bmp_bomb(path):
    """A bitmap header claiming 60000 x 60000 pixels at 24 bits: 10.8 GB."""
    header = b'BM' + struct.pack('<IHHI', 54, 0, 0, 54) + struct.pack('<IiiHHIIiiII', 40, 60000, 60000, 1, 24,
                                                                      0, 0, 0, 0, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + b'\x80' * 64)
    return path


def u32(*values):
    return b''.join(struct.pack('<I', v) for v in values)


def emf_header(total, records):
    """An enhanced metafile's header record, 26 mm square."""
    return (u32(1, 88, 0, 0, 99, 99, 0, 0, 2600, 2600, 0x464D4520, 0x00010000, total, records) +
            struct.pack('<HH', 1, 0) + u32(0, 0, 0, 1024, 768, 270, 203))


EMF_END = u32(14, 20, 0, 16, 20)


def emf_crash(path):
    """A polyline claiming 0x10000000 points that holds one: the system's player faults on it."""
    with open(path, 'wb') as f:
        f.write(emf_header(140, 3) + u32(87, 32, 0, 0, 50, 50, 0x10000000) + struct.pack('<hh', 10, 10) + EMF_END)
    return path


def emf_hang(path):
    """A record of size 0: the system's player replays it for ever."""
    with open(path, 'wb') as f:
        f.write(emf_header(120, 3) + u32(18, 0, 2) + EMF_END)
    return path


class Pipeline(E2ETest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.big = make_detailed(os.path.join(cls.dir, 'big.jpg'))

    def open_big(self):
        _, wid = self.open_window(winpath(self.big), title=rf'big\.jpg \[{W}x{H}\]')
        return wid

    def test_a_large_photo_opens_fitted_and_full_size_shows_its_own_pixels(self):
        wid = self.open_big()
        # Wider and taller than the screen, wider than tall: fitted by width.
        sw = self.s.width * 15
        vw, vh = (W + 4) * 15, (H + 4) * 15
        fit_w, fit_h = sw - 1000, sw / (vw / vh) - 1000
        self.s.wait_size(wid, twips_to_px(fit_w + 120), twips_to_px(fit_h + 400), slack=1)

        self.s.popup(wid, 'f')  # Full Size
        # The system keeps a window within the screen; the view takes the picture's natural size
        # inside it, and its top-left part shows.
        cx, cy, _, _ = self.s.client(f'big.jpg [{W}x{H}]')
        want = raw_crop(self.big, 20, 20, 60, 60)

        def difference(shot):
            got = shot.crop(cx + 2 + 20, cy + 2 + 20, 60, 60)
            return sum(abs(a - b) for a, b in zip(got, want)) / len(want)

        # The sharper pixels arrive from the background; until then an enlarged smaller decode shows.
        self.s.wait_screen(difference, 'the picture\'s own pixels one for one (mean difference under 8)',
                           ok=lambda diff: diff < 8)

    def test_the_clipboard_and_the_wallpaper_get_the_picture_at_its_natural_size(self):
        wid = self.open_big()
        self.s.popup(wid, 'o')  # Copy to Clipboard
        self.s.wait_clipboard('image/bmp')
        self.assertEqual(picture_size(self.s.pasted_bmp()), f'{W} {H}')

        target = os.path.join(self.dir, 'big.bmp')
        self.s.popup(wid, 'w')  # Set as Wallpaper
        self.s.msgbox('Set Wallpaper')
        self.s.press('Set Wallpaper', 1)  # OK
        self.assertEqual(picture_size(wait_file(target)), f'{W} {H}')
        # Pixel for pixel the picture as loaded: the checkerboard is there.
        self.assertEqual(raw_crop(target, 100, 100, 8, 1), raw_crop(self.big, 100, 100, 8, 1))

    def test_bombs_dropped_give_the_message_at_once_and_the_window_lives_on(self):
        small = os.path.join(self.dir, 'small.bmp')
        subprocess.run([IM, '-size', '300x200', 'xc:#00a000', small], check=True)
        _, wid = self.open_window(winpath(small), title=r'small\.bmp \[300x200\]')
        x, y, _, _ = self.s.geometry(wid)
        for bomb in (header_only_jpeg_bomb(os.path.join(self.dir, 'bomb.jpg')),
                     bmp_bomb(os.path.join(self.dir, 'bomb.bmp')),
                     emf_crash(os.path.join(self.dir, 'crash.emf'))):
            with self.subTest(bomb=os.path.basename(bomb)):
                self.assertEqual(self.s.drop(x + 100, y + 100, bomb), 0)
                # Soon: a bomb that got through would take a minute and gigabytes. Watched from X,
                # so no Wine process's start counts; the deadline leaves room for a loaded machine.
                self.s.wait_window('^Lumicrest File Viewing$', timeout=15)
                text, icon = self.s.msgbox('Lumicrest File Viewing')
                self.assertEqual((text, icon), (f'Unable to open the file: {winpath(bomb)}', 'exclamation'))
                self.s.key('Return')
                self.s.wait_gone('^Lumicrest File Viewing$')
                # Still there, the old picture on show, and it still opens pictures.
                self.assertEqual(self.s.title(wid), f'Loading...{os.path.basename(bomb)}')
        self.assertEqual(self.s.drop(x + 100, y + 100, small), 0)
        self.s.wait_title(wid, r'small\.bmp \[300x200\]')

    def running(self):
        """How many processes of the program run, the viewer's and its metafile workers', as
        Windows counts them."""
        code, out = self.s.probe('procs', 'Lumicrest.exe')
        self.assertEqual(code, 0, 'lc_probe procs failed')
        return int(out.split('\n')[0])

    def wait_running(self, count):
        wait_until(self.running, PATIENCE, f'{count} processes of the program', ok=lambda n: n == count)

    def test_no_metafile_worker_outlives_the_viewer(self):
        good = os.path.join(self.dir, 'good.emf')
        with open(good, 'wb') as f:
            f.write(emf_header(108, 2) + EMF_END)
        p, wid = self.open_window(winpath(good), title=r'good\.emf \[[0-9]+x[0-9]+\]')
        self.assertEqual(self.running(), 1, 'the worker is gone once the metafile is drawn')
        # Closed by the user: nothing of the program is left.
        self.s.x('xdotool', 'windowactivate', '--sync', str(wid), check=False)
        self.s.key('alt+F4')
        p.wait(timeout=PATIENCE)  # the program ends
        self.assertEqual(self.running(), 0)

        # A viewer that ends while its worker is stuck in the player takes the worker with it.
        hang = emf_hang(os.path.join(self.dir, 'hang.emf'))
        p = self.s.start(winpath(hang))
        self.wait_running(2)  # the worker is drawing the metafile
        p.kill()  # the viewer ends, as if it crashed or was ended from the task manager
        self.wait_running(0)


if __name__ == '__main__':
    unittest.main(verbosity=2)
