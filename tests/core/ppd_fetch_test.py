# SPDX-License-Identifier: Apache-2.0
"""A queue's PPD fetched from a private cupsd as pdehost fetches it (GET
/printers/QUEUE.ppd): under CUPS's own policy the scheduler never asks for
a password for it, and a queue it does not have is told as such; where the administrator puts /printers behind
"Require valid-user", it answers 401, which the local socket's credentials
answer, and over TCP (no password given) pdehost says the server wants one,
leaving no file behind. The scheduler's access log (AccessLogLevel all)
shows each answer.
Usage: ppd_fetch_test.py HOST PLUGIN TOOLS SRC; skipped (77) unless root
with cupsd.
PDE_CASES=NAME[,NAME...] runs only the cases it names (testbed.run_cases)."""
import os
import subprocess
import sys

HOST, PLUGIN, TOOLS, SRC = sys.argv[1:5]
sys.path.insert(0, os.path.join(SRC, "tests/support"))
sys.dont_write_bytecode = True
import testbed  # noqa: E402

PPD = os.path.join(SRC, "tests/data/cups-queue.ppd")
PRINTERS_NEED_A_USER = """<Location /printers>
  AuthType Default
  Require valid-user
</Location>
"""


class Failed(Exception):
    pass


def scheduler(bed, extra=""):
    cupsd = testbed.Cupsd(bed, TOOLS, tcp=True, policy="AccessLogLevel all\n" + extra + testbed.stock_policy())
    cupsd.queue("Q", PPD)
    return cupsd


def fetch(bed, cupsd, server, queue="Q"):
    """pdehost's status and words opening `queue` on `server`, with the answers
    the scheduler logged for the PPD's download; nothing may be left in the
    temporary folder."""
    log = os.path.join(cupsd.dir, "log/access_log")
    before = os.path.getsize(log) if os.path.exists(log) else 0
    tmp = bed.tempdir("pdeppd.")
    env = dict(os.environ, TMPDIR=tmp)
    env.pop("CUPS_SERVER", None)
    p = subprocess.run([HOST, "--plugin", PLUGIN, "--server", server, "--printer", queue, "-"], stdin=subprocess.DEVNULL,
                       capture_output=True, text=True, env=env)
    if os.listdir(tmp):
        raise Failed("%s: left %s" % (server, os.listdir(tmp)))
    with open(log) as f:
        f.seek(before)
        # host - user [date] "GET /printers/Q.ppd HTTP/1.1" STATUS BYTES ...
        answers = [line.split('"')[2].split()[0] for line in f if "/printers/%s.ppd" % queue in line]
    return p.returncode, (p.stdout + p.stderr).strip(), answers


def expect(what, got, status, words, answers):
    if got[0] != status or words not in got[1] or got[2] != answers:
        raise Failed("%s: status %d, said %r, the scheduler answered %s; expected %d, %r, %s" %
                     (what, got[0], got[1], got[2], status, words, answers))


def stock_policy_asks_no_password(bed):
    """And a queue the scheduler does not have is a 404 as a raw queue's
    PPD is: its attributes tell which."""
    cupsd = scheduler(bed)
    expect("socket", fetch(bed, cupsd, cupsd.socket), 0, "", ["200"])
    expect("tcp", fetch(bed, cupsd, "127.0.0.1:%d" % cupsd.port), 0, "", ["200"])
    expect("no such queue", fetch(bed, cupsd, cupsd.socket, "NoSuch"), 2, "pdehost: unknown destination NoSuch", ["404"])


def a_password_asked_is_answered_or_told(bed):
    cupsd = scheduler(bed, PRINTERS_NEED_A_USER)
    expect("socket", fetch(bed, cupsd, cupsd.socket), 0, "", ["401", "200"])
    expect("tcp", fetch(bed, cupsd, "127.0.0.1:%d" % cupsd.port), 2,
           "the PPD of the queue Q could not be fetched: the print server wants a password for it, and none was given",
           ["401"])


CASES = [stock_policy_asks_no_password, a_password_asked_is_answered_or_told]


def main():
    why = testbed.cannot_run(("cupsd", "lpadmin", "setpriv"),
                             "cupsd runs jobs as lp")
    if why:
        print("skipped: " + why)
        return 77
    return testbed.run_cases([testbed.in_a_bed(c) for c in CASES], failures=(Failed, testbed.NotReady))


testbed.main(main)
