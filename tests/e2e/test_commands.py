"""Popup commands as a user picks them: file info, copy to clipboard, clone window, file list."""
import difflib
import os
import shutil
import subprocess
import unittest

from lcharness import EXE, IM, E2ETest, close_to, make_two_colour, picture_size, twips_to_px, winpath

RED, BLUE = (255, 0, 0), (0, 0, 255)


def grouped(size, sep=','):
    """The size as the pattern "0,000" writes it."""
    digits = f'{size:04d}'
    out = ''
    while len(digits) > 3:
        out = sep + digits[-3:] + out
        digits = digits[:-3]
    return digits + out


class Commands(E2ETest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.beach = make_two_colour(os.path.join(cls.dir, 'beach.jpg'), 640, 480)
        cls.small = make_two_colour(os.path.join(cls.dir, 'small.gif'), 200, 150)

    def open_beach(self):
        _, wid = self.open_window(winpath(self.beach), title=r'beach\.jpg \[640x480\]')
        return wid

    def test_file_info_shows_name_folder_and_size(self):
        wid = self.open_beach()
        self.s.popup(wid, 'l')
        text, icon = self.s.msgbox('Lumicrest File Info')
        size = os.path.getsize(self.beach)
        self.assertEqual(text, f'File Name: beach.jpg\r\nDirectory: {winpath(self.dir)}\\\r\n'
                               f'Size: {grouped(size)} b')
        self.assertEqual(icon, 'information')
        self.s.key('Return')
        self.s.wait_gone('^Lumicrest File Info$')
        # Read from disk each time: grow the file and ask again.
        with open(self.beach, 'ab') as f:
            f.write(b'\0' * 1000)
        self.s.popup(wid, 'l')
        text, _ = self.s.msgbox('Lumicrest File Info')
        self.assertTrue(text.endswith(f'Size: {grouped(size + 1000)} b'), text)
        self.s.key('Return')

    def test_file_info_says_nothing_when_the_file_has_gone(self):
        path = make_two_colour(os.path.join(self.dir, 'gone.jpg'), 100, 100)
        _, wid = self.open_window(winpath(path), title=r'gone\.jpg.*')
        os.unlink(path)
        self.s.popup(wid, 'l')
        self.s.answered(wid)
        self.assertFalse(self.s.shows('Lumicrest File Info'), self.s.titles())

    def test_copy_puts_the_picture_as_loaded_on_the_clipboard(self):
        wid = self.open_beach()
        self.s.popup(wid, 'h')  # the copy is the picture as loaded, not the scaled view
        self.assertNotIn('image/bmp', self.s.clipboard_targets())
        self.s.popup(wid, 'o')
        self.s.wait_clipboard('image/bmp')
        bmp = self.s.pasted_bmp()
        self.assertEqual(picture_size(bmp), '640 480')
        left = subprocess.run([IM, bmp, '-format', '%[pixel:p{100,240}]', 'info:'], capture_output=True,
                              text=True, check=True).stdout
        right = subprocess.run([IM, bmp, '-format', '%[pixel:p{540,240}]', 'info:'], capture_output=True,
                               text=True, check=True).stdout
        self.assertIn(left, ('red', 'srgb(255,0,0)', 'srgb(254,0,0)'))
        self.assertIn(right, ('blue', 'srgb(0,0,255)', 'srgb(0,0,254)'))
        code, info = self.s.probe('clipinfo')
        self.assertEqual(info.split('\n')[0], 'bitmap 640 480')

    def test_clone_opens_a_second_window_on_the_same_picture(self):
        wid = self.open_beach()
        self.s.popup(wid, 'c')
        wins = self.s.wait_window(r'beach\.jpg \[640x480\]', count=2)
        self.assertEqual(len(set(wins)), 2)
        self.assertNotEqual(self.s.pid(wins[0]), self.s.pid(wins[1]), 'the clone is a process of its own')

    def test_clone_error_when_the_program_file_is_gone(self):
        folder = os.path.join(self.s.tmp, 'app')
        os.makedirs(folder, exist_ok=True)
        exe = os.path.join(folder, 'Lumicrest.exe')
        shutil.copy(EXE, exe)
        self.s.start(winpath(self.small), exe=exe)
        wid = self.s.wait_window(r'small\.gif.*')
        os.rename(exe, os.path.join(folder, 'Lumicrest.old'))
        self.s.popup(wid, 'c')
        text, icon = self.s.msgbox('Lumicrest Cloning Error')
        self.assertEqual(text, 'Unable to duplicate the current window')
        self.assertEqual(icon, 'exclamation')
        self.s.key('Return')
        self.assertEqual(len(self.s.windows(r'small\.gif.*')), 1)

    def test_browse_shows_and_hides_the_file_list(self):
        wid = self.open_beach()
        cx, cy, cw, ch = self.s.client('beach.jpg [640x480]')
        # The list is one line at the bottom left: left 120 twips, top = window height - 750.
        _, _, _, wh = self.s.geometry(wid)
        lx, ly = cx + twips_to_px(120) + 40, cy + twips_to_px(wh * 15 - 750) + 7

        def wait_list(shown):
            what = f'the {"list" if shown else "picture"} at {lx},{ly}'
            self.s.wait_screen(lambda shot: shot.pixel(lx, ly), what,
                               ok=lambda p: shown != (close_to(p, RED) or close_to(p, BLUE)))

        wait_list(False)  # hidden at first
        self.s.popup(wid, 'b')
        wait_list(True)
        self.s.popup(wid, 'b')
        wait_list(False)


class Captions(E2ETest):
    def test_the_popup_reads_as_designed(self):
        """The popup's captions, read off the screen."""
        if not shutil.which('tesseract'):
            self.skipTest('tesseract is not installed')
        pic = make_two_colour(os.path.join(self.dir, 'white.bmp'), 500, 400, left='#ffffff', right='#ffffff')
        _, wid = self.open_window(winpath(pic), title=r'white\.bmp.*')
        x, y, w, h = self.s.geometry(wid)
        self.s.open_popup(wid, at=(20, 40))
        shot = os.path.join(self.s.tmp, 'popup.png')
        self.s.x('import', '-window', 'root', '-crop', f'260x300+{x + 20}+{y + 40}', shot)
        big = os.path.join(self.s.tmp, 'popup3.png')
        subprocess.run([IM, shot, '-resize', '300%', '-colorspace', 'Gray', big], check=True)
        text = subprocess.run(['tesseract', big, '-', '--psm', '6'], capture_output=True, text=True).stdout
        self.s.key('Escape')
        # One caption a line, in order; OCR may misread a letter here and there.
        lines = [' '.join(l.split()) for l in text.splitlines() if l.strip()]
        # The captions as the program designs them (the version item's design is this version's).
        code, design = self.s.probe('design')
        self.assertEqual(code, 0, 'lc_probe design failed')
        captions = design.split('\n')[:-1]
        self.assertEqual(len(lines), len(captions), lines)
        for line, caption in zip(lines, captions):
            self.assertGreaterEqual(difflib.SequenceMatcher(None, line, caption).ratio(), 0.85, (line, caption))


if __name__ == '__main__':
    unittest.main(verbosity=2)
