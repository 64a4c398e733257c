# SPDX-License-Identifier: Apache-2.0
"""What the GTK benchmarks share: the cores each process is pinned to, the
median, and the table of goals each prints."""
import os

MODULE_NAME = "jobaccounting-gtk-module"


def module_folder(build):
    """The build's GTK folder holding gtk-3.0's modules with the GTK 3
    module, for GTK_PATH, or None."""
    for folder, _, files in os.walk(os.path.join(build, "gtkmodule")):
        if folder.endswith("gtk-3.0/modules") and "lib%s.so" % MODULE_NAME in files:
            return os.path.dirname(folder)
    return None


def pin(x, cupsd):
    """Pins the X server and the scheduler within the cores this process
    was given, and answers the cores for the programs timed and a line that
    says how: the programs on the last core (the last two where there are
    four or more), the X server on the one before, the scheduler on the one
    before that (with the X server where there are only two); nothing pinned
    on one core."""
    cores = sorted(os.sched_getaffinity(0))
    if len(cores) < 2:
        return None, "not pinned (one core)"
    faces = set(cores[-2:]) if len(cores) >= 4 else {cores[-1]}
    server = cores[-3] if len(cores) >= 4 else cores[-2]
    scheduler = cores[-4] if len(cores) >= 4 else cores[0]
    os.sched_setaffinity(x.server.pid, {server})
    os.sched_setaffinity(cupsd.proc.pid, {scheduler})
    return faces, "faces on cores %s, X server on core %d, scheduler on core %d" % (
        ",".join(map(str, sorted(faces))), server, scheduler)


def median(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


class Table:
    def __init__(self, title):
        self.title, self.rows = title, []

    def row(self, what, values, goal=None, unit=""):
        m, low, high = median(values), min(values), max(values)
        verdict = "" if goal is None else ("met" if m <= goal else "MISSED")
        self.rows.append((what, "-" if goal is None else "<= %g" % goal, "%.4g" % m,
                          "%.4g-%.4g%s" % (low, high, " " + unit if unit else ""), verdict))

    def print(self):
        """Prints the table: 1 when a goal is missed, else 0."""
        print("\n" + self.title)
        width = max(len(r[0]) for r in self.rows + [("what",)])
        print("%-*s  %-8s  %10s  %-26s  %s" % (width, "what", "goal", "median", "spread (min-max)", "verdict"))
        for r in self.rows:
            print("%-*s  %-8s  %10s  %-26s  %s" % ((width,) + r))
        return 1 if any(r[4] == "MISSED" for r in self.rows) else 0
