#!/usr/bin/env python3
"""The console's web server over plain HTTP, no browser: what it refuses, where it
listens, that it ends with the console, and that a press runs as a typed line.

usage: web_server_test.py PROGRAM OUT_DIR
"""
import fcntl
import http.client
import json
import os
import pty
import re
import select
import shutil
import signal
import socket
import struct
import sys
import tempfile
import termios
import time
import unittest

import live_console

PROGRAM = None
OUT_DIR = None


def request(port, method, path, body=None, host=None, headers=()):
    """(status, body text) of one request, its Host header as given (default: ours)."""
    conn = http.client.HTTPConnection('127.0.0.1', port, timeout=live_console.PATIENCE_S)
    try:
        conn.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        conn.putheader('Host', f'127.0.0.1:{port}' if host is None else host)
        for name, value in headers:
            conn.putheader(name, value)
        data = body.encode() if body is not None else None
        if data is not None:
            conn.putheader('Content-Type', 'application/x-www-form-urlencoded')
            conn.putheader('Content-Length', str(len(data)))
        conn.endheaders(data)
        answer = conn.getresponse()
        return answer.status, answer.read().decode()
    finally:
        conn.close()


def press(port, form, headers=()):
    return request(port, 'POST', '/press', form, headers=headers)


def other_addresses():
    """This machine's addresses that are not loopback, and one loopback it does not bind."""
    found = {'127.0.0.2'}
    try:
        for info in socket.getaddrinfo(socket.gethostname(), None, socket.AF_INET):
            found.add(info[4][0])
    except OSError:
        pass
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        probe.connect(('192.0.2.1', 9))  # no packet is sent: only the route's source address is chosen
        found.add(probe.getsockname()[0])
    except OSError:
        pass
    finally:
        probe.close()
    return sorted(a for a in found if a != '127.0.0.1')


class Server(unittest.TestCase):
    """One console for the checks that leave it as it was."""

    @classmethod
    def setUpClass(cls):
        cls.console = live_console.LiveConsole(PROGRAM)
        cls.console.ready('started')

    @classmethod
    def tearDownClass(cls):
        cls.console.close()

    def test_what_it_does_not_know_is_404(self):
        for method, path in (('GET', '/nope'), ('GET', '/index.html'), ('GET', '/press'), ('PUT', '/'),
                             ('DELETE', '/press'), ('POST', '/state'), ('GET', '/events/x'), ('GET', '/../etc/passwd')):
            with self.subTest(method=method, path=path):
                body = 'softkey=1' if method in ('PUT', 'POST') else None
                self.assertEqual(request(self.console.port, method, path, body)[0], 404)

    def test_another_host_is_refused(self):
        port = self.console.port
        for host in (f'evil.example:{port}', f'127.0.0.1:{port + 1}', 'localhost', '127.0.0.1', '',
                     f'127.0.0.1:{port}.evil.example'):
            with self.subTest(host=host):
                status, _ = request(port, 'GET', '/', host=host)
                self.assertEqual(status, 421)
        self.assertEqual(request(port, 'GET', '/', host=f'localhost:{port}')[0], 200)

    def test_a_press_from_another_page_is_refused(self):
        port = self.console.port
        for headers in ((('Origin', 'http://evil.example'),), (('Origin', f'http://127.0.0.1:{port + 1}'),),
                        (('Origin', 'null'),), (('Sec-Fetch-Site', 'cross-site'),)):
            with self.subTest(headers=headers):
                self.assertEqual(press(port, 'softkey=1', headers)[0], 403)

    def test_only_the_known_forms_of_a_press(self):
        for form in ('', 'softkey=3', 'softkey=0', 'softkey=1&softkey=2', 'softkey=1&button=Yes', 'command=quit',
                     'softkey=1&line=quit', 'button=Ye%0As', 'button=' + 'x' * 300):
            with self.subTest(form=form):
                status, text = press(self.console.port, form)
                self.assertEqual(status, 400, text)

    def test_a_bad_request_is_answered_with_why_and_what_the_server_takes(self):
        port = self.console.port
        cases = (
            ('POST', '/press', None, 400, 'the body\'s length given (Content-Length)'),  # an empty POST, no body
            ('PUT', '/press', None, 400, 'PUT /press is not a request this server takes'),
            ('GET', '/press', None, 404, 'not found: GET /press'),
            ('POST', '/state', 'softkey=1', 404, 'not found: POST /state'),
        )
        for method, path, body, status, why in cases:
            with self.subTest(method=method, path=path):
                got, text = request(port, method, path, body)
                self.assertEqual(got, status, text)
                self.assertIn(why, text)
                self.assertIn(f'POST /press with a form: softkey=1|2, or button=LABEL and/or name=NAME '
                              f'(e.g. curl -d softkey=1 http://127.0.0.1:{port}/press)', text)

    def test_a_press_with_nothing_to_press_presses_nothing(self):
        for form in ('button=Yes', 'name=cmd:1002'):
            with self.subTest(form=form):
                status, text = press(self.console.port, form)
                self.assertEqual(status, 409)
                self.assertIn('nothing was pressed', text)

    def test_nothing_listens_on_another_address(self):
        for address in other_addresses():
            with self.subTest(address=address):
                with self.assertRaises(OSError):
                    socket.create_connection((address, self.console.port), timeout=live_console.PATIENCE_S).close()


class Session(unittest.TestCase):
    def start(self):
        console = live_console.LiveConsole(PROGRAM)
        self.addCleanup(console.close)
        return console

    def test_a_press_runs_as_a_typed_line_and_is_saved(self):
        console = self.start()
        console.type(*live_console.retry_question('pocketpc'))
        console.ready('up')
        status, text = press(console.port, 'softkey=1')
        self.assertEqual((status, text), (200, 'ok\n'))
        console.wait_for(r'^talvorin> press softkey 1   # from the web page$')
        console.wait_for(r'radio +request send to="5551234"')
        saved = os.path.join(OUT_DIR, 'web_press.scn')
        start = console.mark()
        console.type(f'save {saved}')
        console.wait_for('saved .* to ', start)
        with open(saved) as f:
            self.assertIn('\npress softkey 1\n', f.read())
        # The bubble is gone: the same press now says why not.
        status, text = press(console.port, 'softkey=1')
        self.assertEqual(status, 409)
        self.assertIn('ERROR line', text)

    def test_the_message_markup_is_shown_as_text(self):
        console = self.start()
        console.type(*live_console.retry_question('pocketpc', text='<script>alert(1)</script><b>x</b>'))
        console.ready('up')
        status, text = request(console.port, 'GET', '/state')
        self.assertEqual(status, 200)
        markup = json.loads(text)['markup']
        self.assertIn('&lt;script&gt;alert(1)&lt;/script&gt;&lt;b&gt;x', markup)  # the service cuts it there
        self.assertNotIn('<script', markup)
        self.assertNotIn('<b>', markup)

    def test_the_server_ends_with_the_console(self):
        console = self.start()
        console.ready('started')
        stream = socket.create_connection(('127.0.0.1', console.port), timeout=live_console.PATIENCE_S)
        self.addCleanup(stream.close)
        stream.sendall(f'GET /events HTTP/1.1\r\nHost: 127.0.0.1:{console.port}\r\n\r\n'.encode())
        got = b''
        while b'data: ' not in got:
            chunk = stream.recv(65536)
            self.assertTrue(chunk, 'the stream ended before its first event')
            got += chunk
        # A page still watching does not keep the console from ending, and is told.
        self.assertEqual(console.close(), 0)
        while True:
            chunk = stream.recv(65536)
            if not chunk:
                break
            got += chunk
        self.assertIn(b'event: end', got)
        with self.assertRaises(OSError):
            socket.create_connection(('127.0.0.1', console.port), timeout=live_console.PATIENCE_S).close()


class Terminal(unittest.TestCase):
    """Under the line editor a press comes between two keys of a line being typed."""

    def setUp(self):
        # The console is killed at the end, before it can remove its state: it keeps it here.
        self.state = tempfile.mkdtemp(prefix='talvorin-web-terminal-')
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.environ['TMPDIR'] = self.state
            os.execv(PROGRAM, [PROGRAM, 'console', '--web', '0'])
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack('HHHH', 24, 200, 0, 0))  # wide: no line wraps
        self.out = b''
        self.addCleanup(self.end)

    def end(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)
        shutil.rmtree(self.state, ignore_errors=True)

    def wait_for(self, pattern):
        deadline = time.monotonic() + live_console.PATIENCE_S
        while True:
            found = re.search(pattern, self.out)
            if found:
                return found
            ready, _, _ = select.select([self.fd], [], [], max(0.0, deadline - time.monotonic()))
            self.assertTrue(ready, f'no {pattern!r} in the terminal:\n' + self.out.decode(errors='replace'))
            self.out += os.read(self.fd, 65536)

    def type(self, keys):
        os.write(self.fd, keys.encode())

    def test_a_press_while_a_line_is_half_typed(self):
        port = int(self.wait_for(rb'127\.0\.0\.1:(\d+)/').group(1))
        for line in live_console.retry_question('pocketpc'):
            self.type(line + '\r')
        self.type('# up\r')
        self.wait_for(rb'talvorin> # up\r\n')
        self.type('expect no bub')
        self.wait_for(rb'no bub$')
        self.assertEqual(press(port, 'softkey=1'), (200, 'ok\n'))
        # The press and its trace are drawn above the prompt, the half-typed line again below them.
        self.wait_for(rb'\x1b\[Ktalvorin> press softkey 1   # from the web page\r+\n(.*\n)*?.*request send to="5551234"'
                      rb'(.*\n)*?    ok\r+\ntalvorin> expect no bub')
        self.type('ble\r')
        self.wait_for(rb'talvorin> expect no bubble\r+\n    ok')
        self.type('quit\r')
        self.wait_for(rb'1 of 1 expectation held')


class Invocation(unittest.TestCase):
    def test_web_is_for_the_console_and_takes_a_port(self):
        import subprocess
        for args in (['run', 'x.scn', '--web', '0'], ['console', '--web', '65536'], ['console', '--web', 'x'],
                     ['console', '--web']):
            with self.subTest(args=args):
                run = subprocess.run([PROGRAM, *args], stdin=subprocess.DEVNULL, capture_output=True,
                                     timeout=live_console.PATIENCE_S)
                self.assertEqual(run.returncode, 2, run.stderr)

    def test_a_port_in_use_is_an_invocation_error(self):
        import subprocess
        taken = socket.socket()
        self.addCleanup(taken.close)
        taken.bind(('127.0.0.1', 0))
        taken.listen()
        run = subprocess.run([PROGRAM, 'console', '--web', str(taken.getsockname()[1])], stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=live_console.PATIENCE_S)
        self.assertEqual(run.returncode, 2)
        self.assertIn('--web: cannot listen on 127.0.0.1', run.stdout + run.stderr)


if __name__ == '__main__':
    PROGRAM, OUT_DIR = sys.argv[1:3]
    os.makedirs(OUT_DIR, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
