# SPDX-License-Identifier: Apache-2.0
"""The GTK 3 module in a GTK 3 program's own print dialog, driven as a user
would: a private cupsd, the tests' own small print program (print_app)
started with GTK_MODULES naming the module, real X input through xdotool,
the widgets read back through the accessibility bus, and what the backend
received compared with pdedialog's job for the same entries.
PDE_CASES=NAME[,NAME...] runs only the cases it names (testbed.run_cases)."""
import os
import shutil
import subprocess
import sys
import time

ATTRS, APP, MODULE, DIALOG, PLUGIN, SRC = sys.argv[1:7]
TOOLS = os.path.dirname(ATTRS)  # cups_ready is built beside ipp_job_attrs
MODULE_NAME = "jobaccounting-gtk-module"

sys.path.insert(0, os.path.join(SRC, "tests/support"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import gtkface  # noqa: E402
import testbed  # noqa: E402

pyatspi = None  # the accessibility bindings, once their bus answers (main)
Failed = gtkface.Failed
tab = gtkface.tab

# The panel's own job attributes, as the backend gets them in its options.
PANEL_ATTRIBUTES = ("AccountType", "Permission", "AccountID", "job-account-id", "job-accounting-user-id",
                    "job-password")


def module_env(cupsd):
    """The module found by its name, as a session names it in GTK_MODULES,
    tracing to standard output; the program's libcups reaches the private
    scheduler as its environment says."""
    return {"GTK_MODULES": MODULE_NAME, "GTK_PATH": os.path.dirname(os.path.dirname(MODULE)),
            "JOBACCOUNTING_GTK_MODULE_TRACE": "1", "CUPS_SERVER": cupsd.server,
            "PDE_PLUGIN_PATH": os.path.dirname(PLUGIN), "LANGUAGE": "en", "LANG": "C.UTF-8"}


class App(gtkface.Face):
    """print_app with its settings file, the printer `printer` selected."""

    def __init__(self, cupsd, settings, printer):
        self.settings = settings
        super().__init__([APP, settings, printer], "print_app", env=module_env(cupsd))

    def open_tab(self, printer):
        """The tab, once the server has said whether the queue's policy
        asks who makes its jobs (Print waits for nothing)."""
        super().open_tab(printer)
        self.policy = self.wait("policy", printer=printer)

    def saved(self):
        with open(self.settings) as f:
            return f.read()


def received(cupsd, queue, job):
    deadline = time.monotonic() + gtkface.TIMEOUT
    while (got := cupsd.received(queue, job)) is None and time.monotonic() < deadline:
        time.sleep(0.1)
    if got is None:
        raise Failed("the backend of %s received nothing for job %s" % (queue, job))
    return got


def panel_options(got):
    """The panel's attributes among the options the backend was handed."""
    options = {}
    for word in got.argv[4].split():
        name, _, value = word.partition("=")
        if name in PANEL_ATTRIBUTES:
            options[name] = value
    return options


def wait_job(cupsd, queue, after):
    deadline = time.monotonic() + gtkface.TIMEOUT
    while time.monotonic() < deadline:
        job = cupsd.newest_job(queue)
        if job is not None and job != after:
            return job
        time.sleep(0.1)
    raise Failed("no job reached %s" % queue)


def refused_then_cancel(app, cupsd, printer, account_id):
    """After a refusal of Print: its message closed, the account ID still
    there, then Escape; nothing was sent."""
    app.wait("error", text="The job was not sent to " + printer)
    app.key("Return")
    app.wait("error-closed")
    if app.text(app.control("UserIDBox")) != account_id:
        raise Failed("the account ID was lost after the refusal")
    app.window("Print")
    app.key("Escape")
    app.wait("app-done", result="cancel")
    app.finish()
    if cupsd.jobs():
        raise Failed("a refused Print sent a job: %s" % cupsd.jobs())


# ---------------------------------------------------------------------------
# The cases

def tab_follows_the_printer(cupsd, tmp):
    """No tab for a queue without the panel; the tab for one with it, its
    Help, typing filtered as in every face; none for Print to File; GTK's own
    tabs stay; Escape sends nothing and the saved settings stay clean."""
    app = App(cupsd, os.path.join(tmp, "follow.settings"), "N")
    try:
        app.wait("panel", printer="N", name=None)
        app.find(lambda a: a.getRole() == pyatspi.ROLE_PAGE_TAB and a.name == "General")
        if pyatspi.findDescendant(app.application(), lambda a: a is not None and
                                  a.getRole() == pyatspi.ROLE_PAGE_TAB and a.name == "Job Accounting"):
            raise Failed("a Job Accounting tab was added for a queue without the panel")
        app.window("Print")
        app.click(app.find(lambda a: a.getRole() == pyatspi.ROLE_TABLE_CELL and a.name == "S"))
        app.open_tab("S")
        # The Help button the tab brings answers in the dialog, which stays
        # open (no viewer for HTML here: the tab says so).
        app.key("alt+h")
        if not app.wait("help")["page"].endswith(".html"):
            raise Failed("Help opened no page of the bundle's")
        app.wait("error", text="The help page cannot be opened")
        app.key("Return")
        app.wait("error-closed")
        app.window("Print")
        app.typing_filtered()
        app.retype(app.control("EnterPWBox"), "Zq9pw")
        app.click(tab(app, "General"))
        app.click(app.find(lambda a: a.getRole() == pyatspi.ROLE_TABLE_CELL and a.name == "Print to File"))
        app.wait("printer", name=None)
        if gtkface.tab_shows(app, "Job Accounting"):
            raise Failed("the Job Accounting tab still shows for Print to File")
        for own in ("General", "Page Setup"):
            app.find(lambda a: a.getRole() == pyatspi.ROLE_PAGE_TAB and a.name == own)
        app.window("Print")
        app.key("Escape")
        app.wait("app-done", result="cancel")
        if app.finish() != 0:
            raise Failed("print_app did not end with status 0")
        if cupsd.jobs():
            raise Failed("Escape sent a job: %s" % cupsd.jobs())
        if "Zq9pw" in "".join(app.raw):
            raise Failed("the trace shows the password")
    finally:
        app.kill()


def refusals_keep_the_dialog_open(cupsd, tmp):
    """A mismatched password pair shows the PPD's warning and the dialog
    stays open with the entries kept; an account ID GTK would send as a
    boolean (true) is refused, saying why; neither sends anything."""
    app = App(cupsd, os.path.join(tmp, "refuse.settings"), "S")
    try:
        app.open_tab("S")
        for outlet, text in (("UserIDBox", "bob"), ("EnterPWBox", "Zq9pw"), ("ConfirmPWBox", "Zq9px")):
            app.retype(app.control(outlet), text)
        app.key("alt+p")
        alert = app.wait("alert")
        if "must match" not in alert["text"]:
            raise Failed("the alert says %r" % alert["text"])
        app.window("Job Accounting")
        app.key("Return")
        app.wait("alert-closed")
        if app.text(app.control("UserIDBox")) != "bob":
            raise Failed("the account ID was lost after the alert")
        # An account ID GTK would send as a yes-or-no value.
        app.window("Print")
        app.retype(app.control("ConfirmPWBox"), "Zq9pw")
        app.retype(app.control("UserIDBox"), "True")
        app.wait("edit", field="UserIDBox", text="True")
        app.key("alt+p")
        refused = app.wait("refused", printer="S")
        if "true and false" not in refused["why"]:
            raise Failed("the refusal says %r" % refused["why"])
        refused_then_cancel(app, cupsd, "S", "True")
        if app.events("app-run") and app.events("app-run")[0]["result"] == "apply":
            raise Failed("the program was told Print after a refusal")
    finally:
        app.kill()


def print_reaches_the_backend_as_pdedialog(cupsd, tmp):
    """Print sends the job with the panel's values (the same the backend
    gets from pdedialog's job for the same entries), job-hold-until=no-hold,
    and nothing of them lands in the program's saved settings; the
    program's signal handlers, locale, environment, dumpable flag and
    libcups settings stay as they were."""
    settings = os.path.join(tmp, "print.settings")
    app = App(cupsd, settings, "S")
    before = cupsd.newest_job("S")
    try:
        app.open_tab("S")
        app.retype(app.control("UserIDBox"), "alice7")
        app.retype(app.control("EnterPWBox"), "Zq9pw")
        app.retype(app.control("ConfirmPWBox"), "Zq9pw")
        app.key("alt+p")
        values = app.wait("job-values", printer="S")
        app.wait("app-done", result="apply")
        before, after = app.wait("app-state", when="before"), app.wait("app-state", when="after")
        if before["state"] != after["state"]:
            raise Failed("the program's process changed: %s, then %s" % (before["state"], after["state"]))
        # The job's own settings, as the program sees them once GTK has
        # sent it: the values went in, the password is wiped out of them.
        after = [e for e in app.events("app-job") if e["status"] > 3]  # past GTK_PRINT_STATUS_SENDING_DATA
        if not after or "cups-AccountID" not in after[-1]["keys"] or "cups-job-password" in after[-1]["keys"]:
            raise Failed("the job's settings held %s once sent" % after)
        if app.finish() != 0:
            raise Failed("print_app did not end with status 0")
        if "Zq9pw" in "".join(app.raw):
            raise Failed("the trace shows the password")
    finally:
        app.kill()
    module_job = wait_job(cupsd, "S", before)
    got = panel_options(received(cupsd, "S", module_job))
    # The queue holds jobs by default: the backend has it only if no-hold
    # reached the scheduler (GTK sends it as a name, which cupsd takes).
    hold = [line for line in cupsd.job_attrs("root", module_job).splitlines() if line.startswith("job-hold-until ")]
    if values["options"].get("job-hold-until") != "no-hold" or hold != ["job-hold-until (nameWithoutLanguage) = no-hold"]:
        raise Failed("the module's job was made with %s" % hold)
    saved = app.saved()
    for word in ("alice7", "Zq9pw", "job-password", "AccountID", "job-account-id"):
        if word in saved:
            raise Failed("the program's saved settings hold %r:\n%s" % (word, saved))
    for user in ("root", "someone-else"):
        if "Zq9pw" in cupsd.job_attrs(user, module_job):
            raise Failed("the password shows to %s" % user)

    d = gtkface.Dialog(DIALOG, PLUGIN, cupsd, DOC, "S", "--raw")
    try:
        d.open_tab("S")
        d.retype(d.control("UserIDBox"), "alice7")
        d.retype(d.control("EnterPWBox"), "Zq9pw")
        d.retype(d.control("ConfirmPWBox"), "Zq9pw")
        d.key("alt+p")
        job = d.wait("job", printer="S", ok=True)
        d.finish()
    finally:
        d.kill()
    theirs = panel_options(received(cupsd, "S", job["id"]))
    if got != theirs:
        raise Failed("the module's job went with %s, pdedialog's with %s" % (got, theirs))
    if got.get("AccountID") != "alice7" or got.get("job-password") != "Zq9pw":
        raise Failed("the job went with %s" % got)


def one_tab_in_pdedialog(cupsd, tmp):
    """pdedialog's own dialog, the module loaded: one Job Accounting tab."""
    d = gtkface.Face([DIALOG, "--trace", "--server", cupsd.server, "--printer", "S", "--plugin", PLUGIN, "--lang",
                      "en", DOC], "pdedialog", env=dict(module_env(cupsd), JOBACCOUNTING_GTK_MODULE_TRACE="0"))
    try:
        d.wait("panel", printer="S", name="Job Accounting")
        tab(d, "Job Accounting")
        tabs = gtkface.tabs_named(d, "Job Accounting")
        if len(tabs) != 1:
            raise Failed("pdedialog shows %d Job Accounting tabs" % len(tabs))
        d.window("Print")
        d.key("Escape")
        d.wait("cancel")
        d.finish()
    finally:
        d.kill()


def gtk_changes_true_false_and_commas(cupsd, tmp):
    """What GTK's CUPS backend makes of a "cups-NAME" value, the rule the
    module's refusal rests on: true and false in any case go as booleans,
    a comma splits a value into a set, and neither quotes nor a backslash
    keep one together (they stay in the value); a plain value goes as a
    name."""
    before = cupsd.newest_job("S")
    sent = gtkface.Face([APP, "--send", "S", os.path.join(SRC, "tests/data/page.pdf"), "cups-ja-true=True",
                         "cups-ja-false=false", "cups-ja-comma=a,b", "cups-ja-quoted='a,b'", "cups-ja-escaped=a\\,b",
                         "cups-ja-name=Alice7"], "print_app", env=dict(module_env(cupsd), GTK_MODULES=""))
    try:
        if sent.finish() != 0:
            raise Failed("print_app --send failed: %s" % "".join(sent.stderr))
    finally:
        sent.kill()
    job = wait_job(cupsd, "S", before)
    attrs = [line for line in cupsd.job_attrs("root", job).splitlines() if line.startswith("ja-")]
    # The quotes and the backslash that keep a comma inside one value stay
    # in it: no spelling sends "a,b" as the one name it is.
    want = {"ja-true (boolean) = true", "ja-false (boolean) = false", "ja-comma (1setOf nameWithoutLanguage) = a,b",
            "ja-quoted (nameWithoutLanguage) = 'a,b'", "ja-escaped (nameWithoutLanguage) = a\\,b",
            "ja-name (nameWithoutLanguage) = Alice7"}
    if not want <= set(attrs):
        raise Failed("GTK sent %s" % attrs)
    cupsd.lp("cancel", str(job))


def mapped(proc, name):
    with open("/proc/%d/maps" % proc.pid) as f:
        return name in f.read()


def nothing_loaded_before_a_cups_queue(cupsd, tmp):
    """A dialog on Print to File loads nothing of the module's but the
    module itself; selecting a CUPS queue loads the tab part."""
    app = App(cupsd, os.path.join(tmp, "lazy.settings"), "Print to File")
    try:
        app.window("Print")
        app.find(lambda a: a.getRole() == pyatspi.ROLE_TABLE_CELL and a.name == "S")
        if not mapped(app.proc, "libjobaccounting-gtk-module.so"):
            raise Failed("GTK did not load the module")
        for part in ("jobaccounting-gtk-tab.so", "libpdeplatform", "JobAccount2PDE.so"):
            if mapped(app.proc, part):
                raise Failed("%s was loaded before a CUPS queue was selected" % part)
        app.click(app.find(lambda a: a.getRole() == pyatspi.ROLE_TABLE_CELL and a.name == "S"))
        app.wait("panel", printer="S", name="Job Accounting")
        if not mapped(app.proc, "jobaccounting-gtk-tab.so"):
            raise Failed("the panel came without the tab part")
        app.window("Print")
        app.key("Escape")
        app.wait("app-done", result="cancel")
        app.finish()
    finally:
        app.kill()


def a_bundle_that_cannot_load(cupsd, tmp):
    """A bundle that cannot be loaded: one line on standard error says why,
    the dialog stays as GTK made it, and Print still prints (the queue's
    own hold then holds the job, for pdeagent)."""
    plugins = os.path.join(tmp, "broken-plugins")
    os.makedirs(os.path.join(plugins, "JobAccount2PDE.plugin"), exist_ok=True)
    before = cupsd.newest_job("S")
    app = gtkface.Face([APP, os.path.join(tmp, "broken.settings"), "S"], "print_app",
                       env=dict(module_env(cupsd), PDE_PLUGIN_PATH=plugins))
    try:
        app.wait("panel", printer="S", name=None)
        app.window("Print")
        app.find(lambda a: a.getRole() == pyatspi.ROLE_PAGE_TAB and a.name == "General")
        if pyatspi.findDescendant(app.application(), lambda a: a is not None and
                                  a.getRole() == pyatspi.ROLE_PAGE_TAB and a.name == "Job Accounting"):
            raise Failed("a Job Accounting tab was added without a panel")
        app.key("alt+p")
        app.wait("app-done", result="apply")
        if app.finish() != 0:
            raise Failed("print_app did not end with status 0")
    finally:
        app.kill()
    said = [line for line in app.stderr if MODULE_NAME in line]
    if len(said) != 1 or "S: no Job Accounting tab" not in said[0]:
        raise Failed("the module said %r" % said)
    job = wait_job(cupsd, "S", before)
    hold = [line for line in cupsd.job_attrs("root", job).splitlines() if line.startswith("job-state ")]
    if hold != ["job-state (enum) = pending-held"]:
        raise Failed("the job without the panel's values is %s" % hold)
    cupsd.lp("cancel", str(job))


def the_installed_module(cupsd, tmp):
    """Installed (as the package lays it out), the module finds its tab
    part, the platform and the bundle from its own place: GTK_PATH names
    the installed GTK folder, nothing names the build tree. Without its
    tab part, it says so once and leaves the dialog alone."""
    build = os.path.dirname(os.path.dirname(APP))
    root = os.path.join(tmp, "root")
    for component in ("lib", "programs"):
        done = subprocess.run(["cmake", "--install", build, "--prefix", "/usr", "--component", component],
                              env=dict(os.environ, DESTDIR=root), capture_output=True, text=True)
        if done.returncode:
            raise Failed("the installation failed: %s" % done.stderr)
    modules = [d for d, _, files in os.walk(root) if d.endswith("gtk-3.0/modules") and
               "lib%s.so" % MODULE_NAME in files]
    if len(modules) != 1:
        raise Failed("the module is installed in %s" % modules)
    env = module_env(cupsd)
    del env["PDE_PLUGIN_PATH"]
    env["GTK_PATH"] = os.path.dirname(modules[0])
    app = gtkface.Face([APP, os.path.join(tmp, "installed.settings"), "S"], "print_app", env=env)
    try:
        app.wait("panel", printer="S", name="Job Accounting")
        with open("/proc/%d/maps" % app.proc.pid) as f:
            maps = f.read()
        for part in ("jobaccounting-gtk-tab.so", "libpdeplatform.so", "JobAccount2PDE.so"):
            lines = [line for line in maps.splitlines() if part in line]
            if not lines or build + "/" in lines[0] or root not in lines[0]:
                raise Failed("%s was loaded from %s" % (part, lines[:1]))
        app.window("Print")
        app.key("Escape")
        app.wait("app-done", result="cancel")
        app.finish()
    finally:
        app.kill()

    # A tab part that cannot be loaded (an installation half removed): the
    # dialog as GTK makes it, and one line on standard error saying why.
    tab_part = [os.path.join(d, f) for d, _, files in os.walk(root) for f in files if f == "jobaccounting-gtk-tab.so"]
    os.remove(tab_part[0])
    app = gtkface.Face([APP, os.path.join(tmp, "installed.settings"), "S"], "print_app", env=env)
    try:
        app.window("Print")
        app.find(lambda a: a.getRole() == pyatspi.ROLE_PAGE_TAB and a.name == "General")
        app.key("Escape")
        app.wait("app-done", result="cancel")
        if app.finish() != 0:
            raise Failed("print_app did not end with status 0")
    finally:
        app.kill()
    said = [line for line in app.stderr if MODULE_NAME in line]
    if len(said) != 1 or "go without the Job Accounting tab" not in said[0] or "jobaccounting-gtk-tab.so" not in said[0]:
        raise Failed("the module said %r" % said)


def focus_any(face):
    """Gives the X focus to a visible window of the face's, whatever its title."""
    deadline = time.monotonic() + gtkface.TIMEOUT
    while time.monotonic() < deadline:
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(face.proc.pid), "--name", "."],
                             capture_output=True, text=True).stdout.split()
        if ids and subprocess.run(["xdotool", "windowfocus", "--sync", ids[-1]], capture_output=True).returncode == 0:
            return
        time.sleep(0.1)
    raise Failed("%s shows no window" % face.name)


def evince_prints_through_the_tab(cupsd, tmp):
    """A real GTK 3 program from Debian: Evince's own print dialog (Ctrl+P)
    shows the tab for the queue it last printed to; Print reaches the
    backend with the panel's values, and Evince's saved print settings
    (its print-settings file) hold none of them."""
    if not EVINCE:
        print("  (evince is not installed: case skipped)")
        return
    if os.environ.get("PDE_SANITIZED_BUILD"):
        # A module built with the sanitizers needs their runtime first in the
        # program, which only the tests' own program has; the plain build
        # runs this case.
        print("  (a sanitizer build's module cannot load into Evince, built without the sanitizers' runtime: case skipped)")
        return
    config = os.path.join(tmp, "evince-config")
    os.makedirs(os.path.join(config, "evince"), exist_ok=True)
    saved = os.path.join(config, "evince", "print-settings")
    with open(saved, "w") as f:
        f.write("[Print Settings]\nprinter=S\n")
    before = cupsd.newest_job("S")
    app = gtkface.Face([EVINCE, os.path.join(SRC, "tests/data/page.pdf")], "evince",
                       env=dict(module_env(cupsd), XDG_CONFIG_HOME=config, XDG_CACHE_HOME=os.path.join(tmp, "cache")))
    try:
        focus_any(app)
        app.key("ctrl+p")
        app.wait("panel", printer="S", name="Job Accounting")
        app.window("Print")
        app.click(tab(app, "Job Accounting"))
        app.wait("show")
        app.wait("policy", printer="S")
        app.retype(app.control("UserIDBox"), "evin7")
        app.retype(app.control("EnterPWBox"), "Ev9pw")
        app.retype(app.control("ConfirmPWBox"), "Ev9pw")
        app.key("alt+p")
        app.wait("job-values", printer="S")
        job = wait_job(cupsd, "S", before)
        got = panel_options(received(cupsd, "S", job))
        if got.get("AccountID") != "evin7" or got.get("job-password") != "Ev9pw":
            raise Failed("Evince's job went with %s" % got)
        deadline = time.monotonic() + gtkface.TIMEOUT
        while "printer=S" not in open(saved).read() or os.path.getsize(saved) < 40:
            if time.monotonic() > deadline:
                raise Failed("Evince did not save its print settings")
            time.sleep(0.1)
        text = open(saved).read()
        for word in ("evin7", "Ev9pw", "job-password", "job-account-id"):
            if word in text:
                raise Failed("Evince's saved print settings hold %r:\n%s" % (word, text))
        if "Ev9pw" in "".join(app.raw):
            raise Failed("the trace shows the password")
    finally:
        app.kill()


EVINCE = shutil.which("evince")
DOC = None


def policy_that_trusts_the_name(cupsd, tmp):
    """A queue under the policy CUPS installs, which takes the name a
    client sends for who is there: the module puts no accounting on a job
    anyone could change (the held-job road's rule), so Print is refused
    with the lines its administrator must add, the entries are kept, and
    nothing is sent."""
    stock = testbed.Cupsd(cupsd.bed, TOOLS, policy=testbed.stock_policy())
    stock.queue("T", os.path.join(SRC, "samples/ppd/JobAccounting-NoPopup.ppd"), device="record")
    app = App(stock, os.path.join(tmp, "trusting.settings"), "T")
    try:
        app.open_tab("T")
        policy = app.policy
        if policy["asks"] or "Validate-Job" not in policy["trusted"]:
            raise Failed("the module found the stock policy %s" % policy)
        for outlet, text in (("UserIDBox", "bob"), ("EnterPWBox", "Zq9pw"), ("ConfirmPWBox", "Zq9pw")):
            app.retype(app.control(outlet), text)
        app.key("alt+p")
        refused = app.wait("refused", printer="T")
        if "does not ask who sends a request" not in refused["why"] or "<Limit Create-Job" not in refused["why"]:
            raise Failed("the refusal says %r" % refused["why"])
        refused_then_cancel(app, stock, "T", "bob")
        if "Zq9pw" in "".join(app.raw):
            raise Failed("the trace shows the password")
    finally:
        app.kill()


def a_printer_found_on_the_network(cupsd, tmp):
    """A printer GTK's CUPS backend found on the network itself (announced
    by Avahi, here a stand-in on a private system bus, pointing at another
    scheduler's queue over IPP): GTK names it after the announced service,
    its spaces made underscores, and once it is picked has the program's
    scheduler make a temporary queue of that name whose device is the
    printer's address (measured with GTK 3.24.38 and cupsd 2.4.2). That
    queue is no administrator's: it gets no tab, and the job GTK sends to
    it goes without the panel's values."""
    # The printer on the network takes a job from anyone, as printers do.
    remote = testbed.Cupsd(cupsd.bed, TOOLS, tcp=True, policy=testbed.stock_policy())
    remote.queue("NetQ", os.path.join(SRC, "samples/ppd/JobAccounting-NoPopup.ppd"), device="record")
    system = testbed.SystemBus(cupsd.bed)
    log = os.path.join(tmp, "avahi.log")
    avahi = cupsd.bed.start("Avahi's stand-in", ["/usr/bin/python3", os.path.join(SRC, "tests/support/avahi_service.py"),
                                                 "Office on the network", str(remote.port), "printers/NetQ"], log,
                            env=dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=system.address))
    testbed.wait_for("Avahi's stand-in to own its name", lambda: avahi.output().startswith("ready"), gtkface.TIMEOUT,
                     avahi.ended)
    name = "Office_on_the_network"
    app = gtkface.Face([APP, os.path.join(tmp, "network.settings"), "N"], "print_app",
                       env=dict(module_env(cupsd), DBUS_SYSTEM_BUS_ADDRESS=system.address))
    try:
        testbed.wait_for("GTK to resolve the announced printer", lambda: "ResolveService" in avahi.output(),
                         gtkface.TIMEOUT, avahi.ended)
        app.window("Print")
        app.click(app.find(lambda a: a.getRole() == pyatspi.ROLE_TABLE_CELL and a.name == name,
                           what="the printer found on the network in the dialog's list"))
        app.wait("printer", name=name)
        # GTK has the program's scheduler make a queue for it, which the
        # scheduler calls temporary: no queue of the administrator's.
        app.wait("panel", printer=name, name=None, why="a printer found on the network, not a queue of the print "
                 "server's")
        app.window("Print")
        app.find(lambda a: a.getRole() == pyatspi.ROLE_PAGE_TAB and a.name == "General")
        if gtkface.tab_shows(app, "Job Accounting"):
            raise Failed("a printer found on the network shows a Job Accounting tab")
        app.key("alt+p")
        app.wait("app-done", result="apply")
        app.finish()
    finally:
        app.kill()
    job = testbed.wait_for("the job on the network printer", lambda: remote.newest_job("NetQ"), gtkface.TIMEOUT)
    got = panel_options(received(remote, "NetQ", job))
    if any(k in got for k in ("AccountID", "job-account-id", "job-password")):
        raise Failed("the network printer's job went with %s" % got)
    if app.events("job-values") or app.events("commit"):
        raise Failed("the module committed values for a printer found on the network")


def main():
    global pyatspi, DOC
    with testbed.Testbed() as bed:
        # The policy the README gives: the scheduler asks who makes and
        # changes each job, and the module puts the accounting on them.
        cupsd = testbed.Cupsd(bed, TOOLS, policy=testbed.stock_policy(testbed.readme_policy(SRC)))
        cupsd.queue("N", os.path.join(SRC, "samples/ppd/NoAccountID.ppd"))
        cupsd.queue("S", os.path.join(SRC, "samples/ppd/JobAccounting-NoPopup.ppd"), device="record")
        # As a queue set up for pdeagent: other programs' jobs are held.
        cupsd.lp("lpadmin", "-p", "S", "-o", "job-hold-until-default=indefinite")
        testbed.desktop(bed)
        pyatspi = gtkface.use_accessibility()
        tmp = bed.tempdir("pdemodule.")
        DOC = os.path.join(tmp, "doc.txt")
        with open(DOC, "w") as f:
            f.write("raw document\n")
        # Those that make no job first: they check that nothing was sent.
        cases = (tab_follows_the_printer, refusals_keep_the_dialog_open, policy_that_trusts_the_name, one_tab_in_pdedialog,
                 nothing_loaded_before_a_cups_queue, the_installed_module, gtk_changes_true_false_and_commas,
                 print_reaches_the_backend_as_pdedialog, evince_prints_through_the_tab, a_bundle_that_cannot_load,
                 a_printer_found_on_the_network)
        only = os.environ.get("PDE_MODULE_CASES")
        if only:
            cases = tuple(c for c in cases if c.__name__ in only.split(","))
        status = testbed.run_cases(cases, cupsd, tmp, failures=(Failed,))
    return status


testbed.main(main)
