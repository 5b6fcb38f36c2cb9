"""How fast a 24-megapixel HEIC, AVIF and JPEG XL picture appears, against their native reference
decoders in the same run, and how lean the program stays; with a header-only bomb of each, and a
phone's photo (`--only phone`: 4032x3024 in 512x512 HEVC tiles, tests/win/make_phone_fixture.sh),
against heif-convert of the newest native build (the releases the program is built with, built
once by bench/native_heif.sh); an animated AVIF's first frame against the same picture coded
as a still AVIF by the same encoder (`--only sequence`). `--only hdr`: a 10-bit PQ AVIF in BT.2020
against its SDR twin, the same coded picture whose `colr` says sRGB's curve (transfer 13), opened
in turns in the same run.

Not a test. Run `bash scripts/setup.sh` first, then `python3 bench/heif_jxl.py [--runs N]`. The
pictures are made once, by Debian's encoders from the same photo-like 6000x4000 picture that
bench.py uses, and kept in build/bench (the AVIF takes its encoder a few minutes). Each program
run is a fresh process in a fresh virtual display (bench.py's Run); figures are medians.

The native decoders' times are their whole runs: heif-convert writing a Y4M file (the decode and
its copy out, no colour conversion, no compression) and as a PNG, djxl decoding with no output
and writing a PPM, both Debian's and a native build of the jpeg-xl release the program is built
with (bench/native_jxl.sh, built once), whose decoding only is the JPEG XL's reference.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402

sys.path.insert(0, os.path.join(bench.ROOT, 'tests', 'e2e'))
import hdr_pictures  # noqa: E402

W, H = bench.W, bench.H


def photo_png():
    """The photo-like picture every other is coded from, as an 8-bit PNG."""
    path = os.path.join(bench.WORK, 'big-src.png')
    if not os.path.exists(path):
        subprocess.run([bench.IM, '-seed', '7', '-size', f'{W}x{H}', 'plasma:fractal', '-blur', '0x1', '-attenuate',
                        '0.5', '+noise', 'Gaussian', '-depth', '8', 'PNG24:' + path], check=True)
    return path


def make_pictures(only):
    """big.heic, big.avif, big.jxl from one 8-bit PNG of the photo, a 1x1 JPEG, and the bombs: those
    the figures asked for (`only`) need."""
    os.makedirs(bench.WORK, exist_ok=True)
    p = {name: bench.alone(name) for name in ('big.heic', 'big.avif', 'big.jxl', 'one.jpg', 'bomb.heic', 'bomb.jxl')}
    need = set(only) | ({'heic'} if 'bombs' in only else set())
    p['big-src.png'] = photo_png() if need & {'heic', 'avif', 'jxl'} else os.path.join(bench.WORK, 'big-src.png')
    quiet = {'stdout': subprocess.DEVNULL, 'stderr': subprocess.DEVNULL, 'check': True}
    if 'heic' in need and not os.path.exists(p['big.heic']):
        subprocess.run(['heif-enc', '-q', '90', '-o', p['big.heic'], p['big-src.png']], **quiet)
    if 'jxl' in need and not os.path.exists(p['big.jxl']):
        subprocess.run(['cjxl', '-d', '1', p['big-src.png'], p['big.jxl']], **quiet)
    if 'avif' in need and not os.path.exists(p['big.avif']):
        # Debian's AV1 encoder takes 4:2:2 only from heif-enc; speed 8 keeps it to minutes.
        subprocess.run(['heif-enc', '-A', '-p', 'chroma=422', '-p', 'speed=8', '-q', '80', '-o', p['big.avif'],
                        p['big-src.png']], **quiet)
    p['phone.heic'] = bench.alone('phone.heic')
    if 'phone' in need and not os.path.exists(p['phone.heic']):
        subprocess.run(['bash', os.path.join(bench.ROOT, 'tests', 'win', 'make_phone_fixture.sh'),
                        os.path.dirname(p['phone.heic'])], check=True)
    if not os.path.exists(p['one.jpg']):
        subprocess.run([bench.IM, '-size', '1x1', 'xc:gray', p['one.jpg']], check=True)
    if 'bombs' in need and not os.path.exists(p['bomb.heic']):
        # The real file, its every `ispe` claiming 60000 x 60000.
        with open(p['big.heic'], 'rb') as f:
            data = bytearray(f.read())
        at = data.find(b'ispe')
        while at >= 0:
            data[at + 8:at + 16] = (60000).to_bytes(4, 'big') * 2
            at = data.find(b'ispe', at + 4)
        with open(p['bomb.heic'], 'wb') as f:
            f.write(data)
    if 'bombs' in need and not os.path.exists(p['bomb.jxl']):
        # A bare codestream declaring 2^30 x 2^30 pixels, and nothing else.
        bits = [0] + [1, 1] + [((2 ** 30 - 1) >> i) & 1 for i in range(30)] + [0, 0, 0] + [1, 1] + \
               [((2 ** 30 - 1) >> i) & 1 for i in range(30)] + [1]
        bits += [0] * (-len(bits) % 8)
        body = bytes(sum(b << i for i, b in enumerate(bits[at:at + 8])) for at in range(0, len(bits), 8))
        with open(p['bomb.jxl'], 'wb') as f:
            f.write(b'\xff\x0a' + body + bytes(64))
    return p


def make_sequence(frames=8, width=1920, height=1080):
    """seq.avif: `frames` crops of the photo, 100 ms each, by avifenc; still.avif: the same file with
    its brands saying still picture, whose primary item is the sequence's first frame (avifenc
    points it at the first sample's bytes), so both decode the very same coded picture."""
    p = {name: bench.alone(name) for name in ('seq.avif', 'still.avif')}
    if os.path.exists(p['seq.avif']) and os.path.exists(p['still.avif']):
        return p
    os.makedirs(bench.WORK, exist_ok=True)
    src = photo_png()
    crops = []
    for i in range(frames):
        crops.append(os.path.join(bench.WORK, f'seq-{i}.png'))
        subprocess.run([bench.IM, src, '-crop', f'{width}x{height}+{i * 200}+{i * 100}', '+repage',
                        'PNG24:' + crops[-1]], check=True)
    quiet = {'stdout': subprocess.DEVNULL, 'stderr': subprocess.DEVNULL, 'check': True}
    common = ['avifenc', '-s', '8', '-y', '420', '-j', '2', '--timescale', '1000', '--duration', '100']
    subprocess.run(common + crops + [p['seq.avif']], **quiet)
    with open(p['seq.avif'], 'rb') as f:
        data = f.read()
    ftyp = int.from_bytes(data[:4], 'big')
    with open(p['still.avif'], 'wb') as f:
        f.write(data[:ftyp].replace(b'avis', b'avif') + data[ftyp:])
    for c in crops:
        os.unlink(c)
    return p


def sequence(runs):
    """The first frame of seq.avif against still.avif: start to title, processor time, peak."""
    p = make_sequence()
    results = {}
    for name in ('still.avif', 'seq.avif'):
        measured = [open_with_cpu(p[name]) for _ in range(runs)]
        results[name] = [statistics.median(v) for v in zip(*measured)]
    print(f'Lumicrest: an 8-frame 1920x1080 AVIF sequence\'s first frame against the same picture as a still AVIF, '
          f'medians of {runs} runs')
    for name, (title, _, peak, cpu, _) in results.items():
        print(f'  {name:<12} start to title {title * 1000:.0f} ms, processor {cpu * 1000:.0f} ms, peak {peak:.0f} MB')
    still, seq = results['still.avif'][0], results['seq.avif'][0]
    print(f'  first frame / still: {seq / still:.2f}x (target <= 1.0x, within the noise)')


def make_hdr_pictures():
    """big-pq.avif and big-sdr10.avif: one 10-bit AV1 coding of the photo (from 16 bits a sample),
    its `colr` saying BT.2020 with PQ, or with sRGB's curve. Identical coded data: the difference
    in time and memory is the tone map's alone."""
    p = {name: bench.alone(name) for name in ('big-pq.avif', 'big-sdr10.avif')}
    if not os.path.exists(p['big-pq.avif']) or not os.path.exists(p['big-sdr10.avif']):
        deep, coded = os.path.join(bench.WORK, 'big-src16.png'), os.path.join(bench.WORK, 'big-10bit.avif')
        if not os.path.exists(deep):
            subprocess.run([bench.IM, '-seed', '7', '-size', f'{W}x{H}', 'plasma:fractal', '-blur', '0x1',
                            '-attenuate', '0.5', '+noise', 'Gaussian', '-depth', '16', 'PNG48:' + deep], check=True)
        if not os.path.exists(coded):
            subprocess.run(['heif-enc', '-A', '-p', 'chroma=422', '-p', 'speed=8', '-q', '80', '-o', coded, deep],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        for name, transfer in (('big-pq.avif', hdr_pictures.PQ), ('big-sdr10.avif', hdr_pictures.SRGB)):
            with open(coded, 'rb') as f, open(p[name], 'wb') as g:
                g.write(f.read())
            hdr_pictures.say_colours(p[name], hdr_pictures.BT2020, transfer)
    return p


def native(args, runs):
    """Median wall time of a native command, its processor time (user and system) and its peak
    memory (MB)."""
    times, cpus, peaks = [], [], []
    for _ in range(runs):
        start = time.perf_counter()
        r = subprocess.run(['/usr/bin/time', '-f', '%U %S %M', *args], stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True, check=True)
        times.append(time.perf_counter() - start)
        user, system, peak = r.stderr.strip().split('\n')[-1].split()
        cpus.append(float(user) + float(system))
        peaks.append(int(peak) / 1024)
    return statistics.median(times), statistics.median(cpus), statistics.median(peaks)


def open_with_cpu(path):
    """bench.open_picture's (start to title, "Loading..." to title, peak MB), the processor time
    the program had used when its title came (on a machine shared with other work the wall clock
    moves with the load, the processor time much less), and the start to the paint of the picture
    itself: the same as the title's, unless the title came with a first look at the picture's
    thumbnail, when it is the paint of the picture decoded after it. The peak is taken once that
    paint is done."""
    run = bench.Run([bench.winpath(path)])
    try:
        started = run.wait('start')
        titled = run.wait('title', detail=r'\[|^$')
        loading = run.wait('title', detail='^Loading')
        with open(f'/proc/{run.process.pid}/stat') as f:
            fields = f.read().rsplit(')', 1)[1].split()
        cpu = (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')
        looked = [t for n, t, _ in run.marks() if n == 'first-look' and t <= titled]
        sharp = titled
        if looked:
            sharp = run.wait('painted', after=run.wait('decoded', after=looked[-1] + 0.002))
        time.sleep(0.3)
        return titled - started, titled - loading, run.peak_mb(), cpu, sharp - started
    finally:
        run.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--runs', type=int, default=5)
    parser.add_argument('--only', nargs='+', choices=['heic', 'avif', 'jxl', 'phone', 'bombs', 'hdr', 'sequence'],
                        default=['heic', 'avif', 'jxl', 'bombs', 'hdr'])
    args = parser.parse_args()
    runs = args.runs
    if not os.path.exists(bench.EXE):
        sys.exit('build the program first: bash scripts/setup.sh')
    if 'sequence' in args.only:
        sequence(runs)
        if args.only == ['sequence']:
            return
    p = make_pictures(args.only)
    out = os.path.join(bench.WORK, 'native-out')
    bitmap_mb = ((W * 3 + 3) & ~3) * H / 2 ** 20

    def median(measure):
        results = [measure() for _ in range(runs)]
        return [statistics.median(v) for v in zip(*results)]

    one_title, _, one_peak, one_cpu, _ = median(lambda: open_with_cpu(p['one.jpg']))
    # The newest native builds: libheif and libde265, and jpeg-xl, of the releases the program is
    # built with (bench/native_heif.sh, bench/native_jxl.sh), each built once when first needed. The
    # phone's grid is measured against heif-convert's alone, the JPEG XL's time against djxl's
    # decoding only.
    newest = os.path.join(bench.WORK, 'native-heif', 'bin', 'heif-convert')
    newest_djxl = os.path.join(bench.WORK, 'native-jxl', 'bin', 'djxl')
    for tool, script, formats in ((newest, 'native_heif.sh', {'heic', 'phone'}),
                                  (newest_djxl, 'native_jxl.sh', {'jxl'})):
        if formats & set(args.only) and not os.path.exists(tool):
            subprocess.run(['bash', os.path.join(bench.ROOT, 'bench', script),
                            os.path.dirname(os.path.dirname(tool))], check=True)
    natives = {
        'heic': [('heif-convert to Y4M', ['heif-convert', p['big.heic'], out + '.y4m']),
                 ('heif-convert to PNG', ['heif-convert', p['big.heic'], out + '.png']),
                 ('heif-convert to Y4M, newest native build', [newest, p['big.heic'], out + '.y4m'])],
        'avif': [('heif-convert to Y4M', ['heif-convert', p['big.avif'], out + '.y4m']),
                 ('heif-convert to PNG', ['heif-convert', p['big.avif'], out + '.png'])],
        'phone': [('heif-convert to Y4M, newest native build', [newest, p['phone.heic'], out + '.y4m'])],
        'jxl': [('djxl, no output', ['djxl', p['big.jxl']]),
                ('djxl to PPM', ['djxl', p['big.jxl'], out + '.ppm']),
                ('djxl, no output, newest native build', [newest_djxl, p['big.jxl'], '--disable_output']),
                ('djxl to PPM, newest native build', [newest_djxl, p['big.jxl'], out + '.ppm'])],
    }
    # The format's target is against this reference alone; the others' against the fastest. (djxl
    # 0.11 with no output decodes to 32-bit floats, so its run to an 8-bit PPM can be the faster.)
    reference = {'jxl': 'djxl, no output, newest native build'}

    def row(label, value, target=''):
        print(f'  {label:<58} {value:<26} {target}')

    print(f'Lumicrest {W}x{H} HEIC / AVIF / JPEG XL on a 1280x1024 screen, medians of {runs} runs '
          f'(Wine {bench.wine_version()})')
    row('1x1 JPEG: the program\'s start to its title', f'{one_title * 1000:.0f} ms')
    for ext in [e for e in ('heic', 'avif', 'jxl', 'phone') if e in args.only]:
        refs = [(label, *native(command, runs)) for label, command in natives[ext]]
        picture = p['phone.heic'] if ext == 'phone' else p[f'big.{ext}']
        bitmap = ((3024 * 3 + 3) & ~3) * 4032 / 2 ** 20 if ext == 'phone' else bitmap_mb
        title, inside, peak, cpu, sharp = median(lambda: open_with_cpu(picture))
        beyond = title - one_title
        for label, t, c, mb in refs:
            row(f'{ext}: {label} (native)', f'{t * 1000:.0f} ms ({c * 1000:.0f} ms CPU), peak {mb:.0f} MB')
        base = min(t for _, t, _, _ in refs)
        least = min(c for _, _, c, _ in refs)
        against = '(target <= 1.0x the native decoder; against the faster above)'
        if ext in reference:
            base = next(t for label, t, _, _ in refs if label == reference[ext])
            against = f'(target <= 1.0x; against {reference[ext]})'
        row(f'{ext}: open fitted, start to title beyond 1x1', f'{beyond * 1000:.0f} ms = {beyond / base:.2f}x',
            against)
        if sharp > title + 0.0005:
            row(f'{ext}: the thumbnail first, the picture itself painted beyond 1x1',
                f'{(sharp - one_title) * 1000:.0f} ms = {(sharp - one_title) / base:.2f}x')
        row(f'{ext}: processor time to the title beyond 1x1', f'{(cpu - one_cpu) * 1000:.0f} ms = '
            f'{(cpu - one_cpu) / least:.2f}x', '(against the native decoder\'s least)')
        row(f'{ext}: peak memory beyond the 1x1 run', f'{peak - one_peak:.0f} MB = {(peak - one_peak) / bitmap:.2f}x'
            f' bitmap', f'(the 24-bit bitmap of the natural size: {bitmap:.0f} MB)')
    if 'hdr' in args.only:
        h = make_hdr_pictures()
        seen = {'big-pq.avif': [], 'big-sdr10.avif': []}
        for _ in range(runs):  # in turns, so that both meet the same load
            for name in seen:
                seen[name].append(open_with_cpu(h[name]))
        (pq_title, _, pq_peak, _, _), (sdr_title, _, sdr_peak, _, _) = (
            [statistics.median(v) for v in zip(*seen[name])] for name in seen)
        row('hdr: SDR twin (transfer 13), start to title beyond 1x1',
            f'{(sdr_title - one_title) * 1000:.0f} ms, peak {sdr_peak:.0f} MB')
        row('hdr: PQ AVIF, start to title beyond 1x1',
            f'{(pq_title - one_title) * 1000:.0f} ms = {(pq_title - one_title) / (sdr_title - one_title):.2f}x',
            '(target <= 1.15x its SDR twin)')
        row('hdr: PQ AVIF peak memory', f'{pq_peak:.0f} MB = {pq_peak / sdr_peak:.2f}x, beyond 1x1 '
            f'{(pq_peak - one_peak) / (sdr_peak - one_peak):.2f}x', '(target <= 1.1x its SDR twin)')
    for name in ('bomb.heic', 'bomb.jxl') if 'bombs' in args.only else ():
        title, peak = median(lambda: bench.open_picture(p[name])[:3:2])
        row(f'{name}: settled beyond 1x1, peak beyond 1x1', f'{(title - one_title) * 1000:.0f} ms, '
            f'{peak - one_peak:.0f} MB', '(target <= 2 s)')
    for f in (out + '.y4m', out + '.png', out + '.ppm'):
        if os.path.exists(f):
            os.unlink(f)


if __name__ == '__main__':
    main()
