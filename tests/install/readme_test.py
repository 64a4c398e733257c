# SPDX-License-Identifier: Apache-2.0
"""Every command block the README shows runs as shown: each block (an
indented code block) is listed here by its first line with how it runs;
a block the table does not list fails the test, so a new one cannot be
forgotten. The README's words in capitals are the reader's own names, and
get a fixture here: SERVER a private scheduler of the test's (with a
private X server for the dialog), QUEUE its queue MyQueue, FILE
tests/data/page.pdf; `~/` is a home of the test's own, and build/ the
build's folders. The private scheduler's road (from its folder made with
mktemp -d to `kill "$cupsd_pid"`) runs in one shell, as in one terminal,
so its variables and its background scheduler go on from block to block;
a pdehost prompt there gets its lines as typed, ended as by Ctrl-D. A job
a session prints is checked in what the recording backend received: the
account ID the session typed, the password as job-password only, never on
the screen. Blocks that set up or install the project, or that are not
commands, are named with the reason they are not run here.
Usage: readme_test.py ATTRS PDEHOST PDEDIALOG PLUGIN SOURCE_DIR"""
import os
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import time

ATTRS, HOST, DIALOG, PLUGIN, SRC = sys.argv[1:6]
TOOLS = os.path.dirname(ATTRS)
README = os.path.join(SRC, "README.md")
AGENT = os.path.join(os.path.dirname(DIALOG), "pdeagent")  # built beside pdedialog

sys.path.insert(0, os.path.join(SRC, "tests/support"))
sys.dont_write_bytecode = True
import gtkface  # noqa: E402
import testbed  # noqa: E402


class Failed(Exception):
    pass


def blocks():
    """The README's indented code blocks: (line number, lines)."""
    found, current, start, blank = [], [], 0, True
    for n, line in enumerate(open(README, encoding="utf-8").read().split("\n"), 1):
        if line.startswith("    ") and (current or blank):
            if not current:
                start = n
            current.append(line[4:])
        elif current:
            found.append((start, current))
            current = []
        blank = not line.strip()
    if current:
        found.append((start, current))
    return found


# The password a session types unseen, looked for where it must and must
# not be.
SECRET = "Zq9pw"
QUEUE = "MyQueue"


class Fixture:
    """What the blocks' names in capitals stand for (see above), a home of
    the test's own, and (as root) a private scheduler with the README's
    policy whose queue records what it receives; the README's own private
    scheduler runs in `term`, the road's shell."""

    def __init__(self, bed):
        self.bed = bed
        self.home = bed.tempdir("pdereadme.")
        self.root = os.geteuid() == 0 and shutil.which("cupsd") is not None
        self.cupsd = None
        self.term = None
        self.account = None  # the account ID the road's session typed
        if self.root:
            # With the README's policy, as it tells administrators to set
            # it: a client over TCP then needs a password, which the blocks
            # are not given, so SERVER is the scheduler's socket.
            self.cupsd = testbed.Cupsd(bed, TOOLS, policy=testbed.stock_policy(testbed.readme_policy(SRC)))
            self.cupsd.queue(QUEUE, os.path.join(SRC, "samples/ppd/JobAccounting.ppd"), device="record")

    def names(self, line):
        """A README line with the reader's own names (in capitals) filled in."""
        if self.cupsd:
            line = re.sub(r"\bSERVER\b", self.cupsd.socket, line)
        line = re.sub(r"\bQUEUE\b", QUEUE, line)
        return re.sub(r"\bFILE\b", os.path.join(SRC, "tests/data/page.pdf"), line)

    def text(self, line):
        """A README line with the build's programs and the fixtures in it."""
        line = self.names(line)
        line = line.replace("build/host/pdehost", HOST).replace("build/host/pdedialog", DIALOG)
        line = line.replace("build/tests/cups_ready", os.path.join(TOOLS, "cups_ready"))
        line = line.replace("~/", self.home + "/")
        if HOST in line and "--plugin" not in line:
            line = line.replace(HOST, HOST + " --plugin " + PLUGIN, 1)
        if DIALOG in line and "--plugin" not in line:
            line = line.replace(DIALOG, DIALOG + " --plugin " + PLUGIN, 1)
        return line

    def road(self):
        """The road's shell, started with its first block."""
        if self.term is None:
            self.term = Terminal(self)
            self.bed.defer(self.term.close)
        return self.term

    def shell(self, line, stdin=None):
        done = subprocess.run(["bash", "-c", self.text(line)], cwd=SRC, input=stdin, capture_output=True, text=True,
                              env=dict(os.environ, HOME=self.home), timeout=120)
        if done.returncode:
            raise Failed("%r exited %d: %s%s" % (line, done.returncode, done.stdout, done.stderr))
        return done.stdout


class Terminal:
    """One bash reading the road's lines as a terminal's shell would, in the
    source tree, its output and errors together; each run() ends with a
    marker line carrying the status. Its TMPDIR is a folder of the test's,
    so what the road makes with mktemp goes when the test bed closes, and
    closing the shell first stops what it left running (its process group:
    the background cupsd too), however far the road got."""

    def __init__(self, fx):
        env = dict(os.environ, HOME=fx.home, TMPDIR=fx.bed.tempdir("pdereadme-tmp."))
        self.proc = subprocess.Popen(["bash", "--norc", "--noprofile"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=SRC, env=env,
                                     start_new_session=True)
        self.runs = 0

    def run(self, script, within=120):
        """(status, output) of script; Failed when it does not end within
        `within` seconds or the shell ends."""
        self.runs += 1
        mark = "__pdereadme_done_%d" % self.runs
        try:
            self.proc.stdin.write(("%s\nprintf '\\n%s %%d\\n' $?\n" % (script, mark)).encode())
            self.proc.stdin.flush()
        except BrokenPipeError:
            raise Failed("the shell had ended before %r" % script)
        out, deadline = b"", time.monotonic() + within
        ended = re.compile(rb"\n%s (\d+)\n" % mark.encode())
        while not ended.search(out):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                raise Failed("%r did not end within %d s; it printed:\n%s" % (script, within, out.decode(errors="replace")))
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                raise Failed("the shell ended running %r; it printed:\n%s" % (script, out.decode(errors="replace")))
            out += chunk
        found = ended.search(out)
        return int(found.group(1)), out[:found.start()].decode(errors="replace")

    def line(self, line):
        """Output of a line that must succeed."""
        status, out = self.run(line)
        if status:
            raise Failed("%r exited %d: %s" % (line, status, out))
        return out

    def var(self, name):
        """A shell variable's value ("" when unset)."""
        return self.run('printf %%s "${%s-}"' % name)[1].strip()

    def close(self):
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
            # cupsd saves its state as it ends, into the folder removed next.
            testbed.wait_for("the road's shell and cupsd to end", lambda: self.proc.poll() is not None
                             and not group(self.proc.pid), testbed.STOP_WITHIN)
        except ProcessLookupError:
            pass
        except testbed.NotReady:
            os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.wait()


def group(pgid):
    """The running processes (zombies have ended) of a process group."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    state, _, pgrp = f.read().rsplit(")", 1)[1].split()[:3]
            except (OSError, ValueError):
                continue
            if int(pgrp) == pgid and state != "Z":
                found.append(int(entry))
    return found


def running(pid):
    """Whether a process runs (a zombie has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


# How each block runs, by its first line (comments after "#" included).
def lines_each(fx, block):
    """Each line a command that must succeed (a prompt with nothing to say
    ends at once)."""
    for line in block:
        fx.shell(line, stdin="")


def transcript(fx, block):
    """"$ COMMAND" then what it prints: run it and compare."""
    shown = fx.shell(block[0][2:])
    expected = "\n".join(block[1:]).strip()
    if shown.strip() != expected:
        raise Failed("%r printed\n%s\nwhere the README shows\n%s" % (block[0], shown, expected))


def prompt_session(fx, block):
    """A pdehost command, then the lines typed at its prompt, ended as by
    Ctrl-D (a password typed with echo off is given on the next line, as at
    the terminal). The job must complete, and the recording backend must
    have received the account ID the session typed (a field it did not
    clear first still holds the user's name before it) and the password as
    job-password alone; the screen must not show the password."""
    needs_root(fx)
    script, account, secret = [], None, None
    for line in block[1:]:
        typed = fx.text(line[2:])
        if typed == "clear UserIDBox":
            account = ""
        elif typed.startswith("type UserIDBox "):
            if account is None:
                raise Failed("%r types into a field that holds the user's name: clear it first" % line)
            account += typed[len("type UserIDBox "):]
        if re.fullmatch(r"type (EnterPWBox|ConfirmPWBox|PINCodePWBox)", typed):
            typed, secret = typed + " " + SECRET, SECRET  # what the user types unseen
        script.append(typed)
    command = fx.text(block[0])
    status, out = fx.road().run("%s <<'__PDEREADME_EOF__'\n%s\n__PDEREADME_EOF__" % (command, "\n".join(script)))
    if status:
        raise Failed("%r exited %d: %s" % (block[0], status, out))
    done = re.search(r"^! job (\d+) completed$", out, re.M)
    if not done:
        raise Failed("the job did not complete:\n%s" % out)
    if SECRET in out:
        raise Failed("the password reached the screen:\n%s" % out)
    job = int(done.group(1))
    if "$dir" in block[0]:
        got = received(os.path.join(fx.road().var("dir"), "office"), job)
        fx.account = account
    else:
        got = fx.cupsd.received(QUEUE, job)
    if got is None:
        raise Failed("the backend received nothing for job %d" % job)
    options = got.argv[4].split(" ")
    if account is not None and "AccountID=" + account not in options:
        raise Failed("the backend received no AccountID=%s: %s" % (account, got.argv[4]))
    if secret and ("job-password=" + secret not in options or any(secret in o for o in options
                                                                  if not o.startswith("job-password="))):
        raise Failed("the password did not reach the backend as job-password alone: %s" % got.argv[4])


def received(folder, job):
    """What the recording backend in `folder` kept for a job (as
    testbed.Cupsd.received)."""
    path = os.path.join(folder, "job-%d" % job)
    if not os.path.isdir(path):
        return None
    with open(os.path.join(path, "argv"), "rb") as f:
        argv = [a.decode(errors="surrogateescape") for a in f.read().split(b"\0")[:-1]]
    return testbed.Received(argv, {}, b"")


def road_lines(fx, block):
    """The road's lines in its shell, each of which must succeed."""
    needs_root(fx)
    return "".join(fx.road().line(fx.text(line)) for line in block)


def road_received(fx, block):
    """What reached the printer: the job's attributes show the account the
    session typed and no password; the backend's arguments carry the
    password as job-password."""
    out = road_lines(fx, block)
    if fx.account is not None and "AccountID (nameWithoutLanguage) = %s\n" % fx.account not in out:
        raise Failed("no AccountID = %s among what the block shows:\n%s" % (fx.account, out))
    attributes = out.split("job-password=")[0]
    if SECRET in attributes or "job-password=" + SECRET not in out:
        raise Failed("the password must show only in the backend's arguments, as job-password:\n%s" % out)
    # The road's scheduler has the README's policy: it asks who sends a
    # request that would make a job.
    asked = subprocess.run([os.path.join(TOOLS, "ipp_op"), "--no-proof", os.path.join(fx.road().var("dir"), "cups.sock"),
                            "root", "Validate-Job", "/", "op:uri:printer-uri=ipp://localhost/printers/Office"],
                           capture_output=True, text=True)
    if asked.stdout.splitlines()[:1] != ["http-unauthorized"]:
        raise Failed("the road's scheduler answered Validate-Job without proof: %s%s" % (asked.stdout, asked.stderr))


def road_end(fx, block):
    """The road's end: its scheduler has stopped and its folder is gone."""
    needs_root(fx)
    pid, folder = fx.road().var("cupsd_pid"), fx.road().var("dir")
    if not pid.isdigit() or not folder:
        raise Failed("the road has no cupsd_pid or dir to end: %r, %r" % (pid, folder))
    road_lines(fx, block)
    if running(int(pid)) or os.path.exists(folder):
        raise Failed("cupsd %s still runs or its folder %s is left" % (pid, folder))


def dialog(fx, block):
    """The dialog opens on the queue; Escape closes it without a job."""
    needs_root(fx)
    line = fx.text(block[0])
    if "$dir" in line:
        line = line.replace("$dir", fx.road().var("dir"))
    argv = shlex.split(line)
    d = gtkface.Face(argv[:1] + ["--trace"] + argv[1:], "pdedialog")
    try:
        d.wait("panel", name="Job Accounting")
        d.window("Print")
        d.key("Escape")
        d.wait("cancel")
        if d.finish() != 0:
            raise Failed("pdedialog did not end with 0")
    finally:
        d.kill()


def agent_road(fx, block):
    """The administrator enables the queue, the agent runs in the session,
    a job from lp opens its window (canceled here, which closes it); the
    queue's hold default is cleared again for the other blocks."""
    needs_root(fx)
    agent = "%s --server %s --plugin %s" % (AGENT, fx.cupsd.socket, PLUGIN)
    enable, follow, send = (fx.text(line).split("#")[0].strip() for line in block)
    fx.shell(enable.replace("build/host/pdeagent", agent))
    fx.bed.defer(lambda: fx.shell("%s --disable %s" % (agent, QUEUE)))
    a = gtkface.Face(follow.rstrip("& ").replace("build/host/pdeagent", agent).split() + ["--trace"], "pdeagent")
    try:
        a.wait("start")
        job = re.search(r"-(\d+) ", fx.shell(send.replace("lp ", "lp -h %s " % fx.cupsd.socket, 1))).group(1)
        a.wait("job-window", job=int(job), open=True)
        fx.shell("cancel -h %s %s" % (fx.cupsd.socket, job))
        a.wait("job-window", job=int(job), open=False)
        a.proc.terminate()
        if a.finish() != 0:
            raise Failed("pdeagent did not end with 0")
    finally:
        a.kill()


def needs_root(fx):
    if not fx.root:
        raise Skipped("needs root and cupsd (a scheduler of the test's own)")


class Skipped(Exception):
    pass


def not_run(reason):
    def skip(fx, block):
        raise Skipped(reason)
    return skip


BLOCKS = {
    "make demo     # runs a job's road through the panel on the sample PPD":
        not_run("the set-up itself: this test runs inside make test"),
    "make deb                 # builds the packages below in build/":
        not_run("installs on this machine; install.deb builds, checks and runs the packages"),
    "PDE_CASES=cancel_close_and_come_back ctest --test-dir build -R '^agent\\.gtk$' --output-on-failure":
        not_run("one of the suite's own tests, which the suite runs (testbed.servers runs cases alone)"),
    "UPDATE_SESSIONS=1 ctest --test-dir build -R '^session\\.pincode$'":
        not_run("rewrites an expected file of the tree; the suite checks it as it is"),
    "build/host/pdehost --ppd samples/ppd/JobAccounting.ppd        # a prompt": lines_each,
    "$ printf 'open\\ntype EnterPWBox abc<\\nsave\\n' | build/host/pdehost --ppd samples/ppd/JobAccounting-NoPopup.ppd":
        transcript,
    "(umask 077; printf 'AccountPassword=s3cret\\nConfirmAcctPassword=s3cret\\n' > ~/.pdehost-settings)": lines_each,
    "lpadmin -p Office -E -v ipp://printer.example/ipp/print -P samples/ppd/JobAccounting.ppd":
        lambda fx, block: (needs_root(fx), fx.shell(block[0].replace("lpadmin ", "lpadmin -h %s " % fx.cupsd.socket))),
    'dir=$(mktemp -d) && chmod 755 "$dir"': road_lines,
    'build/host/pdehost --server "$dir/cups.sock" --printer Office': prompt_session,
    'build/host/pdedialog --server "$dir/cups.sock" --printer Office tests/data/page.pdf': dialog,
    'sock=$dir/cups.sock; ipptool -tv "ipp://${sock//\\//%2F}/jobs/1" get-job-attributes.test': road_received,
    'kill "$cupsd_pid" && wait "$cupsd_pid"; rm -rf "$dir"': road_end,
    "build/host/pdehost --ppd samples/ppd/JobAccounting.ppd --server SERVER": prompt_session,
    "  JobPrivateValues default AccountID job-account-id":
        not_run("a line of cupsd.conf, not a command; measured in the scheduler's tests"),
    "! job 16 is held: the job is held until a set time or a release; the wait ends here":
        not_run("what pdehost prints, not a command; tests/core/cups_test.sh checks such lines"),
    "build/host/pdedialog --server SERVER --printer QUEUE FILE": dialog,
    "build/host/pdeagent --enable QUEUE   # as root (the administrator), once": agent_road,
    "DefaultAuthType Basic":
        not_run("lines of cupsd.conf, not a command; tests/support/sitebed.py's server runs with them"),
    "JobPrivateValues default AccountID job-account-id":
        not_run("a line of cupsd.conf, not a command; tests/support/sitebed.py's server runs with it"),
    "  MaxClients 4100":
        not_run("lines of cupsd.conf, not a command; tests/core/site_test.py runs a scheduler with them"),
    "lpadmin -p QUEUE -E -v ipps://SERVER/printers/SERVERQUEUE -m everywhere":
        not_run("a forwarding queue's line: tests/core/forward_test.py runs it between two private schedulers"),
    "sed -e '/^\\*cupsFilter2\\{0,1\\}:/d' -e '$a *cupsFilter2: \"application/pdf application/pdf 0 -\"' VENDOR.ppd > forward.ppd":
        not_run("a forwarding queue's lines: tests/core/forward_test.py runs them between two private schedulers"),
    "<Limit Create-Job Print-Job Print-URI Validate-Job>":
        not_run("lines of cupsd.conf, not a command; tests/core/scheduler_test.py, the agent's tests, the README's "
                "private scheduler and this test's run with them"),
    "<Limit Get-Notifications>":
        not_run("lines of cupsd.conf, not a command; tests/core/scheduler_test.py shows what they let another user "
                "do, and bench/bench_fleet.py runs with them"),
}


def main():
    os.chdir(SRC)  # the README's paths are the source tree's
    status, passed, skipped = 0, 0, []
    with testbed.Testbed() as bed:
        fx = Fixture(bed)
        if fx.root:
            testbed.desktop(bed)
            gtkface.use_accessibility()
        for start, block in blocks():
            run = BLOCKS.get(block[0])
            if run is None:
                status = 1
                print("FAIL README.md:%d: a block this test does not know: %r (add it to BLOCKS)" % (start, block[0]))
                continue
            try:
                run(fx, block)
                passed += 1
                print("ok README.md:%d: %s" % (start, block[0]))
            except Skipped as e:
                skipped.append(start)
                print("-- README.md:%d: not run here: %s" % (start, e))
            except (Failed, gtkface.Failed, subprocess.TimeoutExpired) as e:
                status = 1
                print("FAIL README.md:%d: %s" % (start, e))
    print("%d ran, %d not run here, %s" % (passed, len(skipped), "failed" if status else "none failed"))
    return status


testbed.main(main)
