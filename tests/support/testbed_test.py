# SPDX-License-Identifier: Apache-2.0
"""The test bed itself, against the real servers: a taken port is left for
another, the recording backend keeps what it was handed byte for byte, the
accessibility bus is the test's own, what runs as another account comes
from no tree it may be unable to enter, and whichever way a test ends
nothing it started is left running; and PDE_CASES runs the cases it names
alone, in this test as in every test that runs its cases through run_cases.
Usage: testbed_test.py TOOLS SRC (TOOLS: the folder of cups_ready and
ipp_job_attrs); skipped (77) unless root with cupsd, Xvfb and the buses."""
import contextlib
import io
import json
import os
import shutil
import signal
import socket
import subprocess
import sys

TOOLS, SRC = sys.argv[1:3]
sys.path.insert(0, os.path.join(SRC, "tests/support"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import testbed  # noqa: E402


class Failed(Exception):
    pass


def taken_port_is_left(bed):
    """A port another program holds when cupsd starts: cupsd starts again
    on another, and answers there."""
    held = socket.socket()
    held.bind(("127.0.0.1", 0))
    held.listen()
    bed.defer(held.close)
    picks = iter([held.getsockname()[1]])
    real = testbed.random.randrange
    testbed.random.randrange = lambda *a: next(picks, None) or real(*a)
    try:
        cupsd = testbed.Cupsd(bed, TOOLS, tcp=True)
    finally:
        testbed.random.randrange = real
    if cupsd.port == held.getsockname()[1]:
        raise Failed("cupsd kept the port another program holds")
    ready = subprocess.run([os.path.join(TOOLS, "cups_ready"), "--within", "5", cupsd.server], capture_output=True,
                           text=True)
    if ready.returncode:
        raise Failed("cupsd does not answer on %s: %s" % (cupsd.server, ready.stderr))


def backend_records_what_it_was_handed(bed):
    """Options, title and environment as the backend saw them, and a
    document with every byte value (NUL and newlines among them)."""
    cupsd = testbed.Cupsd(bed, TOOLS)
    folder = cupsd.queue("R", os.path.join(SRC, "tests/data/cups-queue.ppd"), device="record")
    doc = os.path.join(cupsd.dir, "doc.bin")
    data = bytes(range(256)) * 4
    with open(doc, "wb") as f:
        f.write(data)
    out = cupsd.lp("lp", "-d", "R", "-t", "two words", "-o", "raw", "-o", "AccountID=rec42", doc)
    job = int(out.split()[3].rsplit("-", 1)[1])  # "request id is R-1 (1 file(s))"
    got = testbed.wait_for("the recording backend to keep job %d" % job, lambda: cupsd.received("R", job), 20)
    checks = (("argv[1] (job ID)", got.argv[0], str(job)),
              ("argv[3] (title)", got.argv[2], "two words"),
              ("AccountID in argv[5]", "AccountID=rec42" in got.argv[4].split(), True),
              ("CONTENT_TYPE", got.env.get("CONTENT_TYPE"), "application/vnd.cups-raw"),
              ("DEVICE_URI", got.env.get("DEVICE_URI"), "record:" + folder),
              ("PRINTER", got.env.get("PRINTER"), "R"),
              ("the document", got.document, data))
    for what, value, want in checks:
        if value != want:
            raise Failed("%s: %r, not %r" % (what, value, want))


def accessibility_bus_is_private(bed):
    """The accessibility bus's socket lies in the test's own folders, where
    no other test's bus can take its place."""
    session = testbed.desktop(bed)
    path = os.environ["AT_SPI_BUS_ADDRESS"].split("unix:path=", 1)[-1].split(",", 1)[0]
    if not any(path.startswith(folder + "/") for folder in bed.folders):
        raise Failed("the accessibility bus is at %s, outside %s" % (path, bed.folders))
    if not session.runtime.startswith(tuple(bed.folders)):
        raise Failed("XDG_RUNTIME_DIR %s is not the test's own" % session.runtime)


def other_accounts_reach_no_tree(bed):
    """What runs as another account never comes from the checkout or the
    build tree, which it cannot enter when the clone lies in a folder of
    mode 0700: a program there is refused at once, saying why; the checkout
    is closed to it whatever the clone's own mode, as there; this process's
    TMPDIR, which may be private, is not its own; a copy of a
    helper, and the installed build (which finds its library, bundle and
    sample PPD relative to itself), run."""
    (user,) = testbed.users(bed, 1)
    ipp_op = os.path.join(TOOLS, "ipp_op")
    try:
        testbed.run_as(user, [ipp_op])
        raise Failed("run_as ran %s from the build tree" % ipp_op)
    except testbed.NotRun as e:
        if "mode 0700" not in str(e):
            raise Failed("the refusal says: %s" % e)
    # (Named where run_as does not look: it would refuse the path itself.)
    listed = testbed.run_as(user, ["sh", "-c", 'ls "$CHECKOUT"'], env=dict(os.environ, CHECKOUT=SRC))
    if listed.returncode == 0 or "Permission denied" not in listed.stderr:
        raise Failed("%s lists the checkout: exit %d, %s%s" % (user, listed.returncode, listed.stdout, listed.stderr))
    private = bed.tempdir("pdeprivate.")
    os.chmod(private, 0o700)
    made = testbed.run_as(user, ["mktemp"], env=dict(os.environ, TMPDIR=private))
    if made.returncode or not made.stdout.startswith("/tmp/"):
        raise Failed("with this process's TMPDIR closed to it, %s made no temporary file: exit %d, %s%s" % (
            user, made.returncode, made.stdout, made.stderr))
    os.remove(made.stdout.strip())
    copy = testbed.run_as(user, [testbed.copy_for_others(bed, ipp_op)])
    if copy.returncode != 2 or "usage" not in copy.stderr:
        raise Failed("the copy of ipp_op as %s: exit %d, %s" % (user, copy.returncode, copy.stderr))
    installed = testbed.Installed(bed, testbed.build_tree(ipp_op))
    host = testbed.run_as(user, [installed.program("pdehost"), "--user-name", "T", "-"], input="open\nhelp\n")
    if host.returncode or "! help %s/Contents/Resources/" % installed.plugin not in host.stdout:
        raise Failed("the installed pdehost as %s: exit %d, %s%s" % (user, host.returncode, host.stdout, host.stderr))


# Started in a process of its own, which ends as the signal makes it.
CHILD = """
import json, sys, time
sys.path.insert(0, sys.argv[1])
sys.dont_write_bytecode = True
import testbed
try:
    with testbed.Testbed() as bed:
        testbed.Cupsd(bed, sys.argv[2])
        testbed.desktop(bed)
        print(json.dumps({"pids": testbed.children(), "folders": bed.folders}), flush=True)
        time.sleep(60)
except testbed.Stopped as e:
    sys.exit(128 + e.signum)
"""


def running(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def signals_stop_everything(bed):
    """SIGTERM, SIGINT or SIGHUP: the test ends with 128+N and stops all it
    started (cupsd, Xvfb, the session bus, the accessibility bus launcher
    and registry) and removes its folders; after SIGKILL, which no process
    can act on, no server is left running either (only the folders stay)."""
    for sig, status, folders_go in ((signal.SIGTERM, 143, True), (signal.SIGINT, 130, True),
                                    (signal.SIGHUP, 129, True), (signal.SIGKILL, -9, False)):
        child = subprocess.Popen([sys.executable, "-c", CHILD, os.path.join(SRC, "tests/support"), TOOLS],
                                 stdout=subprocess.PIPE, text=True)
        bed.defer(child.kill)
        started = json.loads(child.stdout.readline() or "{}")
        pids, folders = started.get("pids", []), started.get("folders", [])
        # cupsd, Xvfb, dbus-daemon, and the launcher and registry it started
        if len(pids) < 5:
            raise Failed("%s: the child started only %s" % (sig.name, pids))
        child.send_signal(sig)
        if child.wait(30) != status:
            raise Failed("%s: the test ended with %s, not %s" % (sig.name, child.returncode, status))
        try:
            testbed.wait_for("the servers to end", lambda: not any(running(p) for p in pids), 10)
        except testbed.NotReady:
            raise Failed("%s: left running: %s" % (sig.name, [p for p in pids if running(p)]))
        left = [f for f in folders if os.path.exists(f)]
        for f in left:
            shutil.rmtree(f, ignore_errors=True)
        if folders_go and left:
            raise Failed("%s: folders left: %s" % (sig.name, left))


def cases_run_alone(bed):
    """run_cases runs only the cases PDE_CASES names, in the test's order;
    a failed case says how to run it alone; a name the test has not fails
    before any case runs, listing the names it has."""
    ran = []

    def first():
        ran.append("first")

    def second():
        ran.append("second")

    def broken():
        ran.append("broken")
        raise Failed("as it should")

    rows = (  # PDE_CASES, status, the cases that ran, what the output says
        ("second, first", 0, ["first", "second"], "2 passed, 0 failed"),
        ("broken", 1, ["broken"], "(alone: PDE_CASES=broken "),
        ("second,fourth", 1, [], "FAIL: PDE_CASES names fourth, which this test has not; its cases: first, second, broken"),
        ("", 1, ["first", "second", "broken"], "2 passed, 1 failed"),
    )
    before = os.environ.get("PDE_CASES")
    try:
        for wanted, status, runs, says in rows:
            ran.clear()
            os.environ["PDE_CASES"] = wanted
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                got = testbed.run_cases([first, second, broken], failures=(Failed,))
            if (got, ran) != (status, runs) or says not in out.getvalue():
                raise Failed("PDE_CASES=%r: status %s and %s ran, not %s and %s; it printed:\n%s"
                             % (wanted, got, ran, status, runs, out.getvalue()))
    finally:
        if before is None:
            os.environ.pop("PDE_CASES", None)
        else:
            os.environ["PDE_CASES"] = before


def main():
    for tool in ("cupsd", "lpadmin", "Xvfb", "xdotool", "dbus-daemon", "setpriv"):
        if not shutil.which(tool):
            print("skipped: %s missing" % tool)
            return 77
    if os.getuid() != 0:
        print("skipped: not root")
        return 77
    cases = (taken_port_is_left, backend_records_what_it_was_handed, accessibility_bus_is_private,
             other_accounts_reach_no_tree, signals_stop_everything, cases_run_alone)
    return testbed.run_cases([testbed.in_a_bed(c) for c in cases], failures=(Failed, testbed.NotReady))


sys.exit(main())
