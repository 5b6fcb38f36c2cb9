"""The package a Windows user downloads: unpacked into a folder whose name has spaces and letters
outside ASCII, started from there, it opens a picture, and Clone Window starts a second copy of the
program from that same folder."""
import os
import subprocess
import unittest
import zipfile

from lcharness import BUILD, E2ETest, make_two_colour, winpath


class Package(E2ETest):
    def test_the_unpacked_package_runs_and_clones_itself(self):
        packages = [f for f in os.listdir(BUILD) if f.startswith('Lumicrest-') and f.endswith('-win64.zip')]
        self.assertEqual(len(packages), 1, packages)
        folder = os.path.join(self.s.tmp, 'Mes images – Prüfung 图片')
        with zipfile.ZipFile(os.path.join(BUILD, packages[0])) as z:
            names = z.namelist()
            z.extractall(folder)
        top = names[0].split('/')[0]
        for inside in ('Lumicrest.exe', 'README.txt', 'LICENSE', 'licenses/libjpeg-turbo/LICENSE.md',
                       'licenses/libjpeg-turbo/README.ijg', 'licenses/libwebp/COPYING', 'licenses/libwebp/PATENTS',
                       'licenses/libspng/LICENSE', 'licenses/zlib/copyright'):
            self.assertIn(f'{top}/{inside}', names)
        exe = os.path.join(folder, top, 'Lumicrest.exe')
        with open(os.path.join(folder, top, 'LICENSE')) as f:
            self.assertIn('MIT License', f.read())

        pic = make_two_colour(os.path.join(self.dir, 'beach.jpg'), 300, 200)
        self.s.start(winpath(pic), exe=exe)
        wid = self.s.wait_window(r'beach\.jpg \[300x200\]')
        self.s.popup(wid, 'c')  # Clone Window
        self.s.wait_window(r'beach\.jpg \[300x200\]', count=2)
        code, out = self.s.probe('procs', 'Lumicrest.exe')
        lines = out.split('\n')
        self.assertEqual(lines[0], '2')
        self.assertEqual(sorted(lines[1:3]), [winpath(exe)] * 2, 'both copies run from the unpacked folder')


if __name__ == '__main__':
    unittest.main(verbosity=2)
