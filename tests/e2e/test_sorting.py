"""Sorting pictures into folders as a user does: F7 moves and F8 copies the picture's file to a
folder picked once in the folder dialog, the program's own question when the name is taken there,
Ctrl+Z takes a move back, Ctrl+E shows the file in the system's file manager; each refusal leaves
every file as it was; and Lumicrest.exe /register and /unregister, checked with reg query."""
import contextlib
import os
import shutil
import subprocess
import time
import unittest

from lcharness import esc, read, E2ETest, make_two_colour, wait_file, wait_until, winpath, PATIENCE

LEADS = {'Lumicrest Move Error': 'Unable to move the file: ', 'Lumicrest Copy Error': 'Unable to copy the file: ',
         'Lumicrest Undo Error': 'Unable to take back the copy of the file: '}
APP_KEY = r'HKCU\Software\Classes\Applications\Lumicrest.exe\shell\open\command'
JPG_KEY = r'HKCU\Software\Classes\.jpg\OpenWithProgids'


class Sorting(E2ETest):
    def folder(self, *names, colour='#ff0000'):
        """A fresh folder of pictures, each its own size so that the title tells which is on show."""
        d = os.path.join(self.dir, f'{os.getpid()}-{time.time_ns() % 10**9}')
        os.makedirs(d)
        return d, [make_two_colour(os.path.join(d, n), 100 + 10 * i, 80, left=colour)
                   for i, n in enumerate(names)]

    def open(self, path):
        _, wid = self.open_window(winpath(path), title=esc(os.path.basename(path)) + r' \[[0-9]+x80\]')
        return wid

    def shows(self, wid, path):
        self.s.wait_title(wid, esc(os.path.basename(path)) + r' \[[0-9]+x80\]')

    def pick(self, title, folder):
        """Types the folder into the folder dialog, as a user may, and chooses it."""
        self.s.wait_window(esc(title))
        self.s.x('xdotool', 'type', '--delay', '30', winpath(folder))
        self.s.key('Return')  # a folder typed whole is chosen at once
        self.s.wait_gone(esc(title))

    def refused(self, title, path, reason):
        text, _ = self.s.msgbox(title)
        self.assertTrue(text.startswith(LEADS[title] + winpath(path)), text)
        self.assertIn(reason, text)
        self.s.key('Return')
        self.s.wait_gone(esc(title))

    @contextlib.contextmanager
    def unwritable(self, folder):
        """The folder cannot be written to while the block runs: its mode says so, and for root,
        whom no mode stops, it is mounted again read-only over itself."""
        if os.geteuid() != 0:
            os.chmod(folder, 0o555)
            try:
                yield
            finally:
                os.chmod(folder, 0o755)
            return
        if subprocess.run(['mount', '--bind', folder, folder]).returncode != 0:
            self.skipTest('root cannot mount a folder read-only here')
        try:
            subprocess.run(['mount', '-o', 'remount,bind,ro', folder, folder], check=True)
            yield
        finally:
            subprocess.run(['umount', folder], check=True)

    def everything(self, *folders):
        """Every file of the folders, with its bytes."""
        return {os.path.join(d, n): read(os.path.join(d, n)) for d in folders for n in sorted(os.listdir(d))}

    def test_f7_moves_to_the_folder_picked_once_and_ctrl_z_brings_it_back(self):
        d, (a, b, c) = self.folder('a.jpg', 'b.jpg', 'c.jpg')
        keep, _ = self.folder()
        pictures = {p: read(p) for p in (a, b, c)}
        wid = self.open(b)
        self.s.key('F7')
        self.pick('Move to Folder', keep)
        self.shows(wid, c)  # the next picture, as after Del
        self.assertEqual(read(os.path.join(keep, 'b.jpg')), pictures[b])
        self.assertFalse(os.path.exists(b))
        self.s.key('F7')  # the same folder, not asked again
        self.shows(wid, a)
        self.assertEqual(read(os.path.join(keep, 'c.jpg')), pictures[c])
        self.assertEqual(sorted(os.listdir(d)), ['a.jpg'])
        self.s.key('ctrl+z')  # the last move comes back, and is on show
        self.shows(wid, c)
        self.assertEqual(read(c), pictures[c])
        self.assertEqual(sorted(os.listdir(keep)), ['b.jpg'])
        self.s.key('Right')  # in the list again: the arrows go round through it
        self.shows(wid, a)
        self.s.key('Right')
        self.shows(wid, c)

    def test_f8_copies_and_the_picture_stays(self):
        d, (a, b) = self.folder('a.jpg', 'b.jpg')
        keep, _ = self.folder()
        wid = self.open(a)
        self.s.key('F8')
        self.pick('Copy to Folder', keep)
        wait_file(os.path.join(keep, 'a.jpg'))
        self.s.answered(wid)
        self.assertEqual(read(os.path.join(keep, 'a.jpg')), read(a))
        self.shows(wid, a)

    def test_a_name_taken_asks_cancel_keeps_both_files_and_keep_both_counts_on(self):
        d, (a, b) = self.folder('a.jpg', 'b.jpg')
        keep, (held,) = self.folder('a.jpg', colour='#00ff00')
        before = self.everything(d, keep)
        wid = self.open(a)
        for key, question in (('F7', 'Lumicrest Move'), ('F8', 'Lumicrest Copy')):
            self.s.key('shift+' + key)
            self.pick(question.replace('Lumicrest ', '') + ' to Folder', keep)
            self.s.wait_window(esc(question))
            self.s.key('Escape')  # Cancel
            self.s.wait_gone(esc(question))
            self.s.answered(wid)
            self.assertEqual(self.everything(d, keep), before, key)
        self.s.key('F8')
        self.s.wait_window(esc('Lumicrest Copy'))
        self.s.key('alt+k')  # Keep both
        wait_file(os.path.join(keep, 'a (2).jpg'))
        self.assertEqual(read(os.path.join(keep, 'a (2).jpg')), before[a])
        self.assertEqual(read(held), before[held])
        self.s.key('F7')
        self.s.wait_window(esc('Lumicrest Move'))
        self.s.key('alt+k')
        self.shows(wid, b)
        self.assertEqual(read(os.path.join(keep, 'a (3).jpg')), before[a])
        self.assertEqual(read(held), before[held])
        self.assertFalse(os.path.exists(a))

    def test_each_refusal_says_why_and_leaves_every_file(self):
        d, (a, b) = self.folder('a.jpg', 'b.jpg')
        locked, _ = self.folder()
        before = self.everything(d, locked)
        wid = self.open(a)
        self.s.key('F7')
        self.pick('Move to Folder', d)
        self.refused('Lumicrest Move Error', a, 'in that folder already')
        with self.unwritable(locked):
            self.s.key('F8')
            self.pick('Copy to Folder', locked)
            self.refused('Lumicrest Copy Error', a, 'cannot be written to')
            self.s.key('shift+F7')
            self.pick('Move to Folder', locked)
            self.refused('Lumicrest Move Error', a, 'cannot be written to')
        gone = os.path.join(self.dir, f'gone-{time.time_ns()}')
        os.makedirs(gone)
        self.s.key('shift+F8')  # a copy goes there; then the folder goes, copy and all
        self.pick('Copy to Folder', gone)
        wait_file(os.path.join(gone, 'a.jpg'))
        shutil.rmtree(gone)
        self.s.key('F8')
        self.refused('Lumicrest Copy Error', a, 'no longer there')
        self.s.key('ctrl+z')  # the last copy went with its folder: nothing to take back
        self.refused('Lumicrest Undo Error', os.path.join(gone, 'a.jpg'), 'no longer there')
        self.s.answered(wid)
        self.assertEqual(self.everything(d, locked), before)
        self.shows(wid, a)

    def test_a_folder_that_fills_up_keeps_every_file_and_says_so(self):
        """A move, a copy and a move that replaces, each to a folder with less room than the
        picture: the folder's own file stays, no cut-short copy is left, the picture stays put."""
        if os.geteuid() != 0:
            self.skipTest('mounting a small file system needs root')
        small = os.path.join(self.dir, f'small-{time.time_ns()}')
        os.makedirs(small)
        if subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=1m', 'none', small]).returncode != 0:
            self.skipTest('root cannot mount a small file system here')
        try:
            d, (a, _) = self.folder('a.jpg', 'b.jpg')
            subprocess.run(['convert', '-size', '1400x1000', 'xc:', '+noise', 'Random', '-seed', '1', '-quality',
                            '100', a], check=True)  # a few megabytes: more than the folder holds
            _, wid = self.open_window(winpath(a), title=r'a\.jpg \[1400x1000\]')
            for key, title, error, replace in (('F7', 'Move to Folder', 'Lumicrest Move Error', False),
                                               ('shift+F8', 'Copy to Folder', 'Lumicrest Copy Error', False),
                                               ('shift+F7', 'Move to Folder', 'Lumicrest Move Error', True)):
                with self.subTest(key=key, replace=replace):
                    if replace:  # the folder holds a small picture of that name
                        subprocess.run(['convert', '-size', '50x50', 'xc:green', os.path.join(small, 'a.jpg')],
                                       check=True)
                    before = self.everything(d, small)
                    self.s.key(key)
                    self.pick(title, small)
                    if replace:
                        self.s.wait_window(esc('Lumicrest Move'))
                        self.s.key('alt+r')
                    self.refused(error, a, 'not enough space')
                    self.assertEqual(self.everything(d, small), before)
                    self.s.wait_title(wid, r'a\.jpg \[1400x1000\]')
        finally:
            self.s.stop_wine()  # nothing of the program's may hold the file system
            self.s.start_server()
            subprocess.run(['umount', '-l', small])

    def test_ctrl_e_opens_a_window_on_the_folder(self):
        d, (a,) = self.folder('a.jpg')
        self.open(a)
        self.s.key('ctrl+e')
        name = os.path.basename(d)
        wait_until(lambda: self.s.x('xdotool', 'search', '--onlyvisible', '--name', esc(name), check=False).split(),
                   PATIENCE, f'a window on the folder {name}')

    def reg_found(self, key, value):
        return self.s.wine_run(['reg', 'query', key, *(['/v', value] if value else ['/ve'])]) == 0

    def test_register_then_unregister_through_reg_query(self):
        self.assertFalse(self.reg_found(JPG_KEY, 'Lumicrest.Picture'))
        p = self.s.start('/register', '/quiet')
        self.assertEqual(p.wait(PATIENCE), 0)
        self.assertTrue(self.reg_found(APP_KEY, ''))
        self.assertTrue(self.reg_found(JPG_KEY, 'Lumicrest.Picture'))
        self.assertTrue(self.reg_found(r'HKCU\Software\RegisteredApplications', 'Lumicrest'))
        self.assertEqual(self.s.windows(), [], 'no window of its own')
        p = self.s.start('/unregister')  # not quiet: a short message says it is done
        self.s.wait_window('^Lumicrest$')
        self.s.key('Return')
        self.assertEqual(p.wait(PATIENCE), 0)
        self.assertFalse(self.reg_found(APP_KEY, ''))
        self.assertFalse(self.reg_found(JPG_KEY, 'Lumicrest.Picture'))
        self.assertFalse(self.reg_found(r'HKCU\Software\RegisteredApplications', 'Lumicrest'))


if __name__ == '__main__':
    unittest.main()
