# SPDX-License-Identifier: Apache-2.0
"""What an idle pdeagent costs, and how soon a held job's window maps, with
each road of the scheduler's events forced in turn (the D-Bus notifier on a
system bus of the bench's own, Get-Notifications, the job list), against
baselines measured in the same run: an idle GTK main loop beside the agent
over the same seconds (bench_gtk_idle), lp's own time for the job; and a
keystroke in the agent's window against the same keystroke in pdedialog's
tab. CPU time and wake-ups (times a thread was put on a core) are read from
/proc/PID/task/*/schedstat. Prints one table; exits 1 when a goal is
missed, 77 (skipped) where the machine cannot run it.
Usage: bench_agent.py BUILD SRC   (BENCH_IDLE_SECONDS, BENCH_ROUNDS)"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

BUILD, SRC = sys.argv[1:3]
TOOLS = os.path.join(BUILD, "tests")
AGENT = os.path.join(BUILD, "host/pdeagent")
DIALOG = os.path.join(BUILD, "host/pdedialog")
IDLE = os.path.join(BUILD, "bench/bench_gtk_idle")
PLUGIN = os.path.join(BUILD, "JobAccount2PDE.plugin")
# A minute and a little: every timer of each road falls in it.
IDLE_SECONDS = float(os.environ.get("BENCH_IDLE_SECONDS", "61"))
# Wake-ups a minute each road may need: on the D-Bus road a look at the
# subscription every 5 s (a lost one, a notifier that went silent); on the
# others a request every 1.5 s; each request wakes the agent about four
# times (the timer, the request, the answer's header, its body).
WAKEUP_GOALS = {"dbus": 12 * 5, "notifications": 4 * 40, "jobs": 4 * 40}
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "9"))
KEYS = 20

sys.path.insert(0, os.path.join(SRC, "tests/support"))
sys.dont_write_bytecode = True
import gtkface  # noqa: E402
import testbed  # noqa: E402


def usage(pid):
    """CPU nanoseconds and times put on a core, over all of a process's threads."""
    cpu = runs = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                on_cpu, _, slices = map(int, f.read().split())
        except OSError:  # a thread that ended meanwhile
            continue
        cpu += on_cpu
        runs += slices
    return cpu, runs


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"^VmRSS:\s+(\d+)", f.read(), re.M).group(1))


class Table:
    def __init__(self, title):
        self.title, self.rows, self.missed = title, [], False

    def row(self, what, values, unit="", at_most=None):
        values = sorted(values)
        median = statistics.median(values)
        verdict = ""
        if at_most is not None:
            verdict = "met" if median <= at_most else "MISSED"
            self.missed |= median > at_most
        goal = "<= %g" % at_most if at_most is not None else "-"
        spread = "%.4g-%.4g%s" % (values[0], values[-1], " " + unit if unit else "")
        self.rows.append("%-58s  %-8s  %12.4g  %-26s  %s" % (what, goal, median, spread, verdict))

    def print(self):
        print(self.title)
        print("%-58s  %-8s  %12s  %-26s  %s" % ("", "goal", "median", "spread", ""))
        for r in self.rows:
            print(r)
        return 1 if self.missed else 0


def lp(cupsd, doc):
    out = cupsd.lp("lp", "-d", "Q", "-o", "raw", doc)
    return int(re.search(r"request id is \S+-(\d+)", out).group(1))


def idle(agent, baseline, cupsd_pid, seconds):
    """CPU % of one core and wake-ups a minute of the agent, the baseline and
    cupsd over the same seconds."""
    before = [usage(p) for p in (agent, baseline, cupsd_pid)]
    start = time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - start
    after = [usage(p) for p in (agent, baseline, cupsd_pid)]
    return [(100.0 * (a[0] - b[0]) / (wall * 1e9), 60.0 * (a[1] - b[1]) / wall) for a, b in zip(after, before)]


def keystrokes(face, field):
    """Seconds from each key sent to its edit in the face's trace."""
    face.retype(field, "")
    took = []
    for n in range(1, KEYS + 1):
        start = time.monotonic()
        face.key("a")
        face.wait("edit", field="UserIDBox", text="a" * n)
        took.append(time.monotonic() - start)
    return took


def main():
    for tool in ("cupsd", "Xvfb", "xdotool", "dbus-daemon", "unshare"):
        if not shutil.which(tool):
            print("bench_agent: skipped: %s missing" % tool)
            return 77
    for program in (AGENT, DIALOG, IDLE):
        if not os.access(program, os.X_OK):
            print("bench_agent: skipped: %s was not built" % program)
            return 77
    if os.getuid() != 0:
        print("bench_agent: skipped: not root (cupsd runs jobs as lp)")
        return 77
    os.environ.update(GDK_BACKEND="x11", GTK_MODULES="")
    table = Table("pdeagent: idle cost and window latency by event road (%g s idle, %d jobs each)" %
                  (IDLE_SECONDS, ROUNDS))
    with testbed.Testbed() as bed:
        system_bus = testbed.SystemBus(bed)
        # The README's policy, under which the agent serves a queue.
        cupsd = testbed.Cupsd(bed, TOOLS, system_bus=system_bus,
                              policy=testbed.stock_policy(testbed.readme_policy(SRC)))
        cupsd.queue("Q", os.path.join(SRC, "tests/data/cups-queue.ppd"), device="record")
        cupsd.lp("lpadmin", "-p", "Q", "-o", "job-hold-until-default=indefinite")
        testbed.desktop(bed)
        gtkface.use_accessibility()
        doc = os.path.join(cupsd.dir, "doc.txt")
        with open(doc, "w") as f:
            f.write("raw document\n")
        quiet = {"NO_AT_BRIDGE": "1", "DBUS_SYSTEM_BUS_ADDRESS": system_bus.address}
        baseline = bed.start("bench_gtk_idle", [IDLE], os.path.join(cupsd.dir, "idle.log"),
                             env=dict(os.environ, **quiet))
        testbed.wait_for("bench_gtk_idle to start", lambda: "ready" in baseline.output(), 20, baseline.ended)
        lp_alone = []
        for road in ("dbus", "notifications", "jobs"):
            agent = gtkface.Agent(AGENT, PLUGIN, cupsd, env=dict(quiet, PDEAGENT_EVENTS=road))
            try:
                started = agent.wait("start")
                if started["road"] != road:
                    raise gtkface.Failed("the agent took the %s road, not %s" % (started["road"], road))
                time.sleep(2)  # its start-up done
                (a_cpu, a_wake), (b_cpu, b_wake), (c_cpu, c_wake) = idle(agent.proc.pid, baseline.pid,
                                                                         cupsd.proc.pid, IDLE_SECONDS)
                table.row("%s: idle CPU, %% of one core" % road, [a_cpu], "%", at_most=0.1)
                table.row("  baseline: an idle GTK main loop, beside it", [b_cpu], "%")
                table.row("  the scheduler meanwhile", [c_cpu], "%")
                table.row("%s: idle wake-ups a minute" % road, [a_wake], "/min", at_most=WAKEUP_GOALS[road])
                table.row("  baseline: an idle GTK main loop, beside it", [b_wake], "/min")
                table.row("%s: idle resident memory" % road, [rss_kib(agent.proc.pid) / 1024.0], "MiB")
                mapped = []
                for r in range(ROUNDS):
                    # Jobs come at every phase of the road's interval.
                    time.sleep(0.1 + r / ROUNDS)
                    start = time.monotonic()
                    job = lp(cupsd, doc)
                    lp_alone.append(time.monotonic() - start)
                    agent.wait("job-window", job=job, open=True)
                    mapped.append(time.monotonic() - start)
                    cupsd.lp("cancel", str(job))
                    agent.wait("job-window", job=job, open=False)
                table.row("%s: lp to the held job's window mapped" % road, mapped, "s", at_most=2.0)
                agent.end()
            finally:
                agent.kill()
        table.row("  baseline: lp alone (the job made and held)", lp_alone, "s")

        # A keystroke through the same widget tree in both windows.
        agent = gtkface.Agent(AGENT, PLUGIN, cupsd, env={"DBUS_SYSTEM_BUS_ADDRESS": system_bus.address})
        try:
            agent.wait("start")
            job = lp(cupsd, doc)
            agent.job_window(job)
            in_agent = keystrokes(agent, agent.control("UserIDBox"))
        finally:
            agent.kill()
        cupsd.lp("cancel", str(job))
        cupsd.lp("lpadmin", "-p", "Q", "-o", "job-hold-until-default=no-hold")
        dialog = gtkface.Dialog(DIALOG, PLUGIN, cupsd, doc, "Q")
        try:
            dialog.open_tab("Q")
            in_dialog = keystrokes(dialog, dialog.control("UserIDBox"))
        finally:
            dialog.kill()
        table.row("keystroke to its edit, agent's window / dialog's tab",
                  [a / d for a, d in zip(in_agent, in_dialog)], at_most=1.5)
        table.row("  the agent's window", [t * 1000 for t in in_agent], "ms")
        table.row("  baseline: pdedialog's tab", [t * 1000 for t in in_dialog], "ms")
    return table.print()


try:
    sys.exit(main())
except (testbed.NotReady, gtkface.Failed) as e:
    print("bench_agent: %s" % e)
    sys.exit(1)
