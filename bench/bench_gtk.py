# SPDX-License-Identifier: Apache-2.0
"""pdedialog against GTK's own print dialog (bench_bare_dialog), both on a
private X server (Xvfb) and a private cupsd, timed from inside each process
by the same GTK module (gtk/Probe.cpp): start to ready at two PPD sizes,
the whole process, and per keystroke the process's CPU (its frame included)
and the X server's, at two panel sizes and with an accessibility client
attached; and the same keystrokes in pdeagent's window for a held job
against a plain window with one entry, the window a user would otherwise
type into.
Pairs are interleaved (a b, b a, ...); each row is the median
ratio over the pairs with its spread. Prints one table; exits 1 when a
goal is missed, 0 with a word when this machine cannot run it.

    bench_gtk.py BUILD [PAIRS]"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SRC, "tests/support"))
sys.path.insert(0, os.path.join(HERE, "gtk"))
sys.dont_write_bytecode = True
import testbed  # noqa: E402
from gtkbench import Table, pin  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
PAIRS = int(sys.argv[2] if len(sys.argv) > 2 else os.environ.get("PAIRS", "9"))
KEYS = 200  # a digit and BackSpace in turn: the field's text stays short
WIDGETS = 800  # labels added to the panel (and to the bare dialog's tab) for the large panel
DIALOG = os.path.join(BUILD, "host/pdedialog")
AGENT = os.path.join(BUILD, "host/pdeagent")
BARE = os.path.join(BUILD, "bench/bench_bare_dialog")
PROBE = os.path.join(BUILD, "bench/libbenchprobe.so")
PLUGIN = os.path.join(BUILD, "JobAccount2PDE.plugin")
TOOLS = os.path.join(BUILD, "tests")
SAMPLE = os.path.join(SRC, "samples/ppd/JobAccounting.ppd")


def cannot():
    """Why this machine cannot run the benchmark, or None."""
    for program in (DIALOG, AGENT, BARE, PROBE, os.path.join(TOOLS, "cups_ready")):
        if not os.path.exists(program):
            return "%s was not built (GTK 3 missing?)" % program
    for tool in ("Xvfb", "xdotool", "cupsd", "lpadmin", "dbus-daemon"):
        if not shutil.which(tool):
            return "%s missing" % tool
    if os.geteuid() != 0:
        return "not root (cupsd runs its jobs as lp)"
    if subprocess.run(["/usr/bin/python3", "-c", "import pyatspi"], capture_output=True).returncode:
        return "python3-pyatspi missing"
    return None


def large_ppd(path):
    """The sample with 400 more options of 12 choices each, translated:
    about 300 KB, the size of a large printer's PPD."""
    with open(SAMPLE) as f:
        lines = [line for line in f if not line.startswith("*% End")]
    for o in range(400):
        name = "Opt%d" % o
        lines.append("*OpenUI *%s/Option %d: PickOne\n*OrderDependency: %d AnySetup *%s\n*Default%s: C0\n"
                     % (name, o, 20 + o, name, name))
        lines += ["*%s C%d/Choice %d: \"\"\n" % (name, c, c) for c in range(12)]
        lines.append("*CloseUI: *%s\n*de.Translation %s/Wahl %d: \"\"\n" % (name, name, o))
        lines += ["*de.%s C%d/Wert %d: \"\"\n" % (name, c, c) for c in range(12)]
    with open(path, "w") as f:
        f.writelines(lines)


def large_panel(folder):
    """A copy of the bundle whose panel has WIDGETS more labels, above its
    own controls, in the grid the bare dialog puts its labels in."""
    bundle = os.path.join(folder, "JobAccount2PDE.plugin")
    shutil.copytree(PLUGIN, bundle, symlinks=True)
    path = os.path.join(bundle, "Contents/Resources/JobAccountingPDE_2.json")
    with open(path) as f:
        interface = json.load(f)
    view = interface["objects"][0]
    x, y, width, height = view["frame"]
    rows = (WIDGETS + 39) // 40
    view["frame"] = [x, y, width, height + rows * 18]
    for i in range(WIDGETS):
        view["subviews"].append({"class": "TextField", "frame": [(i % 40) * 12, height + (i // 40) * 18, 12, 18],
                                 "title": "x", "editable": False})
    os.chmod(path, 0o644)
    with open(path, "w") as f:
        json.dump(interface, f)
    return bundle


class Runner:
    def __init__(self, bed, cupsd, x, folder):
        self.bed, self.cupsd, self.x, self.folder = bed, cupsd, x, folder
        self.document = os.path.join(folder, "page.txt")
        with open(self.document, "w") as f:
            f.write("a page\n")
        self.faces, self.pinning = pin(x, cupsd)

    def run(self, face, queue, keys=0, accessible=False, plugin=PLUGIN, widgets=0):
        """One run of a face ("pdedialog", "pdeagent", "bare" for GTK's own
        print dialog or "plain" for a plain window with one entry): the
        probe's figures, with the whole process's wall time and peak memory.
        The agent shows a job held on `queue` made for it, canceled after."""
        out = os.path.join(self.folder, "probe.json")
        if os.path.exists(out):
            os.remove(out)
        window, job = "", None
        if face == "pdeagent":
            made = self.cupsd.lp("lp", "-d", queue, "-o", "raw", self.document)
            job = made.split("request id is ")[1].split()[0].rsplit("-", 1)[1]
            argv = [AGENT, "--server", self.cupsd.server, "--job", job, "--plugin", plugin, "--lang", "en",
                    "--user-name", "Bench"]
            window = "Held job "
        elif face == "pdedialog":
            argv = [DIALOG, "--server", self.cupsd.server, "--printer", queue, "--plugin", plugin, "--lang", "en",
                    "--user-name", "Bench", self.document]
        elif face == "plain":
            argv = [BARE, "--window"]
            window = "Plain window"
        else:
            argv = [BARE, "--printer", queue, "--widgets", str(widgets)]
        env = dict(os.environ, GTK_MODULES=PROBE, BENCH_PRINTER=queue, BENCH_TAB="Job Accounting", BENCH_OUT=out,
                   BENCH_WINDOW=window, BENCH_KEYS=str(keys), BENCH_XPID=str(self.x.server.pid), CUPS_SERVER=self.cupsd.server,
                   GDK_BACKEND="x11", NO_AT_BRIDGE="0" if accessible else "1",
                   BENCH_SETTLE_MS="1000" if accessible else "100")
        faces = self.faces
        env["BENCH_T0"] = str(time.monotonic_ns())
        start = time.monotonic()
        proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                preexec_fn=(lambda: os.sched_setaffinity(0, faces)) if faces else None)
        _, status, usage = os.wait4(proc.pid, 0)
        whole = (time.monotonic() - start) * 1000
        proc.returncode = os.waitstatus_to_exitcode(status)
        errors = proc.stderr.read().decode(errors="replace")
        proc.stderr.close()
        if job:
            self.cupsd.lp("cancel", job)
        if proc.returncode != 0 or not os.path.exists(out):
            raise RuntimeError("%s on %s ended with %d: %s" % (face, queue, proc.returncode, errors.strip()))
        with open(out) as f:
            figures = json.load(f)
        figures.update(whole_ms=whole, rss_mb=usage.ru_maxrss / 1024.0)
        return figures


PEERS = {"bare": "bare dialog", "plain": "plain window"}


def pairs(runner, table, label, goals, face="pdedialog", peer="bare", **run):
    """PAIRS interleaved pairs of runs of `face` and its bare peer (GTK's
    own dialog, or for the agent's window a plain window with one entry)
    with the same arguments; a row per figure in `goals` (figure: (what,
    goal, unit of the absolute value)). The agent's job is held on a queue
    of its own with the same PPD."""
    results = {face: [], peer: []}
    for i in range(PAIRS):
        for one in ((face, peer) if i % 2 == 0 else (peer, face)):
            one_run = dict(run)
            if one == peer:
                one_run.pop("plugin", None)
            else:
                one_run.pop("widgets", None)
                if one == "pdeagent":
                    one_run["queue"] = "Held" + run["queue"]
            results[one].append(runner.run(one, **one_run))
    for key, (what, goal, unit) in goals.items():
        ratios = [a[key] / b[key] for a, b in zip(results[face], results[peer])]
        table.row("%s, %s: %s / %s" % (what, label, face, PEERS[peer]), ratios, goal)
        table.row("  " + face, [r[key] for r in results[face]], unit=unit)
        table.row("  " + PEERS[peer], [r[key] for r in results[peer]], unit=unit)
    return results


def main():
    why = cannot()
    if why:
        print("bench_gtk: skipped: %s" % why)
        return 0
    with testbed.Testbed() as bed:
        folder = bed.tempdir("pdebench.")
        # The README's policy, under which the agent serves a queue.
        cupsd = testbed.Cupsd(bed, TOOLS, policy=testbed.stock_policy(testbed.readme_policy(SRC)))
        large = os.path.join(folder, "large.ppd")
        large_ppd(large)
        cupsd.queue("Small", SAMPLE)
        cupsd.queue("Large", large)
        cupsd.queue("HeldSmall", SAMPLE)
        cupsd.lp("lpadmin", "-p", "HeldSmall", "-o", "job-hold-until-default=indefinite")
        x = testbed.Display(bed)
        session = testbed.SessionBus(bed)
        testbed.AccessibilityBus(bed, session)
        runner = Runner(bed, cupsd, x, folder)
        bundle = large_panel(folder)
        print("PPDs: %d and %d bytes; %d pairs; %d keystrokes a run; %s" % (
            os.path.getsize(SAMPLE), os.path.getsize(large), PAIRS, KEYS, runner.pinning))
        # A run of each first: GTK's caches, the scheduler's PPD copies.
        for face in ("pdedialog", "bare"):
            runner.run(face, "Small")
            runner.run(face, "Large")
        runner.run("pdeagent", "HeldSmall", keys=2)
        runner.run("plain", "Small", keys=2)
        table = Table("the GTK face: pdedialog / GTK's own print dialog with a plain entry in a custom tab")
        small = pairs(runner, table, "3 KB PPD", {"ready_ms": ("start to ready", 1.03, "ms"),
                                                  "whole_ms": ("whole process", 1.03, "ms")}, queue="Small")
        pairs(runner, table, "300 KB PPD", {"ready_ms": ("start to ready", 1.02, "ms"),
                                            "whole_ms": ("whole process", None, "ms")}, queue="Large")
        table.row("max RSS, 3 KB PPD: pdedialog / bare dialog",
                  [a["rss_mb"] / b["rss_mb"] for a, b in zip(small["pdedialog"], small["bare"])])
        keystroke = {"cpu_us": ("CPU per keystroke incl. its frame", 1.2, "us"),
                     "x_us": ("X server CPU per keystroke", 1.2, "us")}
        plain = pairs(runner, table, "the panel", keystroke, queue="Small", keys=KEYS)
        big = pairs(runner, table, "%d more panel widgets" % WIDGETS,
                    {k: (w, 1.3, u) for k, (w, g, u) in keystroke.items()}, queue="Small", keys=KEYS,
                    plugin=bundle, widgets=WIDGETS)
        table.row("pdedialog's CPU per keystroke, %d more widgets / the panel" % WIDGETS,
                  [a["cpu_us"] / b["cpu_us"] for a, b in zip(big["pdedialog"], plain["pdedialog"])])
        table.row("  the bare dialog's, the same", [a["cpu_us"] / b["cpu_us"] for a, b in zip(big["bare"], plain["bare"])])
        agent = {k: ("held job's window: " + w, g, u) for k, (w, g, u) in keystroke.items()}
        pairs(runner, table, "the panel", agent, face="pdeagent", peer="plain", queue="Small", keys=KEYS)
        log = os.path.join(folder, "atspi.log")
        client = bed.start("atspi-client", ["/usr/bin/python3", os.path.join(HERE, "gtk/atspi_client.py")], log)
        testbed.wait_for("the accessibility client to listen", lambda: client.output().endswith("ready"),
                         testbed.START_WITHIN, client.ended)
        pairs(runner, table, "accessibility client attached", keystroke, queue="Small", keys=KEYS, accessible=True)
        pairs(runner, table, "accessibility client, %d more widgets" % WIDGETS,
              {k: (w, 1.3, u) for k, (w, g, u) in keystroke.items()}, queue="Small", keys=KEYS, accessible=True,
              plugin=bundle, widgets=WIDGETS)
        pairs(runner, table, "accessibility client attached", agent, face="pdeagent", peer="plain", queue="Small",
              keys=KEYS, accessible=True)
        return table.print()


testbed.main(main)
