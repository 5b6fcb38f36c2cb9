"""The slide show over the current folder, as a user starts and stops it."""
import os
import shutil
import time
import unittest

from lcharness import EXE, E2ETest, make_two_colour, winpath


class SlideShow(E2ETest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        make_two_colour(os.path.join(cls.dir, 'a.jpg'), 160, 120)
        make_two_colour(os.path.join(cls.dir, 'B.bmp'), 120, 100)  # listed by name, whatever the case
        make_two_colour(os.path.join(cls.dir, 'c.gif'), 100, 80)

    def titles_seen(self, wid, count, timeout=15):
        """The distinct titles the window shows, in order, until `count` changes were seen."""
        seen = [self.s.title(wid)]
        deadline = time.time() + timeout
        while len(seen) <= count and time.time() < deadline:
            t = self.s.title(wid)
            if t != seen[-1]:
                seen.append(t)
            time.sleep(0.05)
        return seen

    def test_the_show_steps_through_the_list_and_wraps(self):
        _, wid = self.open_window(winpath(os.path.join(self.dir, 'B.bmp')), title=r'B\.bmp \[120x100\]')
        self.s.popup(wid, 's')
        self.assertEqual(self.s.title(wid), 'B.bmp [120x100] - SlideShow')
        seen = self.titles_seen(wid, 2)
        # Each tick shows "Loading..." briefly, then the picture's title.
        shown = [t for t in seen if not t.startswith('Loading...')]
        self.assertEqual(shown[:3], ['B.bmp [120x100] - SlideShow', 'c.gif [100x80] - SlideShow',
                                     'a.jpg [160x120] - SlideShow'])
        self.s.popup(wid, 's')
        self.assertEqual(self.s.title(wid), 'a.jpg [160x120]', 'stopping drops the suffix at once')
        time.sleep(2.5)
        self.assertEqual(self.s.title(wid), 'a.jpg [160x120]')

    def test_minimized_the_show_pauses_and_resumes_where_it_was(self):
        _, wid = self.open_window(winpath(os.path.join(self.dir, 'a.jpg')), title=r'a\.jpg \[160x120\]')
        self.s.popup(wid, 's')
        self.s.wait_title(wid, r'B\.bmp \[120x100\] - SlideShow', timeout=5)
        self.s.key('alt+space', 'n')  # the window menu's Minimize
        time.sleep(5)
        code, _ = self.s.probe('restore', 'B.bmp [120x100] - SlideShow')
        self.assertEqual(code, 0, 'still on B.bmp after two ticks while minimized')
        self.s.wait_title(wid, r'c\.gif \[100x80\] - SlideShow', timeout=5)

    def test_commands_work_while_the_show_runs(self):
        other = os.path.join(self.s.tmp, 'elsewhere')
        os.makedirs(other, exist_ok=True)
        make_two_colour(os.path.join(other, 'x.jpg'), 300, 200)
        make_two_colour(os.path.join(other, 'y.jpg'), 200, 300)
        _, wid = self.open_window(winpath(os.path.join(self.dir, 'a.jpg')), title=r'a\.jpg \[160x120\]')
        self.s.popup(wid, 's')
        self.s.wait_title(wid, r'B\.bmp \[120x100\] - SlideShow', timeout=5)
        # A size item between two ticks.
        self.s.popup(wid, 'd')
        self.s.wait_size(wid, round(((124 * 15) * 2 + 120) / 15), round(((104 * 15) * 2 + 400) / 15), timeout=2)
        # A drop from another folder: the show goes on over that folder.
        x, y, w, h = self.s.geometry(wid)
        self.assertEqual(self.s.drop(x + w // 2, y + h // 2, os.path.join(other, 'x.jpg')), 0)
        self.s.wait_title(wid, r'x\.jpg \[300x200\] - SlideShow', timeout=5)
        self.s.wait_title(wid, r'y\.jpg \[200x300\] - SlideShow', timeout=5)

    def test_a_corrupt_picture_is_passed_over(self):
        folder = os.path.join(self.s.tmp, 'mixed')
        os.makedirs(folder)
        make_two_colour(os.path.join(folder, '1.jpg'), 90, 90)
        with open(os.path.join(folder, '2.jpg'), 'wb') as f:
            f.write(b'\xff\xd8\xff\xe0 broken')
        make_two_colour(os.path.join(folder, '3.gif'), 70, 50)
        _, wid = self.open_window(winpath(os.path.join(folder, '1.jpg')), title=r'1\.jpg.*')
        self.s.popup(wid, 's')
        self.s.wait_title(wid, r'3\.gif \[70x50\] - SlideShow', timeout=10)
        self.assertTrue(self.s.no_msgbox('Lumicrest File Viewing', wait=0.3))
        self.s.wait_title(wid, r'1\.jpg \[90x90\] - SlideShow', timeout=5)

    def test_the_marker_file_runs_the_show_over_the_programs_folder(self):
        folder = os.path.join(self.s.tmp, 'app')
        os.makedirs(folder)
        shutil.copy(EXE, os.path.join(folder, 'Lumicrest.exe'))
        make_two_colour(os.path.join(folder, 'one.jpg'), 100, 100)
        make_two_colour(os.path.join(folder, 'two.jpg'), 140, 100)
        open(os.path.join(folder, 'Lumicrest.txt'), 'w').close()
        self.s.start(exe=os.path.join(folder, 'Lumicrest.exe'), cwd=self.dir)
        wid = self.s.wait_window(r'one\.jpg.*')
        self.assertEqual(self.s.title(wid), 'one.jpg [100x100] - SlideShow')
        self.s.wait_title(wid, r'two\.jpg \[140x100\] - SlideShow', timeout=5)
        self.s.wait_title(wid, r'one\.jpg \[100x100\] - SlideShow', timeout=5)


if __name__ == '__main__':
    unittest.main(verbosity=2)
