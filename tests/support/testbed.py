# SPDX-License-Identifier: Apache-2.0
"""Private servers for the tests that need them, each waited for until it
really answers and stopped on every way out.

    sys.path.insert(0, os.path.join(SRC, "tests/support"))
    import testbed

    with testbed.Testbed() as bed:
        cupsd = testbed.Cupsd(bed, TOOLS)           # on its own socket
        cupsd.queue("Q", ppd)                       # a file device
        cupsd.queue("R", ppd, device="record")      # the recording backend
        testbed.desktop(bed)                        # X, D-Bus, AT-SPI
        ... cupsd.received("R", job) ...
        cupsd.restart()                             # same queues and jobs

    testbed.Cupsd(bed, TOOLS, policy=testbed.stock_policy())   # CUPS's own rules
    testbed.stock_policy(testbed.readme_policy(SRC))           # and the README's
    testbed.Cupsd(bed, TOOLS, system_bus=testbed.SystemBus(bed))  # D-Bus notifier
    owner, other = testbed.users(bed, 2)            # system accounts, then
    testbed.run_as(owner, ["lp", ...])              # removed at the end
    testbed.Installed(bed, testbed.build_tree(PROGRAM)).program("pdeagent")
    testbed.copy_for_others(bed, TOOLS + "/ipp_op") # what runs as another account

TOOLS is the build's folder of test helpers (cups_ready, ipp_job_attrs).
Each wait has a deadline, and a NotReady says what was waited for and what
the server said. Everything a Testbed started is stopped, last first, when
its block ends: normally, by an exception, or by SIGTERM, SIGINT or SIGHUP,
which raise Stopped (a BaseException, so no `except Exception` swallows
it). The servers also get SIGTERM as their parent-death signal, and the test
process adopts the orphans of its servers' own children (it is a child
subreaper), so nothing is left when the test is killed outright either
(ctest's timeout kills the whole process tree with SIGKILL).

A case that fails says what the servers saw: each server a test bed keeps
open (the scheduler: its jobs and its error log's tail) adds that to the
failure as a note, which run_cases and main print after the failure.

A test that runs its cases through run_cases runs only the ones
PDE_CASES names (NAME[,NAME...], each a case's function name as its "ok"
or "FAIL" line shows it), in the test's order; a name the test has not is
a failure that lists the names it has:

    PDE_CASES=cancel_close_and_come_back ctest --test-dir build -R '^agent\.gtk$' --output-on-failure"""
import collections
import ctypes
import os
import random
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

SUPPORT = os.path.dirname(os.path.abspath(__file__))
SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)

# Bounds on failures, not waits: each server answers in well under a second
# here, on two cores kept busy as well.
START_WITHIN = 20   # seconds for a server to answer its first request
STOP_WITHIN = 10    # seconds for one to end after SIGTERM, before SIGKILL

_PR_SET_CHILD_SUBREAPER = 36


class NotReady(Exception):
    """A server did not answer within its deadline, or ended first."""


class NotRun(Exception):
    """A program could not be run as another account: the account cannot
    reach it, or runuser itself failed."""


class Stopped(BaseException):
    """A signal ends the test; the with block unwinds and stops everything."""

    def __init__(self, signum):
        super().__init__("stopped by %s" % signal.Signals(signum).name)
        self.signum = signum


_open_beds = []  # the test beds whose with block runs, innermost last


def add_note(failure, what, text):
    """A note on a failure: `what` seen, then the text, indented."""
    text = text.rstrip() or "(nothing)"
    failure.add_note("-- %s:\n%s" % (what, "\n".join("   " + line for line in text.splitlines())))


def describe(failure):
    """A failure's message followed by its notes (what the test saw)."""
    for bed in _open_beds:
        bed.annotate(failure)
    return "\n".join([str(failure)] + list(getattr(failure, "__notes__", ())))


def wait_for(what, ready, within, ended=None, every=0.02):
    """Polls ready() until it gives a true value, which is returned. Raises
    NotReady naming `what` when `within` seconds pass first, or when ended()
    (the server has gone) says so first."""
    deadline = time.monotonic() + within
    while True:
        value = ready()
        if value:
            return value
        if ended is not None and ended():
            raise NotReady("%s: the server ended first" % what)
        if time.monotonic() >= deadline:
            raise NotReady("%s: not within %g s" % (what, within))
        time.sleep(every)


def _tail(path, size=2000):
    try:
        with open(path, "rb") as f:
            f.seek(max(os.path.getsize(path) - size, 0))
            return f.read().decode(errors="replace").strip()
    except OSError:
        return ""


def _log_lines(path, count=40):
    """The last lines of a scheduler's log, a message repeated on the lines
    before (the filters it misses at its start) told once with the count."""
    kept = []
    for line in _tail(path, 1 << 16).splitlines():
        # "E [04/Jan/2027:02:18:50 +0000] text": the level and the text
        level, _, rest = line.partition(" [")
        message = (level, rest.partition("] ")[2])
        if kept and kept[-1][0] == message:
            kept[-1][2] += 1
        else:
            kept.append([message, line, 1])
    return "\n".join(line + (" (%d times)" % n if n > 1 else "") for _, line, n in kept[-count:])


def children(parent=None):
    """The pids of the processes whose parent is `parent` (this process),
    zombies included."""
    parent = parent or os.getpid()
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
            except OSError:  # gone meanwhile
                continue
            if int(stat[stat.rindex(")") + 2:].split()[1]) == parent:
                found.append(int(entry))
    return found


class Server:
    """One process started by a Testbed, its output in a log file."""

    def __init__(self, name, argv, log, **popen):
        self.name, self.log = name, log
        with open(log, "wb") as out:
            # setpriv gives the server SIGTERM when this process dies, then
            # becomes the server (same pid).
            self.proc = subprocess.Popen(["setpriv", "--pdeathsig", "TERM", "--"] + argv, stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=subprocess.STDOUT, **popen)
        self.pid = self.proc.pid

    def ended(self):
        return self.proc.poll() is not None

    def output(self):
        return _tail(self.log)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(STOP_WITHIN)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Testbed:
    """What a test starts, stopped last first when the with block ends."""

    def __init__(self):
        self._undo = []
        self._handlers = {}
        self._signal = None
        self._reports = []
        self.folders = []  # made by tempdir

    def __enter__(self):
        _open_beds.append(self)
        for s in SIGNALS:
            self._handlers[s] = signal.signal(s, self._raise)
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
        return self

    def __exit__(self, kind, value, trace):
        if isinstance(value, Exception):
            self.annotate(value)  # while its servers still run
        _open_beds.remove(self)
        # A signal during the clean-up is kept for its end, not let through.
        for s in SIGNALS:
            signal.signal(s, self._note)
        try:
            self.close()
        finally:
            for s, h in self._handlers.items():
                signal.signal(s, h)
        if self._signal and kind is None:
            raise Stopped(self._signal)
        return False

    def _raise(self, signum, frame):
        raise Stopped(signum)

    def _note(self, signum, frame):
        self._signal = signum

    def report(self, what, seen):
        """On a failure while the test bed is open, seen() (text) is added to
        the failure as a note headed `what`."""
        self._reports.append((what, seen))

    def annotate(self, failure):
        """Adds each report to the failure, once."""
        done = failure.__dict__.setdefault("_testbed_reported", set())
        if id(self) in done:
            return
        done.add(id(self))
        for what, seen in self._reports:
            try:
                text = seen()
            except Exception as e:  # the server has gone, say so
                text = "(unavailable: %s)" % e
            add_note(failure, what, text)

    def defer(self, undo):
        """Calls undo() when the test bed closes (last deferred, first called)."""
        self._undo.append(undo)

    def setenv(self, **values):
        """Sets variables of this process's environment (and so of what it
        starts later) until the test bed closes."""
        for name, value in values.items():
            old = os.environ.get(name)
            self.defer(lambda name=name, old=old: os.environ.pop(name, None) if old is None else
                       os.environ.__setitem__(name, old))
            os.environ[name] = value

    def tempdir(self, prefix):
        """A folder removed at the end; others may enter it (cupsd's jobs run as lp)."""
        path = tempfile.mkdtemp(prefix=prefix, dir="/tmp")
        os.chmod(path, 0o755)
        self.folders.append(path)
        self.defer(lambda: shutil.rmtree(path, ignore_errors=True))
        return path

    def start(self, name, argv, log, **popen):
        server = Server(name, argv, log, **popen)
        self.defer(server.stop)
        return server

    def close(self):
        while self._undo:
            undo = self._undo.pop()
            try:
                undo()
            except Exception as e:  # the rest is still stopped
                print("testbed: while stopping: %s" % e, flush=True)
        self._stop_orphans()

    def _stop_orphans(self):
        """Ends every child process still running: the adopted ones (a
        server's children whose parent went first, such as the accessibility
        bus launcher the session bus started) and any the test left."""
        def reap():
            for pid in children():
                try:
                    os.waitpid(pid, os.WNOHANG)
                except ChildProcessError:
                    pass
            return not children()

        for pid in children():
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        try:
            wait_for("the adopted processes to end", reap, STOP_WITHIN)
        except NotReady:
            for pid in children():
                try:
                    os.kill(pid, signal.SIGKILL)
                    os.waitpid(pid, 0)
                except (ProcessLookupError, ChildProcessError):
                    pass


# ---------------------------------------------------------------------------
# CUPS

Received = collections.namedtuple("Received", "argv env document")


class Cupsd:
    """A private scheduler (tests/support/private-cupsd.sh lays it out) on
    its own socket, and with tcp=True on a loopback port as well (and on
    ADDRESS:port). `server` is what clients are given: the socket's path, or
    127.0.0.1:PORT with tcp. tools: the folder of cups_ready and
    ipp_job_attrs."""

    def __init__(self, bed, tools, loglevel="warn", tcp=False, address=None, policy=None, system_bus=None):
        self.bed, self.tools = bed, tools
        self.dir = bed.tempdir("pdecups.")
        self.socket = os.path.join(self.dir, "cups.sock")
        self.log = os.path.join(self.dir, "log/error_log")
        self.system_bus = system_bus
        self.policy = None
        if policy is not None:
            self.policy = os.path.join(self.dir, "policy.conf")
            with open(self.policy, "w") as f:
                f.write(policy)
        # A port is picked below the ephemeral range (32768 up), so no
        # outgoing connection holds it; when another program takes it before
        # cupsd binds, cupsd goes on without it and logs so before its first
        # answer (see cupsd.sh), and it starts again on another.
        for _ in range(5):
            self.port = random.randrange(20000, 32000) if tcp else None
            subprocess.run([os.path.join(SUPPORT, "private-cupsd.sh"), self.dir, str(self.port or "-"), loglevel,
                            address or "-"] + ([self.policy] if self.policy else []), check=True)
            if self._start(tcp):
                break
            self.proc.stop()
        else:
            raise NotReady("cupsd found no free loopback port in 5 tries")
        self.server = "127.0.0.1:%d" % self.port if tcp else self.socket
        bed.report("the scheduler in %s" % self.dir, self.seen)

    def _start(self, tcp):
        """Starts cupsd on the folder's configuration and waits until it
        answers; False when the port it was given is taken."""
        if os.path.exists(self.log):
            os.remove(self.log)
        argv = ["cupsd", "-f", "-c", self.dir + "/cupsd.conf", "-s", self.dir + "/cups-files.conf"]
        if self.system_bus:
            argv = self.system_bus.wrap(argv)
        self.proc = self.bed.start("cupsd", argv, os.path.join(self.dir, "cupsd.out"))
        ready = subprocess.run([os.path.join(self.tools, "cups_ready"), "--within", str(START_WITHIN), "--pid",
                                str(self.proc.pid), self.socket], capture_output=True, text=True)
        if ready.returncode:
            raise NotReady("%s\ncupsd said: %s\n%s" % (ready.stderr.strip(), self.proc.output(), self.errors()))
        return not tcp or "Unable to open listen socket" not in _tail(self.log, 1 << 20)

    def stop(self):
        """Stops the scheduler (it keeps its queues and jobs for a start)."""
        self.proc.stop()

    def start(self):
        """Starts the stopped scheduler again, on the same socket and port."""
        if not self._start(self.port is not None):
            raise NotReady("cupsd's port %d was taken while it was stopped" % self.port)

    def restart(self):
        """Stops the scheduler and starts it again once it answers; its
        queues, jobs and subscriptions are kept."""
        self.stop()
        self.start()

    def seen(self):
        """What a failure shows of the scheduler: its jobs, with their
        states and reasons, and the last lines of its error log."""
        if self.proc.ended():
            jobs = "(cupsd has ended: %s)" % self.proc.output()
        else:
            done = subprocess.run(["lpstat", "-h", self.socket, "-W", "all", "-l", "-o"], capture_output=True,
                                  text=True, timeout=STOP_WITHIN)
            jobs = (done.stdout + done.stderr).strip() or "(none)"
        return "jobs (lpstat -W all -l -o):\n%s\nthe end of %s:\n%s" % (jobs, self.log, _log_lines(self.log))

    def errors(self):
        """The error lines of its log."""
        return "\n".join(line for line in _tail(self.log, 1 << 16).splitlines() if line.startswith("E "))

    def lp(self, *argv, check=True):
        """Runs a CUPS command (lpadmin, lpstat, cancel, ...) against this
        scheduler, over its socket (where root has the administrator's rights
        by its peer credentials, whatever the policy)."""
        done = subprocess.run([argv[0], "-h", self.socket] + list(argv[1:]), capture_output=True, text=True)
        if check and done.returncode:
            raise RuntimeError("%s: %s" % (" ".join(argv), done.stderr.strip()))
        return done.stdout

    def queue(self, name, ppd, device="file"):
        """An enabled queue printing to a file device (its path is returned)
        or, with device="record", to the recording backend (its folder is
        returned; read it with received())."""
        if device == "file":
            out = os.path.join(self.dir, name + ".out")
            open(out, "w").close()
            uri = "file://" + out
        elif device == "record":
            out = os.path.join(self.dir, "records", name)
            os.makedirs(out)
            uri = "record:" + out
        else:
            raise ValueError(device)
        shutil.chown(out, "lp", "lp")  # the backend runs as lp
        self.lp("lpadmin", "-p", name, "-E", "-v", uri, "-P", ppd)
        return out

    def received(self, name, job):
        """What the recording backend of queue NAME was handed for a job:
        argv (argv[1] on: job ID, user, title, copies, options, [file]), env
        (a dict) and document (bytes); None when it has kept nothing."""
        folder = os.path.join(self.dir, "records", name, "job-%d" % int(job))
        if not os.path.isdir(folder):
            return None

        def read(what):
            with open(os.path.join(folder, what), "rb") as f:
                return f.read()

        argv = [a.decode(errors="surrogateescape") for a in read("argv").split(b"\0")[:-1]]
        env = dict(e.decode(errors="surrogateescape").partition("=")[::2] for e in read("env").split(b"\0")[:-1])
        return Received(argv, env, read("document"))

    def jobs(self):
        return [line for line in self.lp("lpstat", "-W", "all", "-o", check=False).splitlines() if line.strip()]

    def newest_job(self, queue):
        """The id of the newest job of a queue, ended or not, or None."""
        out = self.lp("lpstat", "-W", "all", "-o", queue, check=False).split()
        ids = [int(w.rpartition("-")[2]) for w in out if w.startswith(queue + "-")]
        return max(ids) if ids else None

    def job_attrs(self, user, job):
        """Every attribute of a job as USER sees it over IPP (ipp_job_attrs)."""
        # ipp_job_attrs takes HOST:PORT; a socket's path takes any port.
        server = self.server + ":0" if self.server.startswith("/") else self.server
        return subprocess.run([os.path.join(self.tools, "ipp_job_attrs"), server, user, str(job)],
                              capture_output=True, text=True, check=True).stdout


# ---------------------------------------------------------------------------
# System accounts

USER_PREFIX = "pdet"


def _alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


def users(bed, count):
    """`count` system accounts, named pdetPIDa, pdetPIDb, ..., removed when
    the test bed closes. Those of an earlier test that was killed outright
    (whose PID is gone) are removed first."""
    with open("/etc/passwd") as f:
        for line in f:
            name = line.split(":", 1)[0]
            digits = name[len(USER_PREFIX):-1]
            if name.startswith(USER_PREFIX) and digits.isdigit() and not _alive(int(digits)):
                subprocess.run(["userdel", name], capture_output=True)
    names = []
    for letter in "abcdefgh"[:count]:
        name = "%s%d%s" % (USER_PREFIX, os.getpid(), letter)
        subprocess.run(["userdel", name], capture_output=True)
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name], check=True,
                       capture_output=True)
        bed.defer(lambda name=name: subprocess.run(["userdel", name], capture_output=True))
        names.append(name)
    return names


# The checkout, and the build trees installed from (Installed): places
# another account may be unable to enter. A clone may sit in a folder only
# its owner can enter (root's home, mktemp -d and the homes Debian's adduser
# makes are 0700), so nothing another account runs may come from there.
CHECKOUT = os.path.realpath(os.path.dirname(os.path.dirname(SUPPORT)))
_trees = {CHECKOUT}


def build_tree(path):
    """The CMake build tree that holds path (the nearest folder above with a
    CMakeCache.txt), or None."""
    folder = os.path.dirname(os.path.realpath(path))
    while folder != "/":
        if os.path.exists(os.path.join(folder, "CMakeCache.txt")):
            return folder
        folder = os.path.dirname(folder)
    return None


def _within(path, folder):
    return path == folder or path.startswith(folder.rstrip("/") + "/")


def run_as(user, argv, **popen):
    """argv run as a system account (runuser), its output captured, with
    the checkout (and every build tree installed from) out of its reach, as
    it is where the clone lies in a folder only its owner can enter: it
    runs from "/" unless given a cwd, without this process's TMPDIR and
    XDG_RUNTIME_DIR, in a mount namespace of its own where
    those folders are empty and closed to it. A path among the arguments
    that lies in one of them is refused at once (give a copy_for_others()
    or an Installed program), and NotRun says so; NotRun too when runuser
    could not start the program, with what it said."""
    real = lambda arg: os.path.realpath(arg) if arg.startswith("/") else None
    for arg in argv:
        path = real(arg.partition("=")[2] if arg.startswith("-") else arg)
        tree = path and (build_tree(path) or next((t for t in _trees if _within(path, t)), None))
        if tree:
            raise NotRun("%s would run %s as %s, from %s, which another account may not be able to enter "
                         "(a clone in a folder of mode 0700): give it a copy (testbed.copy_for_others or "
                         "testbed.Installed)" % (os.path.basename(argv[0]), arg, user, tree))
    hidden = [t for t in sorted(_trees) if not any(t != u and _within(t, u) for u in _trees)]
    # tmpfs over each folder, closed to all but root; then runuser.
    script = 'for d; do [ "$d" = -- ] && break; mount -t tmpfs -o mode=0700,size=4k pdehidden "$d" || exit 125; ' \
             'shift; done; shift; exec runuser "$@"'
    popen.setdefault("cwd", "/")
    # This process's own folders for temporary and run-time files may be
    # closed to others (libpam-tmpdir gives root TMPDIR=/tmp/user/0, mode
    # 0700; XDG_RUNTIME_DIR is 0700): the account uses the system's.
    popen["env"] = {k: v for k, v in popen.get("env", os.environ).items() if k not in ("TMPDIR", "XDG_RUNTIME_DIR")}
    done = subprocess.run(["unshare", "--mount", "--propagation", "private", "--", "sh", "-c", script, "sh"] + hidden +
                          ["--", "-u", user, "--"] + list(argv), capture_output=True, text=True, **popen)
    said = [line for line in done.stderr.splitlines() if line.startswith(("runuser: ", "mount: ", "unshare: "))]
    if done.returncode and said:
        raise NotRun("%s could not run %s: %s" % (user, " ".join(argv), "; ".join(said)))
    return done


def copy_for_others(bed, program):
    """A copy of one of the build's programs that needs no library of the
    build (a test helper, such as ipp_op), in a folder of the test bed that
    every account may enter; one copy a test bed."""
    copies = bed.__dict__.setdefault("_copies", {})
    if program not in copies:
        folder = bed.tempdir("pdebin.")
        copies[program] = shutil.copy(program, folder)
        os.chmod(copies[program], 0o755)
    return copies[program]


class Installed:
    """The build installed (cmake --install --prefix) into a folder of the
    test bed that every account may enter, for what runs as another
    account; the installed programs find their library and the bundle
    relative to themselves, so none of them reaches into the build tree
    (run_as keeps it out of reach). `plugin` is the installed bundle."""

    def __init__(self, bed, build):
        self.prefix = os.path.join(bed.tempdir("pdeinst."), "usr")
        # The folders it makes are left to the umask: others must enter them.
        mask = os.umask(0o022)
        try:
            done = subprocess.run(["cmake", "--install", build, "--prefix", self.prefix], capture_output=True,
                                  text=True)
        finally:
            os.umask(mask)
        if done.returncode:
            raise NotRun("cmake --install %s --prefix %s: %s" % (build, self.prefix, (done.stdout + done.stderr).strip()))
        _trees.add(os.path.realpath(build))
        found = [os.path.join(root, name) for root, dirs, _ in os.walk(self.prefix) for name in dirs
                 if name == "JobAccount2PDE.plugin"]
        if len(found) != 1:
            raise NotRun("the installation in %s has %d bundles: %s" % (self.prefix, len(found), found))
        self.plugin = found[0]

    def program(self, name):
        return os.path.join(self.prefix, "bin", name)


STOCK_CUPSD_CONF = "/usr/share/cups/cupsd.conf.default"


def stock_policy(first=""):
    """The access rules CUPS installs (DefaultAuthType, the Location blocks
    and the default Policy of its cupsd.conf.default), for Cupsd(policy=...);
    `first` goes at the head of the default Policy, before its own Limits."""
    kept, depth, in_policy = [], 0, False
    with open(STOCK_CUPSD_CONF) as f:
        for line in f:
            bare = line.strip()
            if not bare or bare.startswith("#"):
                continue
            if bare.startswith("DefaultAuthType"):
                kept.append(bare)
            elif bare.startswith("<Location") or depth and not in_policy:
                kept.append(line.rstrip())
                depth += bare.startswith("<Location") - bare.startswith("</Location")
            elif bare == "<Policy default>" or in_policy:
                kept.append(line.rstrip())
                if bare == "<Policy default>":
                    in_policy = True
                    kept.append(first.rstrip("\n"))
                elif bare == "</Policy>":
                    in_policy = False
    return "\n".join(line for line in kept if line) + "\n"


def readme_policy(src):
    """The policy lines the README gives ("Who may make and change a held
    job"), as it shows them: the indented block that starts with
    <Limit Create-Job, for stock_policy(first=...)."""
    with open(os.path.join(src, "README.md")) as f:
        lines = f.read().splitlines()
    for i, line in enumerate(lines):
        if line.lstrip().startswith("<Limit Create-Job"):
            indent = line[:len(line) - len(line.lstrip())]
            block = []
            for line in lines[i:]:
                if not line.startswith(indent) or not line.strip():
                    break
                block.append("  " + line[len(indent):])
            return "\n".join(block) + "\n"
    raise ValueError("the README shows no <Limit Create-Job ...> block")


# ---------------------------------------------------------------------------
# A desktop: X server, session bus, accessibility bus

def _read_line(fd, what, server, within):
    """The first line a server writes to fd (its readiness report)."""
    deadline = time.monotonic() + within
    data = b""
    try:
        while not data.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise NotReady("%s: not within %g s\n%s said: %s" % (what, within, server.name, server.output()))
            chunk = os.read(fd, 4096)
            if not chunk:
                raise NotReady("%s: %s ended first\n%s said: %s" % (what, server.name, server.name, server.output()))
            data += chunk
    finally:
        os.close(fd)
    return data.decode().strip()


class Display:
    """A private X server (Xvfb) on a display number it picks itself, with
    its own cookie; DISPLAY and XAUTHORITY are set for this process and so
    for everything it starts afterwards."""

    def __init__(self, bed, size="1280x1024x24"):
        folder = bed.tempdir("pdex.")
        self.auth = os.path.join(folder, "Xauthority")
        # One MIT-MAGIC-COOKIE-1 for any display (family FamilyWild, no
        # address or number), so the file is written before the number is known.
        field = lambda b: struct.pack(">H", len(b)) + b
        with open(self.auth, "wb") as f:
            f.write(struct.pack(">H", 0xFFFF) + field(b"") + field(b"") + field(b"MIT-MAGIC-COOKIE-1") +
                    field(os.urandom(16)))
        # -displayfd: the server writes its display number there once it
        # accepts connections.
        r, w = os.pipe()
        self.server = bed.start("Xvfb", ["Xvfb", "-displayfd", str(w), "-screen", "0", size, "-nolisten", "tcp",
                                         "-auth", self.auth], os.path.join(folder, "Xvfb.log"), pass_fds=(w,))
        os.close(w)
        self.display = ":" + _read_line(r, "the X server to report its display", self.server, START_WITHIN)
        bed.setenv(DISPLAY=self.display, XAUTHORITY=self.auth)
        # And a real answer, from a client with the cookie.
        wait_for("the X server on %s to answer" % self.display,
                 lambda: subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True).returncode == 0,
                 START_WITHIN, self.server.ended)


def _dbus(address, what, within):
    """A connection to the bus at address, once the bus answers."""
    from gi.repository import Gio, GLib
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    deadline = time.monotonic() + within
    while True:
        try:
            return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        except GLib.Error as e:
            if time.monotonic() >= deadline:
                raise NotReady("%s: not within %g s (%s)" % (what, within, e.message))
        time.sleep(0.02)


def _call(bus, what, within, name, path, interface, method, args=None, reply="()"):
    """A method call answered within the deadline (retried while the service
    starts); its answer unpacked."""
    from gi.repository import Gio, GLib
    deadline = time.monotonic() + within
    while True:
        left = deadline - time.monotonic()
        try:
            return bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply), Gio.DBusCallFlags.NONE,
                                 max(int(left * 1000), 1), None).unpack()
        except GLib.Error as e:
            if time.monotonic() >= deadline:
                raise NotReady("%s: not within %g s (%s)" % (what, within, e.message))
        time.sleep(0.02)


class SystemBus:
    """A private D-Bus system bus, for the scheduler's D-Bus notifier and
    its listeners. The notifier connects to the system bus's fixed address
    (it is given no environment of ours: measured with cupsd 2.4.2, neither
    PassEnv nor SetEnv reach a notifier), so a scheduler started with
    Cupsd(system_bus=...) runs in a mount namespace of its own where this
    bus's folder is /run/dbus; a listener is given `address`. Any user may
    connect, send and receive signals on it."""

    def __init__(self, bed):
        self.folder = bed.tempdir("pdesysbus.")
        conf = os.path.join(self.folder, "system.conf")
        with open(conf, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    "<busconfig><type>system</type><listen>unix:path=%s/system_bus_socket</listen>"
                    "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow send_type=\"signal\"/>"
                    "<allow receive_type=\"signal\"/>"
                    "</policy></busconfig>\n" % self.folder)
        r, w = os.pipe()
        self.server = bed.start("system bus", ["dbus-daemon", "--config-file=" + conf, "--nofork", "--nopidfile",
                                               "--print-address=%d" % w], os.path.join(self.folder, "dbus-daemon.log"),
                                pass_fds=(w,))
        os.close(w)
        self.address = _read_line(r, "the system bus to report its address", self.server, START_WITHIN)
        bus = _dbus(self.address, "the system bus to accept a client", START_WITHIN)
        _call(bus, "the system bus to answer GetId", START_WITHIN, "org.freedesktop.DBus", "/org/freedesktop/DBus",
              "org.freedesktop.DBus", "GetId", reply="(s)")
        bus.close_sync(None)

    def wrap(self, argv):
        """argv run where this bus is the system bus at its fixed address."""
        return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                'mount --bind "$0" /run/dbus && exec "$@"', self.folder] + argv


class SessionBus:
    """A private D-Bus session bus; DBUS_SESSION_BUS_ADDRESS is set for this
    process and its later children. It starts the services it has files for
    (the accessibility bus launcher) with the environment of its start, so
    start it after the Display.

    XDG_RUNTIME_DIR is set to a folder of its own as well. The launcher puts
    the accessibility bus's socket there, and without it at one path for
    all of the user's launchers (~/.cache/at-spi/bus, bus_N with DISPLAY :N;
    measured with at-spi2-core 2.46): a second test's bus then takes the
    path over, and once that test ends the first one's clients reach no bus
    ("Couldn't connect to accessibility bus")."""

    def __init__(self, bed):
        folder = bed.tempdir("pdebus.")
        self.runtime = os.path.join(folder, "runtime")
        os.mkdir(self.runtime, 0o700)
        bed.setenv(XDG_RUNTIME_DIR=self.runtime)
        # What it starts finds its accessibility bus through it, not through
        # an address left from an earlier bus.
        env = {k: v for k, v in os.environ.items() if k != "AT_SPI_BUS_ADDRESS"}
        r, w = os.pipe()
        self.server = bed.start("dbus-daemon", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                                "--address=unix:path=%s/bus" % folder, "--print-address=%d" % w],
                                os.path.join(folder, "dbus-daemon.log"), pass_fds=(w,), env=env)
        os.close(w)
        # It prints its address once it listens; then it must answer.
        self.address = _read_line(r, "the session bus to report its address", self.server, START_WITHIN)
        bed.setenv(DBUS_SESSION_BUS_ADDRESS=self.address)
        self.bus = _dbus(self.address, "the session bus to accept a client", START_WITHIN)
        _call(self.bus, "the session bus to answer GetId", START_WITHIN, "org.freedesktop.DBus", "/org/freedesktop/DBus",
              "org.freedesktop.DBus", "GetId", reply="(s)")


class AccessibilityBus:
    """The accessibility (AT-SPI) bus, started through the session bus as a
    desktop starts it, with its registry answering. AT_SPI_BUS_ADDRESS is
    set for this process and its later children, so every accessible
    application (GTK's bridge) and pyatspi go to this bus straight away,
    without asking the session bus again."""

    def __init__(self, bed, session):
        what = "the session bus to start the accessibility bus (org.a11y.Bus.GetAddress)"
        self.address = _call(session.bus, what, START_WITHIN, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                             "GetAddress", reply="(s)")[0]
        (launcher,) = _call(session.bus, "the session bus to name the launcher's process", START_WITHIN,
                            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                            "GetConnectionUnixProcessID", _variant("(s)", ("org.a11y.Bus",)), "(u)")
        bed.defer(lambda: _end(launcher))
        bus = _dbus(self.address, "the accessibility bus at %s to accept a client" % self.address, START_WITHIN)
        # Any message to the registry starts it; the Peer interface answers
        # on any object.
        _call(bus, "the accessibility registry (org.a11y.atspi.Registry) to answer", START_WITHIN,
              "org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.freedesktop.DBus.Peer", "Ping")
        bus.close_sync(None)
        bed.setenv(AT_SPI_BUS_ADDRESS=self.address)


def _variant(kind, value):
    from gi.repository import GLib
    return GLib.Variant(kind, value)


def _end(pid):
    """SIGTERM to a process this one did not start (the bus launcher), and
    a wait until it is gone; it is adopted once its parent has ended, and
    reaped then by Testbed.close."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return

    def gone():
        try:
            with open("/proc/%d/stat" % pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0] == "Z"
        except OSError:
            return True

    try:
        wait_for("the accessibility bus launcher (pid %d) to end" % pid, gone, STOP_WITHIN)
    except NotReady:
        os.kill(pid, signal.SIGKILL)


def desktop(bed):
    """An X display, a session bus and the accessibility bus on it, all
    answering: what a GTK face and pyatspi need. Import pyatspi after it."""
    Display(bed)
    session = SessionBus(bed)
    AccessibilityBus(bed, session)
    return session


# ---------------------------------------------------------------------------
# Running a test

def cannot_run(tools, as_root_because):
    """Why a test cannot run on this machine, for its "skipped: ..." line:
    the first of `tools` not on PATH, or that it is not root (the test needs
    root because of `as_root_because`); None when it can."""
    for tool in tools:
        if not shutil.which(tool):
            return "%s missing" % tool
    if os.geteuid() != 0:
        return "not root (%s)" % as_root_because
    return None


def chosen_cases(cases):
    """The cases PDE_CASES names, in the order of `cases` (all of them when
    it is unset or empty), and the names it gives that `cases` lacks."""
    wanted = [name.strip() for name in os.environ.get("PDE_CASES", "").split(",") if name.strip()]
    names = [case.__name__ for case in cases]
    return ([case for case in cases if not wanted or case.__name__ in wanted],
            [name for name in wanted if name not in names])


def in_a_bed(case):
    """The case, run as case(bed) in a test bed of its own, under its own
    name (for run_cases)."""
    def run():
        with Testbed() as bed:
            case(bed)
    run.__name__ = case.__name__
    return run


def run_cases(cases, *args, failures=(Exception,)):
    """Runs each case(*args), printing "ok NAME (S s)" or "FAIL NAME: why"
    for a failure of the kinds given (or NotRun) with what the test saw (its
    notes, and those of the open test beds' servers), then a tally; answers
    0 when all passed, else 1. Only the cases PDE_CASES names run, when it
    names any (see above); a failed case's line is followed by how to run
    it alone."""
    chosen, unknown = chosen_cases(cases)
    if unknown:
        print("FAIL: PDE_CASES names %s, which this test has not; its cases: %s"
              % (", ".join(unknown), ", ".join(case.__name__ for case in cases)), flush=True)
        return 1
    cases = chosen
    passed = 0
    for case in cases:
        start = time.monotonic()
        try:
            case(*args)
            passed += 1
            print("ok %s (%.1f s)" % (case.__name__, time.monotonic() - start))
        except tuple(failures) + (NotRun,) as e:
            print("FAIL %s (%.1f s): %s" % (case.__name__, time.monotonic() - start, describe(e)), flush=True)
            print("  (alone: PDE_CASES=%s with ctest -R naming this test)" % case.__name__, flush=True)
    print("%d passed, %d failed" % (passed, len(cases) - passed))
    return 0 if passed == len(cases) else 1


def main(run):
    """Ends the process with run()'s status; a server that never answered,
    or a signal that stopped the test, is a failure that says so (each
    server has been stopped by then)."""
    try:
        status = run()
    except (NotReady, NotRun) as e:
        print("FAIL: %s" % describe(e))
        status = 1
    except Stopped as e:
        print("FAIL: %s" % e)
        status = 128 + e.signum
    sys.exit(status)
