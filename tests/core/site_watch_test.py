# SPDX-License-Identifier: Apache-2.0
"""The watch an agent keeps over a site's print server (tests/support/
sitebed.py: another address, reached by name, TLS only), with the site's
lines that leave Get-Notifications to the subscription's owner by name:
the user's held job is told over TLS; with the network gone for a minute
(the server's interface down) the watch tries again about once a second,
never in a busy loop, and once the network is back it tells the job that
came meanwhile, and the first job not a second time; after the server's
restart a job is told again at once. The watch is tests/support/
fleet_agents following an account's jobs by its name (run by root, whose
clients trust the site's certificate; cupsd takes the name root from
another machine for remroot), the jobs come over the server's own socket.
Usage: site_watch_test.py TOOLS SRC; skipped (77) unless root with cupsd."""
import os
import re
import shutil
import subprocess
import sys
import time

TOOLS, SRC = sys.argv[1:3]
sys.path.insert(0, os.path.join(SRC, "tests/support"))
sys.dont_write_bytecode = True
import sitebed  # noqa: E402
import testbed  # noqa: E402

PPD = os.path.join(SRC, "tests/data/cups-queue.ppd")
OUTAGE = 60  # the network gone this long, in seconds
POLL_BY_NAME = "  <Limit Get-Notifications>\n    Require user @OWNER @SYSTEM\n    Order deny,allow\n  </Limit>\n"


class Failed(Exception):
    pass


def runs(pid):
    """Times the process's threads were put on a core (schedstat)."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[2])
        except OSError:
            continue
    return total


class Watch:
    def __init__(self, bed, site, user):
        self.user = user
        self.log = os.path.join(bed.tempdir("pdewatch."), "watch.log")
        self.proc = bed.start("fleet_agents", [os.path.join(TOOLS, "fleet_agents"), site.server, user], self.log)
        bed.report("what the watch told", lambda: "\n".join(self.lines()) or "(nothing)")
        self.said("its first answer", lambda lines: "ready " + user in lines)

    def lines(self):
        with open(self.log) as f:
            return f.read().splitlines()

    def said(self, what, seen, within=30):
        return testbed.wait_for("the watch to tell " + what, lambda: seen(self.lines()), within, self.proc.ended)

    def told(self, job):
        return "held %s %d" % (self.user, job)

    def held(self, job):
        return self.lines().count(self.told(job))


def cut(gone):
    """The network to the server's address gone (every packet to it,
    both ways, dropped without a word) or back. Traffic to an address of
    this namespace's own goes by loopback whatever its interface's state,
    so a routing rule ahead of the local table drops it: the local table's
    rule moves behind it once (the namespace is the test's own)."""
    rules = subprocess.run(["ip", "rule", "show"], capture_output=True, text=True, check=True).stdout
    if gone:
        if "50:\tfrom all lookup local" not in rules:
            subprocess.run(["ip", "rule", "add", "pref", "50", "lookup", "local"], check=True)
            subprocess.run(["ip", "rule", "del", "pref", "0"], check=True)
        subprocess.run(["ip", "rule", "add", "pref", "10", "to", sitebed.ADDRESS, "blackhole"], check=True)
    elif "10:" in rules:
        subprocess.run(["ip", "rule", "del", "pref", "10"], check=True)


def lp(site, user, doc):
    """A job of the user's, sent over the server's socket (where the
    scheduler knows the sender by its user id)."""
    done = testbed.run_as(user, ["lp", "-h", site.socket, "-d", "Q", "-o", "raw", doc])
    made = re.search(r"request id is \S+-(\d+)", done.stdout)
    if not made:
        raise Failed("lp as %s: %s" % (user, done.stderr.strip()))
    return int(made.group(1))


def case(bed):
    site = sitebed.Site(bed, TOOLS, SRC, policy_first=POLL_BY_NAME)
    site.queue("Q", PPD, device="record")
    site.lp("lpadmin", "-p", "Q", "-o", "job-hold-until-default=indefinite")
    doc = os.path.join(site.dir, "doc.txt")
    with open(doc, "w") as f:
        f.write("raw document\n")
    os.chmod(doc, 0o644)
    (user,) = testbed.users(bed, 1)
    watch = Watch(bed, site, user)
    first = lp(site, user, doc)
    watch.said("job %d held" % first, lambda lines: watch.told(first) in lines)

    # As often as the watch is put on a core when idle (a poll every 1.5 s)...
    start, before = time.monotonic(), runs(watch.proc.pid)
    time.sleep(15)
    idle = (runs(watch.proc.pid) - before) / (time.monotonic() - start)
    # ... and with the network gone.
    cut(True)
    bed.defer(lambda: cut(False))
    start, before = time.monotonic(), runs(watch.proc.pid)
    meanwhile = lp(site, user, doc)
    time.sleep(OUTAGE)
    away = (runs(watch.proc.pid) - before) / (time.monotonic() - start)
    cut(False)
    if not any("does not answer" in line or "broke off" in line for line in watch.lines()):
        raise Failed("the watch told nothing of the network gone: %s" % watch.lines())
    # A connection tried each second costs about what a poll every 1.5 s
    # does; a loop that never waits is put on a core thousands of times.
    if away > 4 * max(idle, 1.0):
        raise Failed("the watch ran %.1f times a second with the network gone, %.1f when idle" % (away, idle))
    watch.said("job %d, which came while the network was gone" % meanwhile,
               lambda lines: watch.told(meanwhile) in lines)

    site.restart()
    after = lp(site, user, doc)
    watch.said("job %d, after the server's restart" % after, lambda lines: watch.told(after) in lines)
    for job in (first, meanwhile, after):
        if watch.held(job) != 1:
            raise Failed("job %d told %d times: %s" % (job, watch.held(job), watch.lines()))


def main():
    for tool in ("cupsd", "ip", "unshare"):
        if not shutil.which(tool):
            print("skipped: %s missing" % tool)
            return 77
    if os.getuid() != 0:
        print("skipped: not root (a site's server needs network and mount namespaces)")
        return 77
    sitebed.enter()

    def run():
        with testbed.Testbed() as bed:
            case(bed)
    run.__name__ = "the_watch_over_a_sites_server"
    return testbed.run_cases([run], failures=(Failed, testbed.NotReady))


testbed.main(main)
