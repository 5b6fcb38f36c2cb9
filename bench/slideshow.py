#!/usr/bin/env python3
"""How quickly a slide-show tick shows the next 24-megapixel picture, with and without the read-ahead.

    python3 bench/slideshow.py [--ticks N] [--skip K] [--exe PATH] [--noahead-exe PATH] [--only BUILD]

Makes (once, cached in build/bench-data/slides/) three 6000x4000 JPEGs from bench.py's detailed
picture, tinted red, green and blue, so that one screen pixel tells which of them is on show. For
each build it puts a copy of the program, `Lumicrest.txt` and the three pictures in a folder of
their own, starts the program (from another working directory) so that it runs its slide show,
and watches N ticks in a private virtual X display and the private Wine prefix of bench.py:

  t0  the tick starts: the program's main thread wakes for the timer (see "Reading the record")
  t1  the title shows the new name with its size (the picture is loaded and measured)
  t3  the tick's last title change (the tick sets the title once more at its end)
  t2  the pixel in the middle of the window shows the new picture's colour (polled every 10 ms)

Title times are the X server's own timestamps of the property changes (1 ms resolution),
brought onto this script's clock; the pixel is read with a 1x1 XGetImage of the root window.
Memory (VmRSS, VmHWM) and CPU time of the program and its threads are read from /proc at every
poll. A short show over three small pictures gives the program's memory without a large picture.
The build without the read-ahead comes from:

    cmake -S . -B build/bench-noahead -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \\
          -DLC_TESTS=OFF -DLC_READ_AHEAD=OFF
    cmake --build build/bench-noahead -j1 --target Lumicrest

Prints a report and writes the numbers to build/bench-data/slideshow.json (every poll in
slideshow-raw.json). Don't run it alongside bench.py: both use the same Wine prefix.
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
    for i, (name, _, colour) in enumerate(TINTS):
        path = os.path.join(SLIDES, name)
        # The tint flattens the detail, so new noise restores it (the file is as large as big.jpg).
        recipe = [big, '-fill', colour, '-colorize', '60%', '-seed', str(7 + i), '-attenuate', '0.5', '+noise',
                  'Gaussian', '-sampling-factor', '2x2', '-quality', '90']
        key = hashlib.sha256(json.dumps([recipe, st.st_size, st.st_mtime_ns]).encode()).hexdigest()
        stamp = path + '.recipe'
        old = open(stamp).read().strip() if os.path.exists(stamp) else ''
        if not os.path.exists(path) or old != key:
            log(f'slideshow: making {path} (about 5 s, once)')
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
    """CPU time of the program, or None once it has gone: (seconds of the whole process, dead
    threads included; ns that its first thread ran and ns it waited to run; {thread: ns it ran})."""
    try:
        with open(f'/proc/{pid}/stat') as f:
            fields = f.read().rpartition(')')[2].split()
        total = (int(fields[11]) + int(fields[12])) / CLK_TCK  # utime, stime
        threads = {}
        main = None
        for tid in os.listdir(f'/proc/{pid}/task'):
            try:
                with open(f'/proc/{pid}/task/{tid}/schedstat') as f:
                    run, wait, _ = f.read().split()
            except OSError:
                continue
            threads[int(tid)] = int(run)
            if int(tid) == pid:
                main = (int(run), int(wait))
        if main is None:
            return None
        return total, main[0], main[1], threads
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
                samples.append((time.monotonic(), mem.get('VmRSS', 0), mem.get('VmHWM', 0), *cpu))
            if now > deadline:
                raise RuntimeError(f'only {starts} of {ticks} ticks within the time allowed '
                                   f'(title {xs.title(win)!r}; see {bench.log.name})')
            if p.poll() is not None:
                raise RuntimeError(f'the program ended with {p.returncode} (see {bench.log.name})')
            # Every 10 ms, and never two polls close together after a late one.
            next_poll = max(next_poll + POLL, time.monotonic() + POLL / 2)
            time.sleep(max(0.0, next_poll - time.monotonic()))
        return {'start': start, 'seconds_to_window': t_window, 'first': first, 'pid': pid,
                'popen_pid': p.pid, 'cmdline': B.cmdline(pid), 'clock': clock,
                'point': where[:2] if where else None, 'window_rect': where[2] if where else None,
                'events': events, 'pixels': pixels, 'samples': samples}
    finally:
        bench.stop_wine()
        time.sleep(0.3)


# ---------------------------------------------------------------------------------------------
# Reading the record
#
# Wine hands a title to X only when the program next looks at its messages, so "Loading..." reaches
# X together with the loaded title, after the load. The tick's start is therefore taken from the
# program's main thread: idle between ticks, it wakes when the timer message arrives and then runs
# without pause through the load and the paint. Its run time (and its time waiting for a CPU) is
# read from /proc/PID/task/PID/schedstat in nanoseconds at every poll; the wake is placed where
# that activity, read back from the title's time, began. The timer keeps a fixed 2 s grid, which
# serves as a check (and stands in for a tick whose main thread sleeps before its title, as one
# that waits for an unfinished read-ahead would).

IDLE_NS = 1_000_000  # less than 1 ms of activity (and under a fifth of the time) between two polls: idle
MIN_SPAN = 0.005  # polls closer together than this are not compared
PERIOD = 2.0  # the form's timer interval


def active_ns(a, b):
    return (b[4] - a[4]) + (b[5] - a[5])  # ran + waited for a CPU


def idle(a, b):
    act = active_ns(a, b)
    return act < IDLE_NS and act < 0.2 * (b[0] - a[0]) * 1e9


def earlier(samples, i):
    """The latest poll at least MIN_SPAN before poll i."""
    j = i - 1
    while j >= 0 and samples[i][0] - samples[j][0] < MIN_SPAN:
        j -= 1
    return j if j >= 0 else None


def later(samples, i):
    """The first poll at least MIN_SPAN after poll i."""
    j = i + 1
    while j < len(samples) and samples[j][0] - samples[i][0] < MIN_SPAN:
        j += 1
    return j if j < len(samples) else None


def main_wake(samples, t_title):
    """When the main thread's activity that led to the title at t_title began (None if unknown)."""
    hi = next((i for i, s in enumerate(samples) if s[0] >= t_title), None)
    prev = None
    while hi is not None:
        lo = earlier(samples, hi)
        if lo is None:
            return None
        if idle(samples[lo], samples[hi]):
            break
        prev, hi = hi, lo
    if hi is None or prev is None:
        return None
    # Idle until about samples[hi], active from then until samples[prev] (and on to the title):
    # place the wake that much activity before samples[prev].
    lo = earlier(samples, hi)
    wake = samples[prev][0] - active_ns(samples[lo], samples[prev]) / 1e9
    return max(samples[lo][0], min(wake, t_title))


def main_idle_after(samples, t):
    """When the main thread's activity around t ended (None if it never did)."""
    lo = next((i for i, s in enumerate(samples) if s[0] >= t), None)
    prev = earlier(samples, lo) if lo is not None else None
    while lo is not None:
        hi = later(samples, lo)
        if hi is None:
            return None
        if idle(samples[lo], samples[hi]):
            if prev is None:
                return samples[lo][0]
            return min(samples[lo][0], samples[prev][0] + active_ns(samples[prev], samples[lo]) / 1e9)
        prev, lo = lo, hi
    return None


def value_at(samples, t, index):
    """A cumulative counter at time t, from the last sample at or before t."""
    best = None
    for s in samples:
        if s[0] > t:
            break
        best = s
    return None if best is None else best[index]


def transient_threads(rec):
    """{thread id: (first seen, last seen, gone at or None, ns run)} of the threads that came and went
    during the show (the read-ahead's), from the polls."""
    samples = rec['samples']
    if not samples:
        return {}
    initial = set(samples[0][6])
    out = {}
    for i, s in enumerate(samples):
        for tid, ns in s[6].items():
            if tid in initial:
                continue
            first = out[tid][0] if tid in out else s[0] - ns / 1e9  # it ran that long before
            out[tid] = (first, s[0], None, ns)
        for tid, v in list(out.items()):
            if v[2] is None and tid not in s[6]:
                out[tid] = (v[0], v[1], s[0], v[3])
    return out


def analyse(rec, colours, ticks):
    """Per tick: the times, memory and CPU time; see the module's description."""
    events, pixels, samples = rec['events'], rec['pixels'], rec['samples']
    out, cur = [], rec['first']
    for t, title in events:
        name, kind = parse_title(title)
        if kind != 'other' and name != cur:
            # The tick's first title change sets its "Loading..." title, whatever was read back.
            out.append({'name': name, 't_title': t, 'loading_seen': kind == 'loading', 'titles': 1})
            cur = name
        elif out and name == out[-1]['name']:
            tick = out[-1]
            tick['titles'] += 1
            if kind == 'loaded' and 't1' not in tick:
                tick['t1'] = t
            tick['t3'] = t
    threads = transient_threads(rec)
    # The tick's start: the main thread's wake, checked against the timer's grid.
    for tick in out:
        tick['t0_wake'] = main_wake(samples, tick['t_title'])
        w = tick['t0_wake']
        tick['ahead_running_at_wake'] = w is not None and any(
            v[0] < w and (v[2] is None or v[2] > w - 0.02) for v in threads.values())
    sure = [i for i, t in enumerate(out) if t['t0_wake'] is not None and not t['ahead_running_at_wake']]
    phase = statistics.median(out[i]['t0_wake'] - i * PERIOD for i in sure) if sure else None
    for i, tick in enumerate(out):
        tick['t0_grid'] = None if phase is None else phase + i * PERIOD
        w, g = tick['t0_wake'], tick['t0_grid']
        if w is not None and (g is None or abs(w - g) <= 0.05):
            tick['t0'], tick['t0_from'] = w, 'wake'
        else:
            tick['t0'], tick['t0_from'] = g, 'grid'
    for i, tick in enumerate(out):
        t0 = tick['t0']
        end = out[i + 1]['t0'] if i + 1 < len(out) and out[i + 1]['t0'] is not None else float('inf')
        tick['end'] = end
        if t0 is None:
            continue
        want = colours.get(tick['name'])
        hit = next(((t, rgb) for t, rgb in pixels if t0 <= t < end and colour_of(rgb) == want), None)
        tick['t2'], tick['rgb'] = hit if hit else (None, None)
        tick['t_main_idle'] = main_idle_after(samples, tick.get('t3', tick['t_title']))
        before = [s for s in samples if s[0] < t0]
        during = [s for s in samples if t0 <= s[0] < end]
        tick['rss_before_kB'] = before[-1][1] if before else None
        tick['rss_min_kB'] = min((s[1] for s in during), default=None)
        tick['rss_max_kB'] = max((s[1] for s in during), default=None)
        tick['hwm_kB'] = during[-1][2] if during else None
        t1 = tick.get('t1')
        m0, m1 = value_at(samples, t0, 4), value_at(samples, t1, 4) if t1 else None
        m2 = value_at(samples, tick['t_main_idle'], 4) if tick['t_main_idle'] else None
        tick['cpu_main_to_t1_s'] = (m1 - m0) / 1e9 if m0 is not None and m1 is not None else None
        tick['cpu_main_t1_to_idle_s'] = (m2 - m1) / 1e9 if m1 is not None and m2 is not None else None
        if before and during and end != float('inf'):
            tick['cpu_process_s'] = during[-1][3] - before[-1][3]
        # The read-ahead that this tick started (a thread that began after its title).
        mine = sorted((v for v in threads.values() if (t1 or t0) <= v[0] + 0.02 and v[0] < end), key=lambda v: v[0])
        if mine:
            v = mine[0]
            tick['ahead_start_s'] = v[0] - t0
            tick['ahead_end_s'] = ((v[1] + v[2]) / 2 if v[2] else v[1]) - t0
            tick['ahead_cpu_s'] = v[3] / 1e9
    return out[:ticks]


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return {'median': statistics.median(values), 'min': min(values), 'max': max(values), 'n': len(values),
            'all': values}


def summarise(rec, ticks, skip):
    measured = ticks[skip:]

    def d(a, b, ts=measured):
        return [t[b] - t[a] if t.get(a) is not None and t.get(b) is not None else None for t in ts]

    def f(key):
        return summary([t.get(key) for t in measured])
    samples = rec['samples']
    show = [s for s in samples if ticks and ticks[0]['t0'] is not None and s[0] >= ticks[0]['t0']]
    return {
        'ticks_seen': len(ticks),
        'ticks_measured': len(measured),
        'load_t1_minus_t0': summary(d('t0', 't1')),
        'painted_t2_minus_t0': summary(d('t0', 't2')),
        'paint_t2_minus_t1': summary(d('t1', 't2')),
        'last_title_t3_minus_t1': summary(d('t1', 't3')),
        'main_idle_minus_t1': summary(d('t1', 't_main_idle')),
        'painted_t2_minus_t3': summary(d('t3', 't2')),
        'wake_minus_grid': summary(d('t0_grid', 't0_wake')),
        'tick_period': summary([ticks[i + 1]['t0'] - ticks[i]['t0'] for i in range(skip, len(ticks) - 1)
                                if ticks[i]['t0'] is not None and ticks[i + 1]['t0'] is not None]),
        'starts_from_grid': sum(1 for t in measured if t['t0_from'] == 'grid'),
        'waited_ticks': sum(1 for v in d('t0', 't1') if v is not None and v > 0.05),
        'ahead_running_at_tick': sum(1 for t in measured if t['ahead_running_at_wake']),
        'loading_title_read': sum(1 for t in measured if t['loading_seen']),
        'titles_per_tick': f('titles'),
        'unpainted_ticks': sum(1 for t in measured if t.get('t2') is None),
        'cpu_main_to_t1_s': f('cpu_main_to_t1_s'),
        'cpu_main_t1_to_idle_s': f('cpu_main_t1_to_idle_s'),
        'cpu_process_s': f('cpu_process_s'),
        'ahead_start_s': f('ahead_start_s'),
        'ahead_end_s': f('ahead_end_s'),
        'ahead_cpu_s': f('ahead_cpu_s'),
        'rss_before_tick_kB': f('rss_before_kB'),
        'rss_min_kB': f('rss_min_kB'),
        'rss_max_kB': f('rss_max_kB'),
        'rss_show_max_kB': max((s[1] for s in show), default=None),
        'hwm_before_first_tick_kB': next((s[2] for s in reversed(samples)
                                          if ticks and ticks[0]['t0'] and s[0] < ticks[0]['t0']), None),
        'hwm_end_kB': samples[-1][2] if samples else None,
    }


def tick_line(t):
    def rel(k):
        return '-' if t.get(k) is None or t.get('t0') is None else f'{t[k] - t["t0"]:.3f}'

    def mb(k):
        return '-' if t.get(k) is None else f'{t[k] / 1024:.0f}'
    ahead = (f', read-ahead {t["ahead_start_s"]:.3f}-{t["ahead_end_s"]:.3f} s ({t["ahead_cpu_s"]:.2f} s CPU)'
             if t.get('ahead_start_s') is not None else '')
    return (f't0 by {t["t0_from"]}, t1 {rel("t1")}, t3 {rel("t3")}, main idle {rel("t_main_idle")}, '
            f't2 {rel("t2")} s; RSS {mb("rss_before_kB")} before, {mb("rss_min_kB")}-{mb("rss_max_kB")} MB during'
            + ahead + ('; a read-ahead was running at the tick' if t['ahead_running_at_wake'] else ''))


def report(result, labels, slides, w, h, args, records, load_before, left):
    heads = {'ahead': 'read-ahead', 'noahead': 'no read-ahead'}
    results = result['results']
    s = {label: results[label]['summary'] for label in labels}
    base = results.get('small', {}).get('summary')
    base_kb = base['rss_before_tick_kB']['median'] if base and base['rss_before_tick_kB'] else None

    def row(title, cell):
        print(f'  {title:<40}' + ''.join(f'{cell(label):<32}' for label in labels))

    def span(key, unit='s', scale=1.0, digits=3):
        def cell(label):
            v = s[label][key]
            if v is None:
                return '-'
            a, lo, hi = (x * scale for x in (v['median'], v['min'], v['max']))
            return f'{a:.{digits}f} {unit} ({lo:.{digits}f} to {hi:.{digits}f})'
        return cell

    def mem(key):
        def cell(label):
            v = s[label][key]
            kb = v['median'] if isinstance(v, dict) else v
            if kb is None:
                return '-'
            text = f'{kb / 1024:.1f} MB'
            if base_kb is not None:
                text += f' = {(kb - base_kb) * 1024 / BITMAP24:.2f} bm'
            return text
        return cell

    def count(key):
        return lambda label: f'{s[label][key]} of {s[label]["ticks_measured"]}'

    measured = s[labels[0]]['ticks_measured']
    print(f'Lumicrest slide-show benchmark: {len(slides)} pictures {w}x{h} ({w * h / 1e6:.1f} MP, '
          f'{statistics.mean(os.path.getsize(p) for p in slides.values()) / 1e6:.1f} MB each), {args.ticks} ticks '
          f'per build, medians of {measured} (first {args.skip} left out); {result["wine"]}')
    for label in labels:
        e = result['exe'][label]
        print(f'  {heads[label]:<40}{e["path"]} (built {e["mtime"]}, sha256 {e["sha256"][:12]})')
    print('  ' + ' ' * 40 + ''.join(f'{heads[label]:<32}' for label in labels) + 'median (min to max)')
    row('tick to loaded title (t1-t0)', span('load_t1_minus_t0'))
    row('tick to picture painted (t2-t0)', span('painted_t2_minus_t0'))
    row('loaded title to painted (t2-t1)', span('paint_t2_minus_t1'))
    row('loaded title to main thread idle', span('main_idle_minus_t1'))
    row('last title to painted (t2-t3)', span('painted_t2_minus_t3'))
    row('main thread CPU, t0 to t1 (load)', span('cpu_main_to_t1_s'))
    row('main thread CPU, t1 to idle (fit, paint)', span('cpu_main_t1_to_idle_s'))
    row('process CPU per tick', span('cpu_process_s'))
    row('read-ahead thread starts (after t0)', span('ahead_start_s'))
    row('read-ahead thread ends (after t0)', span('ahead_end_s'))
    row('read-ahead thread CPU', span('ahead_cpu_s'))
    row('ticks finding a read-ahead running', count('ahead_running_at_tick'))
    row('ticks with t1-t0 over 50 ms', count('waited_ticks'))
    row('tick period', span('tick_period'))
    row('tick start: wake minus 2 s grid', span('wake_minus_grid', 'ms', 1000, 1))
    row('tick starts taken from the grid', count('starts_from_grid'))
    row('"Loading..." title seen on its own', count('loading_title_read'))
    row('ticks never seen painted', count('unpainted_ticks'))
    row('VmRSS just before a tick', mem('rss_before_tick_kB'))
    row('VmRSS lowest during a tick', mem('rss_min_kB'))
    row('VmRSS highest during a tick', mem('rss_max_kB'))
    row('VmHWM before the first tick', mem('hwm_before_first_tick_kB'))
    row('VmHWM at the end', mem('hwm_end_kB'))
    if base_kb is not None:
        print(f'  baseline: VmRSS {base_kb / 1024:.1f} MB (VmHWM {base["hwm_end_kB"] / 1024:.1f} MB) in a show of '
              f'three {SMALL_SIZE} pictures; bm = (value - baseline VmRSS) / one 24-bit {w}x{h} bitmap '
              f'({BITMAP24 / 2**20:.1f} MiB)')
    else:
        print(f'  one 24-bit {w}x{h} bitmap: {BITMAP24 / 2**20:.1f} MiB')
    clocks = [r['clock'] for r in records.values()]
    first = records[labels[0]]
    print(f'  t0: the main thread wakes (schedstat, polled every {POLL * 1000:.0f} ms); t1, t3: X server timestamps '
          f'of the titles (tied to this clock within {max(c["uncertainty_ms"] for c in clocks):.2f} ms); t2: pixel '
          f'{tuple(first["point"]) if first["point"] else "-"} of the window at '
          f'{tuple(first["window_rect"]) if first["window_rect"] else "-"}, polled every {POLL * 1000:.0f} ms')
    print(f'  load average {load_before[0]:.2f} before, {os.getloadavg()[0]:.2f} after ({os.cpu_count()} CPUs); '
          f'Wine processes left: {len(left)}')
    print(f'  JSON {RESULT}')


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
                log(f'slideshow: {label} tick {i + 1} {t["name"]}: ' + tick_line(t))
    finally:
        bench.close()
        shutil.rmtree(SHOWS, ignore_errors=True)  # the program's copies and the links to the pictures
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
    with open(RESULT.replace('.json', '-raw.json'), 'w') as f:
        json.dump(records, f)

    report(result, labels=[label for label, _ in builds], slides=slides, w=w, h=h, args=args, records=records,
           load_before=load_before, left=left)
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)
