"""The keys step through every picture of the folder the program opens, in the list's order,
HEICs among JPEGs; the list shown keeps to its own kinds, and the view's keys work while it has
the keys."""
import os
import re
import subprocess
import unittest

from lcharness import IM, E2ETest, twips_to_px, winpath

# Each its own size, so that the title says which is on show.
FILES = [('a.jpg', 64, 48), ('b.heic', 66, 50), ('C.jpg', 68, 52), ('d.heic', 70, 54), ('e.png', 72, 56)]
# The other endings of the same kinds, in a folder of their own.
ENDINGS = [('a.jpg', 60, 40), ('b.jpeg', 61, 41), ('c.jfif', 62, 42), ('d.tif', 63, 43), ('e.hif', 64, 44)]


def titled(name, w, h):
    return re.escape(f'{name} [{w}x{h}]')


class Stepping(E2ETest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.endings = os.path.join(cls.dir, 'endings')
        os.makedirs(cls.endings)
        for folder, files in ((cls.dir, FILES), (cls.endings, ENDINGS)):
            for name, w, h in files:
                path = os.path.join(folder, name)
                if name.endswith(('.heic', '.hif')):
                    png = os.path.join(cls.s.tmp, name + '.png')
                    subprocess.run([IM, '-size', f'{w}x{h}', 'gradient:red-blue', png], check=True)
                    subprocess.run(['heif-enc', '-q', '90', '-o', path, png], check=True, stdout=subprocess.DEVNULL)
                else:
                    # ImageMagick writes by the name's ending; .jpeg, .jpe and .jfif are JPEGs.
                    kind = 'tiff' if name.endswith('.tif') else 'png' if name.endswith('.png') else 'jpeg'
                    subprocess.run([IM, '-size', f'{w}x{h}', 'gradient:green-blue', f'{kind}:{path}'], check=True)
        open(os.path.join(cls.dir, 'notes.txt'), 'w').close()

    def test_the_arrows_visit_every_picture_in_the_lists_order(self):
        _, wid = self.open_window(winpath(os.path.join(self.dir, 'a.jpg')), title=titled(*FILES[0]))
        self.s.x('xdotool', 'windowactivate', '--sync', str(wid), check=False)
        for key, i in (('Right', 1), ('Right', 2), ('Right', 3), ('Right', 4), ('Right', 0), ('Left', 4),
                       ('Left', 3), ('End', 4), ('Home', 0)):
            with self.subTest(key=key, expected=FILES[i][0]):
                self.s.key(key)
                self.s.wait_title(wid, titled(*FILES[i]))

        # The list shown holds its own kinds only: its own Down goes from a.jpg to C.jpg.
        self.s.popup(wid, 'b')  # Browse On
        cx, cy, _, _ = self.s.client(self.s.title(wid))
        self.s.click(cx + twips_to_px(120) + 20, cy + twips_to_px((48 + 4) * 15 + 400 - 750) + 7)
        self.s.key('Down')
        self.s.wait_title(wid, titled(*FILES[2]))
        # R turns the picture while the list has the keys, rather than jumping to an entry.
        self.s.key('r')
        self.s.wait_title(wid, titled('C.jpg', 52, 68))

    def test_the_arrows_step_through_every_ending_of_the_kinds_opened(self):
        _, wid = self.open_window(winpath(os.path.join(self.endings, 'a.jpg')), title=titled(*ENDINGS[0]))
        self.s.x('xdotool', 'windowactivate', '--sync', str(wid), check=False)
        for key, i in (('Right', 1), ('Right', 2), ('Right', 3), ('Right', 4), ('Right', 0), ('Left', 4)):
            with self.subTest(key=key, expected=ENDINGS[i][0]):
                self.s.key(key)
                self.s.wait_title(wid, titled(*ENDINGS[i]))


if __name__ == '__main__':
    unittest.main(verbosity=2)
