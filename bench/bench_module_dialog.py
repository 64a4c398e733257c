# SPDX-License-Identifier: Apache-2.0
"""The GTK 3 module in a print dialog: GTK's own print dialog as a small
program shows it (bench_bare_dialog, with a custom tab of its own holding
one plain entry), on a private X server (Xvfb) and a private cupsd, timed
from inside the process by the probe module (gtk/Probe.cpp), with the
module loaded after the probe and without it:

  - the dialog mapped (start to ready: mapped, the printer's details read,
    the program's own tab shown, painted and idle), for a queue whose PPD
    has the panel and one whose PPD has not;
  - the time from the queue selected to the module's tab filled, as the
    module traces it (reported);
  - per keystroke, the process's CPU (its frame included) and the X
    server's, typing into the module's tab against typing into the plain
    entry of the program's own tab without the module.

Pairs are interleaved (a b, b a, ...); each row is the median ratio over
the pairs with its spread. Prints one table; exits 1 when a goal is
missed, 0 with a word when this machine cannot run it.

    bench_module_dialog.py BUILD [PAIRS]"""
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SRC, "tests/support"))
sys.path.insert(0, os.path.join(HERE, "gtk"))
sys.dont_write_bytecode = True
import testbed  # noqa: E402
from gtkbench import MODULE_NAME, Table, module_folder, pin  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
PAIRS = int(sys.argv[2] if len(sys.argv) > 2 else os.environ.get("PAIRS", "9"))
KEYS = 200  # a digit and BackSpace in turn: the field's text stays short
BARE = os.path.join(BUILD, "bench/bench_bare_dialog")
PROBE = os.path.join(BUILD, "bench/libbenchprobe.so")
PLUGIN = os.path.join(BUILD, "JobAccount2PDE.plugin")
TOOLS = os.path.join(BUILD, "tests")
OWN_TAB = "Document Settings"  # the program's own tab, as an application has one


def cannot():
    """Why this machine cannot run the benchmark, or None."""
    for program in (BARE, PROBE, os.path.join(TOOLS, "cups_ready")):
        if not os.path.exists(program):
            return "%s was not built (GTK 3 missing?)" % program
    if not module_folder(BUILD):
        return "the GTK 3 module was not built"
    for tool in ("Xvfb", "cupsd", "lpadmin"):
        if not shutil.which(tool):
            return "%s missing" % tool
    if os.geteuid() != 0:
        return "not root (cupsd runs its jobs as lp)"
    return None


class Runner:
    def __init__(self, cupsd, x, folder):
        self.cupsd, self.x, self.folder = cupsd, x, folder
        self.gtk_path = module_folder(BUILD)
        self.faces, self.pinning = pin(x, cupsd)

    def run(self, queue, module, tab=OWN_TAB, keys=0):
        """One run of the bare dialog on `queue`, the probe timing the tab
        labelled `tab` (typing `keys` keystrokes into it), the module
        loaded or not: the probe's figures, with the module's "panel"
        event when it traced one."""
        out = os.path.join(self.folder, "probe.json")
        trace = os.path.join(self.folder, "trace.jsonl")
        for f in (out, trace):
            if os.path.exists(f):
                os.remove(f)
        # The program's own tab is named as an application's is, unless its
        # plain entry is the one typed into (the peer of the module's tab).
        own = OWN_TAB if module or tab == OWN_TAB else tab
        argv = [BARE, "--printer", queue, "--tab", own]
        env = dict(os.environ, GTK_MODULES=PROBE + (":" + MODULE_NAME if module else ""), GTK_PATH=self.gtk_path,
                   PDE_PLUGIN_PATH=os.path.dirname(PLUGIN), BENCH_PRINTER=queue, BENCH_TAB=tab, BENCH_OUT=out,
                   BENCH_KEYS=str(keys), BENCH_XPID=str(self.x.server.pid), CUPS_SERVER=self.cupsd.server,
                   GDK_BACKEND="x11", NO_AT_BRIDGE="1", BENCH_SETTLE_MS="100", LANGUAGE="en",
                   # Traced only where no keystroke is timed: the trace
                   # writes a line for each edit.
                   JOBACCOUNTING_GTK_MODULE_TRACE="1" if module and not keys else "0")
        faces = self.faces
        env["BENCH_T0"] = str(time.monotonic_ns())
        with open(trace, "w") as stdout:
            proc = subprocess.Popen(argv, env=env, stdout=stdout, stderr=subprocess.PIPE,
                                    preexec_fn=(lambda: os.sched_setaffinity(0, faces)) if faces else None)
            errors = proc.communicate()[1].decode(errors="replace")
        if proc.returncode != 0 or not os.path.exists(out):
            raise RuntimeError("the dialog on %s ended with %d: %s" % (queue, proc.returncode, errors.strip()))
        with open(out) as f:
            figures = json.load(f)
        with open(trace) as f:
            panels = [e for e in (json.loads(line) for line in f if line.startswith("{")) if e.get("event") == "panel"]
        figures["panel"] = panels[-1] if panels else None
        return figures


def pairs(runner, **run):
    """PAIRS interleaved pairs of runs with the module and without."""
    results = {True: [], False: []}
    for i in range(PAIRS):
        for module in ((True, False) if i % 2 == 0 else (False, True)):
            results[module].append(runner.run(module=module, **run))
    return results[True], results[False]


def main():
    why = cannot()
    if why:
        print("bench_module_dialog: skipped: %s" % why)
        return 0
    with testbed.Testbed() as bed:
        folder = bed.tempdir("pdebench.")
        cupsd = testbed.Cupsd(bed, TOOLS, policy=testbed.stock_policy(testbed.readme_policy(SRC)))
        cupsd.queue("Panel", os.path.join(SRC, "samples/ppd/JobAccounting.ppd"))
        cupsd.queue("Plain", os.path.join(SRC, "samples/ppd/NoAccountID.ppd"))
        x = testbed.Display(bed)
        runner = Runner(cupsd, x, folder)
        print("%d pairs; %d keystrokes a run; %s" % (PAIRS, KEYS, runner.pinning))
        # A run of each first: GTK's caches, the scheduler's PPD copies.
        for queue in ("Panel", "Plain"):
            for module in (True, False):
                runner.run(queue, module)
        table = Table("the GTK 3 module in GTK's print dialog: with the module / without")
        for queue, label in (("Panel", "a queue with the panel"), ("Plain", "a queue without it")):
            with_module, without = pairs(runner, queue=queue)
            table.row("dialog mapped, %s: with / without" % label,
                      [a["ready_ms"] / b["ready_ms"] for a, b in zip(with_module, without)], 1.03)
            table.row("  with the module", [r["ready_ms"] for r in with_module], unit="ms")
            table.row("  without", [r["ready_ms"] for r in without], unit="ms")
        # The probe waits for the module's tab here, so every run fills it.
        runs = [runner.run("Panel", True, tab="Job Accounting") for _ in range(PAIRS)]
        filled = [r["panel"]["ms"] for r in runs if r["panel"] and r["panel"].get("name")]
        if len(filled) != len(runs):
            raise RuntimeError("the module's tab was not filled in every run: %s" % [r["panel"] for r in runs])
        table.row("queue selected to the module's tab filled", filled, unit="ms")
        with_module, without = pairs(runner, queue="Panel", tab="Job Accounting", keys=KEYS)
        for key, what in (("cpu_us", "CPU per keystroke incl. its frame"), ("x_us", "X server CPU per keystroke")):
            table.row("%s: the module's tab / a plain entry" % what,
                      [a[key] / b[key] for a, b in zip(with_module, without)], 1.2)
            table.row("  the module's tab", [r[key] for r in with_module], unit="us")
            table.row("  a plain entry", [r[key] for r in without], unit="us")
        return table.print()


testbed.main(main)
