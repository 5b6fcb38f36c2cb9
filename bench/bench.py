"""How fast a picture appears and how lean Lumicrest stays, against djpeg in the same run.

Not a test. Run `bash scripts/setup.sh` first, then `python3 bench/bench.py [--runs N]`;
`--folders` measures only the opening of a small picture in folders of 10, 2,000 and 20,000 files;
`--png-webp` only the photo as a PNG and as a WebP, against libpng (bench/png_decode.c, built
natively) and dwebp. `--only gif` only the playing of a 1000x1000 GIF at 50 frames a second.
`--only colour` only the photo with and without a Display P3 profile. `--only pile` only the peak
memory and threads of 60 alternating steps over two small JPEGs beside two 12 MP HEICs.
`--startup OTHER.exe` only the start-up and the opens, this build against another build, run in
turn: the 1x1 picture, and the big baseline and progressive JPEGs beyond it.

The program marks its own moments in its trace ("Lumicrest: mark title <ms> <title>", "painted",
"painted-1:1", "menu", "tick"); Wine prints the trace with WINEDEBUG=warn+seh, and the marks carry the
wall clock, so they compare with this script's own clock. Every run is a fresh process in a fresh
virtual display; the figures are medians.
"""
import argparse
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, 'scripts'))
from virtual_display import VirtualDisplay  # noqa: E402

BUILD = os.environ.get('LC_BUILD_ROOT', os.path.join(ROOT, 'build'))
EXE = os.path.join(BUILD, 'win', 'Lumicrest.exe')
PREFIX = os.path.join(BUILD, 'win', 'wineprefix')
WORK = os.path.join(BUILD, 'bench')
IM = '/usr/bin/convert'
W, H = 6000, 4000  # a 24-megapixel camera photo
BUDGET_MB = 1024
MARK = re.compile(r'"Lumicrest: mark (\S+) (\d+)(?: (.*?))?\\n"')


def winpath(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


# ---- pictures -----------------------------------------------------------------------------------

def alone(name):
    """A path for `name` in a folder of its own under build/bench: an open reads the next picture of
    its folder ahead, and each figure is one picture's open."""
    path = os.path.join(WORK, 'alone-' + name.replace('.', '-'), name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    return path


def make_pictures():
    """A photo-like 24-megapixel JPEG, baseline and progressive, a 1x1 one, and header-only bombs;
    made once and kept in build/bench."""
    # Each in a folder of its own: an open reads the next picture of its folder ahead, and these
    # measure one picture's open.
    p = {name: os.path.join(WORK, 'alone-' + os.path.splitext(name)[0], name) for name in
         ('big.jpg', 'big-progressive.jpg', 'one.jpg', 'bomb-progressive.jpg', 'bomb-baseline.jpg', 'bomb.bmp')}
    for path in p.values():
        os.makedirs(os.path.dirname(path), exist_ok=True)
    if not os.path.exists(p['big.jpg']):
        # Colour structure at every scale (plasma fractal) and a sensor's grain, the same on every machine.
        subprocess.run([IM, '-seed', '7', '-size', f'{W}x{H}', 'plasma:fractal', '-blur', '0x1', '-attenuate', '0.5',
                        '+noise', 'Gaussian', '-sampling-factor', '2x2', '-quality', '90', p['big.jpg']], check=True)
        subprocess.run([IM, p['big.jpg'], '-interlace', 'JPEG', '-quality', '90', p['big-progressive.jpg']],
                       check=True)
        subprocess.run([IM, '-size', '1x1', 'xc:gray', p['one.jpg']], check=True)
        for name, interlace in (('bomb-progressive.jpg', 'JPEG'), ('bomb-baseline.jpg', 'None')):
            src = p[name] + '.src.jpg'
            subprocess.run([IM, '-size', '16x16', 'xc:red', '-interlace', interlace, src], check=True)
            with open(src, 'rb') as f:
                data = bytearray(f.read())
            os.unlink(src)
            sof = data.index(b'\xff\xc2' if interlace == 'JPEG' else b'\xff\xc0')
            struct.pack_into('>HH', data, sof + 5, 64250, 64250)
            sos = data.index(b'\xff\xda')
            with open(p[name], 'wb') as f:
                f.write(data[:sos + 2 + struct.unpack_from('>H', data, sos + 2)[0] + 8])
        with open(p['bomb.bmp'], 'wb') as f:
            f.write(b'BM' + struct.pack('<IHHI', 54, 0, 0, 54) +
                    struct.pack('<IiiHHIIiiII', 40, 60000, 60000, 1, 24, 0, 0, 0, 0, 0, 0) + b'\x80' * 64)
    return p


# ---- one run of the program ---------------------------------------------------------------------

class Run:
    """The program started with one argument in a display of its own; reads its marks."""

    def __init__(self, args, exe=EXE, cwd=None):
        self.display = VirtualDisplay(1280, 1024)
        self.tmp = tempfile.mkdtemp(prefix='lc-bench-')
        self.trace = os.path.join(self.tmp, 'trace.txt')
        self.env = dict(os.environ, DISPLAY=self.display.name, WINEPREFIX=PREFIX, WINEDEBUG='warn+seh',
                        WINEDLLOVERRIDES='mscoree,mshtml=')
        with open(self.trace, 'wb') as out:
            self.start = time.time()
            # `wine program` becomes the Windows process itself: its pid is the program's.
            self.process = subprocess.Popen(['wine', exe, *args], env=self.env, cwd=cwd or self.tmp,
                                            stdin=subprocess.DEVNULL, stdout=out, stderr=out)

    def marks(self):
        with open(self.trace, encoding='latin-1') as f:
            return [(m.group(1), int(m.group(2)) / 1000.0, m.group(3) or '') for m in MARK.finditer(f.read())]

    def wait(self, name, after=0.0, detail=None, timeout=60):
        """The time of the first mark `name` after `after` whose detail matches `detail`."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            for n, t, d in self.marks():
                if n == name and t >= after and (detail is None or re.search(detail, d)):
                    return t
            time.sleep(0.02)
        raise RuntimeError(f'no mark {name} {detail or ""} within {timeout} s')

    def peak_mb(self):
        with open(f'/proc/{self.process.pid}/status') as f:
            return int(re.search(r'VmHWM:\s+(\d+)', f.read()).group(1)) / 1024

    def x(self, *args):
        return subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=30).stdout

    def popup_item(self, key):
        """Right-clicks the picture and picks an item by its access key."""
        wid = self.x('xdotool', 'search', '--onlyvisible', '--classname', 'lumicrest.exe').split()[0]
        geometry = self.x('xdotool', 'getwindowgeometry', wid)
        x, y = (int(v) for v in re.search(r'Position: (\d+),(\d+)', geometry).groups())
        self.x('xdotool', 'mousemove', str(x + 40), str(y + 60), 'click', '3')
        time.sleep(0.5)
        self.x('xdotool', 'key', key)

    def close(self):
        subprocess.run(['wineserver', '-k'], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.display.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)


def open_picture(path, then=None):
    """(the program's start to the title with the picture's size, "Loading..." to that title, peak
    MB, what `then` measured). The program marks its own start, so Wine's varying start-up before it
    is left out."""
    run = Run([winpath(path)])
    try:
        started = run.wait('start')
        titled = run.wait('title', detail=r'\[|^$')  # the picture's size, or empty when it failed
        loading = run.wait('title', detail='^Loading')
        opened = any(n == 'title' and '[' in d for n, _, d in run.marks())
        painted = run.wait('painted', after=titled) if opened else titled
        time.sleep(0.3)
        peak = run.peak_mb()
        extra = then(run, painted) if then else None
        return titled - started, titled - loading, peak, extra
    finally:
        run.close()


def full_size(run, painted):
    """From choosing Full Size to the picture's own pixels painted one for one."""
    run.popup_item('f')
    chosen = run.wait('menu', after=painted)
    return run.wait('painted-1:1', after=chosen) - chosen


def pan_moves(run, painted, moves=8):
    """Full Size, then the picture dragged: each move, from the program taking it to the picture's
    own pixels painted at their new place."""
    run.popup_item('f')
    chosen = run.wait('menu', after=painted)
    after = run.wait('painted-1:1', after=chosen)
    wid = run.x('xdotool', 'search', '--onlyvisible', '--classname', 'lumicrest.exe').split()[0]
    geometry = run.x('xdotool', 'getwindowgeometry', wid)
    x, y = (int(v) + 400 for v in re.search(r'Position: (\d+),(\d+)', geometry).groups())
    run.x('xdotool', 'mousemove', str(x), str(y), 'mousedown', '1')
    out = []
    try:
        for i in range(1, moves + 1):
            run.x('xdotool', 'mousemove', str(x - 40 * i), str(y - 30 * i))
            panned = run.wait('panned', after=after, timeout=10)
            after = run.wait('painted-1:1', after=panned, timeout=10)
            out.append(after - panned)
    finally:
        run.x('xdotool', 'mouseup', '1')
    return out


def view_commands(run, painted):
    """Zoom, 1:1, full screen and turn on the fitted photo, each from the program taking the key
    (or the wheel) to its first paint; and the peak memory once 1:1 pixels are painted."""
    wid = run.x('xdotool', 'search', '--onlyvisible', '--classname', 'lumicrest.exe').split()[0]
    run.x('xdotool', 'windowactivate', '--sync', wid)
    geometry = run.x('xdotool', 'getwindowgeometry', wid)
    x, y = (int(v) for v in re.search(r'Position: (\d+),(\d+)', geometry).groups())
    after = painted
    out = {}

    def to_paint(start_mark, action, paint='painted', detail=None):
        nonlocal after
        action()
        began = run.wait(start_mark, after=after, detail=detail)
        after = run.wait(paint, after=began)
        return after - began

    steps = []
    for key in ('KP_Add', 'KP_Add', 'KP_Subtract', 'KP_Subtract'):
        steps.append(to_paint('key', lambda: run.x('xdotool', 'key', key)))
        time.sleep(0.3)
    for button in ('4', '4', '5', '5'):
        steps.append(to_paint('wheel', lambda: run.x('xdotool', 'mousemove', str(x + 500), str(y + 400), 'keydown',
                                                     'ctrl', 'click', button, 'keyup', 'ctrl')))
        time.sleep(0.3)
    out['zoom'] = steps
    out['peak-fitted'] = run.peak_mb()  # the fitted view, its window and its scaled copies
    # Ctrl+1: the sharper pixels decoded in the background and painted one for one.
    out['actual'] = to_paint('key', lambda: run.x('xdotool', 'key', 'ctrl+1'), paint='painted-1:1')
    time.sleep(0.5)
    out['peak'] = run.peak_mb()
    run.x('xdotool', 'key', 'ctrl+0')
    time.sleep(0.5)
    after = run.wait('painted', after=after)
    # Full screen from its switch (the window has taken its new style and place) to the paint, and
    # from the key: the resize itself (Wine and the X server at work) comes between the two.
    key = after
    out['full-in'] = to_paint('full-screen', lambda: run.x('xdotool', 'key', 'F11'), detail='on')
    out['full-in-key'] = after - run.wait('key', after=key, detail='^122$')
    time.sleep(0.5)
    key = after
    out['full-out'] = to_paint('full-screen', lambda: run.x('xdotool', 'key', 'Escape'), detail='off')
    out['full-out-key'] = after - run.wait('key', after=key, detail='^27$')
    time.sleep(0.5)
    out['turn'] = to_paint('key', lambda: run.x('xdotool', 'key', 'r'))
    return out


def view_bench(p, runs, row, bitmap_mb):
    one_peak = statistics.median(open_picture(p['one.jpg'])[2] for _ in range(runs))
    results = [(open_picture(p['big.jpg'], full_size)[3], open_picture(p['big.jpg'], view_commands)[3])
               for _ in range(runs)]
    full = statistics.median(r[0] for r in results)
    steps = [t for r in results for t in r[1]['zoom']]
    actual = statistics.median(r[1]['actual'] for r in results)
    row('zoom step (key or Ctrl+wheel) to its first paint', f'median {statistics.median(steps) * 1000:.0f}, '
        f'worst {max(steps) * 1000:.0f} ms', '(target <= 16 ms)')
    row('Ctrl+1: sharper pixels at 100% painted', f'{actual * 1000:.0f} ms = {actual / full:.2f}x Full Size\'s '
        f'{full * 1000:.0f} ms', '(target <= 1.1x)')
    for key, label in (('full-in', 'full screen in'), ('full-out', 'full screen out'), ('turn', 'turn (R)')):
        v = statistics.median(r[1][key] for r in results)
        from_key = f', {statistics.median(r[1][key + "-key"] for r in results) * 1000:.0f} ms from the key' \
            if key + '-key' in results[0][1] else ''
        row(f'{label}: to its paint', f'{v * 1000:.0f} ms{from_key}', '(target <= 100 ms)' if key == 'turn' else
            '(target <= 50 ms)')
    peak = statistics.median(r[1]['peak'] for r in results) - one_peak
    fitted = statistics.median(r[1]['peak'] - r[1]['peak-fitted'] for r in results)
    row('peak memory at 100% beyond the 1x1 run', f'{peak:.0f} MB = {peak / bitmap_mb:.2f}x bitmap',
        '(target <= 1.1x)')
    row('  of which beyond the zoomed fitted view before it', f'{fitted:.0f} MB = {fitted / bitmap_mb:.2f}x bitmap')


def browse_folder(big):
    """A folder of five copies of the photo (made once and kept in build/bench)."""
    folder = os.path.join(WORK, 'browse')
    done = os.path.join(folder, 'notes.txt')
    if not os.path.exists(done):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for i in range(5):
            shutil.copyfile(big, os.path.join(folder, f'photo{i}.jpg'))
        open(done, 'w').close()  # written last: the folder is whole
    return folder


def browse_steps(big):
    """Key to title stepping by hand through a folder of 24-megapixel photos: the first step after
    an open (read ahead once the folder was read), a jump with End to a picture not held, a step
    back to the picture read ahead in that direction, and forward again to the one just left."""
    folder = browse_folder(big)
    run = Run([winpath(os.path.join(folder, 'photo1.jpg'))])
    try:
        titled = run.wait('title', detail=r'photo1\.jpg \[')
        after = max(run.wait('painted', after=titled), run.wait('ready', after=titled, detail=r'photo2\.jpg'))
        wid = run.x('xdotool', 'search', '--onlyvisible', '--classname', 'lumicrest.exe').split()[0]
        run.x('xdotool', 'windowactivate', '--sync', wid)

        def step(key, name, ahead=None):
            nonlocal after
            run.x('xdotool', 'key', key)
            pressed = run.wait('key', after=after)
            titled = run.wait('title', after=pressed, detail=re.escape(name) + r' \[')
            after = run.wait('painted', after=titled)
            if ahead:  # what the step reads ahead, in the direction it went
                after = max(after, run.wait('ready', after=pressed, detail=re.escape(ahead)))
            time.sleep(0.3)
            return titled - pressed

        opened = step('Right', 'photo2.jpg', ahead='photo3.jpg')
        jump = step('End', 'photo4.jpg', ahead='photo3.jpg')
        back = step('Left', 'photo3.jpg', ahead='photo2.jpg')
        again = step('Right', 'photo4.jpg')
        return opened, jump, back, again, run.peak_mb()
    finally:
        run.close()


def pile_folder():
    """Two small JPEGs beside two 12-megapixel HEICs coded as one picture each, which libheif
    decodes in one call that cannot be cut short (made once and kept in build/bench)."""
    folder = os.path.join(WORK, 'pile')
    done = os.path.join(folder, 'notes.txt')
    if not os.path.exists(done):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name, seed in (('a.jpg', 1), ('b.jpg', 2)):
            subprocess.run([IM, '-seed', str(seed), '-size', '640x480', 'plasma:fractal', os.path.join(folder, name)],
                           check=True)
        for name, seed in (('c.heic', 3), ('d.heic', 4)):
            png = os.path.join(folder, name + '.png')
            subprocess.run([IM, '-seed', str(seed), '-size', '4000x3000', 'plasma:fractal', '-depth', '8',
                            'PNG24:' + png], check=True)
            subprocess.run(['heif-enc', '-q', '60', '-o', os.path.join(folder, name), png], check=True,
                           stdout=subprocess.DEVNULL)
            os.unlink(png)
        open(done, 'w').close()  # written last: the folder is whole
    return folder


def threads(pid):
    with open(f'/proc/{pid}/status') as f:
        return int(re.search(r'Threads:\s+(\d+)', f.read()).group(1))


def pile_steps(steps=60, exe=EXE):
    """(peak MB, most threads, seconds) of `steps` alternating → and ← from b.jpg, each waiting for
    its title: the step to c.heic, and back to b.jpg, while each reads ahead in its direction."""
    folder = pile_folder()
    run = Run([winpath(os.path.join(folder, 'b.jpg'))], exe=exe)
    try:
        after = run.wait('title', detail=r'b\.jpg \[')
        wid = run.x('xdotool', 'search', '--sync', '--onlyvisible', '--classname', 'lumicrest.exe').split()[0]
        run.x('xdotool', 'windowactivate', '--sync', wid)
        most = threads(run.process.pid)
        started = time.time()
        for i in range(steps):
            key, name = ('Right', r'c\.heic') if i % 2 == 0 else ('Left', r'b\.jpg')
            run.x('xdotool', 'key', key)
            pressed = run.wait('key', after=after)
            after = run.wait('title', after=pressed, detail=name + r' \[', timeout=120)
            most = max(most, threads(run.process.pid))
        took = time.time() - started
        time.sleep(1)
        most = max(most, threads(run.process.pid))
        return run.peak_mb(), most, took
    finally:
        run.close()


def pile_bench(runs, row, exe=EXE):
    results = [pile_steps(exe=exe) for _ in range(runs)]
    peak, most, took = (statistics.median(v) for v in zip(*results))
    row('60 steps over JPEGs beside 12 MP HEICs: peak memory', f'{peak:.0f} MB', '(target < 600 MiB)')
    row('the same: most threads at once', f'{most:.0f}', '(target < 24)')
    row('the same: time for the 60 steps', f'{took:.1f} s')


def browse_bench(p, runs, row):
    results = [browse_steps(p['big.jpg']) for _ in range(runs)]
    opened, jump, back, again, peak = (statistics.median(v) for v in zip(*results))
    row('End: a jump to a photo not held, key to title', f'{jump * 1000:.0f} ms')
    row('→ after an open, to the photo read ahead', f'{opened * 1000:.0f} ms = {opened / jump:.2f}x the jump',
        '(target <= 30 ms, <= 0.4x)')
    row('← to the photo read ahead, → back to the one left', f'{back * 1000:.0f} / {again * 1000:.0f} ms = '
        f'{back / jump:.2f}x / {again / jump:.2f}x', '(target <= 30 ms, <= 0.4x)')
    row('peak memory while browsing (at most 3 pictures held)', f'{peak:.0f} MB')


def slideshow_ticks(big, ticks):
    """Tick to picture painted, in a show over three 24-megapixel photos started by the marker file."""
    folder = tempfile.mkdtemp(prefix='lc-show-')
    for i in range(3):
        shutil.copy(big, os.path.join(folder, f'photo{i}.jpg'))
        with open(os.path.join(folder, f'photo{i}.jpg'), 'ab') as f:
            f.write(bytes([i]))  # three files, three decodes
    exe = os.path.join(folder, 'Lumicrest.exe')
    shutil.copy(EXE, exe)
    open(os.path.join(folder, 'Lumicrest.txt'), 'w').close()
    run = Run([], exe=exe, cwd=folder)
    out = []
    try:
        after = run.wait('painted')
        for _ in range(ticks):
            tick = run.wait('tick', after=after, timeout=10)
            after = run.wait('painted', after=tick, timeout=10)
            out.append(after - tick)
    finally:
        run.close()
        shutil.rmtree(folder, ignore_errors=True)
    return out


GIF_SIDE, GIF_FRAMES, GIF_DELAY = 1000, 12, 2  # 1000x1000, 2 hundredths a frame: 50 frames a second


def make_animation():
    """A looping 1000x1000 GIF at 50 frames a second, every frame a different plasma of 256 colours;
    made once and kept in build/bench."""
    path = os.path.join(WORK, 'anim-1000-50fps-v2.gif')
    if not os.path.exists(path):
        os.makedirs(WORK, exist_ok=True)
        frames = []
        for i in range(GIF_FRAMES):
            frames += ['(', '-seed', str(i + 1), '-size', f'{GIF_SIDE}x{GIF_SIDE}', 'plasma:fractal', ')']
        subprocess.run([IM, '-delay', str(GIF_DELAY), *frames, '-colors', '256', '-loop', '0', path], check=True)
    return path


def cpu_seconds(pid):
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


def animation_bench(path, seconds=6.0):
    """Plays the animation for `seconds`: how late each frame was shown (the program marks each
    frame with its lateness in ms), and the program's CPU meanwhile (share of one core)."""
    run = Run([winpath(path)])
    try:
        first = run.wait('frame', timeout=120)
        cpu0, t0 = cpu_seconds(run.process.pid), time.time()
        time.sleep(seconds)  # the animation plays; what it did is read from the marks
        cpu1, t1 = cpu_seconds(run.process.pid), time.time()
        # Wine may print a mark twice; each frame counts once.
        late = [int(re.search(r'late (-?\d+)', d).group(1)) for n, t, d in sorted(set(run.marks()))
                if n == 'frame' and first <= t <= first + (t1 - t0)]
        return late, (cpu1 - cpu0) / (t1 - t0)
    finally:
        run.close()


def print_animation(row):
    late, cpu = animation_bench(make_animation())
    frame_ms = GIF_DELAY * 10
    row(f'{GIF_SIDE}x{GIF_SIDE} GIF at 50 fps: frames shown in 6 s', f'{len(late)} (of {6000 // frame_ms})')
    row('  lateness: median, worst', f'{statistics.median(late):.0f}, {max(late)} ms',
        f'(target: none late by more than {frame_ms} ms)')
    row('  frames late by more than one frame time', f'{sum(1 for v in late if v > frame_ms)}')
    row('  CPU while playing (share of one core)', f'{cpu * 100:.0f}%')


FOLDER_SIZES = (10, 2000, 20000)


def make_folders():
    """Folders of 10, 2,000 and 20,000 hard links to one 64x48 JPEG (and a few files the list
    leaves out); made once and kept in build/bench."""
    os.makedirs(WORK, exist_ok=True)
    small = os.path.join(WORK, 'small.jpg')
    if not os.path.exists(small):
        subprocess.run([IM, '-size', '64x48', 'gradient:red-blue', small], check=True)
    folders = {}
    for count in FOLDER_SIZES:
        folder = os.path.join(WORK, f'folder-{count}')
        done = os.path.join(folder, 'notes.txt')
        if not os.path.exists(done):
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            for i in range(count):
                os.link(small, os.path.join(folder, f'IMG_{i:05d}.jpg'))
            open(done, 'w').close()  # written last: the folder is whole
        folders[count] = os.path.join(folder, f'IMG_{count // 2:05d}.jpg')
    return folders


def folder_open(path, exe=EXE):
    """(start to title, start to painted, first step, second step) opening a picture from the
    command line, as Explorer does, then pressing the right arrow as soon as it is painted, and once
    more: key to the next picture's title."""
    run = Run([winpath(path)], exe=exe)
    try:
        started = run.wait('start')
        titled = run.wait('title', detail=r'\[')
        painted = run.wait('painted', after=titled)
        wid = run.x('xdotool', 'search', '--onlyvisible', '--classname', 'lumicrest.exe').split()[0]
        run.x('xdotool', 'windowactivate', '--sync', wid)
        folder, first = os.path.split(path)
        number = int(re.search(r'(\d+)', first).group(1))
        steps = []
        for i in (1, 2):
            pressed = time.time()
            run.x('xdotool', 'key', 'Right')
            steps.append(run.wait('title', after=pressed, detail=re.escape(f'IMG_{number + i:05d}.jpg [')) - pressed)
        return titled - started, painted - started, steps[0], steps[1]
    finally:
        run.close()


XDND = os.path.join(BUILD, 'tools', 'xdnd_drop')


def folder_reopens(path, drops, exe=EXE):
    """Drop to title, for pictures dropped one after another from the folder of the one opened: the
    first drop reads the folder again, the later ones find it unchanged."""
    run = Run([winpath(path)], exe=exe)
    try:
        after = run.wait('painted')
        wid = run.x('xdotool', 'search', '--onlyvisible', '--classname', 'lumicrest.exe').split()[0]
        x, y = (int(v) for v in re.search(r'Position: (\d+),(\d+)', run.x('xdotool', 'getwindowgeometry', wid)).groups())
        times = []
        for i in range(1, drops + 1):
            name = f'IMG_{i:05d}.jpg'
            dropped = time.time()
            subprocess.run([XDND, '--display', run.display.name, '--timeout', '15', str(x + 30), str(y + 40),
                            os.path.join(os.path.dirname(path), name)], env=run.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
            after = run.wait('title', after=after, detail=re.escape(name) + r' \[')
            times.append(after - dropped)
        return times
    finally:
        run.close()


def folder_bench(runs, row, exe=EXE):
    folders = make_folders()
    # The sizes in turn, run after run, so that a change in the machine's load falls on all of them.
    samples = {count: [] for count in FOLDER_SIZES}
    for _ in range(runs):
        for count in FOLDER_SIZES:
            samples[count].append(folder_open(folders[count], exe))
    result = {count: [statistics.median(v) for v in zip(*samples[count])] for count in FOLDER_SIZES}
    for count in FOLDER_SIZES:
        title, painted, first, second = result[count]
        row(f'64x48 JPEG in a folder of {count:,}: start to title / painted',
            f'{title * 1000:.0f} / {painted * 1000:.0f} ms')
        row('  then the right arrow at once, and again: key to title',
            f'{first * 1000:.0f} / {second * 1000:.0f} ms')
    extra = (FOLDER_SIZES[-1] - FOLDER_SIZES[0]) / 1000
    per = [(result[FOLDER_SIZES[-1]][i] - result[FOLDER_SIZES[0]][i]) / extra for i in range(3)]
    row('each 1,000 files more: title / painted / first step', f'{per[0] * 1000:.1f} / {per[1] * 1000:.1f} / '
        f'{per[2] * 1000:.1f} ms', '(target <= 5 ms)')
    if os.path.exists(XDND):
        drops = [statistics.median(v) for v in zip(*(folder_reopens(folders[FOLDER_SIZES[-1]], 3, exe)
                                                     for _ in range(runs)))]
        row(f'3 drops from the folder of {FOLDER_SIZES[-1]:,}: drop to title', ' / '.join(
            f'{t * 1000:.0f}' for t in drops) + ' ms')


def djpeg(path, runs, *options):
    """djpeg's full decode, written as a bitmap to /dev/null (a bitmap's rows run bottom-up, so djpeg
    holds the whole picture, as a viewer does)."""
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(['djpeg', *options, '-outfile', '/dev/null', path], check=True)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


# ---- PNG and WebP ---------------------------------------------------------------------------------

def make_png_webp():
    """The photo as a PNG and as a lossy WebP (quality 90), header-only bombs of both, and libpng's own
    decoder built natively; made once and kept in build/bench."""
    p = make_pictures()
    names = ('big.png', 'big.webp', 'bomb.png', 'bomb.webp', 'big16.png')
    p.update({name: os.path.join(WORK, 'alone-' + name.replace('.', '-'), name) for name in names})
    for name in names:
        os.makedirs(os.path.dirname(p[name]), exist_ok=True)
    if not os.path.exists(p['big16.png']):
        # What photo editors export: 16 bits a channel (about 100 MB).
        subprocess.run([IM, '-seed', '7', '-size', f'{W}x{H}', 'plasma:', '-depth', '16', 'PNG48:' + p['big16.png']],
                       check=True)
    if not os.path.exists(p['big.webp']):
        subprocess.run([IM, p['big.jpg'], 'PNG24:' + p['big.png']], check=True)
        subprocess.run(['cwebp', '-quiet', '-q', '90', p['big.png'], '-o', p['big.webp']], check=True)
        with open(p['bomb.png'], 'wb') as f:  # IHDR of 100000 x 100000, then nothing of use
            f.write(b'\x89PNG\r\n\x1a\n' + struct.pack('>I4sIIBBBBBI', 13, b'IHDR', 100000, 100000, 8, 6, 0, 0, 0, 0) +
                    b'\0' * 32)
        with open(p['bomb.webp'], 'wb') as f:  # a lossy key frame's header of 16383 x 16383
            frame = bytes([0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A, 0xFF, 0x3F, 0xFF, 0x3F])
            f.write(b'RIFF' + struct.pack('<I', 4 + 8 + len(frame)) + b'WEBPVP8 ' + struct.pack('<I', len(frame)) +
                    frame)
    p['png_decode'] = os.path.join(WORK, 'png_decode')
    if not os.path.exists(p['png_decode']):
        subprocess.run(['gcc', '-O2', '-o', p['png_decode'], os.path.join(ROOT, 'bench', 'png_decode.c'), '-lpng'],
                       check=True)
    return p


def native(*command):
    """The time of one run of a native reference decoder."""
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def png_webp_bench(runs, row):
    """Each run times the native reference and then the program on the same file, one after the
    other, so that the load of a shared machine weighs on both alike."""
    p = make_png_webp()
    bitmap_mb = ((W * 3 + 3) & ~3) * H / 2 ** 20

    def median(measure):
        return [statistics.median(v) for v in zip(*(measure() for _ in range(runs)))]

    one_title, _, one_peak = median(lambda: open_picture(p['one.jpg'])[:3])
    # The view of the fitted photo is about 1260 pixels wide: decoded at 2/8, 1500 x 1000.
    refs = {'big.png': (('libpng full decode', 1.0), [(p['png_decode'], p['big.png'])]),
            'big16.png': (('libpng full decode to 8-bit rows', 1.0), [(p['png_decode'], p['big16.png'])]),
            'big.webp': (('dwebp -ppm', 0.5), [('dwebp', '-quiet', p['big.webp'], '-ppm', '-o', '/dev/null'),
                                                ('dwebp', '-quiet', p['big.webp'], '-scale', '1500', '1000', '-ppm',
                                                 '-o', '/dev/null')])}
    print(f'Lumicrest {W}x{H} PNG and WebP on a 1280x1024 screen, medians of {runs} runs (Wine {wine_version()})')
    row('1x1 JPEG: the program\'s start to its title', f'{one_title * 1000:.0f} ms')
    for name, ((tool, target), commands) in refs.items():
        def one():
            times = [native(*c) for c in commands]
            title, _, peak = open_picture(p[name])[:3]
            return [*times, title, peak]
        *times, title, peak = median(one)
        beyond = title - one_title
        size = os.path.getsize(p[name]) / 2 ** 20
        row(f'{name} ({size:.0f} MB): {tool}', f'{times[0] * 1000:.0f} ms')
        if len(times) > 1:
            row(f'{name}: dwebp -scale 1500 1000 (the floor: all the decoding)', f'{times[1] * 1000:.0f} ms = '
                f'{times[1] / times[0]:.2f}x')
        row(f'{name}: open fitted, start to title beyond 1x1', f'{beyond * 1000:.0f} ms = {beyond / times[0]:.2f}x',
            f'(target <= {target}x)')
        if len(times) > 1:
            row(f'{name}: the same against libwebp\'s decode at the same scale', f'{beyond / times[1]:.2f}x',
                '(target <= 1.05x)')
        more = peak - one_peak
        row(f'{name}: peak memory beyond the 1x1 run', f'{more:.0f} MB = {more / bitmap_mb:.2f}x bitmap',
            f'(bitmap {bitmap_mb:.0f} MB; target <= 0.3x)')
    for name in ('bomb.png', 'bomb.webp'):
        title, peak = median(lambda: open_picture(p[name])[:3:2])
        row(f'{name}: settled beyond 1x1, peak beyond 1x1', f'{(title - one_title) * 1000:.0f} ms, '
            f'{peak - one_peak:.0f} MB', '(target <= 2 s)')


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--runs', type=int, default=5)
    parser.add_argument('--only', choices=['pan', 'colour', 'gif', 'view', 'browse', 'pile'],
                        help='measure only this')
    parser.add_argument('--folders', action='store_true', help='only the folder sizes')
    parser.add_argument('--png-webp', action='store_true', help='only PNG and WebP')
    parser.add_argument('--startup', metavar='OTHER_EXE',
                        help='only the 1x1 start-up and the big JPEG opens, against another build')
    parser.add_argument('--exe', default=EXE, help='with --folders or --only pile: another build of the program, to compare')
    args = parser.parse_args()
    runs = args.runs
    if not os.path.exists(args.exe):
        sys.exit('build the program first: bash scripts/setup.sh')

    def row(label, value, target=''):
        print(f'  {label:<56} {value:<22} {target}')

    if args.folders:
        print(f'Lumicrest opening a picture in folders, medians of {runs} runs (Wine {wine_version()})')
        return folder_bench(runs, row, args.exe)
    if args.png_webp:
        return png_webp_bench(runs, row)
    if args.startup:
        return startup_bench(runs, row, args.startup)
    if args.only == 'gif':
        return print_animation(row)
    if args.only == 'pile':
        print(f'Lumicrest stepping over JPEGs beside whole-picture HEICs, medians of {runs} runs')
        return pile_bench(runs, row, args.exe)
    p = make_pictures()
    bitmap_mb = ((W * 3 + 3) & ~3) * H / 2 ** 20
    if args.only == 'pan':
        moves = open_picture(p['big.jpg'], pan_moves)[3]
        print(f'pan at Full Size of a {W}x{H} photo: move to painted ' + ', '.join(f'{t * 1000:.0f}' for t in moves) +
              f' ms (median {statistics.median(moves) * 1000:.0f} ms; target <= 16 ms)')
        return

    def median(measure):
        results = [measure() for _ in range(runs)]
        return [statistics.median(v) for v in zip(*results)]

    if args.only == 'colour':
        return colour_bench(p, median, row)
    if args.only == 'view':
        print(f'Lumicrest zoom, full screen and turn on a {W}x{H} JPEG, medians of {runs} runs')
        return view_bench(p, runs, row, bitmap_mb)
    if args.only == 'browse':
        print(f'Lumicrest stepping through a folder of {W}x{H} JPEGs, medians of {runs} runs')
        return browse_bench(p, runs, row)

    one_title, _, one_peak = median(lambda: open_picture(p['one.jpg'])[:3])
    d_full = djpeg(p['big.jpg'], runs, '-bmp')
    d_prog = djpeg(p['big-progressive.jpg'], runs, '-bmp')
    d_ppm = djpeg(p['big.jpg'], runs)
    d_eighth = djpeg(p['big.jpg'], runs, '-scale', '1/8')
    big_title, big_open, big_peak, full = median(lambda: open_picture(p['big.jpg'], full_size))
    prog_title, prog_open, prog_peak = median(lambda: open_picture(p['big-progressive.jpg'])[:3])
    ticks = slideshow_ticks(p['big.jpg'], 4)
    pans = open_picture(p['big.jpg'], pan_moves)[3]
    bombs = {}
    for name in ('bomb-progressive.jpg', 'bomb-baseline.jpg', 'bomb.bmp'):
        bombs[name] = median(lambda: open_picture(p[name])[:3:2])

    print(f'Lumicrest {W}x{H} JPEG on a 1280x1024 screen, medians of {runs} runs (Wine {wine_version()})')
    row('1x1 picture: the program\'s start to its title', f'{one_title * 1000:.0f} ms')
    row('djpeg -bmp, full decode (baseline / progressive)', f'{d_full * 1000:.0f} / {d_prog * 1000:.0f} ms')
    row('djpeg streaming rows to /dev/null (baseline)', f'{d_ppm * 1000:.0f} ms')
    row('djpeg at 1/8 (entropy decoding, the floor)', f'{d_eighth * 1000:.0f} ms')
    for label, title, inside, peak, d in (('baseline', big_title, big_open, big_peak, d_full),
                                          ('progressive', prog_title, prog_open, prog_peak, d_prog)):
        beyond = title - one_title
        row(f'{label}: open fitted, start to title beyond 1x1', f'{beyond * 1000:.0f} ms = {beyond / d:.2f}x djpeg',
            '(target <= 0.5x)' if label == 'baseline' else '')
        row(f'{label}: "Loading..." to the title with the size', f'{inside * 1000:.0f} ms = {inside / d:.2f}x djpeg')
        row(f'{label}: peak memory beyond the 1x1 run', f'{peak - one_peak:.0f} MB = '
            f'{(peak - one_peak) / bitmap_mb:.2f}x bitmap', f'(bitmap {bitmap_mb:.0f} MB; target <= 0.3x)')
    row('Full Size: chosen to 1:1 pixels painted', f'{full * 1000:.0f} ms')
    row('slide show: tick to picture painted', ', '.join(f'{t * 1000:.0f}' for t in ticks) + ' ms')
    row('pan at Full Size: move to painted (median, worst)',
        f'{statistics.median(pans) * 1000:.0f}, {max(pans) * 1000:.0f} ms', '(target <= 16 ms)')
    for name, (title, peak) in bombs.items():
        row(f'{name}: settled beyond 1x1, peak beyond 1x1', f'{(title - one_title) * 1000:.0f} ms, '
            f'{peak - one_peak:.0f} MB', f'(target <= 2 s, < {BUDGET_MB + 100} MB)')
    view_bench(p, runs, row, bitmap_mb)
    browse_bench(p, runs, row)
    pile_bench(runs, row)
    print_animation(row)
    folder_bench(runs, row)
    png_webp_bench(runs, row)


def with_p3_profile(path):
    """The same JPEG with a Display P3 profile put in after its first marker, its pixels untouched."""
    # In a folder of its own, as the others: an open reads ahead the next of its folder.
    out = os.path.join(os.path.dirname(os.path.dirname(path)), 'alone-p3',
                       os.path.basename(path).replace('.jpg', '-p3.jpg'))
    os.makedirs(os.path.dirname(out), exist_ok=True)
    if not os.path.exists(out):
        sys.path.insert(0, os.path.join(ROOT, 'tests', 'e2e'))
        import iccprofile
        icc = iccprofile.profile()
        app2 = b'ICC_PROFILE\0\x01\x01' + icc
        with open(path, 'rb') as f:
            data = f.read()
        with open(out, 'wb') as f:
            f.write(data[:2] + b'\xff\xe2' + struct.pack('>H', len(app2) + 2) + app2 + data[2:])
    return out


def colour_bench(p, median, row):
    """A photo with a profile against the same photo without one: the conversion's whole cost."""
    p3 = with_p3_profile(p['big.jpg'])
    one_title = median(lambda: open_picture(p['one.jpg'])[:1])[0]
    # The two in turn, run after run, so that the machine's drift weighs on both alike.
    plain, managed = median(lambda: (open_picture(p['big.jpg'])[0], open_picture(p3)[0]))
    plain, managed = plain - one_title, managed - one_title
    print(f'Lumicrest {W}x{H} JPEG, fitted on a 1280x1024 screen (Wine {wine_version()})')
    row('no profile: start to title beyond 1x1', f'{plain * 1000:.0f} ms')
    row('Display P3 profile: start to title beyond 1x1', f'{managed * 1000:.0f} ms = {managed / plain:.2f}x',
        '(target <= 1.1x)')


def startup_bench(runs, row, other):
    """The 1x1 picture, and the big baseline and progressive JPEGs, from the process's launch to
    the title with the size, this build and another in turn, run after run, so that the machine's
    drift weighs on both alike. Wine's server and the display stay up between runs, so what
    differs is the programs: the loading of the executable and its libraries, their start-up, and
    (beyond the 1x1 picture's time) the open itself."""
    p = make_pictures()
    pictures = (('1x1', p['one.jpg']), ('baseline', p['big.jpg']), ('progressive', p['big-progressive.jpg']))
    display = VirtualDisplay(1280, 1024)
    env = dict(os.environ, DISPLAY=display.name, WINEPREFIX=PREFIX, WINEDEBUG='warn+seh',
               WINEDLLOVERRIDES='mscoree,mshtml=')
    tmp = tempfile.mkdtemp(prefix='lc-bench-')
    subprocess.run(['wineserver', '-p'], env=env)

    def launch(exe, picture):
        """(launch to title, the program's own start to title), in seconds."""
        trace = os.path.join(tmp, 'trace.txt')
        with open(trace, 'wb') as out:
            launched = time.time()
            process = subprocess.Popen(['wine', exe, winpath(picture)], env=env, cwd=tmp, stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=out)
        try:
            deadline = time.time() + 60
            while time.time() < deadline:
                with open(trace, encoding='latin-1') as f:
                    marks = {m.group(1): int(m.group(2)) / 1000.0 for m in MARK.finditer(f.read())
                             if m.group(1) != 'title' or '[' in (m.group(3) or '')}
                if 'title' in marks:
                    return marks['title'] - launched, marks['title'] - marks['start']
                time.sleep(0.005)
            raise RuntimeError(f'{exe}: no title within 60 s')
        finally:
            process.kill()
            process.wait()

    builds = (EXE, other)
    try:
        launch(EXE, p['one.jpg']), launch(other, p['one.jpg'])  # Wine's own first start is not either program's
        # results[run][picture][build] = (launch to title, own start to title)
        results = [[[launch(exe, path) for exe in builds] for _, path in pictures] for _ in range(runs)]
    finally:
        subprocess.run(['wineserver', '-k'], env=env)
        display.stop()
        shutil.rmtree(tmp, ignore_errors=True)

    def median(values):
        return statistics.median(values) * 1000

    print(f'Start-up and opens, this build against {os.path.relpath(other)}, medians of {runs} runs in turn '
          f'(Wine {wine_version()}; load average {os.getloadavg()[0]:.2f} at the end)')
    for b, name in enumerate(('this build', os.path.relpath(other))):
        row(f'{name}: 1x1 launch to title (its own start to title)',
            f'{median(r[0][b][0] for r in results):.0f} ms ({median(r[0][b][1] for r in results):.0f} ms)')
    row('this build / the other, 1x1 launch to title (median of the pairs)',
        f'{statistics.median(r[0][0][0] / r[0][1][0] for r in results):.3f}x', '(target <= 1.05x)')
    # An open beyond the 1x1 start: the big picture's start to title less the 1x1 picture's, in the
    # same run of the same build.
    for i, (label, _) in enumerate(pictures[1:], start=1):
        beyond = [[r[i][b][1] - r[0][b][1] for b in range(2)] for r in results]
        for b, name in enumerate(('this build', os.path.relpath(other))):
            row(f'{label} {W}x{H}, {name}: start to title beyond 1x1', f'{median(v[b] for v in beyond):.0f} ms')
        row(f'{label}: this build / the other, beyond 1x1 (median of the pairs)',
            f'{statistics.median(v[0] / v[1] for v in beyond):.3f}x', '(target <= 1.05x)')


def wine_version():
    return subprocess.run(['wine', '--version'], capture_output=True, text=True).stdout.strip()


if __name__ == '__main__':
    main()
