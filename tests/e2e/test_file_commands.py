"""The commands on the picture's file, as a user gives them: Del to the Recycle Bin, F2 to rename,
R then Ctrl+S to save a turn into a JPEG, Ctrl+Shift+C to copy the path; and a file another
program holds open."""
import base64
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import unittest

from lcharness import (esc, read, IM, PROBE, STARTUP_PATIENCE, E2ETest, make_two_colour, user_pause, wait_until,
                       winpath)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'win'))
import make_phone_jpegs  # noqa: E402

# Under Wine the Recycle Bin is the desktop's trash folder.
TRASH = os.path.expanduser('~/.local/share/Trash/files')
CONFIRM = 'Lumicrest Delete'  # the program's own question, asked before the shell acts
TICK = 20


def djpeg(path):
    return subprocess.run(['djpeg', '-ppm', path], capture_output=True, check=True).stdout


def listed_pictures(data):
    """(offset, size) of every picture a JPEG's MPF index lists, offsets from the file's start."""
    at = data.index(b'MPF\0') + 4
    e = '>' if data[at:at + 2] == b'MM' else '<'
    ifd = at + struct.unpack(e + 'I', data[at + 4:at + 8])[0]
    for i in range(struct.unpack(e + 'H', data[ifd:ifd + 2])[0]):
        tag, _, count, value = struct.unpack(e + 'HHII', data[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
        if tag == 0xB002:
            entries = [struct.unpack(e + 'III', data[at + value + 16 * n:at + value + 16 * n + 12])
                       for n in range(count // 16)]
            return [(0 if n == 0 else at + offset, size) for n, (_, size, offset) in enumerate(entries)]
    return []


def exiftool_pictures(path):
    """Where exiftool finds the pictures a JPEG's MPF index lists, and the second one's bytes as it
    extracts them (missing when the index points outside the file)."""
    out = subprocess.run(['exiftool', '-j', '-a', '-G1', '-b', '-MPImageStart', '-MPImageLength', '-MPImage2', path],
                         capture_output=True, check=True).stdout
    found = json.loads(out)[0]
    if 'MPImage2:MPImage2' in found:
        found['MPImage2:MPImage2'] = base64.b64decode(found['MPImage2:MPImage2'].removeprefix('base64:'))
    return found


def pnm_size(data):
    """The sides of the picture djpeg makes of JPEG bytes."""
    out = subprocess.run(['djpeg', '-pnm'], input=data, capture_output=True, check=True).stdout
    return tuple(int(v) for v in out.split(b'\n')[1].split())


def photo_jpeg(path):
    """A photo-like 160x96 JPEG of whole blocks (4:2:0), lying on its side."""
    subprocess.run([IM, '-size', '160x96', 'plasma:red-blue', '-sampling-factor', '2x2', '-quality', '90', path],
                   check=True)


class FileCommands(E2ETest):
    def folder(self, *names, size=(120, 80)):
        """A fresh folder of pictures with names no other run uses, so that the trash holds them once."""
        tag = f'{os.getpid()}-{time.time_ns() % 10**9}'
        d = os.path.join(self.dir, tag)
        os.makedirs(d)
        paths = [make_two_colour(os.path.join(d, f'{tag}-{n}'), *size) for n in names]
        return d, tag, paths

    def trashed(self, path):
        return os.path.join(TRASH, os.path.basename(path))

    def tearDown(self):
        super().tearDown()
        for name in os.listdir(TRASH) if os.path.isdir(TRASH) else []:
            if name.startswith(f'{os.getpid()}-'):
                os.unlink(os.path.join(TRASH, name))

    LEADS = {'Lumicrest Save Error': 'Unable to save the turned picture: ',
             'Lumicrest Delete Error': 'Unable to delete the file: '}

    def refused(self, title, path, reason):
        """The command's error box names the file and says why; Return dismisses it."""
        text, _ = self.s.msgbox(title)
        self.assertTrue(text.startswith(self.LEADS[title] + winpath(path)), text)
        self.assertIn(reason, text)
        self.s.key('Return')
        self.s.wait_gone(title)

    def open(self, path):
        name = os.path.basename(path)
        _, wid = self.open_window(winpath(path), title=esc(name) + r' \[[0-9]+x[0-9]+\]')
        return wid

    def test_delete_yes_sends_the_file_to_the_bin_and_opens_the_next(self):
        d, tag, (a, b, c) = self.folder('a.jpg', 'b.jpg', 'c.jpg')
        wid = self.open(b)
        self.s.key('Delete')
        self.s.wait_window(CONFIRM)
        self.s.key('Return')  # Yes
        self.s.wait_title(wid, esc(f'{tag}-c.jpg [120x80]'))
        self.assertFalse(os.path.exists(b))
        self.assertEqual(read(self.trashed(b)), read(a), 'the same picture, in the trash')
        # Gone from the list too: from the next, the arrows go round without it.
        self.s.key('Right')
        self.s.wait_title(wid, esc(f'{tag}-a.jpg [120x80]'))
        self.s.key('Right')
        self.s.wait_title(wid, esc(f'{tag}-c.jpg [120x80]'))

    def test_delete_no_changes_nothing(self):
        d, tag, (a, b) = self.folder('a.jpg', 'b.jpg')
        wid = self.open(a)
        before = read(a)
        self.s.key('Delete')
        self.s.wait_window(CONFIRM)
        self.s.key('n')  # No
        self.s.wait_gone(CONFIRM)
        self.s.answered(wid)
        self.assertEqual(read(a), before)
        self.assertFalse(os.path.exists(self.trashed(a)))
        self.assertEqual(self.s.title(wid), f'{tag}-a.jpg [120x80]')

    def test_the_last_picture_deleted_leaves_the_empty_view(self):
        d, tag, (only,) = self.folder('only.jpg')
        wid = self.open(only)
        self.s.key('Delete')
        self.s.wait_window(CONFIRM)
        self.s.key('Return')
        self.s.wait_title(wid, '^$')
        self.assertEqual(os.listdir(d), [])
        self.assertTrue(os.path.exists(self.trashed(only)))

    def test_delete_during_a_slide_show_deletes_the_picture_on_show_at_the_key(self):
        d, tag, paths = self.folder('a.jpg', 'b.jpg', 'c.jpg', 'd.jpg')
        wid = self.open(paths[0])
        self.s.popup(wid, 's')
        self.s.wait_title(wid, esc(f'{tag}-b.jpg [120x80] - SlideShow'), timeout=TICK)
        self.s.key('Delete')
        self.s.wait_window(CONFIRM)
        # The show waits while the program asks: the picture asked about stays on show.
        asked = self.s.title(wid)
        user_pause(5)  # two ticks' time
        self.assertEqual(self.s.title(wid), asked)
        self.s.key('Return')
        name = asked.split(' [')[0]
        gone = os.path.join(d, name)
        wait_until(lambda: os.path.exists(self.trashed(gone)), TICK, f'{name} in the trash')
        self.assertFalse(os.path.exists(gone))
        self.assertEqual(len(os.listdir(d)), 3)
        # And the show goes on.
        shown = self.s.title(wid)
        wait_until(lambda: self.s.title(wid), TICK, 'the show going on',
                   ok=lambda t: t != shown and t.endswith(' - SlideShow') and name not in t)

    def test_f2_renames_and_refuses_a_name_windows_cannot_take(self):
        d, tag, (a, b) = self.folder('a.jpg', 'b.jpg')
        wid = self.open(a)
        self.s.key('F2')
        self.s.wait_window('Lumicrest Rename')
        # The name without its extension is selected: typing replaces it.
        self.s.x('xdotool', 'type', '--delay', '80', f'{tag}-renamed')
        self.s.key('Return')
        self.s.wait_title(wid, esc(f'{tag}-renamed.jpg [120x80]'))
        self.assertEqual(sorted(os.listdir(d)), sorted([f'{tag}-b.jpg', f'{tag}-renamed.jpg']))
        # The list has the new name in its place: the arrows step from it to b and back.
        self.s.key('Right')
        self.s.wait_title(wid, esc(f'{tag}-b.jpg [120x80]'))
        self.s.key('Left')
        self.s.wait_title(wid, esc(f'{tag}-renamed.jpg [120x80]'))
        # A device's name is refused, and nothing changes.
        self.s.key('F2')
        self.s.wait_window('Lumicrest Rename')
        self.s.x('xdotool', 'type', '--delay', '80', 'con')
        self.s.key('Return')
        text, icon = self.s.msgbox('Lumicrest Rename Error')
        self.assertTrue(text.startswith('Unable to rename the file: ' + winpath(os.path.join(d, f'{tag}-renamed.jpg'))),
                        text)
        self.assertEqual(icon, 'exclamation')
        self.s.key('Return')
        self.assertEqual(sorted(os.listdir(d)), sorted([f'{tag}-b.jpg', f'{tag}-renamed.jpg']))

    def test_a_turn_saved_into_a_sideways_jpeg_is_jpegtrans_turn(self):
        d, tag, _ = self.folder()
        path = os.path.join(d, f'{tag}-scan.jpg')
        # A photo-like picture of whole blocks (4:2:0), lying on its side.
        photo_jpeg(path)
        original = read(path)
        expected = os.path.join(self.s.tmp, f'{tag}-expected.jpg')
        subprocess.run(['jpegtran', '-rotate', '90', '-copy', 'all', '-outfile', expected, path], check=True)
        old = os.stat(path).st_mtime_ns
        user_pause(0.05)  # the file's time moves on
        wid = self.open(path)
        self.s.key('r')
        self.s.wait_title(wid, esc(f'{tag}-scan.jpg [96x160]'))
        # Turned and not saved: the view's bottom corner says so, on a dark grey box.
        x, y, _, _ = self.s.client(f'{tag}-scan.jpg [96x160]')
        self.s.wait_colours({(x + 50, y + 164 - 8): (64, 64, 64)})
        self.s.key('ctrl+s')
        wait_until(lambda: read(path), TICK, 'the file saved', ok=lambda data: data != original)
        self.assertEqual(djpeg(path), djpeg(expected))
        self.assertGreater(os.stat(path).st_mtime_ns, old)
        self.assertEqual(os.listdir(d), [f'{tag}-scan.jpg'], 'no file of ours is left')
        # Shown upright from the file, no longer turned: another R turns it on from there.
        self.s.wait_title(wid, esc(f'{tag}-scan.jpg [96x160]'))
        self.s.key('ctrl+s')
        text, _ = self.s.msgbox('Lumicrest Save')
        self.assertIn('Only a turned JPEG picture', text)
        self.s.key('Return')

    def test_a_phones_photo_keeps_its_gain_map_and_video_and_a_stale_index_is_refused(self):
        d, tag, _ = self.folder()
        made = make_phone_jpegs.fixtures()
        motion, stale = os.path.join(d, f'{tag}-a-motion.jpg'), os.path.join(d, f'{tag}-b-stale.jpg')
        for path, name in ((motion, 'motion.jpg'), (stale, 'stale.jpg')):
            with open(path, 'wb') as f:
                f.write(made[name])
        original = read(motion)
        video = 4000
        wid = self.open(motion)
        self.s.key('r')
        self.s.wait_title(wid, esc(f'{tag}-a-motion.jpg [48x64]'))
        self.s.key('ctrl+s')
        saved = wait_until(lambda: read(motion), TICK, 'the file saved', ok=lambda data: data != original)
        self.assertEqual(saved[-video:], original[-video:], 'the video, byte for byte at the end')
        pictures = listed_pictures(saved)
        self.assertEqual(len(pictures), 2)
        (first, first_size), (gain_at, gain_size) = pictures
        self.assertEqual(pnm_size(saved[:first_size]), (48, 64))
        self.assertEqual(gain_at, first_size, 'the gain map right after the picture')
        self.assertEqual(gain_at + gain_size, len(saved) - video)
        self.assertEqual(pnm_size(saved[gain_at:gain_at + gain_size]), (24, 32), 'the gain map turned too')
        self.assertIn(b'Item:Semantic="GainMap" Item:Mime="image/jpeg" Item:Length="%d"' % gain_size, saved[:first_size])
        # Another program's reader of the index finds the same two pictures, the gain map whole.
        other = exiftool_pictures(motion)
        self.assertEqual((other['MPImage1:MPImageStart'], other['MPImage1:MPImageLength']), (0, first_size))
        self.assertEqual((other['MPImage2:MPImageStart'], other['MPImage2:MPImageLength']), (gain_at, gain_size))
        self.assertEqual(other.get('MPImage2:MPImage2'), saved[gain_at:gain_at + gain_size])
        self.assertEqual(os.listdir(d).count(os.path.basename(motion)), 1)
        # The next one's index points past its end: nothing is written, and the box says why.
        before = read(stale)
        self.s.key('Right')
        self.s.wait_title(wid, esc(f'{tag}-b-stale.jpg [64x48]'))
        self.s.key('r')
        self.s.wait_title(wid, esc(f'{tag}-b-stale.jpg [48x64]'))
        self.s.key('ctrl+s')
        self.refused('Lumicrest Save Error', stale, 'does not match its contents')
        self.assertEqual(read(stale), before)
        self.assertEqual(sorted(os.listdir(d)), sorted(os.path.basename(p) for p in (motion, stale)))

    def test_a_command_acts_on_the_file_on_show_not_on_one_that_took_its_name(self):
        # Two pictures of the same size and time, red and blue; another program swaps their names
        # while the program holds the red one as the picture just left.
        d, tag, _ = self.folder()
        a, b = os.path.join(d, f'{tag}-a.bmp'), os.path.join(d, f'{tag}-b.bmp')
        make_two_colour(a, 120, 80, left='#ff0000', right='#ff0000')
        make_two_colour(b, 120, 80, left='#0000ff', right='#0000ff')
        self.assertEqual(os.path.getsize(a), os.path.getsize(b))
        then = int(time.time()) - 100
        for path in (a, b):
            os.utime(path, (then, then))
        wid = self.open(a)
        self.s.key('Right')
        self.s.wait_title(wid, esc(f'{tag}-b.bmp [120x80]'))
        x, y, _, _ = self.s.client(f'{tag}-b.bmp [120x80]')
        self.s.wait_colours({(x + 60, y + 40): (0, 0, 255)})
        swap = os.path.join(d, f'{tag}-swap')
        os.rename(a, swap)
        os.rename(b, a)
        os.rename(swap, b)
        for path in (a, b):
            os.utime(path, (then, then))
        blue, red = read(a), read(b)
        # Back to a: the name now leads to the blue file, which is what shows, and what Del takes.
        self.s.key('Left')
        self.s.wait_title(wid, esc(f'{tag}-a.bmp [120x80]'))
        self.s.wait_colours({(x + 60, y + 40): (0, 0, 255)})
        self.s.key('Delete')
        self.s.wait_window(CONFIRM)
        self.s.key('Return')
        wait_until(lambda: os.path.exists(self.trashed(a)), TICK, 'a in the trash')
        self.assertEqual(read(self.trashed(a)), blue)
        self.assertEqual(read(b), red)

    def test_a_save_through_a_symbolic_link_never_loses_the_picture(self):
        d, tag, _ = self.folder()
        real = os.path.join(d, f'{tag}-real.jpg')
        photo_jpeg(real)
        link = os.path.join(d, f'{tag}-link.jpg')
        os.symlink(real, link)
        original = read(real)
        wid = self.open(link)
        self.s.answered(wid)  # ready for keys: the first R is not lost
        self.s.key('r')
        self.s.wait_title(wid, esc(f'{tag}-link.jpg [96x160]'))
        self.s.key('ctrl+s')
        self.refused('Lumicrest Save Error', link, 'symbolic link')
        self.assertEqual(read(real), original)
        self.assertTrue(os.path.islink(link))
        self.assertEqual(os.readlink(link), real)
        self.assertEqual(sorted(os.listdir(d)), sorted([f'{tag}-real.jpg', f'{tag}-link.jpg']), 'no file of ours is left')

    def test_a_picture_in_a_folder_reached_through_a_link_is_saved(self):
        d, tag, _ = self.folder()
        path = os.path.join(d, f'{tag}-photo.jpg')
        photo_jpeg(path)
        expected = os.path.join(self.s.tmp, f'{tag}-expected.jpg')
        subprocess.run(['jpegtran', '-rotate', '90', '-copy', 'all', '-outfile', expected, path], check=True)
        original = read(path)
        linked = os.path.join(self.dir, f'{tag}-linked')
        os.symlink(d, linked)
        wid = self.open(os.path.join(linked, f'{tag}-photo.jpg'))
        self.s.answered(wid)  # ready for keys: the first R is not lost
        self.s.key('r')
        self.s.wait_title(wid, esc(f'{tag}-photo.jpg [96x160]'))
        self.s.key('ctrl+s')
        wait_until(lambda: read(path), TICK, 'the file saved', ok=lambda data: data != original)
        self.assertEqual(djpeg(path), djpeg(expected))
        self.assertFalse(os.path.islink(path))
        self.assertEqual(os.listdir(d), [f'{tag}-photo.jpg'], 'no file of ours is left')

    def test_names_swapped_while_del_asks_are_refused_and_nothing_moves(self):
        # The question can stay up as long as the user likes: the file is checked again once it is
        # answered, so another file that took the name meanwhile is never the one recycled.
        d, tag, _ = self.folder()
        a, b = os.path.join(d, f'{tag}-a.bmp'), os.path.join(d, f'{tag}-b.bmp')
        make_two_colour(a, 120, 80, left='#ff0000', right='#ff0000')
        make_two_colour(b, 120, 80, left='#0000ff', right='#0000ff')
        then = int(time.time()) - 100
        for path in (a, b):
            os.utime(path, (then, then))
        red, blue = read(a), read(b)
        wid = self.open(a)
        self.s.key('Delete')
        self.s.wait_window(CONFIRM)
        swap = os.path.join(d, f'{tag}-swap')
        os.rename(a, swap)
        os.rename(b, a)
        os.rename(swap, b)
        for path in (a, b):
            os.utime(path, (then, then))
        self.s.key('Return')  # Yes
        self.refused('Lumicrest Delete Error', a, 'another file')
        self.assertEqual((read(a), read(b)), (blue, red), 'both files as the swap left them')
        self.assertFalse(os.path.exists(self.trashed(a)))

    def test_links_are_never_followed_to_lose_or_rename_the_picture(self):
        # Del through a link would send the picture it leads to to the bin; a link that differs
        # from its picture only in the case of its name is a link all the same.
        d, tag, _ = self.folder()
        real = os.path.join(d, f'{tag}-Photo.jpg')
        photo_jpeg(real)
        link = os.path.join(d, f'{tag}-photo.jpg')
        os.symlink(os.path.basename(real), link)
        original = read(real)
        wid = self.open(link)
        self.s.answered(wid)
        self.s.key('Delete')
        self.refused('Lumicrest Delete Error', link, 'symbolic link')
        self.s.key('r')
        self.s.wait_title(wid, esc(f'{tag}-photo.jpg [96x160]'))
        self.s.key('ctrl+s')
        self.refused('Lumicrest Save Error', link, 'symbolic link')
        self.assertEqual(read(real), original)
        self.assertTrue(os.path.islink(link))
        self.assertEqual(sorted(os.listdir(d)), sorted([f'{tag}-Photo.jpg', f'{tag}-photo.jpg']))

    def test_a_save_keeps_the_name_as_the_folder_holds_it(self):
        # Opened as PHOTO.JPG, the file is photo.jpg on the disk: the save does not rename it.
        d, tag, _ = self.folder()
        path = os.path.join(d, f'{tag}-photo.jpg')
        photo_jpeg(path)
        original = read(path)
        _, wid = self.open_window(winpath(d) + '\\' + f'{tag}-PHOTO.JPG', title=r'.* \[160x96\]')
        self.s.answered(wid)
        self.s.key('r')
        self.s.wait_title(wid, r'.* \[96x160\]')
        self.s.key('ctrl+s')
        wait_until(lambda: os.listdir(d), TICK, 'the file saved under its own name',
                   ok=lambda names: names == [f'{tag}-photo.jpg'] and read(path) != original)

    def test_ctrl_shift_c_copies_the_path(self):
        d, tag, (a,) = self.folder('a b.jpg')
        wid = self.open(a)
        self.s.key('ctrl+shift+c')
        got = wait_until(lambda: subprocess.run(['timeout', '5', 'xclip', '-selection', 'clipboard', '-o'],
                                                env=self.s.env, capture_output=True, text=True).stdout,
                         TICK, 'the path on the clipboard', ok=lambda t: t == winpath(a))
        self.assertEqual(got, winpath(a))
        self.s.answered(wid)

    def test_a_locked_file_is_refused_with_a_message_and_nothing_is_lost(self):
        d, tag, (a,) = self.folder('locked.jpg', size=(160, 96))
        before = read(a)
        wid = self.open(a)
        marker = os.path.join(self.s.tmp, f'{tag}-held')
        self.s.start('hold', winpath(a), winpath(marker), '--timeout', '300', exe=PROBE)
        wait_until(lambda: os.path.exists(marker), STARTUP_PATIENCE, 'the helper holding the file')
        try:
            for keys, title, lead in (
                    (['Delete'], 'Lumicrest Delete Error', 'Unable to delete the file: '),
                    (['F2'], 'Lumicrest Rename Error', 'Unable to rename the file: '),
                    (['r', 'ctrl+s'], 'Lumicrest Save Error', 'Unable to save the turned picture: ')):
                self.s.key(*keys)
                if keys == ['F2']:
                    self.s.wait_window('Lumicrest Rename')
                    self.s.x('xdotool', 'type', '--delay', '80', 'other')
                    self.s.key('Return')
                text, icon = self.s.msgbox(title)
                self.assertTrue(text.startswith(lead + winpath(a)), text)
                self.assertIn('Another program is using the file', text)
                self.s.key('Return')
                self.s.wait_gone(title)
        finally:
            os.unlink(marker)
        self.assertEqual(os.listdir(d), [os.path.basename(a)])
        self.assertEqual(read(a), before)
        self.assertFalse(os.path.exists(self.trashed(a)))


if __name__ == '__main__':
    unittest.main()
