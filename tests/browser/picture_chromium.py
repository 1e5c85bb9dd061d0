"""Stands in for `chromium --headless --screenshot=FILE --window-size=W,H file://PAGE` for
check_pictures.py: draws PAGE at W by H in the browser session named by
TALVORIN_PICTURE_SESSION and writes the picture to FILE, over chromedriver's HTTP and
the DevTools protocol. Exits 0 with the picture written, 1 otherwise (with why on stderr),
as chromium would.
"""
import base64
import json
import os
import sys
import urllib.request


def call(session, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(f"{session['url']}/session/{session['session']}{path}", data=data,
                                     method='GET' if body is None else 'POST',
                                     headers={'Content-Type': 'application/json'})
    with urllib.request.urlopen(request, timeout=30) as answer:
        return json.load(answer)['value']


def cdp(session, cmd, **params):
    return call(session, '/goog/cdp/execute', {'cmd': cmd, 'params': params})


def main(args):
    shot = size = page = None
    for arg in args:
        if arg.startswith('--screenshot='):
            shot = arg.split('=', 1)[1]
        elif arg.startswith('--window-size='):
            size = [int(n) for n in arg.split('=', 1)[1].split(',')]
        elif not arg.startswith('--'):
            page = arg
    if not (shot and size and page and os.environ.get('TALVORIN_PICTURE_SESSION')):
        print(f'picture_chromium: not a screenshot this stands in for: {args}', file=sys.stderr)
        return 1
    session = json.loads(os.environ['TALVORIN_PICTURE_SESSION'])
    try:
        width, height = size
        cdp(session, 'Emulation.setDeviceMetricsOverride', width=width, height=height, deviceScaleFactor=1,
            mobile=False)
        cdp(session, 'Emulation.setScrollbarsHidden', hidden=True)
        call(session, '/url', {'url': page})
        png = cdp(session, 'Page.captureScreenshot', format='png')['data']
    except Exception as e:  # any failure is the picture's: the program reports it
        print(f'picture_chromium: {e}', file=sys.stderr)
        return 1
    with open(shot, 'wb') as f:
        f.write(base64.b64decode(png))
    return 0
