#!/usr/bin/env python3
"""Plays the race-prone cases under many seeds and prints, per case, the seeds run, the
distinct interleavings seen (trace digests) and each failure with the command that
replays it.

The cases are every scenarios/*.scn (each must hold under every seed), played with
talvorin-sim run FILE --seeds A..B, and the race tests of the suite, whose cases take
their seeds from TALVORIN_SEEDS (tests/common/seeds.h) and print a trace digest each.

usage: explore.py BUILD_DIR SEEDS [--jobs N] [--first S]
Exit status 1 when any case failed under any seed.
"""

import argparse
import concurrent.futures
import glob
import os
import re
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# (case, test program under BUILD_DIR/tests, gtest filter)
RACE_TESTS = [
    ("answer before the wait", "notify/notify_test", "Seeds/AnswerBeforeTheWaitTest.*"),
    ("both passes and control codes at once", "smsretry/smsretry_test", "Seeds/BothPassesAtOnce.*"),
    ("concurrent opens and control codes", "service/service_test", "Service/ConcurrentOpens.*"),
    ("stop during start-up", "service/service_test", "Service/SeededStop.*"),
    ("unload with radio callbacks in flight", "smsretry/smsretry_test", "Seeds/Unload.*"),
    ("two first reports of one message", "smsretry/smsretry_test", "Seeds/TwoFirstReports.*"),
    ("radio results against their registration", "radio/radio_client_test", "Seeds/Race.*"),
    ("a late radio answer against the next request", "radio/radio_client_test", "Seeds/Reissue.*"),
    ("radio event runs ending at once", "radio/radio_client_test", "Seeds/RunsEndingAtOnce.*"),
]


class Outcome:
    def __init__(self, case):
        self.case = case
        self.seeds = 0
        self.digests = set()
        self.failures = []  # (seed, what)
        self.replay = None
        self.distinct = 0
        self.seconds = 0.0
        self.broken = None  # the case could not be played at all


def play_scenario(program, path, first, last):
    o = Outcome("scenario " + os.path.relpath(path, ROOT))
    start = time.monotonic()
    run = subprocess.run([program, "run", path, "--seeds", "%d..%d" % (first, last)],
                         capture_output=True, text=True, cwd=ROOT)
    o.seconds = time.monotonic() - start
    out = run.stdout
    summary = re.search(r"^seeds \d+\.\.\d+: (\d+) held, (\d+) failed", out, re.M)
    if not summary:
        o.broken = "no summary from talvorin-sim (exit %d): %s" % (run.returncode, (out + run.stderr).strip()[-400:])
        return o
    o.seeds = int(summary.group(1)) + int(summary.group(2))
    o.digests = set(re.findall(r"\(trace digest ([0-9a-f]{16})\)", out))
    distinct = re.search(r"^(\d+) distinct trace digest", out, re.M)
    o.distinct = int(distinct.group(1)) if distinct else len(o.digests)
    for seed, what in re.findall(r"^seed (\d+): (.*) \(trace digest [0-9a-f]{16}\)$", out, re.M):
        o.failures.append((int(seed), what))
    replay = re.search(r"^replay the first failure: (.*)$", out, re.M)
    if replay:
        o.replay = replay.group(1)
    return o


def play_tests(build, case, program, flt, first, last):
    o = Outcome("test " + case + " (" + flt + ")")
    path = os.path.join(build, "tests", program)
    env = dict(os.environ, TALVORIN_SEEDS="%d..%d" % (first, last))
    start = time.monotonic()
    run = subprocess.run([path, "--gtest_filter=" + flt, "--gtest_color=no"], capture_output=True, text=True,
                         env=env, cwd=ROOT)
    o.seconds = time.monotonic() - start
    # A case named SeedN plays seed N; otherwise its index is its seed's place in the range.
    def seed_of(suffix):
        return int(suffix[4:]) if suffix.startswith("Seed") else first + int(suffix)

    current = None
    seen = set()
    failed = {}
    for line in run.stdout.splitlines():
        m = re.match(r"\[ RUN      \] (\S+)/((?:Seed)?\d+)$", line)
        if m:
            current = seed_of(m.group(2))
            seen.add(current)
            continue
        m = re.match(r"trace digest ([0-9a-f]{16})$", line)
        if m:
            o.digests.add(m.group(1))
            continue
        m = re.match(r"\[  FAILED  \] (\S+)/((?:Seed)?\d+)", line)
        if m:
            failed[seed_of(m.group(2))] = m.group(1)
    o.distinct = len(o.digests)
    o.seeds = len(seen)
    if o.seeds == 0:
        o.broken = "no case matched (exit %d): %s" % (run.returncode, (run.stdout + run.stderr).strip()[-400:])
        return o
    if run.returncode != 0 and not failed:
        # Ended before its summary (a crash or a sanitizer's report): the last case began is at fault.
        failed[current] = "ended with status %d: %s" % (run.returncode, (run.stderr.strip() or "")[-200:])
    for seed in sorted(failed):
        o.failures.append((seed, failed[seed] or "failed"))
    if o.failures:
        seed = o.failures[0][0]
        o.replay = "TALVORIN_SEEDS=%d..%d %s --gtest_filter='%s'" % (seed, seed, os.path.relpath(path, ROOT), flt)
    return o


def describe(o):
    if o.broken:
        return "%s: COULD NOT PLAY: %s" % (o.case, o.broken)
    text = "%s: %d seeds, %d distinct interleavings, %d failed (%.1fs)" % (o.case, o.seeds, o.distinct,
                                                                          len(o.failures), o.seconds)
    for seed, what in o.failures[:5]:
        text += "\n    seed %d: %s" % (seed, what)
    if len(o.failures) > 5:
        text += "\n    and %d more" % (len(o.failures) - 5)
    if o.replay:
        text += "\n    replay: %s" % o.replay
    return text


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build")
    ap.add_argument("seeds", type=int)
    ap.add_argument("--first", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    args = ap.parse_args()
    if args.seeds < 1:
        ap.error("SEEDS is at least 1")
    first, last = args.first, args.first + args.seeds - 1
    program = os.path.join(args.build, "device", "talvorin-sim")
    print("exploring seeds %d..%d, %d jobs" % (first, last, args.jobs), flush=True)
    start = time.monotonic()
    # Each case is printed once it and those before it have ended; the failures again at the end.
    outcomes = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        jobs = [pool.submit(play_tests, args.build, c, p, f, first, last) for c, p, f in RACE_TESTS]
        jobs += [pool.submit(play_scenario, program, s, first, last)
                 for s in sorted(glob.glob(os.path.join(ROOT, "scenarios", "*.scn")))]
        for job in jobs:
            outcomes.append(job.result())
            print(describe(outcomes[-1]), flush=True)
    bad = [o for o in outcomes if o.broken or o.failures]
    if bad:
        print("failed:")
        for o in bad:
            print(describe(o))
    print("%d cases, %d with failures, in %.0fs" % (len(outcomes), len(bad), time.monotonic() - start))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
