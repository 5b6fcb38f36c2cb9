"""Drives the real Lumicrest.exe under Wine in a virtual X display, the way a user would.

Each test file makes one Session: its own Xvfb display, the build's Wine prefix with a running
wineserver, and helpers to start the program, find its window, click, type, take screenshots and
read message boxes. Nothing here captures Wine's output through a pipe: Wine's background services
would inherit it and hang the run; output goes to files.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

EXE = os.environ.get('LC_EXE', '')
PROBE = os.environ.get('LC_PROBE', '')
BUILD = os.environ.get('LC_BUILD', '')
SOURCE = os.environ.get('LC_SOURCE', os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
XDND = os.path.join(os.path.dirname(BUILD), 'tools', 'xdnd_drop') if BUILD else ''
IM = '/usr/bin/convert'  # ImageMagick itself, not a stand-in earlier on PATH
sys.path.insert(0, os.path.join(SOURCE, 'scripts'))
from virtual_display import VirtualDisplay  # noqa: E402
TPP = 15  # twips per pixel at 96 DPI


def twips_to_px(twips):
    return int(round(twips / TPP))


def winpath(path):
    """The Windows form of an absolute Linux path, as Wine's Z: drive shows it."""
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def make_two_colour(path, w, h, left='#ff0000', right='#0000ff', extra=()):
    """A picture whose left half is one colour and right half another."""
    subprocess.run([IM, '-size', f'{w}x{h}', f'xc:{left}', '-fill', right, '-draw',
                    f'rectangle {w // 2},0 {w - 1},{h - 1}', *extra, path], check=True)
    return path


class Session:
    def __init__(self, width=1280, height=1024):
        if not EXE or not os.path.exists(EXE):
            raise RuntimeError('LC_EXE does not name the built program')
        self.tmp = tempfile.mkdtemp(prefix='lc-e2e-')
        self.width, self.height = width, height
        self.xvfb = VirtualDisplay(width, height)
        self.env = dict(os.environ)
        self.env.update({
            'DISPLAY': self.xvfb.name,
            'WINEPREFIX': os.environ.get('WINEPREFIX') or os.path.join(BUILD or self.tmp, 'wineprefix'),
            'WINEDEBUG': '-all',
            'WINEDLLOVERRIDES': 'mscoree,mshtml=',
        })
        self.procs = []
        self._prepare_prefix()
        self.log = open(os.path.join(self.tmp, 'wine.log'), 'ab')
        self.server = subprocess.Popen(['wineserver', '-p'], env=self.env, stdin=subprocess.DEVNULL,
                                       stdout=self.log, stderr=self.log)

    def _prepare_prefix(self):
        prefix = self.env['WINEPREFIX']
        if not os.path.exists(os.path.join(prefix, 'system.reg')):
            with open(os.path.join(self.tmp, 'boot.log'), 'ab') as log:
                subprocess.run(['wineboot', '-i'], env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                               stderr=log, timeout=300)
                subprocess.run(['wineserver', '-w'], env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                               stderr=log, timeout=120)
        marker = os.path.join(prefix, '.lc-unmanaged')
        if not os.path.exists(marker):
            # Wine draws its own frames: the X window is the whole window, and hiding a window is
            # instant rather than waiting for a window manager that is not there.
            self.wine_run(['reg', 'add', r'HKCU\Software\Wine\X11 Driver', '/v', 'Managed', '/d', 'N', '/f'])
            open(marker, 'w').close()

    # ---- running things under Wine ----

    def wine_run(self, args, timeout=60):
        """Runs a Windows command to its end; returns its exit code."""
        with open(os.path.join(self.tmp, 'wine-run.log'), 'ab') as log:
            return subprocess.run(['wine', *args], env=self.env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                  timeout=timeout).returncode

    def start(self, *args, exe=None, cwd=None):
        """Starts the program (or another exe) with the given command-line words."""
        p = subprocess.Popen(['wine', exe or EXE, *args], env=self.env, cwd=cwd or self.tmp,
                             stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        self.procs.append(p)
        return p

    def probe(self, *args, timeout=30):
        """Runs the test helper; returns (exit code, what it wrote)."""
        out = os.path.join(self.tmp, f'probe-{time.time_ns()}.txt')
        code = self.wine_run([PROBE, *args, '--out', winpath(out)], timeout=timeout)
        text = ''
        if os.path.exists(out):
            with open(out, encoding='utf-8', newline='') as f:  # keep the text's own CR LF
                text = f.read()
        return code, text

    def close(self):
        for p in self.procs:
            if p.poll() is None:
                p.terminate()
        subprocess.run(['wineserver', '-k'], env=self.env, stdin=subprocess.DEVNULL, stdout=self.log,
                       stderr=self.log, timeout=60)
        for p in self.procs:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
        try:
            self.server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.server.kill()
        self.xvfb.stop()
        self.log.close()
        if not os.environ.get('LC_KEEP'):
            shutil.rmtree(self.tmp, ignore_errors=True)

    # ---- X side ----

    def x(self, *args, check=True):
        r = subprocess.run(list(args), env=self.env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                           timeout=30)
        if check and r.returncode != 0:
            raise RuntimeError(f'{args[0]} failed: {r.stderr.strip()}')
        return r.stdout

    def windows(self, name=None, classname='lumicrest.exe'):
        """Visible top-level windows of the program (optionally whose title matches `name`)."""
        args = ['xdotool', 'search', '--onlyvisible']
        args += ['--name', name] if name is not None else ['--classname', classname]
        out = self.x(*args, check=False)
        wins = [int(w) for w in out.split()]
        if name is not None:
            wins = [w for w in wins if self.classname(w) == classname]
        return wins

    def classname(self, wid):
        out = self.x('xprop', '-id', str(wid), 'WM_CLASS', check=False)
        m = re.search(r'"([^"]*)"', out)
        return m.group(1) if m else ''

    def wait_window(self, name=None, timeout=20, count=1, pid=None):
        """Waits for a program window (whose title matches the regex `name`); returns its id."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            wins = self.windows(name)
            if pid is not None:
                wins = [w for w in wins if self.pid(w) == pid]
            if len(wins) >= count:
                return wins[0] if count == 1 else wins
            time.sleep(0.1)
        raise AssertionError(f'no window {name!r} within {timeout} s; titles: {self.titles()}')

    def pid(self, wid):
        out = self.x('xprop', '-id', str(wid), '_NET_WM_PID', check=False)
        m = re.search(r'= (\d+)', out)
        return int(m.group(1)) if m else None

    def titles(self):
        return [self.title(w) for w in self.windows()]

    def title(self, wid):
        return self.x('xdotool', 'getwindowname', str(wid), check=False).rstrip('\n')

    def wait_title(self, wid, pattern, timeout=20):
        deadline = time.time() + timeout
        t = None
        while time.time() < deadline:
            t = self.title(wid)
            if re.fullmatch(pattern, t):
                return t
            time.sleep(0.1)
        raise AssertionError(f'title stayed {t!r}, wanted {pattern!r}')

    def geometry(self, wid):
        """(x, y, width, height) of a window, in pixels."""
        out = self.x('xwininfo', '-id', str(wid))
        val = {k: int(re.search(rf'{k}:\s+(-?\d+)', out).group(1))
               for k in ('Absolute upper-left X', 'Absolute upper-left Y', 'Width', 'Height')}
        return (val['Absolute upper-left X'], val['Absolute upper-left Y'], val['Width'], val['Height'])

    def wait_size(self, wid, w, h, timeout=10, slack=0):
        deadline = time.time() + timeout
        g = None
        while time.time() < deadline:
            g = self.geometry(wid)
            if abs(g[2] - w) <= slack and abs(g[3] - h) <= slack:
                return g
            time.sleep(0.1)
        raise AssertionError(f'window is {g[2]}x{g[3]}, wanted {w}x{h}')

    def click(self, x, y, button=1):
        self.x('xdotool', 'mousemove', str(x), str(y), 'click', str(button))

    def drag(self, x0, y0, x1, y1):
        """Presses the left button at one point, moves in steps, releases at the other."""
        self.x('xdotool', 'mousemove', str(x0), str(y0), 'mousedown', '1')
        for i in range(1, 6):
            self.x('xdotool', 'mousemove', str(x0 + (x1 - x0) * i // 5), str(y0 + (y1 - y0) * i // 5))
            time.sleep(0.05)
        self.x('xdotool', 'mouseup', '1')

    def drop(self, x, y, *files, text=None):
        """Drags files (or text) from the X side and drops them at a point; returns the source's
        exit code (0 dropped, 3 refused)."""
        args = [XDND, '--display', self.env['DISPLAY'], '--timeout', '15']
        args += ['--text', text, str(x), str(y)] if text is not None else [str(x), str(y), *files]
        r = subprocess.run(args, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=30)
        return r.returncode

    def key(self, *keys):
        self.x('xdotool', 'key', '--delay', '80', *keys)

    def popup(self, wid, item_key, at=(40, 60)):
        """Right-clicks the picture and picks an item by its access key."""
        x, y, _, _ = self.geometry(wid)
        self.click(x + at[0], y + at[1], 3)
        time.sleep(0.5)
        self.key(item_key)
        time.sleep(0.3)

    def screenshot(self):
        """The whole screen as a Shot."""
        raw = os.path.join(self.tmp, f'shot-{time.time_ns()}.rgb')
        self.x('import', '-display', self.env['DISPLAY'], '-window', 'root', '-depth', '8', f'rgb:{raw}')
        with open(raw, 'rb') as f:
            data = f.read()
        os.unlink(raw)
        return Shot(data, self.width, self.height)

    def pasted_bmp(self, timeout=10):
        """The clipboard's picture as a bitmap file (served only while the program runs)."""
        bmp = os.path.join(self.tmp, f'pasted-{time.time_ns()}.bmp')
        with open(bmp, 'wb') as f:
            subprocess.run(['timeout', str(timeout), 'xclip', '-selection', 'clipboard', '-t', 'image/bmp', '-o'],
                           env=self.env, stdout=f, stdin=subprocess.DEVNULL, check=True)
        return bmp

    def save_png(self, wid, path):
        self.x('import', '-display', self.env['DISPLAY'], '-window', str(wid), path)

    # ---- message boxes (their text is not visible from X) ----

    def msgbox(self, title, timeout=10):
        """(text, icon) of the message box with that title, read from inside Wine; the icon is
        'information', 'exclamation', 'question', 'error', 'none' or 'unknown'."""
        code, out = self.probe('msgbox', title, '--timeout', str(timeout), timeout=timeout + 20)
        if code != 0:
            raise AssertionError(f'no message box titled {title!r}')
        text, _, icon = out.rstrip('\n').rpartition('\n')
        return text, icon

    def client(self, title):
        """(x, y, width, height) of the client area of the program's window with that title."""
        code, out = self.probe('client', title)
        if code != 0:
            raise AssertionError(f'no window titled {title!r}')
        return tuple(int(v) for v in out.split()[:4])

    def reg_query(self, key, value):
        """A string value under HKEY_CURRENT_USER of the prefix, or None."""
        code, out = self.probe('regget', key, value)
        return out.rstrip('\n') if code == 0 else None

    def no_msgbox(self, title, wait=1.5):
        code, _ = self.probe('msgbox', title, '--timeout', str(wait), timeout=wait + 20)
        return code != 0

    def press(self, title, button_id):
        code, _ = self.probe('press', title, str(button_id))
        if code != 0:
            raise AssertionError(f'could not press {button_id} on {title!r}')


def wait_file(path, timeout=15):
    """Waits for a file to appear and to be written whole (its size stops changing)."""
    deadline, size = time.time() + timeout, -1
    while time.time() < deadline:
        if os.path.exists(path) and os.path.getsize(path) == size:
            return path
        size = os.path.getsize(path) if os.path.exists(path) else -1
        time.sleep(0.2)
    raise AssertionError(f'{path} was not written within {timeout} s')


def picture_size(path):
    """'W H' of a picture file, as ImageMagick reads it."""
    return subprocess.run(['identify', '-format', '%w %h', path], capture_output=True, text=True, check=True).stdout


class Shot:
    def __init__(self, data, width, height):
        self.data, self.width, self.height = data, width, height

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])


def close_to(colour, want, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, want))


class E2ETest(unittest.TestCase):
    """One Session per test class."""

    @classmethod
    def setUpClass(cls):
        cls.s = Session()
        cls.dir = os.path.join(cls.s.tmp, 'pics')
        os.makedirs(cls.dir)

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def tearDown(self):
        # Each test starts with no program running.
        for p in self.s.procs:
            if p.poll() is None:
                p.terminate()
        subprocess.run(['wineserver', '-k'], env=self.s.env, stdin=subprocess.DEVNULL, stdout=self.s.log,
                       stderr=self.s.log, timeout=60)
        for p in self.s.procs:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
        self.s.procs.clear()
        self.s.server = subprocess.Popen(['wineserver', '-p'], env=self.s.env, stdin=subprocess.DEVNULL,
                                         stdout=self.s.log, stderr=self.s.log)

    def open_window(self, *args, title=None, **kw):
        """Starts the program and waits for its window (with that title, if given)."""
        p = self.s.start(*args, **kw)
        wid = self.s.wait_window(title, pid=None)
        return p, wid
