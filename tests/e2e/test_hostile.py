"""Files and folders made to harm: a DLL planted beside a picture never runs, and a HEIF picture
whose grid hides a canvas of gigabytes behind a small declared size is refused with the usual
message while the window goes on."""
import os
import re
import shutil
import subprocess
import unittest

from lcharness import EXE, IM, E2ETest, make_two_colour, winpath

GREEN, BLUE = (0, 255, 0), (0, 0, 255)


def imports_of(dll, name):
    """The functions `dll` imports from the DLL called `name`, read from its import table."""
    out = subprocess.run(['x86_64-w64-mingw32-objdump', '-p', dll], capture_output=True, text=True,
                         check=True).stdout
    names, inside = [], False
    for line in out.splitlines():
        if 'DLL Name:' in line:
            inside = line.split('DLL Name:')[1].strip().lower() == name.lower()
        elif inside and re.match(r'^\s+[0-9a-f]+\s+\S+$', line):
            names.append(line.split()[-1])
    return names


def marker_dll(path, exports):
    """A DLL that exports `exports` (doing nothing) and, when it is loaded, writes a file named
    after itself with '.ran' added: what a planted DLL would do instead."""
    source = path + '.c'
    with open(source, 'w') as f:
        f.write('#include <windows.h>\n')
        for name in exports:
            f.write(f'__declspec(dllexport) void* {name}(void) {{ return 0; }}\n')
        f.write('BOOL WINAPI DllMain(HINSTANCE self, DWORD why, LPVOID r) {\n'
                '  if (why == DLL_PROCESS_ATTACH) {\n'
                '    wchar_t p[MAX_PATH + 8]; DWORD n = GetModuleFileNameW(self, p, MAX_PATH);\n'
                '    lstrcpyW(p + n, L".ran");\n'
                '    HANDLE h = CreateFileW(p, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);\n'
                '    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);\n'
                '  }\n'
                '  return TRUE;\n'
                '}\n')
    subprocess.run(['x86_64-w64-mingw32-gcc', '-shared', '-o', path, source], check=True)


class Hostile(E2ETest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        png = os.path.join(cls.dir, 'halves.png')
        make_two_colour('PNG24:' + png, 300, 200, left='#00ff00', right='#0000ff', extra=('-depth', '8'))
        cls.heic = os.path.join(cls.dir, 'halves.heic')
        subprocess.run(['heif-enc', '-q', '90', '-o', cls.heic, png], check=True, stdout=subprocess.DEVNULL)
        os.remove(png)
        cls.libheif = os.path.join(os.path.dirname(EXE), 'libheif.dll')

    def program_in(self, folder, dlls):
        """A copy of the program in a folder of its own, with the DLLs named {name: source}."""
        os.makedirs(folder)
        shutil.copy(EXE, folder)
        for name, source in dlls.items():
            shutil.copy(source, os.path.join(folder, name))
        return os.path.join(folder, os.path.basename(EXE))

    def test_a_dll_planted_in_the_pictures_folder_never_runs(self):
        # The program's own libde265.dll is missing; one made to harm sits beside the picture, and
        # the picture's folder is the current one, as when Explorer starts the program.
        exe = self.program_in(os.path.join(self.s.tmp, 'program'), {'libheif.dll': self.libheif})
        planted_folder = os.path.join(self.s.tmp, 'downloads')
        os.makedirs(planted_folder)
        picture = shutil.copy(self.heic, planted_folder)
        first = make_two_colour(os.path.join(planted_folder, 'first.jpg'), 300, 200)
        planted = os.path.join(planted_folder, 'libde265.dll')
        marker_dll(planted, imports_of(self.libheif, 'libde265.dll'))
        _, wid = self.open_window(winpath(first), exe=exe, cwd=planted_folder, title=r'first\.jpg \[300x200\]')
        x, y, w, h = self.s.geometry(wid)
        self.assertEqual(self.s.drop(x + w // 2, y + h // 2, picture), 0)
        text, _ = self.s.msgbox('Lumicrest File Viewing')
        self.assertEqual(text, 'Unable to open the file: ' + winpath(picture))
        self.assertFalse(os.path.exists(planted + '.ran'), 'the planted DLL was loaded')
        self.s.key('Return')

    def test_libheif_under_the_name_the_windows_packages_give_it_opens_heic(self):
        exe = self.program_in(os.path.join(self.s.tmp, 'vcpkg'),
                              {'heif.dll': self.libheif,
                               'libde265.dll': os.path.join(os.path.dirname(EXE), 'libde265.dll')})
        self.s.start(winpath(self.heic), exe=exe)
        wid = self.s.wait_window(r'halves\.heic \[300x200\]')
        x, y, w, h = self.s.geometry(wid)
        self.s.wait_colours({(x + 60, y + h // 2): GREEN, (x + w - 60, y + h // 2): BLUE})

    def test_a_grid_larger_than_it_declares_is_refused_and_the_window_goes_on(self):
        tile = os.path.join(self.s.tmp, 'flat.png')
        subprocess.run([IM, '-size', '512x512', 'xc:#336699', f'PNG24:{tile}'], check=True)
        subprocess.run(['heif-enc', '-q', '50', '-o', tile + '.heic', tile], check=True, stdout=subprocess.DEVNULL)
        bomb = os.path.join(self.dir, 'bomb.heic')
        grid = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'win', 'heif_grid.py')
        subprocess.run(['python3', grid, tile + '.heic', bomb, '64', '64', '32767', '32767', '64', '64'], check=True)
        _, wid = self.open_window(winpath(self.heic), title=r'halves\.heic \[300x200\]')
        x, y, w, h = self.s.geometry(wid)
        self.assertEqual(self.s.drop(x + w // 2, y + h // 2, bomb), 0)
        text, _ = self.s.msgbox('Lumicrest File Viewing')
        self.assertEqual(text, 'Unable to open the file: ' + winpath(bomb))
        self.s.key('Return')
        self.s.wait_gone('^Lumicrest File Viewing$')
        self.s.wait_colours({(x + 60, y + h // 2): GREEN})


if __name__ == '__main__':
    unittest.main(verbosity=2)
