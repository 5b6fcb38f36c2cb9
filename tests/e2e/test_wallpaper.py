"""Set as wallpaper: a bitmap directly, any other picture after the question, saved beside it."""
import os
import subprocess
import time
import unittest

from lcharness import IM, PATIENCE, E2ETest, make_two_colour, wait_file, wait_until, winpath

DESKTOP = r'HKCU\Control Panel\Desktop'
QUESTION = ('The image is not a Windows Bitmap (BMP).\r\n\r\n'
            'Save the Image as Bitmap and set it as Desktop wallpaper?')


def bmp_info(path):
    out = subprocess.run(['identify', '-format', '%m %w %h %[bit-depth]', path], capture_output=True, text=True,
                         check=True).stdout
    colour = subprocess.run([IM, path, '-format', '%[pixel:p{10,10}]', 'info:'], capture_output=True, text=True,
                            check=True).stdout
    return out, colour


class Wallpaper(E2ETest):
    def wait_wallpaper(self, path):
        wait_until(lambda: self.s.reg_query(DESKTOP, 'Wallpaper'), PATIENCE, f'the wallpaper {path!r}',
                   ok=lambda seen: seen == path, every=0.5)

    def test_a_bitmap_is_set_at_once(self):
        pic = make_two_colour(os.path.join(self.dir, 'sunset.BMP'), 200, 100)
        _, wid = self.open_window(winpath(pic), title=r'sunset\.BMP.*')
        before = set(os.listdir(self.dir))
        self.s.popup(wid, 'w')
        self.wait_wallpaper(winpath(pic))
        self.assertFalse(self.s.shows('Set Wallpaper'), 'no question for a bitmap')
        self.assertEqual(set(os.listdir(self.dir)), before, 'no file written')

    def test_a_name_the_8_bit_code_page_cannot_hold_reaches_windows_intact(self):
        folder = os.path.join(self.s.tmp, '图片')
        os.makedirs(folder)
        pic = make_two_colour(os.path.join(folder, 'sunset.bmp'), 120, 80)
        _, wid = self.open_window(winpath(pic), title=r'sunset\.bmp.*')
        self.s.popup(wid, 'w')
        self.wait_wallpaper(winpath(pic))

    def test_another_picture_is_saved_as_a_bitmap_after_the_question(self):
        pic = make_two_colour(os.path.join(self.dir, 'holiday.summer.jpg'), 240, 160)
        target = os.path.join(self.dir, 'holiday.bmp')
        _, wid = self.open_window(winpath(pic), title=r'holiday\.summer\.jpg.*')
        self.s.popup(wid, 'h')  # what is saved is the picture as loaded, not the view
        old = self.s.reg_query(DESKTOP, 'Wallpaper')

        self.s.popup(wid, 'w')
        text, icon = self.s.msgbox('Set Wallpaper')
        self.assertEqual((text, icon), (QUESTION, 'question'))
        self.s.press('Set Wallpaper', 2)  # Cancel
        self.s.answered(wid)
        self.assertFalse(os.path.exists(target), 'Cancel writes no bitmap')
        self.assertEqual(self.s.reg_query(DESKTOP, 'Wallpaper'), old)

        self.s.popup(wid, 'w')
        self.s.msgbox('Set Wallpaper')
        self.s.press('Set Wallpaper', 1)  # OK
        info, colour = bmp_info(wait_file(target))
        self.assertEqual(info, 'BMP3 240 160 8')
        self.assertIn(colour, ('red', 'srgb(255,0,0)', 'srgb(254,0,0)'))
        self.assertEqual(self.s.reg_query(DESKTOP, 'Wallpaper'), winpath(target))
        self.assertEqual([n for n in os.listdir(self.dir) if n.lower().endswith('.tmp')], [])

    def test_a_bitmap_that_cannot_be_written_is_reported(self):
        for blocker in ('folder', 'read-only file'):
            with self.subTest(blocker=blocker):
                self.check_blocked_save(blocker)
                self.tearDown()

    def check_blocked_save(self, blocker):
        folder = os.path.join(self.s.tmp, f'locked-{time.time_ns()}')
        os.makedirs(folder)
        pic = make_two_colour(os.path.join(folder, 'x.jpg'), 100, 100)
        target = os.path.join(folder, 'x.bmp')
        if blocker == 'folder':
            os.makedirs(target)  # the bitmap's name is taken by a folder
        else:
            with open(target, 'wb') as f:
                f.write(b'old wallpaper')
            os.chmod(target, 0o444)  # Wine shows a file without write permission as read-only
        _, wid = self.open_window(winpath(pic), title=r'x\.jpg.*')
        old = self.s.reg_query(DESKTOP, 'Wallpaper')
        self.s.popup(wid, 'w')
        self.s.msgbox('Set Wallpaper')
        self.s.press('Set Wallpaper', 1)
        text, icon = self.s.msgbox('Lumicrest Wallpaper Error')
        self.assertTrue(text.startswith('Unable to set the wallpaper: '), text)
        self.assertTrue(text.endswith(winpath(os.path.join(folder, 'x.bmp'))), text)
        self.assertEqual(icon, 'exclamation')
        self.s.key('Return')
        self.assertEqual(self.s.reg_query(DESKTOP, 'Wallpaper'), old)
        self.assertEqual(sorted(os.listdir(folder)), ['x.bmp', 'x.jpg'], 'no stray file left')
        if blocker != 'folder':
            with open(target, 'rb') as f:
                self.assertEqual(f.read(), b'old wallpaper')


if __name__ == '__main__':
    unittest.main(verbosity=2)
