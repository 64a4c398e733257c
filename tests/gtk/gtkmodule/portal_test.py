# SPDX-License-Identifier: Apache-2.0
"""The print portal's dialog for a GTK 4 program: a private session bus
whose activation environment names the GTK 3 module (as the session's
unit puts it there), a private scheduler and X server, a small GTK 4
program of the tests' own printing under GDK_DEBUG=portals. The portal
asks its GTK backend, xdg-desktop-portal-gtk, a GTK 3 process the bus
starts, for the dialog: the module loads there and the tab comes; a
refusal keeps the portal's dialog open, and the job the program then hands
the portal on a call of its own reaches the backend with the panel's
values. Driven by real X input and AT-SPI, as module.gtk drives GTK 3
programs."""
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

ATTRS, MODULE, PLUGIN, SRC = sys.argv[1:5]
TOOLS = os.path.dirname(ATTRS)
GTK4_PRINT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gtk4_print.py")
PORTAL_BACKEND = "org.freedesktop.impl.portal.desktop.gtk"

sys.path.insert(0, os.path.join(SRC, "tests/support"))
sys.dont_write_bytecode = True
import gtkface  # noqa: E402
import testbed  # noqa: E402

Failed = gtkface.Failed
PANEL_ATTRIBUTES = ("AccountType", "Permission", "AccountID", "job-account-id", "job-password",
                    "job-password-encryption")


class Started:
    """A process the session bus started, known by its id."""

    def __init__(self, pid):
        self.pid, self.returncode = pid, None

    def poll(self):
        """None while it runs; once it has ended (its parent, the bus,
        may not have reaped it yet), 0."""
        try:
            with open("/proc/%d/stat" % self.pid) as f:
                if f.read().rpartition(")")[2].split()[0] not in ("Z", "X"):
                    return None
        except OSError:
            pass
        self.returncode = 0
        return 0

    def kill(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass

    def wait(self, timeout=None):
        testbed.wait_for("process %d to end" % self.pid, lambda: self.poll() is not None, timeout or gtkface.TIMEOUT)
        return 0


class PortalBackend(gtkface.Face):
    """The portal's GTK backend, driven as a face: its windows by its
    process id, its module's trace read from the session bus's log, where
    the bus sends the standard output of what it starts."""

    def __init__(self, pid, log):
        self.start = time.monotonic()
        self.name = "xdg-desktop-portal-gtk"
        self.desktop = tempfile.mkdtemp(prefix="pdeface.")
        self.proc = Started(pid)
        self.lines = queue.Queue()
        self.seen, self.raw, self.timed, self.stderr = [], [], [], []
        self._stderr_done = threading.Event()
        self._stderr_done.set()
        self.app = None
        threading.Thread(target=self._follow, args=(log,), daemon=True).start()

    def _follow(self, log):
        import json
        with open(log) as f:
            while True:
                line = f.readline()
                if not line:
                    time.sleep(0.02)
                    continue
                if not line.startswith("{"):
                    self.stderr.append(line)
                    continue
                self.timed.append((time.monotonic() - self.start, line))
                self.raw.append(line)
                self.lines.put(json.loads(line))


def backend_pid():
    """The process id of the portal's GTK backend once it has its name."""
    def ask():
        done = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                               "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                               PORTAL_BACKEND], capture_output=True, text=True)
        return int(done.stdout.split()[1].rstrip(",)")) if done.returncode == 0 else None
    return testbed.wait_for("the portal's GTK backend on the session bus", ask, gtkface.TIMEOUT)


def received(cupsd, queue_name, job):
    got = testbed.wait_for("the backend of %s to receive job %s" % (queue_name, job),
                           lambda: cupsd.received(queue_name, job), gtkface.TIMEOUT)
    options = {}
    for word in got.argv[4].split():
        name, _, value = word.partition("=")
        if name in PANEL_ATTRIBUTES:
            options[name] = value
    return options


def a_gtk4_program_prints_through_the_portal(cupsd, log):
    """The portal's dialog for the GTK 4 program shows the tab, typing is
    filtered, a value GTK would change is refused with the dialog kept
    open, and Print sends the job through the portal with the panel's
    values and job-hold-until=no-hold; the trace never shows the password."""
    app = gtkface.Face(["/usr/bin/python3", GTK4_PRINT, "S"], "gtk4_print", env={"GDK_DEBUG": "portals"})
    portal = None
    try:
        portal = PortalBackend(backend_pid(), log)
        portal.open_tab("S")
        portal.wait("policy", printer="S", asks=True)
        portal.typing_filtered()
        for outlet, text in (("UserIDBox", "True"), ("EnterPWBox", "Pq9pw"), ("ConfirmPWBox", "Pq9pw")):
            portal.retype(portal.control(outlet), text)
        portal.key("alt+p")
        if "true and false" not in portal.wait("refused", printer="S")["why"]:
            raise Failed("the portal's dialog refused Print for another reason")
        portal.wait("error", text="The job was not sent to S")
        portal.key("Return")
        portal.wait("error-closed")
        portal.window("Print")
        portal.retype(portal.control("UserIDBox"), "alice7")
        portal.wait("edit", field="UserIDBox", text="alice7")
        portal.key("alt+p")
        values = portal.wait("job-values", printer="S")
        if values["options"].get("job-hold-until") != "no-hold":
            raise Failed("the portal's job went with %s" % values["options"])
        done = app.wait("app-done")
        if done["result"] != "apply":
            raise Failed("the GTK 4 program's print operation ended with %s" % done)
        app.finish()
        job = testbed.wait_for("the portal's job on S", lambda: cupsd.newest_job("S"), gtkface.TIMEOUT)
        got = received(cupsd, "S", job)
        want = {"AccountType": "Accounting", "Permission": "Color", "AccountID": "alice7", "job-account-id": "alice7",
                "job-password": "Pq9pw", "job-password-encryption": "none"}
        if got != want:
            raise Failed("the backend received %s" % got)
        if "Pq9pw" in "".join(portal.raw):
            raise Failed("the trace shows the password")
    finally:
        app.kill()
        if portal:
            portal.kill()


def main():
    if os.environ.get("PDE_SANITIZED_BUILD"):
        # The module loads into the portal's GTK backend, a program built
        # without the sanitizers' runtime, which a module built with them
        # needs first in the program ("ASan runtime does not come first");
        # the plain build runs this test.
        print("a sanitizer build's module cannot load into the portal's GTK backend: skipped")
        return 77
    for tool in ("/usr/libexec/xdg-desktop-portal", "/usr/libexec/xdg-desktop-portal-gtk", "gdbus"):
        if not shutil.which(tool):
            print("%s is missing: `make deps` installs it" % tool)
            return 77
    if subprocess.run(["/usr/bin/python3", "-c", "import gi; gi.require_version('Gtk', '4.0')"],
                      capture_output=True).returncode:
        print("GTK 4's bindings (gir1.2-gtk-4.0) are missing: `make deps` installs them")
        return 77
    with testbed.Testbed() as bed:
        cupsd = testbed.Cupsd(bed, TOOLS, policy=testbed.stock_policy(testbed.readme_policy(SRC)))
        cupsd.queue("S", os.path.join(SRC, "samples/ppd/JobAccounting-NoPopup.ppd"), device="record")
        cupsd.lp("lpadmin", "-p", "S", "-o", "job-hold-until-default=indefinite")
        # What the session's unit puts into the bus's activation environment
        # (the bus starts its services with the environment it started
        # with); the portal's backend is chosen by the desktop's name.
        bed.setenv(GTK_MODULES="jobaccounting-gtk-module", GTK_PATH=os.path.dirname(os.path.dirname(MODULE)),
                   PDE_PLUGIN_PATH=os.path.dirname(PLUGIN), CUPS_SERVER=cupsd.server,
                   JOBACCOUNTING_GTK_MODULE_TRACE="1", XDG_CURRENT_DESKTOP="GNOME", LANGUAGE="en", LANG="C.UTF-8")
        session = testbed.desktop(bed)
        gtkface.use_accessibility()
        log = os.path.join(os.path.dirname(session.address.split("path=", 1)[1].split(",")[0]), "dbus-daemon.log")
        return testbed.run_cases((a_gtk4_program_prints_through_the_portal,), cupsd, log, failures=(Failed,))


testbed.main(main)
