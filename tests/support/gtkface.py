"""A GTK face of ours driven as a user would: the program started with
--trace (one JSON event a line, read as it comes), real X input through
xdotool, and its widgets read back through the accessibility bus (AT-SPI).
Import it any time; call use_accessibility() once testbed.desktop() is up."""
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

TIMEOUT = 15  # seconds for any one thing a face should do

# GTK's own criticals, not the face's: GTK 3.24.38 gives this one when an
# accessibility client has walked a notebook's tabs and the dialog closes
# (measured with a bare GtkPrintUnixDialog).
GTK_OWN_CRITICALS = ("gtk_notebook_get_tab_label: assertion 'list != NULL' failed",)

pyatspi = None  # imported once the accessibility bus answers


def use_accessibility():
    """Imports the accessibility bindings, once the bus they reach answers."""
    global pyatspi
    import pyatspi as bindings
    pyatspi = bindings
    return bindings


class Failed(Exception):
    pass


def debug(start, text):
    if os.environ.get("PDE_DIALOG_DEBUG"):
        print("%.2f %s" % (time.monotonic() - start, text), flush=True)


class Face:
    """A running face; `argv` is its whole command line, --trace included,
    and `name` says which program it is in messages."""

    def __init__(self, argv, name):
        self.start = time.monotonic()
        self.name = name
        # GLib's slice allocator hides use after free from AddressSanitizer
        # and valgrind: plain malloc lets them see GTK's blocks too.
        # The system's data (GSettings schemas, MIME types, themes) but no
        # desktop files: no viewer opens the help page, whatever this
        # machine has installed, and the face says it cannot be opened.
        self.desktop = tempfile.mkdtemp(prefix="pdeface.")
        for entry in os.listdir("/usr/share"):
            if entry != "applications":
                os.symlink(os.path.join("/usr/share", entry), os.path.join(self.desktop, entry))
        env = dict(os.environ, G_SLICE="always-malloc", XDG_DATA_DIRS=self.desktop, XDG_DATA_HOME=self.desktop)
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        self.lines = queue.Queue()
        self.seen = []
        self.raw = []
        self.stderr = []
        self._stderr_done = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._read_stderr, daemon=True).start()
        self.app = None

    def _read(self):
        for line in self.proc.stdout:
            self.raw.append(line)
            debug(self.start, "  trace " + line.strip())
            self.lines.put(json.loads(line))
        self.lines.put(None)

    def _read_stderr(self):
        for line in self.proc.stderr:
            self.stderr.append(line)
        self._stderr_done.set()

    def wait(self, what, **fields):
        """The next trace event of that kind whose fields match."""
        debug(self.start, "wait %s %s" % (what, fields))
        deadline = time.monotonic() + TIMEOUT
        for e in self.seen:
            if e.get("event") == what and all(e.get(k) == v for k, v in fields.items()):
                self.seen.remove(e)
                return e
        while True:
            left = deadline - time.monotonic()
            try:
                e = self.lines.get(timeout=max(left, 0.01))
            except queue.Empty:
                raise Failed("no %s %s in the trace (saw %s)" % (what, fields, self.seen))
            if e is None:
                self.lines.put(None)
                self.proc.wait()
                raise Failed("%s ended before %s %s: %s" % (self.name, what, fields, "".join(self.stderr)))
            if e.get("event") == what and all(e.get(k) == v for k, v in fields.items()):
                return e
            self.seen.append(e)

    def events(self, what):
        return [e for e in self.seen if e.get("event") == what]

    def application(self):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            for app in pyatspi.Registry.getDesktop(0):
                if app is not None and app.get_process_id() == self.proc.pid:
                    self.app = app
                    return app
            time.sleep(0.05)
        raise Failed("%s never joined the accessibility bus" % self.name)

    def find(self, pred, root=None, showing=True):
        """The first accessible under root (the whole application) that
        matches, polled until it appears."""
        deadline = time.monotonic() + TIMEOUT
        while True:
            found = pyatspi.findDescendant(root or self.application(), lambda a: a is not None and pred(a) and (
                not showing or a.getState().contains(pyatspi.STATE_SHOWING)))
            if found is not None:
                return found
            if time.monotonic() > deadline:
                raise Failed("no accessible matched")
            time.sleep(0.05)

    def control(self, outlet):
        return self.find(lambda a: a.description == outlet)

    def item(self, role, name):
        return self.find(lambda a: a.getRole() == role and a.name == name)

    def window(self, title):
        """Gives the X focus to one of the face's windows by its title."""
        debug(self.start, "window " + title)
        ids = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(self.proc.pid),
                              "--name", "^%s$" % title], capture_output=True, text=True, timeout=TIMEOUT).stdout.split()
        if not ids:
            raise Failed("no window " + title)
        subprocess.check_call(["xdotool", "windowfocus", "--sync", ids[-1]])

    def shot(self, title, name):
        """With PDE_DIALOG_PICTURES set (make pictures), a screenshot of a
        window into that folder."""
        folder = os.environ.get("PDE_DIALOG_PICTURES")
        if not folder:
            return
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid), "--name",
                              "^%s$" % title], capture_output=True, text=True).stdout.split()
        subprocess.check_call(["/usr/bin/import", "-window", ids[-1], os.path.join(folder, name + ".png")])

    def click(self, accessible):
        debug(self.start, "click %s %s" % (accessible.description, accessible.name))
        x, y, w, h = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.check_call(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"])

    def pick(self, popup, title):
        """Picks an item of a pop-up (a combo box) by its title."""
        self.click(self.control(popup))
        self.click(self.item(pyatspi.ROLE_MENU_ITEM, title))
        self.wait("pick", popup=popup, item=title)

    def retype(self, field, text):
        """Clicks into a field, selects all, deletes it and types text."""
        self.click(field)
        self.key("ctrl+a", "BackSpace")
        self.type(text)

    def type(self, text):
        if text:
            subprocess.check_call(["xdotool", "type", "--delay", "5", text])

    def key(self, *keys):
        subprocess.check_call(["xdotool", "key", "--delay", "5"] + list(keys))

    def text(self, accessible):
        return accessible.queryText().getText(0, -1)

    def criticals(self):
        """The GLib and GTK criticals and warnings the face caused."""
        return [line.strip() for line in self.stderr if ("-CRITICAL **" in line or "-WARNING **" in line) and
                not any(own in line for own in GTK_OWN_CRITICALS)]

    def finish(self):
        try:
            status = self.proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise Failed("%s did not end" % self.name)
        self._stderr_done.wait(TIMEOUT)
        if status != 0:
            sys.stdout.write("".join(self.stderr)[-int(os.environ.get("PDE_DIALOG_STDERR", "6000")):])
        if self.criticals():
            raise Failed("%s reported:\n  %s" % (self.name, "\n  ".join(self.criticals())))
        return status

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.desktop, ignore_errors=True)


class Dialog(Face):
    """pdedialog printing `doc`, the queue `printer` selected."""

    def __init__(self, dialog, plugin, cupsd, doc, printer, *more):
        super().__init__([dialog, "--trace", "--server", cupsd.server, "--printer", printer, "--plugin", plugin,
                          "--lang", "en", "--user-name", "Dialog Test"] + list(more) + [doc], "pdedialog")

    def open_tab(self, printer):
        """Waits for the printer's panel and makes its tab current."""
        self.wait("panel", printer=printer, name="Job Accounting")
        self.window("Print")
        self.click(tab(self, "Job Accounting"))
        self.wait("show")


def tab(face, name):
    return face.find(lambda a: a.getRole() == pyatspi.ROLE_PAGE_TAB and a.name == name)


def showing(accessible):
    return accessible.getState().contains(pyatspi.STATE_SHOWING)
