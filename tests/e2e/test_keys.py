"""Keys and the wheel as a user of a Windows viewer reaches for them, and photos shown upright."""
import os
import struct
import subprocess
import unittest

from lcharness import IM, PATIENCE, E2ETest, twips_to_px, wait_until, winpath

COLOURS = {'a': '#ff0000', 'b': '#00c000', 'c': '#0000ff', 'd': '#c0c000'}


class Keys(E2ETest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Four pictures of different sizes, so the title tells which one is on show.
        for i, (name, colour) in enumerate(COLOURS.items()):
            subprocess.run([IM, '-size', f'{200 + 20 * i}x150', f'xc:{colour}', os.path.join(cls.dir, f'{name}.bmp')],
                           check=True)

    def title_of(self, name):
        i = list(COLOURS).index(name)
        return f'{name}.bmp [{200 + 20 * i}x150]'

    def open_b(self):
        p, wid = self.open_window(winpath(os.path.join(self.dir, 'b.bmp')), title=r'b\.bmp \[220x150\]')
        self.s.x('xdotool', 'windowactivate', '--sync', str(wid), check=False)
        return p, wid

    def test_each_key_steps_through_the_folder(self):
        _, wid = self.open_b()
        for key, name in (('Right', 'c'), ('Next', 'd'), ('space', 'a'),  # wraps to the first
                          ('Left', 'd'), ('Prior', 'c'), ('BackSpace', 'b'), ('Home', 'a'), ('End', 'd')):
            with self.subTest(key=key):
                self.s.key(key)
                self.s.wait_title(wid, self.title_of(name).replace('.', r'\.').replace('[', r'\[').replace(']', r'\]'))

    def test_the_wheel_steps_back_and_forth(self):
        _, wid = self.open_b()
        x, y, w, h = self.s.geometry(wid)
        self.s.x('xdotool', 'mousemove', str(x + w // 2), str(y + h // 2))
        self.s.x('xdotool', 'click', '5')  # wheel down: the next picture
        self.s.wait_title(wid, r'c\.bmp \[240x150\]')
        self.s.x('xdotool', 'click', '4', 'click', '4')  # up twice
        self.s.wait_title(wid, r'a\.bmp \[200x150\]')

    def test_the_popup_from_the_keyboard(self):
        for key in ('Menu', 'shift+F10'):
            with self.subTest(key=key):
                _, wid = self.open_b()
                w0, h0 = self.s.geometry(wid)[2:]
                self.s.key(key)
                wait_until(self.s.menus, PATIENCE, f'the popup after {key}', ok=len)
                self.s.key('h')  # Half Size, chosen by its access key in the popup
                self.s.wait_size(wid, twips_to_px((224 * 15) / 2 + 120), twips_to_px((154 * 15) / 2 + 400), slack=1)
                self.assertNotEqual(self.s.geometry(wid)[2:], (w0, h0))
                self.tearDown()

    def test_ctrl_o_opens_through_the_open_dialog(self):
        _, wid = self.open_b()
        self.s.key('ctrl+o')
        dialog = self.s.wait_window('^Open$')
        # Typing goes to the dialog once it has the keyboard.
        wait_until(lambda: self.s.x('xdotool', 'getwindowfocus', check=False).strip(), PATIENCE,
                   f'the keyboard focus on the dialog ({dialog})', ok=lambda focus: focus == str(dialog))
        self.s.x('xdotool', 'type', '--delay', '20', winpath(os.path.join(self.dir, 'd.bmp')))
        self.s.key('Return')
        self.s.wait_title(wid, r'd\.bmp \[260x150\]')

    def test_ctrl_c_copies_and_escape_closes(self):
        p, wid = self.open_b()
        self.s.key('ctrl+c')
        self.s.wait_clipboard('image/bmp')
        code, info = self.s.probe('clipinfo')
        self.assertEqual(info.split('\n')[0], 'bitmap 220 150')
        self.s.key('Escape')
        self.assertEqual(p.wait(timeout=PATIENCE), 0)
        self.assertEqual(self.s.windows(), [])


def with_orientation(path, orientation):
    """Writes an EXIF block holding only the orientation right after the JPEG's start marker."""
    tiff = b'II*\0' + struct.pack('<IH', 8, 1) + struct.pack('<HHIHH', 0x0112, 3, 1, orientation, 0) + b'\0' * 4
    payload = b'Exif\0\0' + tiff
    with open(path, 'rb') as f:
        data = f.read()
    with open(path, 'wb') as f:
        f.write(data[:2] + b'\xff\xe1' + struct.pack('>H', len(payload) + 2) + payload + data[2:])


class Upright(E2ETest):
    def test_a_photo_with_an_orientation_shows_as_the_camera_meant(self):
        # Stored 300 x 200 with four coloured quarters, marked "turn 90 degrees clockwise to view".
        stored = os.path.join(self.dir, 'phone.jpg')
        subprocess.run([IM, '-size', '150x100', 'xc:red', 'xc:lime', '+append', '(', '-size', '150x100',
                        'xc:blue', 'xc:yellow', '+append', ')', '-append', '-quality', '95', stored], check=True)
        with_orientation(stored, 6)
        upright = os.path.join(self.dir, 'upright.png')
        subprocess.run([IM, stored, '-auto-orient', upright], check=True)
        _, wid = self.open_window(winpath(stored), title=r'phone\.jpg \[200x300\]')
        cx, cy, _, _ = self.s.client('phone.jpg [200x300]')
        want = {}
        for x, y in ((40, 60), (160, 60), (40, 240), (160, 240)):
            colour = subprocess.run([IM, upright, '-format', f'%[fx:int(255*p{{{x},{y}}}.r)],'
                                     f'%[fx:int(255*p{{{x},{y}}}.g)],%[fx:int(255*p{{{x},{y}}}.b)]', 'info:'],
                                    capture_output=True, text=True, check=True).stdout
            # The view's border is 2 pixels wide.
            want[(cx + 2 + x, cy + 2 + y)] = tuple(int(v) for v in colour.split(','))
        self.s.wait_colours(want)


if __name__ == '__main__':
    unittest.main(verbosity=2)
