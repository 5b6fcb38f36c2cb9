#!/usr/bin/env python3
"""How quickly a slide-show tick shows the next 24-megapixel picture, with and without the read-ahead.

    python3 bench/slideshow.py [--ticks N] [--skip K] [--exe PATH] [--noahead-exe PATH] [--only BUILD]

Makes (once, cached in build/bench-data/slides/) three 6000x4000 JPEGs from bench.py's detailed
picture, tinted red, green and blue, so that one screen pixel tells which of them is on show. For
each build it puts a copy of the program, `Lumicrest.txt` and the three pictures in a folder of
their own, starts the program (from another working directory) so that it runs its slide show,
and watches N ticks in a private virtual X display and the private Wine prefix of bench.py:

  t0  the title becomes "Loading..." + name (the tick has started to load the next picture)
  t1  the title shows that name with its size (the picture is loaded and measured)
  t3  the tick's last title change (the tick sets the title once more at its end)
  t2  the pixel in the middle of the window shows the new picture's colour (polled every 10 ms)

Title times are the X server's own timestamps of the property changes (1 ms resolution),
brought onto this script's clock; the pixel is read with a 1x1 XGetImage of the root window.
Memory (VmRSS, VmHWM) and CPU time (the main thread and the others) of the program are sampled
at every poll. A short run over three small pictures gives the program's memory without a large
picture. The build without the read-ahead comes from:

    cmake -S . -B build/bench-noahead -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \\
          -DLC_TESTS=OFF -DLC_READ_AHEAD=OFF
    cmake --build build/bench-noahead -j1 --target Lumicrest

Prints a report and writes the numbers to build/bench-data/slideshow.json.
Wine's output only ever goes to files: its background services inherit pipes and would hang.
"""
import argparse
import ctypes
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench as B  # noqa: E402  (the shared display, Wine and /proc helpers)

SLIDES = os.path.join(B.DATA, 'slides')
SHOWS = os.path.join(B.DATA, 'slideshow')
RESULT = os.path.join(B.DATA, 'slideshow.json')
EXE_NAME = 'Lumicrest.exe'
MARKER = 'Lumicrest.txt'

# Sorted by name, the show goes red, green, blue, red, ...
TINTS = [('a-red.jpg', 'red', '#ff0000'), ('b-green.jpg', 'green', '#00ff00'), ('c-blue.jpg', 'blue', '#0000ff')]
SMALL_SIZE = '600x400'
BITMAP24 = 6000 * 4000 * 3  # one decoded 24-bit picture: 72,000,000 bytes = 68.7 MiB

POLL = 0.010
CLK_TCK = os.sysconf('SC_CLK_TCK')
LOADED = re.compile(r'(.*) \[(\d+)x(\d+)\]( - SlideShow)?')


def log(msg):
    B.log(msg)


# ---------------------------------------------------------------------------------------------
# The pictures

def make_slides(size, source):
    """Three tinted copies of bench.py's large picture; returns {name: path}."""
    big, _ = B.make_pictures(size, source)
    os.makedirs(SLIDES, exist_ok=True)
    st = os.stat(big)
    out = {}
    for name, _, colour in TINTS:
        path = os.path.join(SLIDES, name)
        recipe = [big, '-fill', colour, '-colorize', '60%', '-sampling-factor', '2x2', '-quality', '90']
        key = hashlib.sha256(json.dumps([recipe, st.st_size, st.st_mtime_ns]).encode()).hexdigest()
        stamp = path + '.recipe'
        old = open(stamp).read().strip() if os.path.exists(stamp) else ''
        if not os.path.exists(path) or old != key:
            log(f'slideshow: making {path} (a few seconds, once)')
            tmp = path + '.tmp.jpg'
            env = dict(os.environ, MAGICK_THREAD_LIMIT='1')  # the machine is shared
            subprocess.run(['nice', B.IM, *recipe, tmp], check=True, stdin=subprocess.DEVNULL, env=env)
            os.replace(tmp, path)
            with open(stamp, 'w') as f:
                f.write(key + '\n')
        out[name] = path
    return out


def make_small_slides():
    d = os.path.join(SLIDES, 'small')
    os.makedirs(d, exist_ok=True)
    out = {}
    for name, _, colour in TINTS:
        path = os.path.join(d, name)
        if not os.path.exists(path):
            tmp = path + '.tmp.jpg'
            subprocess.run([B.IM, '-size', SMALL_SIZE, f'xc:{colour}', '-quality', '90', tmp], check=True,
                           stdin=subprocess.DEVNULL)
            os.replace(tmp, path)
        out[name] = path
    return out


def make_show_folder(label, exe, pictures):
    """A folder holding the program, the marker file and the pictures, and nothing else."""
    d = os.path.join(SHOWS, label)
    if os.path.isdir(d):
        shutil.rmtree(d)
    os.makedirs(d)
    shutil.copy2(exe, os.path.join(d, EXE_NAME))  # a copy: the build may be redone meanwhile
    with open(os.path.join(d, MARKER), 'w') as f:
        f.write('Run as a slide show over this folder.\n')
    for name, path in pictures.items():
        try:
            os.link(path, os.path.join(d, name))
        except OSError:
            shutil.copy2(path, os.path.join(d, name))
    return d


# ---------------------------------------------------------------------------------------------
# X: property events with the server's timestamps, and screen pixels

class XPropertyEvent(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('atom', ctypes.c_ulong),
                ('time', ctypes.c_ulong), ('state', ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [('type', ctypes.c_int), ('xproperty', XPropertyEvent), ('pad', ctypes.c_long * 24)]


class ShowX(B.XlibWindows):
    PropertyChangeMask = 1 << 22
    PropertyNotify = 28
    ZPixmap = 2
    AllPlanes = 0xFFFFFFFFFFFFFFFF
    XA_STRING = 31

    def __init__(self, display):
        super().__init__(display)
        x = self.x
        vp, ul, ci = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int
        x.XSelectInput.argtypes = [vp, ul, ctypes.c_long]
        x.XPending.argtypes = [vp]
        x.XPending.restype = ci
        x.XNextEvent.argtypes = [vp, ctypes.POINTER(XEvent)]
        x.XGetImage.argtypes = [vp, ul, ci, ci, ctypes.c_uint, ctypes.c_uint, ul, ci]
        x.XGetImage.restype = vp
        x.XGetPixel.argtypes = [vp, ci, ci]
        x.XGetPixel.restype = ul
        x.XDestroyImage.argtypes = [vp]
        x.XChangeProperty.argtypes = [vp, ul, ul, ul, ci, ci, ctypes.c_char_p, ci]
        x.XSync.argtypes = [vp, ci]
        x.XFlush.argtypes = [vp]
        x.XGetGeometry.argtypes = [vp, ul, ctypes.POINTER(ul), ctypes.POINTER(ci), ctypes.POINTER(ci),
                                   ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint),
                                   ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint)]
        x.XTranslateCoordinates.argtypes = [vp, ul, ul, ci, ci, ctypes.POINTER(ci), ctypes.POINTER(ci),
                                            ctypes.POINTER(ul)]
        x.XDefaultScreen.argtypes = [vp]
        x.XDisplayWidth.argtypes = [vp, ci]
        x.XDisplayHeight.argtypes = [vp, ci]
        scr = x.XDefaultScreen(self.dpy)
        self.screen_w = x.XDisplayWidth(self.dpy, scr)
        self.screen_h = x.XDisplayHeight(self.dpy, scr)
        self.clock_atom = x.XInternAtom(self.dpy, b'LC_BENCH_CLOCK', 0)
        self.ev = XEvent()
        self.clock = None

    # -- the server's clock

    def calibrate(self, tries=9):
        """Ties the server's millisecond timestamps to time.monotonic(): changes a property of the
        root window and reads the time of the event; keeps the try with the shortest round trip."""
        x = self.x
        x.XSelectInput(self.dpy, self.root, self.PropertyChangeMask)
        best = None
        for _ in range(tries):
            ta = time.monotonic()
            x.XChangeProperty(self.dpy, self.root, self.clock_atom, self.XA_STRING, 8, 0, b'x', 1)
            x.XFlush(self.dpy)
            while True:
                x.XNextEvent(self.dpy, ctypes.byref(self.ev))
                e = self.ev.xproperty
                if e.type == self.PropertyNotify and e.window == self.root and e.atom == self.clock_atom:
                    break
            tb = time.monotonic()
            if best is None or tb - ta < best[1] - best[0]:
                best = (ta, tb, e.time & 0xFFFFFFFF)
        x.XSelectInput(self.dpy, self.root, 0)
        x.XSync(self.dpy, 1)  # drop what is left
        ta, tb, server = best
        self.clock = ((ta + tb) / 2, server)
        return {'uncertainty_ms': (tb - ta) * 500, 'server_minus_monotonic_ms': server - (ta + tb) * 500}

    def local(self, server_ms):
        local0, server0 = self.clock
        d = (server_ms - server0) & 0xFFFFFFFF
        if d >= 1 << 31:
            d -= 1 << 32
        return local0 + d / 1000.0

    # -- the program's window

    def watch(self, w):
        self.x.XSelectInput(self.dpy, w, self.PropertyChangeMask)
        self.x.XSync(self.dpy, 0)

    def title(self, w):
        name = self._prop(w, self.net_wm_name)
        if name is None:
            name = self._prop(w, self.XA_WM_NAME) or b''
        return name.decode('utf-8', 'replace')

    def title_events(self, w):
        """[(server time as local time, title read now)] of the window's title changes so far."""
        out = []
        while self.x.XPending(self.dpy):
            self.x.XNextEvent(self.dpy, ctypes.byref(self.ev))
            e = self.ev.xproperty
            if e.type == self.PropertyNotify and e.window == w and e.atom == self.net_wm_name:
                out.append((self.local(e.time & 0xFFFFFFFF), self.title(w)))
        return out

    def middle(self, w):
        """The screen point in the middle of the window, kept on the screen."""
        rootw = ctypes.c_ulong()
        gx, gy = ctypes.c_int(), ctypes.c_int()
        ww, wh, bw, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        if not self.x.XGetGeometry(self.dpy, w, ctypes.byref(rootw), ctypes.byref(gx), ctypes.byref(gy),
                                   ctypes.byref(ww), ctypes.byref(wh), ctypes.byref(bw), ctypes.byref(depth)):
            return None
        sx, sy, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        if not self.x.XTranslateCoordinates(self.dpy, w, self.root, 0, 0, ctypes.byref(sx), ctypes.byref(sy),
                                            ctypes.byref(child)):
            return None
        px = min(max(sx.value + ww.value // 2, 0), self.screen_w - 1)
        py = min(max(sy.value + wh.value // 2, 0), self.screen_h - 1)
        return px, py, (sx.value, sy.value, ww.value, wh.value)

    def pixel(self, px, py):
        img = self.x.XGetImage(self.dpy, self.root, px, py, 1, 1, self.AllPlanes, self.ZPixmap)
        if not img:
            return None
        try:
            v = self.x.XGetPixel(img, 0, 0)
        finally:
            self.x.XDestroyImage(img)
        return (v >> 16) & 255, (v >> 8) & 255, v & 255


def colour_of(rgb):
    """'red', 'green' or 'blue' when that channel stands clearly above the two others."""
    if rgb is None:
        return None
    ranked = sorted(zip(rgb, ('red', 'green', 'blue')), reverse=True)
    return ranked[0][1] if ranked[0][0] - ranked[1][0] >= 30 else None


# ---------------------------------------------------------------------------------------------
# /proc: memory and CPU time

def cpu_times(pid):
    """(CPU seconds of the whole process, of its first thread), or None once it has gone."""
    def read(path):
        with open(path) as f:
            fields = f.read().rpartition(')')[2].split()
        return (int(fields[11]) + int(fields[12])) / CLK_TCK  # utime, stime
    try:
        return read(f'/proc/{pid}/stat'), read(f'/proc/{pid}/task/{pid}/stat')
    except (OSError, IndexError, ValueError):
        return None


# ---------------------------------------------------------------------------------------------
# One show

def parse_title(title):
    if title.startswith('Loading...'):
        return title[len('Loading...'):], 'loading'
    m = LOADED.fullmatch(title)
    if m:
        return m.group(1), 'loaded'
    return title, 'other'


def run_show(bench, xs, folder, ticks, timeout):
    """Runs the program's slide show until `ticks` ticks have ended; returns what was recorded."""
    exe = os.path.join(folder, EXE_NAME)
    clock = xs.calibrate()
    bench.start_server()
    start = time.monotonic()
    p = subprocess.Popen(['wine', exe], env=bench.env, cwd=B.DATA, stdin=subprocess.DEVNULL, stdout=bench.log,
                         stderr=bench.log)
    bench.procs.append(p)
    try:
        # The window, once it shows the first picture loaded.
        win = first = None
        while win is None:
            for w, t, _ in xs.windows():
                name, kind = parse_title(t)
                if kind == 'loaded':
                    win, first = w, name
            if time.monotonic() - start > timeout:
                raise RuntimeError(f'no slide-show title within {timeout} s (titles: '
                                   f'{[t for _, t, _ in xs.windows()]}; see {bench.log.name})')
            if p.poll() is not None and p.returncode != 0:
                raise RuntimeError(f'wine ended with {p.returncode} (see {bench.log.name})')
            time.sleep(POLL)
        xs.watch(win)
        t_window = time.monotonic() - start
        pid = B.find_program_pid(p.pid, EXE_NAME)
        if pid is None:
            raise RuntimeError('cannot find the program\'s process')
        where = xs.middle(win)
        events, pixels, samples = [], [], []
        cur, starts = first, 0
        deadline = time.monotonic() + (ticks + 2) * 4 + 10
        next_poll = time.monotonic()
        while True:
            for t, title in xs.title_events(win):
                events.append((t, title))
                name, kind = parse_title(title)
                if kind != 'other' and name != cur:
                    cur = name
                    starts += 1
                    where = xs.middle(win) or where
            now = time.monotonic()
            if starts > ticks:  # the tick after the last one measured has begun
                break
            rgb = xs.pixel(*where[:2]) if where else None
            t_pixel = time.monotonic()
            pixels.append(((now + t_pixel) / 2, rgb))
            mem = B.read_status(pid)
            cpu = cpu_times(pid)
            if mem and cpu:
                samples.append((time.monotonic(), mem.get('VmRSS', 0), mem.get('VmHWM', 0), cpu[0], cpu[1]))
            if now > deadline:
                raise RuntimeError(f'only {starts} of {ticks} ticks within the time allowed '
                                   f'(title {xs.title(win)!r}; see {bench.log.name})')
            if p.poll() is not None:
                raise RuntimeError(f'the program ended with {p.returncode} (see {bench.log.name})')
            next_poll += POLL
            delay = next_poll - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            else:
                next_poll = time.monotonic()
        return {'start': start, 'seconds_to_window': t_window, 'first': first, 'pid': pid,
                'popen_pid': p.pid, 'cmdline': B.cmdline(pid), 'clock': clock,
                'point': where[:2] if where else None, 'window_rect': where[2] if where else None,
                'events': events, 'pixels': pixels, 'samples': samples}
    finally:
        bench.stop_wine()
        time.sleep(0.3)


# ---------------------------------------------------------------------------------------------
# Reading the record

def analyse(rec, colours, ticks):
    """Per tick: the times t0..t3, the memory and the CPU time; see the module's description."""
    events, pixels, samples = rec['events'], rec['pixels'], rec['samples']
    out, cur = [], rec['first']
    for t, title in events:
        name, kind = parse_title(title)
        if kind != 'other' and name != cur:
            # The first title change of a tick is its "Loading..." title, whatever was read back.
            out.append({'name': name, 't0': t, 'loading_seen': kind == 'loading', 'titles': 1})
            cur = name
        elif out and name == out[-1]['name']:
            tick = out[-1]
            tick['titles'] += 1
            if kind == 'loaded' and 't1' not in tick:
                tick['t1'] = t
            tick['t3'] = t
    for i, tick in enumerate(out):
        end = out[i + 1]['t0'] if i + 1 < len(out) else float('inf')
        tick['end'] = end
        want = colours.get(tick['name'])
        tick['t2'] = next((t for t, rgb in pixels if tick['t0'] <= t < end and colour_of(rgb) == want), None)
        tick['rgb'] = next((rgb for t, rgb in pixels if tick['t2'] is not None and t == tick['t2']), None)
        before = [s for s in samples if s[0] < tick['t0']]
        during = [s for s in samples if tick['t0'] <= s[0] < end]
        tick['rss_before_kB'] = before[-1][1] if before else None
        tick['rss_max_kB'] = max((s[1] for s in during), default=None)
        tick['hwm_kB'] = during[-1][2] if during else None
        if before and during and end != float('inf'):
            s0, s1 = before[-1], during[-1]
            main = s1[4] - s0[4]
            other = (s1[3] - s1[4]) - (s0[3] - s0[4])
            tick['cpu_main_s'] = main
            tick['cpu_other_s'] = other

            def busy_until(k):
                total = (s1[3] - s1[4]) - (s0[3] - s0[4]) if k == 'other' else s1[4] - s0[4]
                if total < 0.05:
                    return None
                for s in during:
                    used = (s[3] - s[4]) - (s0[3] - s0[4]) if k == 'other' else s[4] - s0[4]
                    if used >= 0.95 * total:
                        return s[0] - tick['t0']
                return None
            tick['main_busy_until_s'] = busy_until('main')
            tick['other_busy_until_s'] = busy_until('other')
    return out[:ticks]


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return {'median': statistics.median(values), 'min': min(values), 'max': max(values), 'n': len(values),
            'all': values}


def summarise(rec, ticks, skip):
    measured = ticks[skip:]

    def d(a, b):
        return [t[b] - t[a] if t.get(a) is not None and t.get(b) is not None else None for t in measured]
    samples = rec['samples']
    show = [s for s in samples if ticks and s[0] >= ticks[0]['t0']]
    return {
        'ticks_seen': len(ticks),
        'ticks_measured': len(measured),
        'load_t1_minus_t0': summary(d('t0', 't1')),
        'painted_t2_minus_t0': summary(d('t0', 't2')),
        'paint_t2_minus_t1': summary(d('t1', 't2')),
        'last_title_t3_minus_t1': summary(d('t1', 't3')),
        'painted_t2_minus_t3': summary(d('t3', 't2')),
        'tick_period': summary([ticks[i + 1]['t0'] - ticks[i]['t0'] for i in range(skip, len(ticks) - 1)]),
        'waited_ticks': sum(1 for v in d('t0', 't1') if v is not None and v > 0.05),
        'loading_title_read': sum(1 for t in measured if t['loading_seen']),
        'titles_per_tick': summary([t['titles'] for t in measured]),
        'unpainted_ticks': sum(1 for t in measured if t['t2'] is None),
        'cpu_main_s': summary([t.get('cpu_main_s') for t in measured]),
        'cpu_other_s': summary([t.get('cpu_other_s') for t in measured]),
        'main_busy_until_s': summary([t.get('main_busy_until_s') for t in measured]),
        'other_busy_until_s': summary([t.get('other_busy_until_s') for t in measured]),
        'rss_before_tick_kB': summary([t['rss_before_kB'] for t in measured]),
        'rss_max_kB': max((s[1] for s in show), default=None),
        'hwm_before_first_tick_kB': next((s[2] for s in reversed(samples) if ticks and s[0] < ticks[0]['t0']), None),
        'hwm_end_kB': samples[-1][2] if samples else None,
    }


def check_clean(prefix):
    left = B.prefix_pids(prefix)
    if left:
        raise SystemExit(f'slideshow: processes already use {prefix} ({", ".join(map(str, left))}): is another '
                         'benchmark running? Stop it (or `WINEPREFIX=... wineserver -k`) first.')


# ---------------------------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--ticks', type=int, default=10, help='ticks to watch per build (default 10)')
    ap.add_argument('--skip', type=int, default=2, help='first ticks left out of the medians (default 2)')
    ap.add_argument('--exe', default=os.path.join(B.ROOT, 'build', 'win', EXE_NAME),
                    help='the program with the read-ahead (default build/win/Lumicrest.exe)')
    ap.add_argument('--noahead-exe', default=os.path.join(B.ROOT, 'build', 'bench-noahead', EXE_NAME),
                    help='the program built with -DLC_READ_AHEAD=OFF (default build/bench-noahead/Lumicrest.exe)')
    ap.add_argument('--only', choices=('ahead', 'noahead'), help='run one build only')
    ap.add_argument('--no-baseline', action='store_true', help='skip the run over three small pictures')
    ap.add_argument('--size', default='6000x4000', help='the pictures, WxH (default 6000x4000)')
    ap.add_argument('--source', help='make the pictures from this photo instead of a synthetic one')
    ap.add_argument('--timeout', type=float, default=60, help='seconds to wait for the first title (default 60)')
    args = ap.parse_args()
    if args.ticks < 1 or args.skip < 0 or args.skip >= args.ticks:
        ap.error('need --ticks >= 1 and 0 <= --skip < --ticks')

    builds = [('ahead', args.exe), ('noahead', args.noahead_exe)]
    if args.only:
        builds = [b for b in builds if b[0] == args.only]
    for label, exe in builds:
        if not os.path.exists(exe):
            hint = '' if label == 'ahead' else (
                '; build it with\n  cmake -S . -B build/bench-noahead -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake '
                '-DLC_TESTS=OFF -DLC_READ_AHEAD=OFF\n  cmake --build build/bench-noahead -j1 --target Lumicrest')
            raise SystemExit(f'slideshow: no program at {exe}{hint}')
    B.ensure_tools()
    check_clean(B.PREFIX)

    slides = make_slides(args.size, args.source)
    colours = {name: colour for name, colour, _ in TINTS}
    w, h, _ = B.jpeg_size(next(iter(slides.values())))
    folders = {label: make_show_folder(label, exe, slides) for label, exe in builds}
    exe_info = {}
    for label, exe in builds:
        with open(exe, 'rb') as f:
            exe_info[label] = {'path': os.path.abspath(exe), 'sha256': hashlib.sha256(f.read()).hexdigest(),
                               'mtime': time.strftime('%Y-%m-%d %H:%M:%S', time.localtime(os.path.getmtime(exe)))}
    if not args.no_baseline:
        folders['small'] = make_show_folder('small', builds[0][1], make_small_slides())
    load_before = os.getloadavg()

    bench = B.Bench(None, 0, args.timeout)
    bench.log.write(f'\n--- slideshow {time.strftime("%Y-%m-%d %H:%M:%S")}\n'.encode())

    def on_signal(signum, _frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, on_signal)
    records, results = {}, {}
    try:
        bench.start_display()
        bench.xwin = xs = ShowX(bench.env['DISPLAY'])
        bench.prepare_prefix()
        bench.stop_wine()
        order = [label for label, _ in builds] + ([] if args.no_baseline else ['small'])
        for label in order:
            n = args.ticks if label != 'small' else 3
            log(f'slideshow: {label}: {n} ticks on display {bench.env["DISPLAY"]}')
            rec = run_show(bench, xs, folders[label], n, args.timeout)
            ticks = analyse(rec, colours, n)
            skip = args.skip if label != 'small' else 1
            records[label] = rec
            results[label] = {'summary': summarise(rec, ticks, min(skip, n - 1)), 'ticks': ticks}
            for i, t in enumerate(ticks):
                def f(k):
                    return f'{t[k] - t["t0"]:.3f}' if t.get(k) is not None else '-'
                rss = t['rss_before_kB']
                log(f'slideshow: {label} tick {i + 1} {t["name"]}: t1 {f("t1")}, t3 {f("t3")}, t2 {f("t2")} s; '
                    f'RSS {"-" if rss is None else f"{rss / 1024:.0f}"} MB before, '
                    f'CPU main {t.get("cpu_main_s", 0):.2f} s, other {t.get("cpu_other_s", 0):.2f} s')
    finally:
        bench.close()
    left = B.prefix_pids(B.PREFIX)

    wine_version_file = os.path.join(B.DATA, 'wine-version.txt')
    with open(wine_version_file, 'w') as f:
        subprocess.run(['wine', '--version'], env=bench.env, stdin=subprocess.DEVNULL, stdout=f,
                       stderr=subprocess.DEVNULL)
    with open(wine_version_file) as f:
        wine_version = f.read().strip()

    result = {
        'pictures': {name: {'path': path, 'bytes': os.path.getsize(path), 'colour': colours[name]}
                     for name, path in slides.items()},
        'width': w, 'height': h,
        'bitmap_bytes_24bit': BITMAP24,
        'exe': exe_info,
        'wine': wine_version,
        'ticks': args.ticks, 'skip': args.skip,
        'loadavg_before': load_before, 'loadavg_after': os.getloadavg(),
        'leftover_pids': left,
        'results': results,
        'records': {k: {kk: vv for kk, vv in r.items() if kk not in ('pixels', 'samples')} for k, r in records.items()},
    }
    with open(RESULT, 'w') as f:
        json.dump(result, f, indent=1)

    # -- the report
    labels = [label for label, _ in builds]
    heads = {'ahead': 'read-ahead', 'noahead': 'no read-ahead'}
    s = {label: results[label]['summary'] for label in labels}
    base = results.get('small', {}).get('summary')

    def row(title, cell):
        print(f'  {title:<38}' + ''.join(f'{cell(label):<30}' for label in labels))

    def span(key):
        def cell(label):
            v = s[label][key]
            return '-' if v is None else f'{v["median"]:.3f} s ({v["min"]:.3f}-{v["max"]:.3f})'
        return cell

    def mbs(kb):
        return '-' if kb is None else f'{kb / 1024:.1f} MB'

    def over(kb):
        if kb is None or not base or base['rss_before_tick_kB'] is None:
            return ''
        return f' = {(kb - base["rss_before_tick_kB"]["median"]) * 1024 / BITMAP24:.2f} bm'

    measured = s[labels[0]]['ticks_measured']
    print(f'Lumicrest slide-show benchmark: {len(slides)} pictures {w}x{h} ({w * h / 1e6:.1f} MP), '
          f'{args.ticks} ticks per build, medians of {measured} (first {args.skip} left out); {wine_version}')
    for label in labels:
        print(f'  {heads[label]:<38}{exe_info[label]["path"]} (built {exe_info[label]["mtime"]}, '
              f'sha256 {exe_info[label]["sha256"][:12]})')
    print('  ' + ' ' * 38 + ''.join(f'{heads[label]:<30}' for label in labels) + '  median (min-max)')
    row('tick to loaded title (t1-t0)', span('load_t1_minus_t0'))
    row('tick to picture painted (t2-t0)', span('painted_t2_minus_t0'))
    row('loaded title to painted (t2-t1)', span('paint_t2_minus_t1'))
    row('loaded title to last title (t3-t1)', span('last_title_t3_minus_t1'))
    row('last title to painted (t2-t3)', span('painted_t2_minus_t3'))
    row('tick period', span('tick_period'))
    row('ticks that waited (t1-t0 > 50 ms)', lambda lb: f'{s[lb]["waited_ticks"]} of {s[lb]["ticks_measured"]}')
    row('"Loading..." title read back', lambda lb: f'{s[lb]["loading_title_read"]} of {s[lb]["ticks_measured"]}')
    row('ticks never painted', lambda lb: f'{s[lb]["unpainted_ticks"]}')
    row('CPU per tick, main thread', span('cpu_main_s'))
    row('CPU per tick, other threads', span('cpu_other_s'))
    row('main thread busy until (after t0)', span('main_busy_until_s'))
    row('other threads busy until (after t0)', span('other_busy_until_s'))
    row('VmRSS just before a tick', lambda lb: (mbs(s[lb]['rss_before_tick_kB']['median'])
                                                + over(s[lb]['rss_before_tick_kB']['median']))
        if s[lb]['rss_before_tick_kB'] else '-')
    row('VmRSS max during the show', lambda lb: mbs(s[lb]['rss_max_kB']) + over(s[lb]['rss_max_kB']))
    row('VmHWM before the first tick', lambda lb: mbs(s[lb]['hwm_before_first_tick_kB'])
        + over(s[lb]['hwm_before_first_tick_kB']))
    row('VmHWM at the end', lambda lb: mbs(s[lb]['hwm_end_kB']) + over(s[lb]['hwm_end_kB']))
    if base and base['rss_before_tick_kB']:
        print(f'  baseline: VmRSS {base["rss_before_tick_kB"]["median"] / 1024:.1f} MB, VmHWM '
              f'{base["hwm_end_kB"] / 1024:.1f} MB in a show of three {SMALL_SIZE} pictures; "bm" = (value - '
              f'baseline VmRSS) / one 24-bit {w}x{h} bitmap ({BITMAP24 / 2**20:.1f} MiB)')
    else:
        print(f'  one 24-bit {w}x{h} bitmap: {BITMAP24 / 2**20:.1f} MiB')
    clocks = [r['clock'] for r in records.values()]
    print(f'  title times: X server timestamps (1 ms), clock tie within '
          f'{max(c["uncertainty_ms"] for c in clocks):.2f} ms; pixel polled every {POLL * 1000:.0f} ms at '
          f'{records[labels[0]]["point"]} of the window at {records[labels[0]]["window_rect"]}')
    print(f'  load average {load_before[0]:.2f} before, {os.getloadavg()[0]:.2f} after ({os.cpu_count()} CPUs); '
          f'Wine processes left: {len(left)}')
    print(f'  JSON {RESULT}')
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)
