"""How fast a 24-megapixel camera RAW (a DNG with a full-size JPEG preview) appears, steps and
develops, against the program's own open of the same preview as a JPEG file and LibRaw's native
dcraw_emu with the same options, in the same run.

Not a test. Run `bash scripts/setup.sh` first, then `python3 bench/raw.py [--runs N]`. The DNG is
written once by our fixture writer (tests/win/make_raw_fixtures.py: a 6000x4000 12-bit RGGB mosaic,
the preview the photo-like JPEG bench.py uses) and kept in build/bench. Each program run is a fresh
process in a fresh virtual display (bench.py's Run); figures are medians.

Targets: start to title beyond the 1x1 start <= 1.1x the JPEG's; a right-arrow step in a folder of
such DNGs, served by the read-ahead, <= 30 ms; peak memory beyond the 1x1 run <= 0.3x the 24-bit
bitmap; Full Size's development <= 1.0x dcraw_emu's.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402

W, H = bench.W, bench.H
WRITER = os.path.join(bench.ROOT, 'tests', 'win', 'make_raw_fixtures.py')


def tools_dir():
    """Where scripts/deps.sh put LibRaw's native sample tools (or LC_RAW_TOOLS)."""
    if os.environ.get('LC_RAW_TOOLS'):
        return os.environ['LC_RAW_TOOLS']
    with open(os.path.join(bench.BUILD, 'deps', 'libraries.cmake')) as f:
        return re.search(r'set\(RAW_TOOLS_DIR "([^"]+)"', f.read()).group(1)


def make_pictures():
    p = bench.make_pictures()  # big.jpg (the preview) and one.jpg
    p['big.dng'] = bench.alone('big.dng')
    if not os.path.exists(p['big.dng']):
        subprocess.run(['python3', WRITER, '--dng', p['big.dng'], '--size', f'{W}x{H}', '--preview-jpeg',
                        p['big.jpg']], check=True)
    card = os.path.join(bench.WORK, 'card')
    os.makedirs(card, exist_ok=True)
    for i in (1, 2, 3):
        f = os.path.join(card, f'IMG_{i:05d}.dng')
        if not os.path.exists(f):
            shutil.copyfile(p['big.dng'], f)
    p['card'] = os.path.join(card, 'IMG_00001.dng')
    return p


def step(path, settle=8.0):
    """→ pressed once the picture is painted, and again once the next one is painted and the one
    after it has had time to be read ahead (a step reads the next picture in its direction ahead):
    key to the next picture's title, for the first step and the one read ahead."""
    run = bench.Run([bench.winpath(path)])
    try:
        after = run.wait('painted', after=run.wait('title', detail=r'\['))
        wid = run.x('xdotool', 'search', '--onlyvisible', '--classname', 'lumicrest.exe').split()[0]
        run.x('xdotool', 'windowactivate', '--sync', wid)
        steps = []
        for number in (2, 3):
            time.sleep(settle)
            pressed = time.time()
            run.x('xdotool', 'key', 'Right')
            titled = run.wait('title', after=pressed, detail=re.escape(f'IMG_{number:05d}.dng ['))
            steps.append(titled - pressed)
            run.wait('painted', after=titled)
        return steps
    finally:
        run.close()


def native(args, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)  # -Z -: to stdout
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--runs', type=int, default=5)
    args = parser.parse_args()
    runs = args.runs
    if not os.path.exists(bench.EXE):
        sys.exit('build the program first: bash scripts/setup.sh')
    p = make_pictures()
    bitmap_mb = ((W * 3 + 3) & ~3) * H / 2 ** 20

    def median(measure):
        return [statistics.median(v) for v in zip(*[measure() for _ in range(runs)])]

    def row(label, value, target=''):
        print(f'  {label:<58} {value:<30} {target}')

    print(f'Lumicrest {W}x{H} DNG (full-size preview) on a 1280x1024 screen, medians of {runs} runs '
          f'(Wine {bench.wine_version()})')
    one_title, _, one_peak = median(lambda: bench.open_picture(p['one.jpg'])[:3])
    jpeg_title, _, jpeg_peak = median(lambda: bench.open_picture(p['big.jpg'])[:3])
    raw_title, _, raw_peak, full = median(lambda: bench.open_picture(p['big.dng'], bench.full_size))
    row('1x1 JPEG: the program\'s start to its title', f'{one_title * 1000:.0f} ms')
    row('the preview as a JPEG file: start to title beyond 1x1', f'{(jpeg_title - one_title) * 1000:.0f} ms')
    beyond = raw_title - one_title
    row('DNG: start to title beyond 1x1', f'{beyond * 1000:.0f} ms = {beyond / (jpeg_title - one_title):.2f}x',
        '(target <= 1.1x the JPEG)')
    row('DNG: peak memory beyond the 1x1 run', f'{raw_peak - one_peak:.0f} MB = '
        f'{(raw_peak - one_peak) / bitmap_mb:.2f}x bitmap', f'(target <= 0.3x the {bitmap_mb:.0f} MB bitmap)')
    first, ahead = median(lambda: step(p['card']))
    row('DNG: first right arrow to the next title', f'{first * 1000:.0f} ms')
    row('DNG: next right arrow to the next title (read ahead)', f'{ahead * 1000:.0f} ms', '(target <= 30 ms)')
    emu = native([os.path.join(tools_dir(), 'dcraw_emu'), '-w', '-W', '-g', '2.4', '12.92', '-Z', '-',
                  p['big.dng']], runs)
    row('dcraw_emu -w -W -g 2.4 12.92 (native)', f'{emu * 1000:.0f} ms')
    row('DNG: Full Size chosen to 1:1 pixels painted', f'{full * 1000:.0f} ms = {full / emu:.2f}x',
        '(target <= 1.0x dcraw_emu)')


if __name__ == '__main__':
    main()
