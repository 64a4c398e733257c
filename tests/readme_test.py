"""Every command block the README shows runs as shown: each block (an
indented code block) is listed here by its first line with how it runs;
a block the table does not list fails the test, so a new one cannot be
forgotten. Placeholders (a queue, a server, a port, a file) get a fixture:
a private scheduler, a private X server for the dialog, a home of the
test's own. Blocks that set up or install the project, or that are not
commands, are named with the reason they are not run here.
Usage: readme_test.py ATTRS PDEHOST PDEDIALOG PLUGIN SOURCE_DIR"""
import os
import random
import re
import shutil
import subprocess
import sys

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


class Fixture:
    """What the blocks' placeholders stand for: the build's programs, a
    home and a folder of the test's own, and (as root) a private scheduler
    with a queue for the blocks that name the system's scheduler
    ("/run/cups/cups.sock", "localhost:631") and "MyQueue";
    the README's own private scheduler (on a port of the test's choosing)
    serves the blocks that name it."""

    def __init__(self, bed):
        self.bed = bed
        self.home = bed.tempdir("pdereadme.")
        self.root = os.geteuid() == 0 and shutil.which("cupsd") is not None
        self.port = random.randrange(20000, 32000)
        self.cupsd = None
        if self.root:
            # With the README's policy, as it tells administrators to set
            # it; a client over TCP then needs a password, so the blocks
            # reach it over its socket, as they name the system's.
            self.cupsd = testbed.Cupsd(bed, TOOLS, tcp=True, policy=testbed.stock_policy(testbed.readme_policy(SRC)))
            self.cupsd.queue("MyQueue", os.path.join(SRC, "samples/ppd/JobAccounting.ppd"))

    def text(self, line):
        """A README line with the build's programs and the fixtures in it."""
        line = line.replace("build/host/pdehost", HOST).replace("build/host/pdedialog", DIALOG)
        line = line.replace("/tmp/jobacct", os.path.join(self.home, "jobacct"))
        line = line.replace("/tmp/office.out", os.path.join(self.home, "office.out"))
        line = line.replace("8631", str(self.port))
        line = line.replace("~/", self.home + "/")
        if self.cupsd:
            line = line.replace("/run/cups/cups.sock", self.cupsd.socket)
            line = line.replace("localhost:631", self.cupsd.server)
        line = line.replace("report.pdf", os.path.join(SRC, "tests/data/page.pdf"))
        if HOST in line and "--plugin" not in line:
            line = line.replace(HOST, HOST + " --plugin " + PLUGIN, 1)
        if DIALOG in line and "--plugin" not in line:
            line = line.replace(DIALOG, DIALOG + " --plugin " + PLUGIN, 1)
        return line

    def shell(self, line, stdin=None):
        done = subprocess.run(["bash", "-c", self.text(line)], cwd=SRC, input=stdin, capture_output=True, text=True,
                              env=dict(os.environ, HOME=self.home), timeout=120)
        if done.returncode:
            raise Failed("%r exited %d: %s%s" % (line, done.returncode, done.stdout, done.stderr))
        return done.stdout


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
    """A pdehost command, then the lines typed at its prompt (a password
    typed with echo off is given on the next line, as at the terminal)."""
    needs_root(fx)
    script = []
    for line in block[1:]:
        typed = fx.text(line[2:])
        script.append(typed)
        if re.fullmatch(r"type (EnterPWBox|ConfirmPWBox|PINCodePWBox)", typed):
            script[-1] = typed + " Zq9pw"  # what the user types unseen
    out = fx.shell(block[0], stdin="\n".join(script) + "\n")
    if not re.search(r"^! job \d+ completed$", out, re.M):
        raise Failed("the job did not complete:\n%s" % out)


def private_road(fx, block):
    """The README's own private scheduler: started as shown, stopped here."""
    needs_root(fx)
    folder = os.path.join(fx.home, "jobacct")
    fx.bed.defer(lambda: subprocess.run(["pkill", "-f", "cupsd -c %s/" % folder]))
    for line in block:
        fx.shell(line)


def dialog(fx, block):
    """The dialog opens on the queue; Escape closes it without a job."""
    needs_root(fx)
    argv = fx.text(block[0]).split()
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
    fx.shell(enable.replace("sudo ", "").replace("build/host/pdeagent", agent))
    fx.bed.defer(lambda: fx.shell("build/host/pdeagent --disable MyQueue".replace("build/host/pdeagent", agent)))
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
    "build/host/pdehost --ppd samples/ppd/JobAccounting.ppd        # a prompt": lines_each,
    "$ printf 'open\\ntype EnterPWBox abc<\\nsave\\n' | build/host/pdehost --ppd samples/ppd/JobAccounting-NoPopup.ppd":
        transcript,
    "(umask 077; printf 'AccountPassword=s3cret\\nConfirmAcctPassword=s3cret\\n' > ~/.pdehost-settings)": lines_each,
    "lpadmin -p Office -E -v ipp://printer.example/ipp/print -P samples/ppd/JobAccounting.ppd":
        lambda fx, block: (needs_root(fx), fx.shell(block[0].replace("lpadmin ", "lpadmin -h %s " % fx.cupsd.socket))),
    "mkdir -p /tmp/jobacct && chmod 755 /tmp/jobacct": private_road,
    "build/host/pdehost --server 127.0.0.1:8631 --printer Office": prompt_session,
    "build/host/pdedialog --server 127.0.0.1:8631 --printer Office tests/data/page.pdf": dialog,
    "build/host/pdehost --ppd samples/ppd/JobAccounting.ppd --server /run/cups/cups.sock": prompt_session,
    "  JobPrivateValues default AccountID job-account-id":
        not_run("a line of cupsd.conf, not a command; measured in the scheduler's tests"),
    "! job 16 is held: the job is held until a set time or a release; the wait ends here":
        not_run("what pdehost prints, not a command; tests/cups_test.sh checks such lines"),
    "build/host/pdedialog --server /run/cups/cups.sock --printer MyQueue report.pdf": dialog,
    "sudo build/host/pdeagent --enable MyQueue   # the administrator, once": agent_road,
    "<Limit Create-Job Print-Job Print-URI Validate-Job>":
        not_run("lines of cupsd.conf, not a command; tests/scheduler_test.py, the agent's tests and this test's "
                "scheduler run with them"),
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
