# SPDX-License-Identifier: Apache-2.0
"""A job's road when it is interrupted, through a private cupsd: Ctrl-C
(SIGINT) while the document is sent cancels the job before pdehost ends;
a scheduler that stops during the upload leaves no job behind once it is
back, and pdehost says why the document did not arrive; a scheduler that
restarts while submit --wait follows a job is followed on, and the answer
is the job's number.
PDE_CASES=NAME[,NAME...] runs only the cases it names (testbed.run_cases)."""
import os
import signal
import subprocess
import sys
import time

ATTRS, HOST, PLUGIN, SRC = sys.argv[1:5]
TOOLS = os.path.dirname(ATTRS)

sys.path.insert(0, os.path.join(SRC, "tests/support"))
sys.dont_write_bytecode = True
import testbed  # noqa: E402

PPD = os.path.join(SRC, "tests/data/cups-queue.ppd")
BIG = 4 << 30  # bytes: long enough to send that the test acts while it goes


class Failed(Exception):
    pass


def host(cupsd, queue, document, wait=None):
    """pdehost submitting `document` to `queue` (the panel's values stored
    and printed first), started in the background."""
    script = "open\nclear UserIDBox\ntype UserIDBox ann\nsave\nprint\nclick OKButton\nsubmit %s %s --raw%s\n" % (
        queue, document, " --wait=%d" % wait if wait else "")
    r, w = os.pipe()
    os.write(w, script.encode())
    os.close(w)
    p = subprocess.Popen([HOST, "--plugin", PLUGIN, "--lang", "en", "--server", cupsd.server, "--printer", queue, "-"],
                         stdin=r, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    os.close(r)
    return p


def job_state(cupsd, job):
    attrs = cupsd.job_attrs("root", job)
    for line in attrs.splitlines():
        if line.startswith("job-state (enum) = "):
            return line.split("= ", 1)[1]
    return None


def uploading(p):
    """Whether pdehost is sending the document: it has read more of it than
    any script and PPD hold."""
    with open("/proc/%d/io" % p.pid) as f:
        read = int(next(line for line in f if line.startswith("rchar:")).split()[1])
    return read > (64 << 20)


def interrupted_upload(bed, cupsd, doc):
    p = host(cupsd, "Q", doc)
    testbed.wait_for("the document to be on its way", lambda: uploading(p), 20)
    job = 1
    p.send_signal(signal.SIGINT)
    out = p.communicate(timeout=60)[0]
    if p.returncode != -signal.SIGINT:
        raise Failed("pdehost ended with %s, not by its SIGINT: %s" % (p.returncode, out))
    if "job %d canceled" % job not in out:
        raise Failed("pdehost did not say the job was canceled: %s" % out)
    state = job_state(cupsd, job)
    if state != "canceled":
        raise Failed("job %d is %s" % (job, state))


def scheduler_gone_during_upload(bed, cupsd, doc):
    p = host(cupsd, "Q", doc)
    testbed.wait_for("the document to be on its way", lambda: uploading(p), 20)
    job = 2
    cupsd.stop()
    time.sleep(1)  # the scheduler is away a while, then back
    cupsd.start()
    out = p.communicate(timeout=90)[0]
    if "the document could not be sent: " not in out or "Success" in out:
        raise Failed("no real reason for the broken upload: %s" % out)
    if "job %d canceled" % job not in out and "could not be canceled" not in out:
        raise Failed("pdehost says nothing of the job's fate: %s" % out)
    print("  " + next(l for l in out.splitlines() if "could not be sent" in l))
    state = job_state(cupsd, job)
    if state not in ("canceled", "aborted"):
        raise Failed("job %d is left %s" % (job, state))


def wait_through_a_restart(bed, cupsd, doc):
    folder = cupsd.queue("R", PPD, device="record")
    with open(os.path.join(folder, "delay"), "w") as f:
        f.write("3\n")
    p = host(cupsd, "R", os.path.join(SRC, "tests/data/page.txt"), wait=90)
    job = testbed.wait_for("the job to print", lambda: next(
        (int(l.split()[0].rsplit("-", 1)[1]) for l in cupsd.jobs() if l.startswith("R-")), None), 20)
    testbed.wait_for("the backend to start", lambda: job_state(cupsd, job) == "processing", 20)
    cupsd.stop()
    time.sleep(1)
    cupsd.start()
    out = p.communicate(timeout=120)[0]
    if p.returncode != 0 or "job %d completed" % job not in out:
        raise Failed("the job was not followed to its end: %s" % out)
    if "lost track" in out or "  NO" in out:
        raise Failed("the restart was taken for a failure: %s" % out)


def main():
    import shutil
    if os.geteuid() != 0 or not shutil.which("cupsd") or not os.path.exists(os.path.join(TOOLS, "cups_ready")):
        print("skipped: needs root, cupsd and cups_ready (cupsd runs its jobs as lp)")
        return 77
    with testbed.Testbed() as bed:
        cupsd = testbed.Cupsd(bed, TOOLS)
        cupsd.queue("Q", PPD)
        doc = os.path.join(bed.tempdir("pdedoc."), "big.prn")
        with open(doc, "wb") as f:
            f.truncate(BIG)  # sparse: nothing to write, all of it to send
        cases = (interrupted_upload, scheduler_gone_during_upload, wait_through_a_restart)
        status = testbed.run_cases(cases, bed, cupsd, doc, failures=(Failed, testbed.NotReady, subprocess.TimeoutExpired))
    return status


testbed.main(main)
