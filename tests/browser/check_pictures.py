#!/usr/bin/env python3
"""Plays every picture scenario in a folder of its own and compares what `screen --png`
drew with the committed reference, within png_compare's tolerance; one headless Chromium
draws them all.

usage: check_pictures.py PROGRAM PICTURES_DIR OUT_DIR

Starting a browser for each picture costs more than drawing it, so one session (through
chromedriver) is started here and the handset's program reaches it through a `chromium`
of our own first on its PATH (picture_chromium.py): the program still finds, starts and
waits for `chromium` and copies its picture as it always does. Each scenario writes its
reference's file name beside itself, so it is copied to OUT_DIR/NAME first and the
reference is never overwritten. Every picture is checked and named, pass or fail; without
chromium or chromedriver the session cannot start and this fails: it never skips.
"""
import glob
import json
import os
import shutil
import stat
import subprocess
import sys

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

import png_compare

HERE = os.path.dirname(os.path.abspath(__file__))


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    # As the handset's program starts it; each picture sets its own size.
    for arg in ('--headless', '--disable-gpu', '--hide-scrollbars', '--force-device-scale-factor=1',
                '--window-size=800,900', '--no-first-run', '--no-default-browser-check', '--disable-extensions',
                '--disable-sync', '--disable-background-networking', '--disable-component-update',
                '--host-resolver-rules=MAP * ~NOTFOUND'):
        options.add_argument(arg)
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')  # chromium refuses to run as root with one
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)


def check(program, scenario, reference, out_dir, env):
    """None when the picture matches, else what went wrong."""
    os.makedirs(out_dir, exist_ok=True)
    played = os.path.join(out_dir, os.path.basename(scenario))
    picture = os.path.join(out_dir, os.path.basename(reference))
    shutil.copyfile(scenario, played)
    if os.path.exists(picture):
        os.remove(picture)
    run = subprocess.run([program, 'run', played], capture_output=True, text=True, timeout=90, env=env)
    if run.returncode != 0:
        print(run.stdout[-3000:], run.stderr[-3000:], sep='\n')
        return f'{played} exited {run.returncode}'
    sys.argv = ['png_compare', picture, reference]
    status = png_compare.main()
    return None if status == 0 else f'png_compare exited {status}'


def main():
    program, pictures, out_dir = sys.argv[1:4]
    scenarios = sorted(glob.glob(os.path.join(pictures, '*.scn')))
    if not scenarios:
        print(f'check_pictures: no scenarios in {pictures}')
        return 1
    os.makedirs(out_dir, exist_ok=True)
    try:
        driver = browser()
    except Exception as e:  # no chromium, no chromedriver, or one that will not start
        print(f'check_pictures: cannot start chromium through chromedriver, no picture drawn: {e}'.strip())
        return 1
    try:
        bin_dir = os.path.join(out_dir, 'bin')
        os.makedirs(bin_dir, exist_ok=True)
        shim = os.path.join(bin_dir, 'chromium')
        with open(shim, 'w') as f:
            f.write(f'#!{sys.executable}\n'
                    f'import sys\nsys.path.insert(0, {HERE!r})\n'
                    'import picture_chromium\nsys.exit(picture_chromium.main(sys.argv[1:]))\n')
        os.chmod(shim, os.stat(shim).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get('PATH', ''),
                   TALVORIN_PICTURE_SESSION=json.dumps({'url': driver.command_executor._url,
                                                        'session': driver.session_id}))
        failed = []
        for scenario in scenarios:
            name = os.path.splitext(os.path.basename(scenario))[0]
            print(f'== picture {name}', flush=True)
            what = check(program, scenario, os.path.join(pictures, name + '.png'), os.path.join(out_dir, name), env)
            print(f'picture {name}: ' + ('matches' if what is None else 'FAILED: ' + what), flush=True)
            if what is not None:
                failed.append(name)
    finally:
        driver.quit()
    print(f'check_pictures: {len(scenarios) - len(failed)} of {len(scenarios)} pictures match'
          + (': failed ' + ', '.join(failed) if failed else ''))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
