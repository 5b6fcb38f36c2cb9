"""Drives the real Lumicrest.exe under Wine in a virtual X display, the way a user would.

Each test file makes one Session: its own Xvfb display, the end-to-end tests' own Wine prefix with
a running wineserver, and helpers to start the program, find its window, click, type, take
screenshots and read message boxes. Nothing here captures Wine's output through a pipe: Wine's
background services would inherit it and hang the run; output goes to files.

The prefix is theirs alone (made at first use, beside the build's): between tests they end every
Wine process in it, which in a shared prefix would end a Windows-side test that ctest, or anyone,
runs at the same time, silently.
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
CURSOR_PROBE = os.path.join(os.path.dirname(BUILD), 'tools', 'xcursor_probe') if BUILD else ''
IM = '/usr/bin/convert'  # ImageMagick itself, not a stand-in earlier on PATH
WINE_FONTS = '/usr/share/wine/fonts'  # Debian's fonts-wine: Marlett draws the caption buttons
sys.path.insert(0, os.path.join(SOURCE, 'scripts'))
from virtual_display import VirtualDisplay  # noqa: E402
TPP = 15  # twips per pixel at 96 DPI
# How long a wait gives the program before it fails. Waits end as soon as what they wait for is
# there, so a long deadline costs nothing when all is well, and keeps the tests right while other
# work loads the machine: the first program after the wineserver's restart then starts Wine's
# services too, which has been seen to take over 30 s.
PATIENCE = 60
# A program's first window after the wineserver's restart: under a full load (two builds and a
# suite on two cores) Wine's services have been seen to take the whole of PATIENCE to come up.
STARTUP_PATIENCE = 2 * PATIENCE


# What Wine's log says at every start or throw, which tells nothing about a failure: Debian's note
# on its 32-bit half, a trace line announced before the line that names it, RPC's own exceptions and
# the C++ runtime's throws and unwinds (what was caught is traced by the program itself).
NOISE = re.compile(r'wine32|multiarch|dpkg --add-architecture|apt-get install|dispatch_exception "|'
                   r'code=(6ba|20474343|21474343)\)')


def wait_until(look, timeout, what, ok=bool, every=0.1):
    """Calls `look` until `ok` holds for what it returns, and returns that. Fails after `timeout`
    seconds saying what it waited for and what it saw last."""
    deadline = time.monotonic() + timeout
    while True:
        seen = look()
        if ok(seen):
            return seen
        if time.monotonic() >= deadline:
            raise AssertionError(f'waited {timeout} s for {what}; last saw {seen!r}')
        time.sleep(every)


def user_pause(seconds):
    """A pause a user makes: the hand moving the mouse while a button is held, or a gap left
    before going on. Never a wait for the program; those go through wait_until."""
    time.sleep(seconds)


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
            'WINEPREFIX': os.path.join(BUILD or self.tmp, 'e2e-wineprefix'),
            # Wine's errors and the program's own trace (which Wine prints as seh warnings) go to
            # the log, so that a failure's message can say what Wine and the program said.
            'WINEDEBUG': 'err+all,warn+seh,fixme-all',
            'WINEDLLOVERRIDES': 'mscoree,mshtml=',
        })
        self.procs = []
        self.log = open(os.path.join(self.tmp, 'wine.log'), 'ab')
        self._prepare_prefix()
        self.start_server()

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
            self.wineserver('-w')  # written to disk, and the server gone before the session's starts
            open(marker, 'w').close()
        # Wine looks for its own fonts in the prefix; without Marlett there the caption buttons
        # read "0 1 r". A prefix made before the fonts were installed gets them now.
        fonts = os.path.join(prefix, 'drive_c', 'windows', 'Fonts')
        if os.path.isdir(WINE_FONTS):
            os.makedirs(fonts, exist_ok=True)
            for name in os.listdir(WINE_FONTS):
                if not os.path.exists(os.path.join(fonts, name)):
                    shutil.copy2(os.path.join(WINE_FONTS, name), fonts)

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

    def wineserver(self, flag):
        subprocess.run(['wineserver', flag], env=self.env, stdin=subprocess.DEVNULL, stdout=self.log,
                       stderr=self.log, timeout=PATIENCE + 30)

    def start_server(self):
        """Keeps a wineserver running for the prefix, so that each program starts fast, and brings
        up Wine's desktop with the probe. The command returns once the server it leaves behind is
        up: a -k sent sooner would miss it. Under a heavy load Wine's desktop has been seen to come
        up without its display driver (its log says "no driver could be loaded"), and then no
        program of that server can make a window: the server is started again, up to three times."""
        for attempt in range(3):
            self.wineserver('-p')
            if not PROBE:
                return
            try:
                if self.wine_run([PROBE, 'desktop'], timeout=STARTUP_PATIENCE) == 0:
                    return
            except subprocess.TimeoutExpired:
                pass
            self.log.write(f'lcharness: Wine\'s desktop cannot make windows (try {attempt + 1}): '
                           'starting its server again\n'.encode())
            self.log.flush()
            self.stop_wine()
        raise RuntimeError(f'Wine\'s desktop could not make windows after three starts; {self.wine_state()}')

    def stop_wine(self):
        """Ends every Wine process of the prefix, the wineserver with them, and waits until they
        have ended: a program started while the old server is still going down would not start."""
        for p in self.procs:
            if p.poll() is None:
                p.terminate()
        self.wineserver('-k')
        self.wineserver('-w')  # returns once the server has gone
        for p in self.procs:
            try:
                p.wait(timeout=PATIENCE)
            except subprocess.TimeoutExpired:
                p.kill()
        self.procs.clear()

    def close(self):
        try:
            self.stop_wine()
        finally:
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

    def wait_window(self, name=None, timeout=PATIENCE, count=1, pid=None, process=None):
        """Waits for a program window (whose title matches the regex `name`); returns its id, or
        the ids of `count` of them. Given the `process` that is to show it, stops waiting as soon
        as that has ended without it."""
        def look():
            wins = self.windows(name)
            wins = [w for w in wins if self.pid(w) == pid] if pid is not None else wins
            if len(wins) < count and process is not None and process.poll() is not None:
                raise AssertionError(f'the program ended before {what} showed')
            return wins

        what = f'{count} window(s) titled {name!r}' if name is not None else f'{count} window(s) of the program'
        try:
            wins = wait_until(look, timeout, what, ok=lambda wins: len(wins) >= count)
        except AssertionError as e:
            raise AssertionError(f'{e}; the program\'s windows read {self.titles()}; {self.wine_state()}') from None
        return wins[0] if count == 1 else wins

    def wine_state(self):
        """What Wine was doing, for a failure's message: its processes and the end of its output."""
        ps = subprocess.run(['ps', '-eo', 'pid,etime,stat,pcpu,args'], capture_output=True, text=True).stdout
        procs = [line.strip() for line in ps.splitlines() if 'wine' in line or '.exe' in line]
        self.log.flush()
        with open(self.log.name, 'rb') as f:
            f.seek(0, os.SEEK_END)
            f.seek(max(0, f.tell() - 200000))
            lines = f.read().decode('utf-8', 'replace').splitlines()
        tail = '\n'.join([line for line in lines if not NOISE.search(line)][-15:])
        load = open('/proc/loadavg').read().strip()
        # A program that has already ended: 0 is a clean exit, 0xC0000005 and the like a crash.
        ended = [f'{" ".join(p.args[1:])[:80]} ended with {p.returncode:#x}' for p in self.procs
                 if p.poll() is not None]
        return f'load {load}; ended: {ended}; Wine processes: {procs}; Wine said: {tail!r}'

    def wait_gone(self, name, timeout=PATIENCE):
        """Waits until no program window's title matches the regex `name`."""
        wait_until(lambda: [self.title(w) for w in self.windows(name)], timeout, f'no window titled {name!r}',
                   ok=lambda titles: not titles)

    def shows(self, title):
        """Whether a program window of exactly that title (a message box, say) is on the screen."""
        return bool(self.windows('^' + re.sub(r'([][.*+?(){}|^$\\])', r'\\\1', title) + '$'))

    def pid(self, wid):
        out = self.x('xprop', '-id', str(wid), '_NET_WM_PID', check=False)
        m = re.search(r'= (\d+)', out)
        return int(m.group(1)) if m else None

    def titles(self):
        return [self.title(w) for w in self.windows()]

    def title(self, wid):
        return self.x('xdotool', 'getwindowname', str(wid), check=False).rstrip('\n')

    def wait_title(self, wid, pattern, timeout=PATIENCE):
        """Waits for the window's title to match the regex `pattern` whole; returns the title."""
        return wait_until(lambda: self.title(wid), timeout, f'the title {pattern!r}',
                          ok=lambda t: re.fullmatch(pattern, t))

    def geometry(self, wid):
        """(x, y, width, height) of a window, in pixels."""
        out = self.x('xwininfo', '-id', str(wid))
        val = {k: int(re.search(rf'{k}:\s+(-?\d+)', out).group(1))
               for k in ('Absolute upper-left X', 'Absolute upper-left Y', 'Width', 'Height')}
        return (val['Absolute upper-left X'], val['Absolute upper-left Y'], val['Width'], val['Height'])

    def wait_size(self, wid, w, h, timeout=PATIENCE, slack=0):
        """Waits for the window to measure w x h pixels (give or take `slack`); returns its
        (x, y, width, height)."""
        return wait_until(lambda: self.geometry(wid), timeout, f'the window to measure {w}x{h} (x, y, w, h)',
                          ok=lambda g: abs(g[2] - w) <= slack and abs(g[3] - h) <= slack)

    def wait_minimized(self, wid):
        """Waits for the window to be minimized: with no window manager, Wine shrinks it to its
        title at the bottom of the screen."""
        wait_until(lambda: self.geometry(wid), PATIENCE, 'the window shrunk to its title at the bottom of the screen',
                   ok=lambda g: g[3] < 40 and g[1] + g[3] >= self.height - 2)

    def click(self, x, y, button=1):
        self.x('xdotool', 'mousemove', str(x), str(y), 'click', str(button))

    def drag(self, x0, y0, x1, y1):
        """Presses the left button at one point, moves in steps, releases at the other."""
        self.x('xdotool', 'mousemove', str(x0), str(y0), 'mousedown', '1')
        for i in range(1, 6):
            self.x('xdotool', 'mousemove', str(x0 + (x1 - x0) * i // 5), str(y0 + (y1 - y0) * i // 5))
            user_pause(0.05)  # a hand moves the mouse in steps, not in one jump
        self.x('xdotool', 'mouseup', '1')

    def drop(self, x, y, *files, text=None):
        """Drags files (or text) from the X side and drops them at a point; returns the source's
        exit code (0 dropped, 3 refused)."""
        args = [XDND, '--display', self.env['DISPLAY'], '--timeout', str(PATIENCE)]
        args += ['--text', text, str(x), str(y)] if text is not None else [str(x), str(y), *files]
        r = subprocess.run(args, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=PATIENCE + 30)
        return r.returncode

    def key(self, *keys):
        self.x('xdotool', 'key', '--delay', '80', *keys)

    # ---- the popup ----

    def menus(self):
        """The popup menus on the screen: the program's windows with no title that belong to
        another of its windows (message boxes and dialogs have titles)."""
        return [w for w in self.windows() if self.title(w) == '' and
                'WM_TRANSIENT_FOR(WINDOW)' in self.x('xprop', '-id', str(w), 'WM_TRANSIENT_FOR', check=False)]

    def open_popup(self, wid, at=(40, 60)):
        """Right-clicks the picture and waits for the popup to be on the screen and drawn;
        returns its (x, y, width, height)."""
        x, y, _, _ = self.geometry(wid)
        self.click(x + at[0], y + at[1], 3)
        try:
            menu = wait_until(self.menus, PATIENCE, 'the popup', ok=len)[0]
        except AssertionError as e:
            raise AssertionError(f'{e}; the program\'s windows read {self.titles()}') from None
        g = self.geometry(menu)
        self.wait_settled(*g)
        return g

    def wait_popup_gone(self):
        wait_until(self.menus, PATIENCE, 'the popup to close', ok=lambda menus: not menus)

    def popup(self, wid, item_key, at=(40, 60)):
        """Right-clicks the picture and picks an item by its access key; returns once the popup
        has gone, so the program is at the item's work."""
        self.open_popup(wid, at)
        self.key(item_key)
        self.wait_popup_gone()

    def answered(self, wid):
        """Waits until the program has done all it was asked before: only then does it answer a
        right-click with its popup (closed again with Esc)."""
        self.open_popup(wid)
        self.key('Escape')
        self.wait_popup_gone()

    # ---- the screen ----

    def screenshot(self):
        """The whole screen as a Shot."""
        raw = os.path.join(self.tmp, f'shot-{time.time_ns()}.rgb')
        self.x('import', '-display', self.env['DISPLAY'], '-window', 'root', '-depth', '8', f'rgb:{raw}')
        with open(raw, 'rb') as f:
            data = f.read()
        os.unlink(raw)
        return Shot(data, self.width, self.height)

    def wait_screen(self, look, what, ok, timeout=PATIENCE):
        """Takes screenshots until `ok` holds for what `look` reads off one; returns that."""
        return wait_until(lambda: look(self.screenshot()), timeout, what, ok=ok, every=0.2)

    def wait_colours(self, points, timeout=PATIENCE):
        """Waits until the screen shows each colour at its point ({(x, y): (r, g, b)})."""
        want = ', '.join(f'{c} at {p}' for p, c in points.items())
        return self.wait_screen(lambda shot: {p: shot.pixel(*p) for p in points}, f'the screen to show {want}',
                                ok=lambda seen: all(close_to(seen[p], c) for p, c in points.items()),
                                timeout=timeout)

    def wait_settled(self, x, y, w, h, timeout=PATIENCE):
        """Waits until a part of the screen is drawn: two screenshots in a row show it the same."""
        last = [None]

        def look(shot):
            crop = shot.crop(x, y, w, h)
            settled, last[0] = crop == last[0], crop
            return settled

        self.wait_screen(look, f'the screen at {w}x{h}+{x}+{y} to settle', ok=bool, timeout=timeout)

    # ---- the clipboard ----

    def clipboard_targets(self):
        """What the clipboard offers to X programs (served only while a Wine process runs)."""
        return self.x('timeout', '5', 'xclip', '-selection', 'clipboard', '-t', 'TARGETS', '-o', check=False).split()

    def wait_clipboard(self, target='image/bmp', timeout=PATIENCE):
        wait_until(self.clipboard_targets, timeout, f'the clipboard to offer {target}', ok=lambda t: target in t)

    def pasted_bmp(self, timeout=PATIENCE):
        """The clipboard's picture as a bitmap file (served only while the program runs)."""
        bmp = os.path.join(self.tmp, f'pasted-{time.time_ns()}.bmp')
        with open(bmp, 'wb') as f:
            subprocess.run(['timeout', str(timeout), 'xclip', '-selection', 'clipboard', '-t', 'image/bmp', '-o'],
                           env=self.env, stdout=f, stdin=subprocess.DEVNULL, check=True)
        return bmp

    def save_png(self, wid, path):
        self.x('import', '-display', self.env['DISPLAY'], '-window', str(wid), path)

    # ---- message boxes (their text is not visible from X) ----

    def msgbox(self, title, timeout=PATIENCE):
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

    def press(self, title, button_id):
        code, _ = self.probe('press', title, str(button_id))
        if code != 0:
            raise AssertionError(f'could not press {button_id} on {title!r}')


def esc(text):
    """The text as a pattern that matches it alone, for xdotool's patterns as for Python's."""
    return re.sub(r'([.\[\]()*+?^$|{}\\])', r'\\\1', text)


def read(path):
    """A file's bytes."""
    with open(path, 'rb') as f:
        return f.read()


def wait_file(path, timeout=PATIENCE):
    """Waits for a file to appear and to be written whole (its size stops changing)."""
    sizes = [-1]

    def look():
        sizes.append(os.path.getsize(path) if os.path.exists(path) else -1)
        return sizes[-2:]

    wait_until(look, timeout, f'{path} to be written (its size the last two times looked)',
               ok=lambda last: last[1] >= 0 and last[0] == last[1], every=0.2)
    return path


def make_positions(path, width, height, kind=''):
    """A picture whose pixel at (x, y) is red x % 256, green y % 256 and blue the high bits of both,
    so that a screen pixel names the picture's pixel it shows; `kind` is ImageMagick's prefix for the
    format ('BMP3:'), else the extension says."""
    ppm = path + '.ppm'
    with open(ppm, 'wb') as f:
        f.write(b'P6 %d %d 255\n' % (width, height))
        row = bytearray(width * 3)
        row[0::3] = bytes(x & 0xFF for x in range(width))
        for y in range(height):
            row[1::3] = bytes([y & 0xFF]) * width
            if y % 256 == 0:
                row[2::3] = bytes((x >> 8) | ((y >> 8) << 4) for x in range(width))
            f.write(row)
    subprocess.run([IM, ppm, '-type', 'TrueColor', kind + path], check=True)
    os.unlink(ppm)
    return path


def position(colour):
    """The picture pixel that a colour of make_positions' picture names."""
    r, g, b = colour
    return r | ((b & 0x0F) << 8), g | ((b >> 4) << 8)


def picture_size(path):
    """'W H' of a picture file, as ImageMagick reads it."""
    return subprocess.run(['identify', '-format', '%w %h', path], capture_output=True, text=True, check=True).stdout


class Shot:
    def __init__(self, data, width, height):
        self.data, self.width, self.height = data, width, height

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def crop(self, x, y, w, h):
        """The RGB bytes of a rectangle, row by row (clipped to the screen)."""
        x0, x1 = max(x, 0), min(x + w, self.width)
        return b''.join(self.data[(row * self.width + x0) * 3:(row * self.width + x1) * 3]
                        for row in range(max(y, 0), min(y + h, self.height)))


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
        self.s.stop_wine()
        self.s.start_server()

    def open_window(self, *args, title=None, **kw):
        """Starts the program and waits for its window (with that title, if given)."""
        p = self.s.start(*args, **kw)
        wid = self.s.wait_window(title, pid=None, timeout=STARTUP_PATIENCE, process=p)
        return p, wid
