"""Pictures are shown in the screen's colours: with no monitor profile, a phone's Display P3 photo in
sRGB; with a Display P3 monitor profile, a picture that says nothing of its colours (sRGB) in P3,
and the P3 photo as it is; the clipboard gets sRGB either way."""
import os
import shutil
import subprocess
import unittest

from lcharness import IM, E2ETest, winpath
import iccprofile

SOURCE = (200, 60, 40)  # a P3 red: on an sRGB screen it is redder and darker than these numbers say


def close(seen, want, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(seen, want))


class Colour(E2ETest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        icc = os.path.join(cls.s.tmp, 'p3.icc')
        with open(icc, 'wb') as f:
            f.write(iccprofile.profile())
        plain = os.path.join(cls.s.tmp, 'plain.jpg')
        cls.photo = os.path.join(cls.dir, 'phone.jpg')
        subprocess.run([IM, '-size', '160x120', f'xc:rgb{SOURCE}', '-quality', '100', '-sampling-factor', '1x1', plain],
                       check=True)
        # With no profile yet, ImageMagick embeds this one and leaves the pixels as they are.
        subprocess.run([IM, plain, '-profile', icc, '-quality', '100', '-sampling-factor', '1x1', cls.photo], check=True)
        cls.icc = icc
        cls.plain = os.path.join(cls.dir, 'plain.png')
        subprocess.run([IM, '-size', '160x120', f'xc:rgb{SOURCE}', f'PNG24:{cls.plain}'], check=True)

    def test_a_display_p3_photo_shows_its_srgb_colours(self):
        self.open_window(winpath(self.photo), title=r'phone\.jpg \[160x120\]')
        want = iccprofile.to_srgb(SOURCE)
        self.assertFalse(close(want, SOURCE, 10), 'the fixture must need a visible conversion')
        self.colour_at_centre('phone.jpg [160x120]', want)

    def colour_at_centre(self, title, want):
        x, y, w, h = self.s.client(title)
        point = (x + w // 2, y + h // 2)
        return self.s.wait_screen(lambda shot: shot.pixel(*point), f'the colour {want} at {point}',
                                  ok=lambda seen: close(seen, want, 4))

    def test_on_a_display_p3_screen_a_picture_that_says_nothing_shows_in_p3_and_copies_as_srgb(self):
        # Wine names the screen's profile by the first value of this key, a file of its colour folder.
        key = r'HKLM\Software\Microsoft\Windows NT\CurrentVersion\ICM\mntr'
        name = 'lc-e2e-monitor.icm'
        folder = os.path.join(self.s.env['WINEPREFIX'], 'drive_c', 'windows', 'system32', 'spool', 'drivers', 'color')
        os.makedirs(folder, exist_ok=True)
        shutil.copy(self.icc, os.path.join(folder, name))
        self.assertEqual(self.s.wine_run(['reg', 'add', key, '/v', name, '/t', 'REG_DWORD', '/d', '1', '/f']), 0)
        try:
            want = iccprofile.from_srgb(SOURCE)
            self.assertFalse(close(want, SOURCE, 10), 'the fixture must need a visible conversion')
            _, wid = self.open_window(winpath(self.plain), title=r'plain\.png \[160x120\]')
            self.colour_at_centre('plain.png [160x120]', want)
            self.s.popup(wid, 'o')  # Copy to Clipboard: a plain bitmap is sRGB
            self.s.wait_clipboard('image/bmp')
            pasted = subprocess.run([IM, self.s.pasted_bmp(), '-format', '%[fx:int(255*p{80,60}.r)],'
                                     '%[fx:int(255*p{80,60}.g)],%[fx:int(255*p{80,60}.b)]', 'info:'],
                                    capture_output=True, text=True, check=True).stdout
            self.assertTrue(close(tuple(int(v) for v in pasted.split(',')), SOURCE, 2), pasted)
            # The phone's photo, dropped on the window, is already in the screen's colours: shown as
            # it is, not converted twice.
            x, y, w, h = self.s.geometry(wid)
            self.assertEqual(self.s.drop(x + w // 2, y + h // 2, self.photo), 0)
            self.s.wait_title(wid, r'phone\.jpg \[160x120\]')
            self.colour_at_centre('phone.jpg [160x120]', SOURCE)
        finally:
            self.s.wine_run(['reg', 'delete', key, '/v', name, '/f'])
            os.remove(os.path.join(folder, name))


if __name__ == '__main__':
    unittest.main()
