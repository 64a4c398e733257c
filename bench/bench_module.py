# SPDX-License-Identifier: Apache-2.0
"""The GTK 3 module's cost at a GTK 3 program's start: a program that sets
GTK up and makes one window (bench_app_start), started with GTK_MODULES
naming the module and without, on a private X server, in interleaved pairs
(a b, b a, ...). Each row is the median over the pairs of the paired
difference in CPU time (user and system: on a shared machine the wall
time mostly measures the neighbours) and in peak memory (the child's
maximum resident set). Prints one table; exits 1 when a goal is missed, 0 with a word when
this machine cannot run it.

    bench_module.py BUILD [PAIRS]"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SRC, "tests/support"))
sys.path.insert(0, os.path.join(HERE, "gtk"))
sys.dont_write_bytecode = True
import testbed  # noqa: E402
from gtkbench import MODULE_NAME, median, module_folder  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
PAIRS = int(sys.argv[2] if len(sys.argv) > 2 else os.environ.get("PAIRS", "100"))
APP = os.path.join(BUILD, "bench/bench_app_start")
# Goals at the median of the paired differences.
GOAL_MS, GOAL_KIB = 0.5, 512


def start(env):
    """CPU time (ms) and peak resident memory (KiB) of one start."""
    child = subprocess.Popen([APP], env=env)
    _, status, usage = os.wait4(child.pid, 0)
    if status:
        raise SystemExit("bench_module: %s failed (status %d)" % (APP, status))
    return (usage.ru_utime + usage.ru_stime) * 1e3, usage.ru_maxrss


def main():
    gtk_path = module_folder(BUILD)
    if not os.path.exists(APP) or not gtk_path:
        print("bench_module: skipped: the module or bench_app_start was not built (GTK 3 missing?)")
        return 0
    if not shutil.which("Xvfb"):
        print("bench_module: skipped: Xvfb missing")
        return 0
    with testbed.Testbed() as bed:
        testbed.Display(bed)
        # No accessibility bridge: it would talk to a bus in both runs alike.
        without = dict(os.environ, GTK_MODULES="", NO_AT_BRIDGE="1")
        with_module = dict(without, GTK_MODULES=MODULE_NAME, GTK_PATH=gtk_path)
        for _ in range(3):  # caches warm for both
            start(without), start(with_module)
        runs = {"with": [], "without": []}
        for i in range(PAIRS):
            for one in (("with", "without") if i % 2 == 0 else ("without", "with")):
                runs[one].append(start(with_module if one == "with" else without))
    cpu = [a[0] - b[0] for a, b in zip(runs["with"], runs["without"])]
    rss = [a[1] - b[1] for a, b in zip(runs["with"], runs["without"])]
    rows = [("start's CPU, with the module - without (ms)", GOAL_MS, cpu),
            ("peak memory, with the module - without (KiB)", GOAL_KIB, rss),
            ("  start's CPU without the module (ms)", None, [r[0] for r in runs["without"]]),
            ("  peak memory without the module (KiB)", None, [r[1] for r in runs["without"]])]
    print("\nThe module at a GTK 3 program's start (%d pairs)" % PAIRS)
    width = max(len(r[0]) for r in rows)
    print("%-*s  %-8s  %10s  %-22s  %s" % (width, "what", "goal", "median", "spread (min-max)", "verdict"))
    missed = False
    for what, goal, values in rows:
        m = median(values)
        verdict = "" if goal is None else ("met" if m <= goal else "MISSED")
        missed |= verdict == "MISSED"
        print("%-*s  %-8s  %10.4g  %-22s  %s" % (width, what, "-" if goal is None else "<= %g" % goal, m,
                                                 "%.4g-%.4g" % (min(values), max(values)), verdict))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
