"""A virtual X display for Wine: the one starter the scripts, the end-to-end tests and the
benchmarks share.

From Python:  display = VirtualDisplay(1280, 1024); ...; display.stop()   (or use it with `with`)
From a shell: `python3 scripts/virtual_display.py start [WxH]` starts one that outlives the command
and prints "DISPLAY_NUMBER PID"; `python3 scripts/virtual_display.py stop PID` ends it.
"""
import os
import signal
import subprocess
import sys
import time


def free_display_number(first=80):
    for n in range(first, 400):
        if not os.path.exists(f'/tmp/.X{n}-lock') and not os.path.exists(f'/tmp/.X11-unix/X{n}'):
            return n
    raise RuntimeError('no free X display number')


class VirtualDisplay:
    def __init__(self, width=1280, height=1024, detach=False):
        self.width, self.height = width, height
        # Two starters racing for the same number: the loser's Xvfb exits, and it tries the next.
        for _ in range(10):
            self.number = free_display_number()
            self.process = subprocess.Popen(
                ['Xvfb', f':{self.number}', '-screen', '0', f'{width}x{height}x24', '-nolisten', 'tcp'],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                start_new_session=detach)
            deadline = time.time() + 10
            while time.time() < deadline and self.process.poll() is None:
                if os.path.exists(f'/tmp/.X11-unix/X{self.number}'):
                    return
                time.sleep(0.05)
            self.stop()
        raise RuntimeError('Xvfb did not start')

    @property
    def name(self):
        return f':{self.number}'

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


def main(args):
    if args[:1] == ['start']:
        w, h = (int(v) for v in (args[1] if len(args) > 1 else '1280x1024').split('x'))
        d = VirtualDisplay(w, h, detach=True)
        print(d.number, d.process.pid, flush=True)
        return 0
    if args[:1] == ['stop'] and len(args) == 2:
        try:
            os.kill(int(args[1]), signal.SIGTERM)
        except ProcessLookupError:
            pass
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
