"""Opening a picture by a drop from the X side and from the file list, and the marker-file start."""
import os
import shutil
import time
import unittest

from lcharness import EXE, PATIENCE, E2ETest, close_to, make_two_colour, twips_to_px, wait_until, winpath

RED, BLUE, GREEN = (255, 0, 0), (0, 0, 255), (0, 255, 0)


def window_px(pw, ph):
    return twips_to_px((pw + 4) * 15 + 120), twips_to_px((ph + 4) * 15 + 400)


class Dropping(E2ETest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.first = make_two_colour(os.path.join(cls.dir, 'first.jpg'), 300, 200)
        other = os.path.join(cls.s.tmp, 'other folder')
        os.makedirs(other)
        cls.other = other
        cls.green = make_two_colour(os.path.join(other, 'grün wiese.gif'), 400, 250, left='#00ff00', right='#00ff00')
        cls.b = make_two_colour(os.path.join(other, 'b.bmp'), 120, 90)
        cls.notes = os.path.join(other, 'notes.jpg')
        with open(cls.notes, 'w') as f:
            f.write('plain text, not a picture\n')

    def start_on_first(self):
        _, wid = self.open_window(winpath(self.first), title=r'first\.jpg.*')
        self.s.wait_size(wid, *window_px(300, 200))
        x, y, w, h = self.s.geometry(wid)
        return wid, (x + w // 2, y + h // 2)

    def test_a_dropped_picture_opens_and_the_window_fits_it(self):
        wid, (cx, cy) = self.start_on_first()
        self.assertEqual(self.s.drop(cx, cy, self.green), 0)
        self.s.wait_title(wid, r'grün wiese\.gif \[400x250\]')
        x, y, w, h = self.s.wait_size(wid, *window_px(400, 250))
        self.s.wait_colours({(x + w // 2, y + h // 2): GREEN})

    def test_of_three_dropped_files_the_first_opens(self):
        wid, (cx, cy) = self.start_on_first()
        self.assertEqual(self.s.drop(cx, cy, self.b, self.green, self.first), 0)
        self.s.wait_title(wid, r'b\.bmp \[120x90\]')
        self.s.answered(wid)  # the whole drop handled: the others did not follow
        self.assertEqual(self.s.title(wid), 'b.bmp [120x90]')

    def test_a_file_that_is_no_picture_is_reported_and_the_picture_stays(self):
        wid, (cx, cy) = self.start_on_first()
        self.assertEqual(self.s.drop(cx, cy, self.notes), 0)
        text, icon = self.s.msgbox('Lumicrest File Viewing')
        self.assertEqual(text, 'Unable to open the file: ' + winpath(self.notes))
        self.assertEqual(icon, 'exclamation')
        self.assertEqual(self.s.title(wid), 'Loading...notes.jpg')
        self.s.key('Return')  # OK dismisses it
        self.s.wait_gone('^Lumicrest File Viewing$')
        x, y, w, h = self.s.geometry(wid)
        self.assertEqual((w, h), window_px(300, 200))
        self.s.wait_colours({(x + 60, y + h // 2): RED})

    def test_dropped_text_names_the_picture_on_show(self):
        wid, (cx, cy) = self.start_on_first()
        self.assertEqual(self.s.drop(cx, cy, text='just some words'), 0)
        text, _ = self.s.msgbox('Lumicrest File Viewing')
        self.assertEqual(text, 'Unable to open the file: ' + winpath(self.first))
        self.s.key('Return')

    def test_drops_outside_the_picture_are_refused(self):
        wid, _ = self.start_on_first()
        x, y, w, h = self.s.geometry(wid)
        self.assertEqual(self.s.drop(x + w // 2, y + 8, self.green), 3)  # on the title bar
        self.s.answered(wid)
        self.assertEqual(self.s.title(wid), 'first.jpg [300x200]')

    def test_after_a_drop_the_list_shows_the_new_folder(self):
        wid, (cx, cy) = self.start_on_first()
        self.assertEqual(self.s.drop(cx, cy, self.b), 0)
        self.s.wait_title(wid, r'b\.bmp \[120x90\]')
        self.s.popup(wid, 'b')  # Browse On
        # The one-line list shows b.bmp selected; the next entry of that folder is the GIF.
        # Give the list the focus with a click on its line and step down with the arrow key.
        cx0, cy0, _, _ = self.s.client('b.bmp [120x90]')
        list_x = cx0 + twips_to_px(120) + 20
        list_y = cy0 + twips_to_px((90 + 4) * 15 + 400 - 750) + 7
        self.s.wait_screen(lambda shot: shot.pixel(list_x, list_y), f'the list at {list_x},{list_y}',
                           ok=lambda p: not (close_to(p, RED) or close_to(p, BLUE)))
        self.s.click(list_x, list_y)
        self.s.key('Down')
        self.s.wait_title(wid, r'grün wiese\.gif \[400x250\]')


class MarkerStart(E2ETest):
    def prepare(self, marker_name, pictures=True):
        folder = os.path.join(self.s.tmp, f'app-{time.time_ns()}')
        os.makedirs(folder)
        shutil.copy(EXE, os.path.join(folder, 'Lumicrest.exe'))
        if pictures:
            make_two_colour(os.path.join(folder, 'b-second.bmp'), 100, 80)
            make_two_colour(os.path.join(folder, 'a-first.jpg'), 160, 120)
        with open(os.path.join(folder, marker_name), 'w') as f:
            f.write('slide show here\n')
        return folder

    def test_the_marker_file_starts_the_show_on_the_first_picture(self):
        folder = self.prepare('Lumicrest.txt')
        # Started from another folder, as a shortcut would.
        self.s.start(exe=os.path.join(folder, 'Lumicrest.exe'), cwd=self.s.tmp)
        wid = self.s.wait_window(r'.+')
        self.assertEqual(self.s.wait_title(wid, r'.+\.(jpg|bmp) .*'), 'a-first.jpg [160x120] - SlideShow')
        # Its size while it shows (the show moves on every 2 s, and comes round again).
        size = window_px(160, 120)
        wait_until(lambda: (self.s.title(wid), self.s.geometry(wid)[2:]), PATIENCE, f'a-first.jpg at {size}',
                   ok=lambda seen: seen == ('a-first.jpg [160x120] - SlideShow', size))

    def test_a_marker_in_lower_case_or_without_pictures_starts_nothing(self):
        for name, pictures in (('lumicrest.txt', True), ('Lumicrest.txt', False)):
            with self.subTest(name=name, pictures=pictures):
                folder = self.prepare(name, pictures)
                self.s.start(exe=os.path.join(folder, 'Lumicrest.exe'), cwd=self.s.tmp)
                wid = self.s.wait_window()
                self.s.answered(wid)  # started up whole
                self.assertEqual(self.s.title(wid), '')
                self.tearDown()


if __name__ == '__main__':
    unittest.main(verbosity=2)
