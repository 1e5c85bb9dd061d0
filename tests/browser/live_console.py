"""A `talvorin-sim console --web 0` as a child process, for the tests of its live page.

Its input is a pipe kept open, so the console stays up between the lines a test types;
its output is read on a thread of its own. Every wait is for a line of that output, with
a bound: nothing waits for time to pass.
"""
import re
import subprocess
import threading

PATIENCE_S = 30


class LiveConsole:
    def __init__(self, program, *args):
        self.proc = subprocess.Popen([program, 'console', '--web', '0', *args], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.lines = []
        self.seen = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        found = self.wait_for(r'web: .* at http://127\.0\.0\.1:(\d+)/')
        self.port = int(found.group(1))
        self.url = f'http://127.0.0.1:{self.port}/'

    def _read(self):
        for line in self.proc.stdout:
            with self.seen:
                self.lines.append(line.rstrip('\n'))
                self.seen.notify_all()
        with self.seen:
            self.lines.append(None)  # the end of the output
            self.seen.notify_all()

    def type(self, *lines):
        for line in lines:
            self.proc.stdin.write(line + '\n')
        self.proc.stdin.flush()

    def wait_for(self, pattern, start=0):
        """The match of the first output line from start on that matches pattern."""
        regex = re.compile(pattern)
        found = []

        def there():
            for line in self.lines[start:]:
                if line is None:
                    return True
                m = regex.search(line)
                if m:
                    found.append(m)
                    return True
            return False

        with self.seen:
            self.seen.wait_for(there, timeout=PATIENCE_S)
        if not found:
            raise AssertionError(f'no line matching {pattern!r} in the console output:\n' + self.output())
        return found[0]

    def mark(self):
        with self.seen:
            return len(self.lines)

    def ready(self, tag):
        """Types a comment and waits for its echo: every line typed before it has run."""
        start = self.mark()
        self.type(f'# {tag}')
        self.wait_for('talvorin> # ' + re.escape(tag) + '$', start)

    def output(self):
        with self.seen:
            return '\n'.join(line for line in self.lines if line is not None)

    def close(self):
        """Ends the console through the end of its input; its exit status."""
        if self.proc.stdin and not self.proc.stdin.closed:
            self.proc.stdin.close()
        try:
            return self.proc.wait(timeout=PATIENCE_S)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            self.reader.join(timeout=PATIENCE_S)
            self.proc.stdout.close()


# The retry question, as scenarios/failed_sms.scn brings it up.
def retry_question(device, text='Running late, see you at noon'):
    lines = [f'device {device}', 'clock 2026-12-22 09:00:00', 'boot', 'advance 10s', 'network home', 'settle',
             'client open c1']
    if device == 'smartphone':
        lines.append('app inbox')
    lines += [f'sms fail c1 id=7 class=2 cause=0x8001 to="5551234" text="{text}"', 'advance 2s']
    return lines
