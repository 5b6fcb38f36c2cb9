"""A phone's Display P3 photo is shown in the screen's colours: with no monitor profile, sRGB."""
import os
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

    def test_a_display_p3_photo_shows_its_srgb_colours(self):
        _, wid = self.open_window(winpath(self.photo), title=r'phone\.jpg \[160x120\]')
        x, y, w, h = self.s.client('phone.jpg [160x120]')
        point = (x + w // 2, y + h // 2)
        want = iccprofile.to_srgb(SOURCE)
        self.assertFalse(close(want, SOURCE, 10), 'the fixture must need a visible conversion')
        seen = self.s.wait_screen(lambda shot: shot.pixel(*point), f'the sRGB colour {want} at {point}',
                                  ok=lambda seen: close(seen, want, 4))
        self.assertFalse(close(seen, SOURCE, 10))


if __name__ == '__main__':
    unittest.main()
