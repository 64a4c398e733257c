# SPDX-License-Identifier: Apache-2.0
"""Many desktops on one print server, simulated on this machine: what idle
agents cost the scheduler, how soon a held job's window maps beside them,
what one idle agent costs as its user's held jobs and everyone else's
events grow, and what an agent keeps resident in a desktop session's
environment.

The desktops' agents are tests/support/fleet_agents: threads, each following the
jobs of a user of its own (by name) through the core's JobWatch on the
road an agent takes to a server elsewhere (a printer subscription read
with Get-Notifications, its events' jobs read alone), over TCP without
credentials, against one private cupsd with the site's policy (the
README's lines, with Get-Notifications left to the subscription's owner by
name) and raised limits. The window is the real pdeagent's, beside them.
Each figure has its baseline measured in the same run: the scheduler with
no agent, the job list read every second (the road without events), GL
left on by the user. Prints one table; exits 1 when a goal is missed, 77
(skipped) where the machine cannot run it.
Usage: bench_fleet.py BUILD SRC   (BENCH_IDLE_SECONDS, BENCH_ROUNDS, BENCH_FLEET="50 200")"""
import math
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
FLEET = os.path.join(BUILD, "tests/fleet_agents")
PLUGIN = os.path.join(BUILD, "JobAccount2PDE.plugin")
IDLE_SECONDS = float(os.environ.get("BENCH_IDLE_SECONDS", "61"))
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "20"))
SIZES = [int(n) for n in os.environ.get("BENCH_FLEET", "50 200").split()]
SITE = 2000  # the desktops of the site the table extrapolates to
HELD = tuple(int(n) for n in os.environ.get("BENCH_HELD", "0 50 200").split())  # an agent's own held jobs

sys.path.insert(0, os.path.join(SRC, "tests/support"))
sys.dont_write_bytecode = True
import gtkface  # noqa: E402
import testbed  # noqa: E402

# The site's server: as many clients and subscriptions as desktops (stock
# cupsd refuses a 101st of each), and the idle poll, Get-Notifications,
# left to the subscription's owner by name, ahead of the README's lines
# (the first <Limit> that names an operation applies): a poll then carries
# no credentials and costs the scheduler no PAM check.
LIMITS = "MaxClients 1000\nMaxClientsPerHost 1000\nMaxSubscriptions 1000\n"
POLL_BY_NAME = "  <Limit Get-Notifications>\n    Require user @OWNER @SYSTEM\n    Order deny,allow\n  </Limit>\n"


def cpu_ns(pid):
    """CPU nanoseconds over all of a process's threads."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except OSError:
            continue
    return total


def cpu_percent(pids, seconds):
    """Each process's CPU, % of one core, over the same seconds."""
    before = [cpu_ns(p) for p in pids]
    start = time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - start
    return [100.0 * (cpu_ns(p) - b) / (wall * 1e9) for p, b in zip(pids, before)]


def memory_kib(pid):
    """Resident and private dirty KiB (smaps_rollup)."""
    with open("/proc/%d/smaps_rollup" % pid) as f:
        text = f.read()
    field = lambda name: int(re.search(r"^%s:\s+(\d+)" % name, text, re.M).group(1))
    return field("Rss"), field("Private_Dirty")


def p95(values):
    values = sorted(values)
    return values[min(len(values) - 1, math.ceil(0.95 * len(values)) - 1)]


class Table:
    def __init__(self, title):
        self.title, self.rows, self.missed = title, [], False

    def row(self, what, value, unit="", at_most=None):
        verdict = ""
        if at_most is not None:
            verdict = "met" if value <= at_most else "MISSED"
            self.missed |= value > at_most
        goal = "<= %g" % at_most if at_most is not None else "-"
        self.rows.append("%-66s  %-8s  %12.4g %-6s %s" % (what, goal, value, unit, verdict))

    def print(self):
        print(self.title)
        print("%-66s  %-8s  %12s" % ("", "goal", "measured"))
        for r in self.rows:
            print(r)
        return 1 if self.missed else 0


class Fleet:
    """fleet_agents with COUNT users named PREFIX0..., each followed once it
    has answered."""

    def __init__(self, bed, cupsd, prefix, count):
        self.log = os.path.join(cupsd.dir, "fleet-%s.log" % prefix)
        self.proc = bed.start("fleet_agents", [FLEET, cupsd.server, prefix, str(count)], self.log)
        testbed.wait_for("%d agents to answer" % count, lambda: self.said().count("ready ") >= count, 60,
                         self.proc.ended)
        self.pid = self.proc.pid

    def said(self):
        with open(self.log) as f:
            return f.read()

    def stop(self):
        self.proc.stop()


def lp(cupsd, queue, doc, *more):
    out = cupsd.lp("lp", "-d", queue, "-o", "raw", *more, doc)
    return int(re.search(r"request id is \S+-(\d+)", out).group(1))


def latencies(agent, cupsd, doc):
    """Seconds from lp to the held job's window mapped, ROUNDS times, the jobs
    coming at every phase of the agent's poll."""
    took = []
    for r in range(ROUNDS):
        time.sleep(0.1 + (r % 10) / 7.0)
        start = time.monotonic()
        job = lp(cupsd, "Q", doc)
        agent.wait("job-window", job=job, open=True)
        took.append(time.monotonic() - start)
        cupsd.lp("cancel", str(job))
        agent.wait("job-window", job=job, open=False)
    return took


def main():
    for tool in ("cupsd", "Xvfb", "dbus-daemon", "unshare"):
        if not shutil.which(tool):
            print("bench_fleet: skipped: %s missing" % tool)
            return 77
    for program in (AGENT, FLEET):
        if not os.access(program, os.X_OK):
            print("bench_fleet: skipped: %s was not built" % program)
            return 77
    if os.getuid() != 0:
        print("bench_fleet: skipped: not root (cupsd runs jobs as lp)")
        return 77
    os.environ.update(GDK_BACKEND="x11", GTK_MODULES="")
    table = Table("Many desktops on one print server (%g s idle each, %d jobs each, one core = 100 %%)" %
                  (IDLE_SECONDS, ROUNDS))
    with testbed.Testbed() as bed:
        policy = LIMITS + testbed.stock_policy(POLL_BY_NAME + testbed.readme_policy(SRC))
        cupsd = testbed.Cupsd(bed, TOOLS, tcp=True, policy=policy)
        cupsd.queue("Q", os.path.join(SRC, "tests/data/cups-queue.ppd"), device="record")
        cupsd.queue("N", os.path.join(SRC, "samples/ppd/NoAccountID.ppd"), device="record")
        for queue in ("Q", "N"):
            cupsd.lp("lpadmin", "-p", queue, "-o", "job-hold-until-default=indefinite")
        session = testbed.desktop(bed)
        gtkface.use_accessibility()
        doc = os.path.join(cupsd.dir, "doc.txt")
        with open(doc, "w") as f:
            f.write("raw document\n")
        os.chmod(doc, 0o644)
        (someone,) = testbed.users(bed, 1)
        quiet = {"NO_AT_BRIDGE": "1", "PDEAGENT_EVENTS": "notifications"}

        # The scheduler with no agent, then with each fleet idle.
        (alone,) = cpu_percent([cupsd.proc.pid], IDLE_SECONDS)
        table.row("the scheduler with no agent (baseline)", alone, "%")
        cost, window = {}, {}
        for size in SIZES:
            fleet = Fleet(bed, cupsd, "fleet%d_" % size, size)
            try:
                time.sleep(2)  # their first reads done
                scheduler, agents = cpu_percent([cupsd.proc.pid, fleet.pid], IDLE_SECONDS)
                cost[size] = scheduler - alone
                table.row("%d idle agents: the scheduler, beyond its baseline" % size, cost[size], "%",
                          at_most=2.0 if size >= 200 else None)
                table.row("  the agents' own requests, all %d (one process)" % size, agents, "%")
                agent = gtkface.Agent(AGENT, PLUGIN, cupsd, env=quiet)
                try:
                    agent.wait("start")
                    took = latencies(agent, cupsd, doc)
                finally:
                    agent.kill()
                window[size] = p95(took)
                table.row("  lp to the held job's window beside them, 95th percentile", window[size], "s",
                          at_most=2.0)
                table.row("  the same, median", statistics.median(took), "s")
            finally:
                fleet.stop()
        if len(SIZES) >= 2:
            small, large = SIZES[0], SIZES[-1]
            slope = (cost[large] - cost[small]) / (large - small)
            per_small, per_large = cost[small] / small, cost[large] / large
            table.row("the scheduler's cost an agent at %d / at %d (linear: 1)" % (large, small),
                      per_large / per_small if per_small > 0 else 0, "x", at_most=1.25)
            table.row("the window's time at %d / at %d (95th percentile)" % (large, small),
                      window[large] / window[small], "x", at_most=1.25)
            table.row("  the scheduler's slope, each agent more", slope, "%")
            site = cost[large] + slope * (SITE - large)
            table.row("a site of %d desktops: the scheduler's idle CPU, from the slope" % SITE, site, "%")
            table.row("  cores that is", site / 100.0, "cores")

        # One idle agent as its user's held jobs grow (on a queue without
        # the panel, which opens no window) and with another user's job a
        # second: the job list every second (the road without events) is
        # the baseline that grows.
        for road in ("jobs", "notifications"):
            agent = gtkface.Agent(AGENT, PLUGIN, cupsd, env=dict(quiet, PDEAGENT_EVENTS=road))
            jobs = []
            try:
                agent.wait("start")
                for held in HELD:
                    while len(jobs) < held:
                        jobs.append(lp(cupsd, "N", doc))
                    time.sleep(2)
                    a_cpu, c_cpu = cpu_percent([agent.proc.pid, cupsd.proc.pid], IDLE_SECONDS)
                    table.row("%s road, %d held jobs of its own: the agent" % (road, held), a_cpu, "%",
                              at_most=0.1 if road == "notifications" else None)
                    table.row("  the scheduler meanwhile, beyond its baseline", c_cpu - alone, "%")
                cupsd.lp("cancel", *map(str, jobs))
                jobs = []
                time.sleep(3)  # their ends told and read
                # Another user's job a second, each canceled at once.
                stop_at = time.monotonic() + IDLE_SECONDS
                before = [cpu_ns(p) for p in (agent.proc.pid, cupsd.proc.pid)]
                start = time.monotonic()
                while time.monotonic() < stop_at:
                    done = testbed.run_as(someone, ["lp", "-h", cupsd.socket, "-d", "N", "-o", "raw", doc])
                    other = re.search(r"request id is \S+-(\d+)", done.stdout)
                    if not other:
                        raise gtkface.Failed("lp as %s: %s" % (someone, done.stderr.strip()))
                    cupsd.lp("cancel", other.group(1))
                    time.sleep(max(0.0, 1.0 - (time.monotonic() - start) % 1.0))
                wall = time.monotonic() - start
                a_cpu, c_cpu = [100.0 * (cpu_ns(p) - b) / (wall * 1e9)
                                for p, b in zip((agent.proc.pid, cupsd.proc.pid), before)]
                table.row("%s road, another user's job a second: the agent" % road, a_cpu, "%")
                table.row("  the scheduler meanwhile (the jobs' own cost included)", c_cpu, "%")
                if os.environ.get("BENCH_TRACE"):
                    print("\n".join(str(e) for e in agent.seen))
            finally:
                agent.kill()
                if jobs:
                    cupsd.lp("cancel", *map(str, jobs), check=False)

        # What an idle agent keeps resident in a desktop session's
        # environment (a session bus, the usual XDG_DATA_DIRS), with GL as
        # the agent leaves it (off, unless the user set GDK_GL) and with a
        # GDK_GL of the user's that leaves it on.
        desktop_env = dict(PDEAGENT_EVENTS="notifications", DBUS_SESSION_BUS_ADDRESS=session.address,
                           XDG_DATA_DIRS="/usr/local/share:/usr/share")
        resident = {}
        for what, gl in (("GL left on by the user (GDK_GL set, empty)", {"GDK_GL": ""}),
                         ("as the agent sets itself (GDK_GL unset)", {})):
            env = {k: v for k, v in os.environ.items() if k not in ("GDK_GL", "NO_AT_BRIDGE")}
            env.update(desktop_env, **gl)
            agent = subprocess.Popen([AGENT, "--trace", "--server", cupsd.server, "--plugin", PLUGIN], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            try:
                testbed.wait_for("pdeagent to start", lambda: '"event":"start"' in agent.stdout.readline(), 30,
                                 lambda: agent.poll() is not None)
                time.sleep(2)
                resident[what] = memory_kib(agent.pid)
            finally:
                agent.kill()
                agent.wait()
            table.row("idle agent in a session's environment, %s: resident" % what, resident[what][0] / 1024.0,
                      "MiB", at_most=None if gl else 40.0)
            table.row("  private dirty", resident[what][1] / 1024.0, "MiB")
    return table.print()


try:
    sys.exit(main())
except (testbed.NotReady, gtkface.Failed) as e:
    print("bench_fleet: %s" % e)
    sys.exit(1)
