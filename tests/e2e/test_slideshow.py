"""The slide show over the current folder, as a user starts and stops it."""
import os
import re
import shutil
import unittest

from lcharness import EXE, E2ETest, make_two_colour, user_pause, wait_until, winpath


# The show's tick is 2 s; a loaded machine may stretch it a lot, and a wait ends as soon as the
# title changes, so each step of the show gets a generous deadline.
TICK = 20
A, B, C = 'a.jpg [160x120] - SlideShow', 'B.bmp [120x100] - SlideShow', 'c.gif [100x80] - SlideShow'


class SlideShow(E2ETest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        make_two_colour(os.path.join(cls.dir, 'a.jpg'), 160, 120)
        make_two_colour(os.path.join(cls.dir, 'B.bmp'), 120, 100)  # listed by name, whatever the case
        make_two_colour(os.path.join(cls.dir, 'c.gif'), 100, 80)

    def next_title(self, wid, after):
        """The next picture's title the window shows after `after` ("Loading..." passed over)."""
        return wait_until(lambda: self.s.title(wid), TICK, f'the next picture after {after!r}',
                          ok=lambda t: t != after and not t.startswith('Loading...'))

    def titles_seen(self, wid, first, count):
        """`first` and the `count` titles the show brings after it, in order."""
        seen = [first]
        for _ in range(count):
            seen.append(self.next_title(wid, seen[-1]))
        return seen

    def start_show(self, wid, showing):
        self.s.popup(wid, 's')
        return self.s.wait_title(wid, re.escape(showing + ' - SlideShow'))

    def test_the_show_steps_through_the_list_and_wraps(self):
        _, wid = self.open_window(winpath(os.path.join(self.dir, 'B.bmp')), title=r'B\.bmp \[120x100\]')
        first = self.start_show(wid, 'B.bmp [120x100]')
        self.assertEqual(self.titles_seen(wid, first, 2), [B, C, A])  # by name, whatever the case; wraps
        # Stopped, the suffix goes at once, and the picture stays.
        self.s.popup(wid, 's')
        stopped = wait_until(lambda: self.s.title(wid), TICK, 'the title without the suffix',
                             ok=lambda t: not t.endswith(' - SlideShow') and not t.startswith('Loading...'))
        self.assertIn(stopped + ' - SlideShow', (A, B, C))
        user_pause(3)  # a user looks at the stopped show for longer than a tick
        self.s.answered(wid)
        self.assertEqual(self.s.title(wid), stopped)

    def test_minimized_the_show_pauses_and_resumes_where_it_was(self):
        _, wid = self.open_window(winpath(os.path.join(self.dir, 'a.jpg')), title=r'a\.jpg \[160x120\]')
        self.start_show(wid, 'a.jpg [160x120]')
        self.s.wait_title(wid, re.escape(B), timeout=TICK)
        self.s.key('alt+space', 'n')  # the window menu's Minimize
        self.s.wait_minimized(wid)
        showing = self.s.title(wid)
        user_pause(5)  # left minimized for two ticks
        code, _ = self.s.probe('restore', showing)
        self.assertEqual(code, 0, f'still on {showing!r} after two ticks while minimized; the program\'s '
                                  f'windows read {self.s.titles()}')
        following = {A: B, B: C, C: A}[showing]
        self.assertEqual(self.next_title(wid, showing), following)

    def test_commands_work_while_the_show_runs(self):
        other = os.path.join(self.s.tmp, 'elsewhere')
        os.makedirs(other, exist_ok=True)
        make_two_colour(os.path.join(other, 'x.jpg'), 300, 200)
        make_two_colour(os.path.join(other, 'y.jpg'), 200, 300)
        _, wid = self.open_window(winpath(os.path.join(self.dir, 'a.jpg')), title=r'a\.jpg \[160x120\]')
        self.start_show(wid, 'a.jpg [160x120]')
        self.s.wait_title(wid, re.escape(B), timeout=TICK)
        # A size item between two ticks: the window doubles around the picture on show (until the
        # next tick fits the window to the next picture).
        self.s.popup(wid, 'd')

        def doubled(seen):
            title, (w, h) = seen
            m = re.fullmatch(r'.* \[(\d+)x(\d+)\] - SlideShow', title)
            return m and (w, h) == tuple(round(((int(v) + 4) * 15 * 2 + frame) / 15)
                                         for v, frame in zip(m.groups(), (120, 400)))

        wait_until(lambda: (self.s.title(wid), self.s.geometry(wid)[2:]), TICK, 'the window doubled around the '
                   'picture on show (title, size)', ok=doubled)
        # A drop from another folder: the show goes on over that folder.
        x, y, _, _ = self.s.geometry(wid)
        self.assertEqual(self.s.drop(x + 40, y + 60, os.path.join(other, 'x.jpg')), 0)
        self.s.wait_title(wid, r'x\.jpg \[300x200\] - SlideShow', timeout=TICK)
        self.s.wait_title(wid, r'y\.jpg \[200x300\] - SlideShow', timeout=TICK)

    def test_a_corrupt_picture_is_passed_over(self):
        folder = os.path.join(self.s.tmp, 'mixed')
        os.makedirs(folder)
        make_two_colour(os.path.join(folder, '1.jpg'), 90, 90)
        with open(os.path.join(folder, '2.jpg'), 'wb') as f:
            f.write(b'\xff\xd8\xff\xe0 broken')
        make_two_colour(os.path.join(folder, '3.gif'), 70, 50)
        _, wid = self.open_window(winpath(os.path.join(folder, '1.jpg')), title=r'1\.jpg.*')
        self.start_show(wid, '1.jpg [90x90]')
        self.s.wait_title(wid, r'3\.gif \[70x50\] - SlideShow', timeout=2 * TICK)  # two ticks on
        self.assertFalse(self.s.shows('Lumicrest File Viewing'), 'passed over without a word')
        self.assertEqual(self.next_title(wid, '3.gif [70x50] - SlideShow'), '1.jpg [90x90] - SlideShow')

    def test_the_marker_file_runs_the_show_over_the_programs_folder(self):
        folder = os.path.join(self.s.tmp, 'app')
        os.makedirs(folder)
        shutil.copy(EXE, os.path.join(folder, 'Lumicrest.exe'))
        make_two_colour(os.path.join(folder, 'one.jpg'), 100, 100)
        make_two_colour(os.path.join(folder, 'two.jpg'), 140, 100)
        open(os.path.join(folder, 'Lumicrest.txt'), 'w').close()
        self.s.start(exe=os.path.join(folder, 'Lumicrest.exe'), cwd=self.dir)
        wid = self.s.wait_window(r'.+')
        first = self.s.wait_title(wid, r'.+\.jpg .*')
        self.assertEqual(self.titles_seen(wid, first, 2), ['one.jpg [100x100] - SlideShow',
                                                           'two.jpg [140x100] - SlideShow',
                                                           'one.jpg [100x100] - SlideShow'])


if __name__ == '__main__':
    unittest.main(verbosity=2)
