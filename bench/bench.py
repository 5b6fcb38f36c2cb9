#!/usr/bin/env python3
"""How long Lumicrest takes to open a large JPEG, and how much memory it needs for it.

    python3 bench/bench.py [--runs N] [--exe PATH]

Makes (once, cached in build/bench-data/) a 6000x4000 JPEG with fine, photo-like detail and a 1x1
JPEG, then runs the real program under Wine in a private virtual X display and a private Wine
prefix. For each picture it times the wall clock from starting `wine Lumicrest.exe Z:\\...` until
the window title shows the picture's measured size ("big.jpg [6000x4000]"); the 1x1 picture gives
Wine's own start cost. It also reads the program's peak resident memory (VmHWM) just before closing
it, and compares everything with libjpeg-turbo's djpeg decoding the same file.
Prints a report and writes the same numbers to build/bench-data/result.json.

Wine's output only ever goes to files: its background services inherit pipes and would hang.
"""
import argparse
import ctypes
import ctypes.util
import hashlib
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, 'build', 'bench-data')
PICS = os.path.join(DATA, 'pics')  # only the two pictures: the program lists the picture's folder
PREFIX = os.path.join(DATA, 'prefix')
IM = '/usr/bin/convert'  # ImageMagick itself, not a stand-in earlier on PATH
GNU_TIME = '/usr/bin/time'
CLASS = 'lumicrest.exe'

BIG_NAME = 'big.jpg'
ONE_NAME = 'one.jpg'


def log(msg):
    print(msg, file=sys.stderr, flush=True)


def winpath(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


# ---------------------------------------------------------------------------------------------
# The pictures

def big_recipe(size, source):
    """The ImageMagick arguments for the large picture (without the output file)."""
    if source:
        # A real picture, filled out to the size, with sensor-like noise so that upscaling does not
        # leave it smooth.
        head = [os.path.abspath(source), '-resize', f'{size}^', '-gravity', 'center', '-extent', size,
                '-attenuate', '0.5', '+noise', 'Gaussian']
    else:
        # Plasma fractal (large-scale colour structure) plus Gaussian noise (fine detail), with a
        # fixed seed so that every machine makes the same file.
        head = ['-seed', '7', '-size', size, 'plasma:fractal', '-blur', '0x1', '-attenuate', '0.5',
                '+noise', 'Gaussian']
    return head + ['-sampling-factor', '2x2', '-quality', '90']


def make_pictures(size, source):
    os.makedirs(PICS, exist_ok=True)
    big = os.path.join(PICS, BIG_NAME)
    one = os.path.join(PICS, ONE_NAME)
    recipe = big_recipe(size, source)
    key = hashlib.sha256(json.dumps(recipe).encode()).hexdigest()
    stamp = os.path.join(DATA, 'big.recipe')
    old = open(stamp).read().strip() if os.path.exists(stamp) else ''
    if not os.path.exists(big) or old != key:
        log(f'bench: making {big} ({size}; takes about 20 s once)')
        tmp = big + '.tmp.jpg'
        subprocess.run(['nice', IM, *recipe, tmp], check=True, stdin=subprocess.DEVNULL)
        os.replace(tmp, big)
        with open(stamp, 'w') as f:
            f.write(key + '\n')
    if not os.path.exists(one):
        tmp = one + '.tmp.jpg'
        subprocess.run([IM, '-size', '1x1', 'xc:#808080', '-quality', '90', tmp], check=True,
                       stdin=subprocess.DEVNULL)
        os.replace(tmp, one)
    return big, one


def jpeg_size(path):
    """(width, height, components) from a JPEG's start-of-frame marker."""
    with open(path, 'rb') as f:
        data = f.read()
    i = 2
    while i + 9 < len(data):
        if data[i] != 0xFF:
            i += 1
            continue
        marker = data[i + 1]
        if marker in (0xD8, 0x01) or 0xD0 <= marker <= 0xD7 or marker == 0xFF:
            i += 1 if marker == 0xFF else 2
            continue
        length = int.from_bytes(data[i + 2:i + 4], 'big')
        if marker in (0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF):
            h = int.from_bytes(data[i + 5:i + 7], 'big')
            w = int.from_bytes(data[i + 7:i + 9], 'big')
            return w, h, data[i + 9]
        i += 2 + length
    raise RuntimeError(f'no frame header in {path}')


# ---------------------------------------------------------------------------------------------
# Reading the X display: window titles, in-process through Xlib (cheap enough to poll every
# 10 ms), or through xdotool when Xlib cannot be loaded.

class XlibWindows:
    XA_WM_NAME = 39
    XA_WM_CLASS = 67

    def __init__(self, display):
        path = ctypes.util.find_library('X11') or 'libX11.so.6'
        x = ctypes.cdll.LoadLibrary(path)
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                         ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_void_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        # A window can vanish between listing it and reading it: ignore such errors rather than
        # let Xlib's default handler end this script.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self._handler = handler_type(lambda d, e: 0)
        x.XSetErrorHandler.argtypes = [handler_type]
        x.XSetErrorHandler(self._handler)
        self.x = x
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f'cannot open display {display}')
        self.root = x.XDefaultRootWindow(self.dpy)
        self.net_wm_name = x.XInternAtom(self.dpy, b'_NET_WM_NAME', 0)
        self.net_wm_pid = x.XInternAtom(self.dpy, b'_NET_WM_PID', 0)

    def close(self):
        if self.dpy:
            self.x.XCloseDisplay(self.dpy)
            self.dpy = None

    def _children(self, w):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        kids, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.dpy, w, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids),
                                 ctypes.byref(n)):
            return []
        out = [kids[i] for i in range(n.value)]
        if kids:
            self.x.XFree(kids)
        return out

    def _prop(self, w, atom):
        typ, fmt = ctypes.c_ulong(), ctypes.c_int()
        n, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        ok = self.x.XGetWindowProperty(self.dpy, w, atom, 0, 4096, 0, 0, ctypes.byref(typ), ctypes.byref(fmt),
                                       ctypes.byref(n), ctypes.byref(after), ctypes.byref(data))
        if ok != 0 or not data.value:
            return None
        try:
            if fmt.value == 8:
                return ctypes.string_at(data.value, n.value)
            if fmt.value == 32:
                return [ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[i] for i in range(n.value)]
            return None
        finally:
            self.x.XFree(data)

    def windows(self):
        """[(window id, title, pid)] of the program's windows (top level and one level down)."""
        found = []
        for top in self._children(self.root):
            for w in [top] + self._children(top):
                cls = self._prop(w, self.XA_WM_CLASS)
                if not cls or cls.split(b'\0')[0].decode('latin-1').lower() != CLASS:
                    continue
                name = self._prop(w, self.net_wm_name)
                if name is None:
                    name = self._prop(w, self.XA_WM_NAME) or b''
                pid = self._prop(w, self.net_wm_pid)
                found.append((w, name.decode('utf-8', 'replace'), pid[0] if pid else None))
        return found


class XdotoolWindows:
    def __init__(self, env):
        self.env = env

    def close(self):
        pass

    def _run(self, *args):
        r = subprocess.run(list(args), env=self.env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                           timeout=10)
        return r.stdout

    def windows(self):
        found = []
        for w in self._run('xdotool', 'search', '--classname', CLASS).split():
            title = self._run('xdotool', 'getwindowname', w).rstrip('\n')
            pid = self._run('xdotool', 'getwindowpid', w).strip()
            found.append((int(w), title, int(pid) if pid.isdigit() else None))
        return found


# ---------------------------------------------------------------------------------------------
# /proc

def read_status(pid):
    """The memory lines of /proc/PID/status, in kB."""
    out = {}
    try:
        with open(f'/proc/{pid}/status') as f:
            for line in f:
                k, _, v = line.partition(':')
                if k.startswith(('Vm', 'Rss')):
                    out[k] = int(v.split()[0])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return out


def cmdline(pid):
    try:
        with open(f'/proc/{pid}/cmdline', 'rb') as f:
            return f.read().replace(b'\0', b' ').decode('utf-8', 'replace').strip()
    except OSError:
        return ''


def prefix_pids(prefix):
    """Processes started with this Wine prefix (what a run may leave behind)."""
    want = f'WINEPREFIX={prefix}'.encode()
    pids = []
    for d in os.listdir('/proc'):
        if not d.isdigit() or int(d) == os.getpid():
            continue
        try:
            with open(f'/proc/{d}/environ', 'rb') as f:
                env = f.read().split(b'\0')
        except OSError:
            continue
        if want in env:
            pids.append(int(d))
    return pids


def find_program_pid(popen_pid, exe_name):
    """The Linux process that is the Windows program: in Wine 8, the one `wine` started."""
    if exe_name.lower() in cmdline(popen_pid).lower():
        return popen_pid
    for pid in prefix_pids(PREFIX):
        if exe_name.lower() in cmdline(pid).lower():
            return pid
    return None


# ---------------------------------------------------------------------------------------------
# The virtual display and Wine

def free_display():
    for n in range(150, 400):
        if not os.path.exists(f'/tmp/.X{n}-lock') and not os.path.exists(f'/tmp/.X11-unix/X{n}'):
            yield n


class Bench:
    def __init__(self, exe, settle, timeout):
        self.exe = exe
        self.settle = settle
        self.timeout = timeout
        self.xvfb = None
        self.server = None
        self.procs = []
        self.xwin = None
        os.makedirs(DATA, exist_ok=True)
        self.log = open(os.path.join(DATA, 'wine.log'), 'ab')
        self.env = dict(os.environ)
        self.env.update({'WINEPREFIX': PREFIX, 'WINEDEBUG': '-all', 'WINEDLLOVERRIDES': 'mscoree,mshtml='})

    # -- display

    def start_display(self):
        for n in free_display():
            p = subprocess.Popen(['Xvfb', f':{n}', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.time() + 10
            while p.poll() is None and not os.path.exists(f'/tmp/.X11-unix/X{n}') and time.time() < deadline:
                time.sleep(0.05)
            if p.poll() is None and os.path.exists(f'/tmp/.X11-unix/X{n}'):
                self.xvfb = p
                self.env['DISPLAY'] = f':{n}'
                time.sleep(0.2)
                return
            if p.poll() is None:
                p.kill()
                p.wait()
        raise RuntimeError('could not start Xvfb')

    def open_x(self, poller):
        if poller == 'xlib':
            try:
                self.xwin = XlibWindows(self.env['DISPLAY'])
                return 'xlib'
            except (OSError, RuntimeError, AttributeError) as e:
                log(f'bench: Xlib not usable ({e}); polling with xdotool')
        self.xwin = XdotoolWindows(self.env)
        return 'xdotool'

    # -- wine

    def wine(self, *args, timeout=300):
        return subprocess.run(list(args), env=self.env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                              timeout=timeout).returncode

    def prepare_prefix(self):
        marker = os.path.join(PREFIX, '.lc-unmanaged')
        if os.path.exists(os.path.join(PREFIX, 'system.reg')) and os.path.exists(marker):
            return
        log(f'bench: preparing the Wine prefix {PREFIX} (first time only, about a minute)')
        self.wine('wineboot', '-i')
        # Wine draws its own window frames: no window manager in the virtual display.
        self.wine('wine', 'reg', 'add', r'HKCU\Software\Wine\X11 Driver', '/v', 'Managed', '/d', 'N', '/f')
        self.wine('wineserver', '-w', timeout=120)
        open(marker, 'w').close()

    def start_server(self):
        self.server = subprocess.Popen(['wineserver', '-p'], env=self.env, stdin=subprocess.DEVNULL,
                                       stdout=self.log, stderr=self.log)
        # `wineserver -p` puts the server in the background once its socket is ready, and the server
        # then reads the registry: let both happen outside the timed part.
        try:
            self.server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        time.sleep(0.3)

    def stop_wine(self):
        """Ends every process of the private prefix, the server included."""
        for p in self.procs:
            if p.poll() is None:
                p.terminate()
        self.wine('wineserver', '-k', timeout=60)
        for p in self.procs + ([self.server] if self.server else []):
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        self.procs.clear()
        self.server = None
        deadline = time.time() + 10
        while prefix_pids(PREFIX) and time.time() < deadline:
            time.sleep(0.05)

    def close(self):
        for sig in (signal.SIGINT, signal.SIGTERM):  # a second ^C must not cut the cleanup short
            signal.signal(sig, signal.SIG_IGN)
        try:
            self.stop_wine()
        finally:
            for pid in prefix_pids(PREFIX):  # anything still there was started by this run
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            if self.xwin:
                self.xwin.close()
                self.xwin = None
            if self.xvfb:
                self.xvfb.terminate()
                try:
                    self.xvfb.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    self.xvfb.kill()
                    self.xvfb.wait()
                self.xvfb = None
            self.log.close()

    # -- one run

    def open_once(self, picture):
        """Opens the picture; returns the times and the program's memory, then closes the program."""
        name = os.path.basename(picture)
        loaded = re.compile(re.escape(name) + r' \[(\d+)x(\d+)\]')
        self.start_server()
        t0 = time.perf_counter()
        p = subprocess.Popen(['wine', self.exe, winpath(picture)], env=self.env, cwd=DATA,
                             stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        self.procs.append(p)
        t_window = t_title = None
        title = ''
        wpid = None
        try:
            while True:
                now = time.perf_counter()
                for _, t, pid in self.xwin.windows():
                    if t_window is None:
                        t_window = now - t0
                    if loaded.fullmatch(t):
                        t_title, title, wpid = now - t0, t, pid
                        break
                if t_title is not None:
                    break
                if now - t0 > self.timeout:
                    raise RuntimeError(f'{name}: no loaded title within {self.timeout} s '
                                       f'(titles: {[t for _, t, _ in self.xwin.windows()]}; see {self.log.name})')
                if p.poll() is not None and p.returncode != 0 and now - t0 > 2:
                    raise RuntimeError(f'{name}: wine ended with {p.returncode} (see {self.log.name})')
                time.sleep(0.01)
            pid = find_program_pid(p.pid, os.path.basename(self.exe))
            time.sleep(self.settle)  # let it paint before reading the peak
            mem = read_status(pid) if pid else {}
            if not mem and wpid:
                mem = read_status(wpid)
            return {
                'seconds_to_title': t_title,
                'seconds_to_window': t_window,
                'title': title,
                'pid': pid,
                'popen_pid': p.pid,
                'window_pid': wpid,
                'cmdline': cmdline(pid) if pid else '',
                'VmHWM_kB': mem.get('VmHWM'),
                'VmRSS_kB': mem.get('VmRSS'),
                'RssAnon_kB': mem.get('RssAnon'),
                'RssFile_kB': mem.get('RssFile'),
                'RssShmem_kB': mem.get('RssShmem'),
                'VmPeak_kB': mem.get('VmPeak'),
            }
        finally:
            self.stop_wine()
            time.sleep(0.3)


# ---------------------------------------------------------------------------------------------
# djpeg

def djpeg_once(picture, tmp):
    out = os.path.join(tmp, 'djpeg-time.txt')
    t0 = time.perf_counter()
    subprocess.run([GNU_TIME, '-f', '%M', '-o', out, 'djpeg', '-bmp', '-outfile', '/dev/null', picture],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    t = time.perf_counter() - t0
    with open(out) as f:
        kb = int(f.read().split()[-1])
    return t, kb


def ensure_tools():
    missing = [t for t in ('Xvfb', 'wine', 'wineserver', 'djpeg') if not shutil.which(t)]
    if not os.path.exists(IM):
        missing.append(IM)
    if not os.path.exists(GNU_TIME):
        missing.append(GNU_TIME)
    if missing:
        raise SystemExit('bench: missing ' + ', '.join(missing) +
                         ' (apt-get install -y xvfb wine wine64 libjpeg-turbo-progs imagemagick time x11-utils)')


# ---------------------------------------------------------------------------------------------

def summary(values):
    return {'median': statistics.median(values), 'min': min(values), 'max': max(values), 'all': values}


def mb(kb):
    return kb / 1024.0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--runs', type=int, default=5, help='timed runs per picture, after one warm-up (default 5)')
    ap.add_argument('--exe', default=os.path.join(ROOT, 'build', 'win', 'Lumicrest.exe'),
                    help='the program (default build/win/Lumicrest.exe)')
    ap.add_argument('--size', default='6000x4000', help='the large picture, WxH (default 6000x4000)')
    ap.add_argument('--source', help='make the large picture from this photo instead of a synthetic one')
    ap.add_argument('--settle', type=float, default=1.0,
                    help='seconds to wait after the title before reading the peak memory (default 1)')
    ap.add_argument('--timeout', type=float, default=60, help='seconds to wait for the title (default 60)')
    ap.add_argument('--poller', choices=('xlib', 'xdotool'), default='xlib',
                    help='read window titles in-process through Xlib (default) or with xdotool')
    args = ap.parse_args()
    if args.runs < 1:
        ap.error('--runs must be at least 1')
    source_exe = os.path.abspath(args.exe)
    if not os.path.exists(source_exe):
        raise SystemExit(f'bench: no program at {source_exe}')
    ensure_tools()
    # Run a copy, so that a rebuild during the runs cannot change the program half-way.
    os.makedirs(os.path.join(DATA, 'exe'), exist_ok=True)
    exe = os.path.join(DATA, 'exe', os.path.basename(source_exe))
    shutil.copy2(source_exe, exe)
    with open(exe, 'rb') as f:
        exe_sha = hashlib.sha256(f.read()).hexdigest()
    exe_time = time.strftime('%Y-%m-%d %H:%M:%S', time.localtime(os.path.getmtime(exe)))

    big, one = make_pictures(args.size, args.source)
    load_before = os.getloadavg()
    w, h, comps = jpeg_size(big)

    bench = Bench(exe, args.settle, args.timeout)
    interrupted = []

    def on_signal(signum, _frame):
        interrupted.append(signum)
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, on_signal)
    big_runs, one_runs = [], []
    try:
        bench.start_display()
        poller = bench.open_x(args.poller)
        bench.prepare_prefix()
        bench.stop_wine()
        log(f'bench: display {bench.env["DISPLAY"]}, polling with {poller}; warm-up')
        bench.open_once(big)
        bench.open_once(one)
        for i in range(args.runs):
            # Alternate the pictures so that a busy moment on the machine hits both alike.
            r = bench.open_once(big)
            big_runs.append(r)
            s = bench.open_once(one)
            one_runs.append(s)
            log(f'bench: run {i + 1}/{args.runs}: {BIG_NAME} {r["seconds_to_title"]:.3f} s, '
                f'{ONE_NAME} {s["seconds_to_title"]:.3f} s')
    finally:
        bench.close()

    log('bench: djpeg')
    djpeg_times, djpeg_kb = [], []
    djpeg_once(big, DATA)  # warm-up
    for _ in range(args.runs):
        t, kb = djpeg_once(big, DATA)
        djpeg_times.append(t)
        djpeg_kb.append(kb)
    djpeg_version = subprocess.run(['djpeg', '-version'], stdin=subprocess.DEVNULL, capture_output=True,
                                   text=True).stderr.strip().splitlines()[0]

    wine_version_file = os.path.join(DATA, 'wine-version.txt')
    with open(wine_version_file, 'w') as f:
        subprocess.run(['wine', '--version'], env=bench.env, stdin=subprocess.DEVNULL, stdout=f,
                       stderr=subprocess.DEVNULL)
    with open(wine_version_file) as f:
        wine_version = f.read().strip()

    open_big = summary([r['seconds_to_title'] for r in big_runs])
    open_one = summary([r['seconds_to_title'] for r in one_runs])
    window_big = summary([r['seconds_to_window'] for r in big_runs])
    djpeg = summary(djpeg_times)
    # From the window's first appearance ("Loading...") to the loaded title: the load itself, seen
    # from one run alone.
    loading_big = summary([r['seconds_to_title'] - r['seconds_to_window'] for r in big_runs])
    net = open_big['median'] - open_one['median']
    peak_big = max(r['VmHWM_kB'] or 0 for r in big_runs)
    peak_one = max(r['VmHWM_kB'] or 0 for r in one_runs)
    peak_big_med = statistics.median([r['VmHWM_kB'] or 0 for r in big_runs])
    peak_one_med = statistics.median([r['VmHWM_kB'] or 0 for r in one_runs])
    extra_kb = peak_big_med - peak_one_med
    bytes32 = w * h * 4
    bytes24 = ((w * 3 + 3) & ~3) * h
    djpeg_peak = statistics.median(djpeg_kb)

    result = {
        'picture': {'path': big, 'width': w, 'height': h, 'components': comps,
                    'megapixels': w * h / 1e6, 'file_bytes': os.path.getsize(big),
                    'recipe': big_recipe(args.size, args.source)},
        'exe': source_exe,
        'exe_sha256': exe_sha,
        'exe_mtime': exe_time,
        'runs': args.runs,
        'wine': wine_version,
        'djpeg_version': djpeg_version,
        'loadavg_before': load_before,
        'loadavg_after': os.getloadavg(),
        'poller': poller,
        'open_big_seconds': open_big,
        'window_appears_big_seconds': window_big,
        'window_to_title_big_seconds': loading_big,
        'open_1x1_seconds': open_one,
        'open_minus_wine_start_seconds': net,
        'djpeg_seconds': djpeg,
        'open_minus_wine_start_over_djpeg': net / djpeg['median'] if djpeg['median'] else None,
        'peak_rss_big_MB': mb(peak_big_med),
        'peak_rss_1x1_MB': mb(peak_one_med),
        'peak_rss_big_max_MB': mb(peak_big),
        'peak_rss_1x1_max_MB': mb(peak_one),
        'peak_rss_difference_MB': mb(extra_kb),
        'djpeg_peak_rss_MB': mb(djpeg_peak),
        'bitmap_bytes_32bit': bytes32,
        'bitmap_bytes_24bit': bytes24,
        'difference_over_24bit_bitmap': extra_kb * 1024 / bytes24,
        'difference_over_32bit_bitmap': extra_kb * 1024 / bytes32,
        'big_runs': big_runs,
        '1x1_runs': one_runs,
    }
    with open(os.path.join(DATA, 'result.json'), 'w') as f:
        json.dump(result, f, indent=2)

    def span(s):
        return f'{s["median"]:.3f} s (min {s["min"]:.3f}, max {s["max"]:.3f})'

    pid_note = 'wine\'s own pid' if all(r['pid'] == r['popen_pid'] for r in big_runs + one_runs) else \
        'found by command line'
    print(f'Lumicrest open benchmark ({args.runs} runs after one warm-up; {wine_version}; {djpeg_version})')
    print(f'  program                      {source_exe} (built {exe_time}, sha256 {exe_sha[:12]})')
    print(f'  picture                      {big}: {w}x{h}, {w * h / 1e6:.1f} megapixels, '
          f'{os.path.getsize(big) / 1e6:.1f} MB on disk ({os.path.getsize(big) * 8 / (w * h):.2f} bits/pixel)')
    print(f'  open to title, {w}x{h}     {span(open_big)}')
    print(f'  window appears, {w}x{h}    {span(window_big)}')
    print(f'  window to title, {w}x{h}   {span(loading_big)}')
    print(f'  open to title, 1x1           {span(open_one)}  (Wine\'s start)')
    print(f'  open minus Wine start        {net:.3f} s')
    print(f'  djpeg -bmp, same file        {span(djpeg)}')
    print(f'  (open - Wine start) / djpeg  {net / djpeg["median"]:.2f}x')
    print(f'  peak RSS (VmHWM), big        {mb(peak_big_med):.1f} MB (max {mb(peak_big):.1f})  [{pid_note}]')
    print(f'  peak RSS (VmHWM), 1x1        {mb(peak_one_med):.1f} MB (max {mb(peak_one):.1f})')
    print(f'  peak RSS difference          {mb(extra_kb):.1f} MB')
    print(f'  djpeg peak RSS               {mb(djpeg_peak):.1f} MB')
    print(f'  decoded bitmap               {bytes32 / 2**20:.1f} MB at 32 bits, {bytes24 / 2**20:.1f} MB at 24 bits')
    print(f'  difference / 24-bit bitmap   {extra_kb * 1024 / bytes24:.2f}  '
          f'(/ 32-bit: {extra_kb * 1024 / bytes32:.2f})')
    print(f'  load average                 {load_before[0]:.2f} before, {os.getloadavg()[0]:.2f} after '
          f'({os.cpu_count()} CPUs)')
    print(f'  JSON                         {os.path.join(DATA, "result.json")}')
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)
