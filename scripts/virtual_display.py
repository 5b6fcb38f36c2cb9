"""A virtual X display for Wine: the one starter the scripts, the end-to-end tests and the
benchmarks share.

From Python:  display = VirtualDisplay(1280, 1024); ...; display.stop()   (or use it with `with`)
From a shell: `python3 scripts/virtual_display.py start [WxH]` starts one that outlives the command
and prints "DISPLAY_NUMBER PID"; `python3 scripts/virtual_display.py stop PID` ends it.
"""
import os
import select
import signal
import subprocess
import sys


class VirtualDisplay:
    def __init__(self, width=1280, height=1024, detach=False, timeout=60):
        self.width, self.height = width, height
        # Xvfb takes the first free display number itself and writes it to the pipe once it
        # accepts connections. Picking a number here and starting Xvfb on it raced with other
        # starters: the loser's Xvfb exits, but the winner's socket was there to be mistaken for
        # its own, and two runs shared one display until the winner ended it.
        read_fd, write_fd = os.pipe()
        try:
            self.process = subprocess.Popen(
                ['Xvfb', '-displayfd', str(write_fd), '-screen', '0', f'{width}x{height}x24', '-nolisten', 'tcp'],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                pass_fds=(write_fd,), start_new_session=detach)
        finally:
            os.close(write_fd)
        with os.fdopen(read_fd) as ready:
            # The number, or nothing when Xvfb ends first or does not answer in time.
            answer = ready.readline() if select.select([ready], [], [], timeout)[0] else ''
        if not answer.strip().isdigit():
            self.stop()
            raise RuntimeError(f'Xvfb did not start within {timeout} s')
        self.number = int(answer)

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
