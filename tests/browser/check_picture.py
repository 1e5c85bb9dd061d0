#!/usr/bin/env python3
"""Plays a picture scenario in a folder of its own and compares what `screen --png` drew
with the committed reference, within png_compare's tolerance.

usage: check_picture.py PROGRAM SCENARIO REFERENCE OUT_DIR

The scenario writes REFERENCE's file name beside itself, so it is copied to OUT_DIR
first and the reference is never overwritten. Without chromium the play fails, and so
does this check: it never skips.
"""
import os
import shutil
import subprocess
import sys

import png_compare


def main():
    program, scenario, reference, out_dir = sys.argv[1:5]
    os.makedirs(out_dir, exist_ok=True)
    played = os.path.join(out_dir, os.path.basename(scenario))
    picture = os.path.join(out_dir, os.path.basename(reference))
    shutil.copyfile(scenario, played)
    if os.path.exists(picture):
        os.remove(picture)
    run = subprocess.run([program, 'run', played], capture_output=True, text=True, timeout=90)
    if run.returncode != 0:
        print(run.stdout[-3000:], run.stderr[-3000:], sep='\n')
        print(f'check_picture: {played} exited {run.returncode}')
        return 1
    sys.argv = ['png_compare', picture, reference]
    return png_compare.main()


if __name__ == '__main__':
    sys.exit(main())
