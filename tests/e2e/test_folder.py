"""A picture opened in a folder of 20,000: the file list holds every one of them, in order, and a
folder changed by another program is listed anew at the next open."""
import os
import re
import subprocess
import unittest

from lcharness import IM, E2ETest, twips_to_px, winpath

COUNT = 20000
W, H = 160, 120


def name(i):
    # Upper and lower case in turn: the order must ignore case.
    return f'{"IMG" if i % 2 else "img"}_{i:05d}.jpg'


def titled(file_name):
    return re.escape(f'{file_name} [{W}x{H}]')


class BigFolder(E2ETest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        picture = os.path.join(cls.s.tmp, 'one.jpg')
        subprocess.run([IM, '-size', f'{W}x{H}', 'gradient:red-blue', picture], check=True)
        cls.picture = picture
        for i in range(COUNT):
            os.link(picture, os.path.join(cls.dir, name(i)))
        # Left out of the list and the steps: an ending the program does not open, no ending of the
        # pattern, a folder.
        os.link(picture, os.path.join(cls.dir, 'IMG_99999.jp2'))
        open(os.path.join(cls.dir, 'zzz.txt'), 'w').close()
        os.makedirs(os.path.join(cls.dir, 'zz.jpg'))

    def open_in_folder(self, i):
        _, wid = self.open_window(winpath(os.path.join(self.dir, name(i))), title=titled(name(i)))
        self.s.x('xdotool', 'windowactivate', '--sync', str(wid), check=False)
        return wid

    def step(self, wid, key, file_name):
        self.s.key(key)
        self.s.wait_title(wid, titled(file_name), timeout=30)

    def drop(self, wid, file_name):
        cx, cy, _, _ = self.s.client(self.s.title(wid))
        self.assertEqual(self.s.drop(cx + 20, cy + 8, os.path.join(self.dir, file_name)), 0)
        self.s.wait_title(wid, titled(file_name), timeout=60)

    def test_the_list_holds_every_picture_in_order(self):
        wid = self.open_in_folder(10000)
        for key, expected in (('Right', name(10001)), ('End', name(COUNT - 1)), ('Home', name(0)),
                              ('Left', name(COUNT - 1)), ('Right', name(0))):
            with self.subTest(key=key, expected=expected):
                self.step(wid, key, expected)

        # The list shown, its line clicked: the list box itself steps through the same names.
        self.s.popup(wid, 'b')  # Browse On
        cx, cy, _, _ = self.s.client(self.s.title(wid))
        self.s.click(cx + twips_to_px(120) + 20, cy + twips_to_px((H + 4) * 15 + 400 - 750) + 7)
        self.step(wid, 'Down', name(1))
        self.step(wid, 'End', name(COUNT - 1))

    def test_the_list_shown_at_once_has_the_picture_selected(self):
        wid = self.open_in_folder(7000)
        self.s.popup(wid, 'b')  # Browse On, before anything has stepped through the list
        # Its one line shows the selected entry: a click on it selects nothing new.
        cx, cy, _, _ = self.s.client(self.s.title(wid))
        self.s.click(cx + twips_to_px(120) + 20, cy + twips_to_px((H + 4) * 15 + 400 - 750) + 7)
        self.step(wid, 'Down', name(7001))
        self.step(wid, 'Up', name(7000))

    def test_a_folder_changed_by_another_program_is_listed_anew(self):
        wid = self.open_in_folder(5)
        added = os.path.join(self.dir, 'zzzz.jpg')
        renamed_from, renamed_to = os.path.join(self.dir, name(COUNT - 2)), os.path.join(self.dir, '0000.jpg')
        try:
            os.link(self.picture, added)
            self.drop(wid, name(0))
            self.step(wid, 'End', 'zzzz.jpg')

            os.unlink(added)
            os.rename(renamed_from, renamed_to)
            self.drop(wid, name(1))
            self.step(wid, 'End', name(COUNT - 1))
            self.step(wid, 'Left', name(COUNT - 3))
            self.step(wid, 'Home', '0000.jpg')
            self.step(wid, 'Right', name(0))
        finally:
            if os.path.exists(added):
                os.unlink(added)
            if os.path.exists(renamed_to):
                os.rename(renamed_to, renamed_from)


if __name__ == '__main__':
    unittest.main(verbosity=2)
