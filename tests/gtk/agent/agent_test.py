# SPDX-License-Identifier: Apache-2.0
"""pdeagent driven as a user would: a private cupsd whose queue Q holds every
new job (its recording backend keeps what it is handed), jobs sent with lp,
pdeagent started with --trace, real X input through xdotool, and the
widgets read back through the accessibility bus (AT-SPI). The session bus
has no system bus beside it, so events come by Get-Notifications, unless a
case starts a system bus of its own.
PDE_CASES=NAME[,NAME...] runs only the cases it names (testbed.run_cases)."""
import collections
import os
import re
import shlex
import socket
import struct
import subprocess
import sys
import threading
import time
import types

ATTRS, AGENT, PLUGIN, SRC = sys.argv[1:5]
TOOLS = os.path.dirname(ATTRS)  # cups_ready and ipp_op are built beside ipp_job_attrs

sys.path.insert(0, os.path.join(SRC, "tests/support"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import gtkface  # noqa: E402
import testbed  # noqa: E402

Failed = gtkface.Failed
PPD = os.path.join(SRC, "tests/data/cups-queue.ppd")
NO_PANEL_PPD = os.path.join(SRC, "samples/ppd/NoAccountID.ppd")
DRIVERLESS_PPD = os.path.join(SRC, "samples/ppd/Driverless.ppd")
pyatspi = None  # the accessibility bindings, once their bus answers (main)
# The schedulers the agent serves ask who makes and changes a job, as the
# README's lines make them; the stock policy takes the name it is sent.
READMES_POLICY = testbed.stock_policy(testbed.readme_policy(SRC))


# No system bus unless a case gives one: the agent takes the road a desktop
# without one takes, whatever this machine runs.
NO_SYSTEM_BUS = {"DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/nonexistent/system_bus_socket"}


def Agent(cupsd, *more, env=None):
    return gtkface.Agent(AGENT, PLUGIN, cupsd, *more, env=env or NO_SYSTEM_BUS)


def lp(cupsd, queue, doc, *options):
    out = cupsd.lp("lp", "-d", queue, "-o", "raw", *options, doc)
    return int(re.search(r"request id is \S+-(\d+)", out).group(1))


def state(cupsd, job):
    attrs = cupsd.job_attrs("root", job)
    return re.search(r"^job-state \(enum\) = (\S+)", attrs, re.M).group(1)


def received(cupsd, queue, job):
    return testbed.wait_for("the backend of %s to receive job %d" % (queue, job), lambda: cupsd.received(queue, job),
                            30)


def options(got):
    """The job's options as the backend was handed them (argv[5])."""
    return dict(o.partition("=")[::2] for o in got.argv[4].split())


def lasting(attrs):
    """A job's attributes without the scheduler's clock."""
    return "\n".join(line for line in attrs.splitlines() if not line.startswith("job-printer-up-time "))


def expect(what, got, want):
    if got != want:
        raise Failed("%s: %r, not %r" % (what, got, want))


def no_secret_in(what, text, *secrets):
    for secret in secrets:
        if secret in text:
            raise Failed("%s shows a secret (%s):\n%s" % (what, secret, text))


# ---------------------------------------------------------------------------
# The cases

def cancel_in_window(agent, job):
    """Cancel Job pressed in the job's open window, and the cancel done."""
    agent.click(agent.button("Cancel Job"))
    agent.wait("cancel-job", job=job, ok=True)


def an_lp_job_through_the_window(t):
    """lp to the holding queue, with GTK's placeholder for the account ID and
    a password as a print option: the window opens and says the password is
    exposed; the placeholder is no entry; the account ID typed through real
    X input with a refused character rings the bell; Print with the
    confirmation window; the backend receives the values, the secret only
    as job-password, the exposed option taken away; the agent ends (--once)
    telling how the job ended."""
    cupsd, doc = t.cupsd, t.doc
    a = Agent(cupsd, "--once")
    try:
        start = a.wait("start")
        expect("the road", start["road"], "notifications")
        expect("dumpable", start["dumpable"], False)
        job = lp(cupsd, "Q", doc, "-o", "AccountID=None", "-o", "AccountPassword=Lp9secret", "-o",
                 "Permission=Mono")
        opened = a.job_window(job)
        expect("the window's queue", opened["queue"], "Q")
        expect("the window's job name", opened["name"], "doc.txt")
        expect("what the window says is exposed", opened["exposed"], ["AccountPassword"])
        field = a.control("UserIDBox")
        if a.text(field) in ("None", ""):
            raise Failed("the account ID field holds %r, the placeholder or nothing" % a.text(field))
        a.shot(opened["title"], "agent-window")
        a.retype(field, "b@o*b")
        a.wait("edit", field="UserIDBox", text="bob")
        expect("the account ID shown", a.text(field), "bob")
        beeps = [e for e in a.events("beep") if e["field"] == "UserIDBox"]
        expect("beeps for two refused characters", len(beeps), 2)
        for outlet in ("EnterPWBox", "ConfirmPWBox"):
            a.retype(a.control(outlet), "Zq9pw")
            a.wait("edit", field=outlet, text="********")
        a.click(a.button("Print"))
        confirm = a.wait("window", open=True)
        a.window(confirm["title"])
        a.key("Return")
        done = a.wait("set", job=job, ok=True)
        expect("the options set", done["options"],
               {"AccountType": "Accounting", "Permission": "Mono", "AccountID": "bob"})
        expect("what was taken away", done["removed"], ["AccountPassword"])
        a.wait("release", job=job, ok=True)
        end = a.wait("job-end", job=job)
        expect("how the job ended", end["how"], "completed")
        told = a.wait("message", job=job)
        if "printed" not in told["text"]:
            raise Failed("the agent said %r" % told["text"])
        expect("the agent's exit status", a.finish(), 0)
        got = options(received(cupsd, "Q", job))
        for key, want in (("AccountID", "bob"), ("job-account-id", "bob"), ("Permission", "Mono"),
                          ("job-password", "Zq9pw"), ("job-password-encryption", "none"), ("AccountPassword", "")):
            expect("the backend's %s" % key, got.get(key), want)
        for key, value in got.items():
            if key != "job-password":
                no_secret_in("the backend's option %s" % key, value, "Zq9pw", "Lp9secret")
        no_secret_in("the job's attributes", cupsd.job_attrs("someone-else", job), "Zq9pw", "Lp9secret")
        no_secret_in("the trace", "".join(a.raw), "Zq9pw", "Lp9secret")
    finally:
        a.kill()


def the_printer_holds_it_again(t):
    """A job sent with its account type (lp -o AccountType=Pincode) opens
    with the PIN-code layout; once released, the printer refuses the
    account and holds it (its backend exits 3 with its words): the agent
    says so, with the printer's words, and the job's window opens again."""
    cupsd, doc = t.cupsd, t.doc
    folder = os.path.join(cupsd.dir, "records", "H")
    for name, text in (("say", "JOBSTATE: account-authorization-failed\nERROR: The account was refused.\n"),
                       ("status", "3")):
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
    a = Agent(cupsd)
    try:
        a.wait("start")
        job = lp(cupsd, "H", doc, "-o", "AccountType=Pincode")
        a.job_window(job)
        pin = a.control("PINCodePWBox")
        if gtkface.showing(a.find(lambda x: x.description == "UserIDBox", showing=False)):
            raise Failed("the account ID shows under the job's PIN-code account type")
        a.click(pin)
        a.type("8642")
        a.wait("edit", field="PINCodePWBox", text="********")
        a.click(a.button("Print"))
        a.wait("release", job=job, ok=True)
        end = a.wait("job-end", job=job)
        expect("how the job ended", end["how"], "held")
        told = a.wait("message", job=job)
        for words in ("held again", "The account was refused."):
            if words not in told["text"]:
                raise Failed("the agent said %r, without %r" % (told["text"], words))
        expect("what the backend got as the password", options(received(cupsd, "H", job)).get("job-password"), "8642")
        a.job_window(job)
        cancel_in_window(a, job)
        no_secret_in("the trace", "".join(a.raw), "8642")
        expect("the agent's exit status", a.end(), 0)
    finally:
        a.kill()


def a_driverless_queue(t):
    """A queue of IPP accounting (the attributes CUPS writes into a
    driverless printer's PPD, no vendor options): its held job's window has
    the account ID and the PIN code; the backend receives them as
    job-account-id and job-password, with job-accounting-user-id, and no
    PPD option."""
    cupsd, doc = t.cupsd, t.doc
    a = Agent(cupsd)
    try:
        a.wait("start")
        job = lp(cupsd, "D", doc)
        a.job_window(job)
        a.retype(a.control("UserIDBox"), "dept7")
        a.wait("edit", field="UserIDBox", text="dept7")
        a.retype(a.control("PINCodePWBox"), "4321")
        a.wait("edit", field="PINCodePWBox", text="********")
        a.click(a.button("Print"))
        a.wait("release", job=job, ok=True)
        a.wait("job-end", job=job)
        got = options(received(cupsd, "D", job))
        for key, want in (("job-account-id", "dept7"), ("job-password", "4321"), ("job-accounting-user-id", "root"),
                          ("AccountID", None), ("PINCode", None)):
            expect("the backend's %s" % key, got.get(key), want)
        no_secret_in("the trace", "".join(a.raw), "4321")
        expect("the agent's exit status", a.end(), 0)
    finally:
        a.kill()


def a_refusal_leaves_the_job_as_it_was(t):
    """A job whose own choices conflict in the queue's PPD (lp -o
    AccountType=None -o Permission=Print): Print says why over the window,
    sets nothing and releases nothing; the window stays for a correction."""
    cupsd, doc = t.cupsd, t.doc
    a = Agent(cupsd)
    try:
        a.wait("start")
        job = lp(cupsd, "Q", doc, "-o", "AccountType=None", "-o", "Permission=Print")
        before = lasting(cupsd.job_attrs("root", job))
        opened = a.job_window(job)
        a.click(a.button("Print"))
        error = a.wait("error")
        if "conflict" not in error["detail"]:
            raise Failed("the refusal says %r" % error["detail"])
        a.window(opened["title"])  # the message, titled as the window
        a.key("Return")
        a.wait("error-closed")
        if a.events("set") or a.events("release"):
            raise Failed("a refused Print set or released the job")
        expect("the refused job's attributes", lasting(cupsd.job_attrs("root", job)), before)
        a.window(opened["title"])
        cancel_in_window(a, job)
        expect("the agent's exit status", a.end(), 0)
    finally:
        a.kill()


def cancel_close_and_come_back(t):
    """Two held jobs, one window at a time: Cancel Job cancels the first and
    says so; the second's window then opens, Escape leaves it held and says
    how to come back; --list shows it, --job opens it again."""
    cupsd, doc = t.cupsd, t.doc
    a = Agent(cupsd)
    try:
        a.wait("start")
        first, second = lp(cupsd, "Q", doc), lp(cupsd, "Q", doc)
        a.job_window(first)
        cancel_in_window(a, first)
        told = a.wait("message", job=first)
        if "canceled" not in told["text"]:
            raise Failed("after Cancel Job the agent said %r" % told["text"])
        a.job_window(second)
        order = [(e["job"], e["open"]) for e in map(gtkface.json.loads, a.raw) if e.get("event") == "job-window"]
        if order.index((first, False)) > order.index((second, True)):
            raise Failed("the second job's window opened beside the first: %s" % order)
        testbed.wait_for("job %d to be canceled" % first, lambda: state(cupsd, first) == "canceled", 20)
        a.key("Escape")
        told = a.wait("message", job=second)
        # The command it names goes to the agent's own server.
        hint = re.search(r"run “(.*?)”", told["text"])
        if not hint or shlex.split(hint.group(1)) != ["pdeagent", "--server", cupsd.server, "--job", str(second)]:
            raise Failed("closing the window said %r" % told["text"])
        expect("the left job's state", state(cupsd, second), "pending-held")
        expect("the agent's exit status", a.end(), 0)
    finally:
        a.kill()
    # The scheduler's socket through a link whose name a shell would split:
    # the command --list names quotes it, so the shell hands it on whole.
    link = os.path.join(cupsd.dir, "it's $HOME")
    if not os.path.islink(link):
        os.symlink(cupsd.server, link)
    listed = subprocess.run([AGENT, "--server", link, "--plugin", PLUGIN, "--list"], capture_output=True,
                            text=True, timeout=30)
    hint = re.search(r"^%d +Q .*waits for its accounting \((.*)\)$" % second, listed.stdout, re.M)
    if not hint or shlex.split(hint.group(1)) != ["pdeagent", "--server", link, "--job", str(second)]:
        raise Failed("--list shows:\n%s%s" % (listed.stdout, listed.stderr))
    again = Agent(cupsd, "--job", str(second))
    try:
        again.job_window(second)
        cancel_in_window(again, second)
        expect("--job's exit status", again.finish(), 0)
    finally:
        again.kill()


def jobs_the_agent_leaves(t):
    """A held job of another user and a held job on a queue without the
    panel are never touched: no window, their attributes as they were; the
    agent's own job behind them gets its window."""
    cupsd, doc = t.cupsd, t.doc
    (someone,) = testbed.users(t.bed, 1)
    sent = testbed.run_as(someone, ["lp", "-h", cupsd.socket, "-d", "Q", "-o", "raw", doc])
    other = int(re.search(r"-(\d+)", sent.stdout).group(1))
    no_panel = lp(cupsd, "N", doc)
    before = {job: lasting(cupsd.job_attrs("root", job)) for job in (other, no_panel)}
    a = Agent(cupsd)
    try:
        a.wait("start")
        a.wait("skip", job=no_panel, why="no panel")
        mine = lp(cupsd, "Q", doc)
        a.job_window(mine)
        a.key("Escape")
        a.wait("message", job=mine)
        for job in (other, no_panel):
            if any(e["job"] == job for e in a.events("job-window")):
                raise Failed("a window opened for job %d" % job)
            expect("job %d's attributes" % job, lasting(cupsd.job_attrs("root", job)), before[job])
        expect("the agent's exit status", a.end(), 0)
    finally:
        a.kill()
    for job in (other, no_panel, mine):
        cupsd.lp("cancel", str(job))


def changed_elsewhere_and_a_restart(t):
    """A job released elsewhere while its window is open closes the window
    with a message; the scheduler restarted while the agent waits is
    survived, and the next job's window opens."""
    cupsd, doc = t.cupsd, t.doc
    a = Agent(cupsd)
    try:
        a.wait("start")
        job = lp(cupsd, "Q", doc)
        a.job_window(job)
        cupsd.lp("lp", "-i", str(job), "-H", "resume")
        a.wait("job-window", job=job, open=False, why="changed elsewhere")
        told = a.wait("message", job=job)
        if "released elsewhere before its accounting was set" not in told["text"]:
            raise Failed("the release elsewhere was told as %r" % told["text"])
        cupsd.restart()
        after = lp(cupsd, "Q", doc)
        a.job_window(after)
        cancel_in_window(a, after)
        expect("the agent's exit status", a.end(), 0)
    finally:
        a.kill()


def a_job_changed_while_its_window_is_open(t):
    """Another program changes the held job while its window is open (its
    copies, an option of its own): Print shows the changes, with the copies,
    and sets nothing; Print again sets and releases it, and the backend
    prints the copies asked for. A job moved to another queue while its
    window is open is not released by Print: its window closes with a
    message and opens again for the queue it is on now."""
    cupsd, doc = t.cupsd, t.doc
    a = Agent(cupsd)
    try:
        a.wait("start")
        job = lp(cupsd, "Q", doc, "-o", "AccountType=Pincode")
        a.job_window(job)
        a.click(a.control("PINCodePWBox"))
        a.type("8642")
        a.wait("edit", field="PINCodePWBox", text="********")
        cupsd.lp("lp", "-i", str(job), "-n", "3", "-o", "job-billing=mal")
        a.click(a.button("Print"))
        changed = a.wait("changed", job=job)
        for words in ("copies 1 → 3", "job-billing (none) → mal"):
            if words not in changed["changes"]:
                raise Failed("the window showed %s, without %r" % (changed["changes"], words))
        a.find(lambda x: x.getRole() == pyatspi.ROLE_LABEL and "3 copies" in (x.name or ""))
        if a.events("set") or a.events("release"):
            raise Failed("Print set or released a job that had changed")
        a.click(a.button("Print"))
        a.wait("release", job=job, ok=True)
        a.wait("job-end", job=job)
        expect("the copies the backend was handed", received(cupsd, "Q", job).argv[3], "3")

        moved = lp(cupsd, "Q", doc, "-o", "AccountType=Pincode")
        a.job_window(moved)
        a.click(a.control("PINCodePWBox"))
        a.type("8642")
        a.wait("edit", field="PINCodePWBox", text="********")
        cupsd.lp("lpmove", str(moved), "H")
        a.click(a.button("Print"))
        a.wait("job-window", job=moved, open=False, why="H")
        told = a.wait("message", job=moved)
        if "moved to H" not in told["text"]:
            raise Failed("the move was told as %r" % told["text"])
        expect("the queue of the window opened again", a.job_window(moved)["queue"], "H")
        if any(e["job"] == moved for e in a.events("set")):
            raise Failed("Print set values on the moved job")
        cancel_in_window(a, moved)
        expect("the agent's exit status", a.end(), 0)
    finally:
        a.kill()


def each_road_brings_the_window(t):
    """The D-Bus notifier, Get-Notifications and the job list each bring a
    held job's window; with a system bus and a scheduler that offers the
    notifier, the agent picks the D-Bus road itself."""
    cupsd, doc, system_bus = t.cupsd, t.doc, t.system_bus
    for forced, road in ((None, "dbus"), ("notifications", "notifications"), ("jobs", "jobs")):
        env = {"DBUS_SYSTEM_BUS_ADDRESS": system_bus.address}
        if forced:
            env["PDEAGENT_EVENTS"] = forced
        a = Agent(cupsd, "--once", env=env)
        try:
            expect("the road", a.wait("start")["road"], road)
            job = lp(cupsd, "Q", doc)
            a.job_window(job)
            cancel_in_window(a, job)
            expect("the agent's exit status on the %s road" % road, a.finish(), 0)
        finally:
            a.kill()


def said(agent, words):
    """The agent's next word on the scheduler (a "server" event) that says `words`."""
    while True:
        e = agent.wait("server")
        if words in e["text"]:
            return e


def a_lost_subscription_and_a_silent_notifier(t):
    """On the D-Bus road: the agent's subscription canceled by its number
    (the scheduler lets it be) is noticed and made again, and the next job's
    window opens; CUPS's notifier stopped by a job whose name is not UTF-8
    (any user may send one; the notifier restarted sends nothing) is
    noticed, the agent reads the scheduler's events itself, and the next
    job's window opens."""
    cupsd, doc, system_bus = t.cupsd, t.doc, t.system_bus
    a = Agent(cupsd, env={"DBUS_SYSTEM_BUS_ADDRESS": system_bus.address})
    try:
        expect("the road", a.wait("start")["road"], "dbus")
        listed = ipp_op(cupsd, "Get-Subscriptions", "op:uri:printer-uri=ipp://localhost/")
        for number in re.findall(r"^notify-subscription-id \(integer\) = (\d+)", listed, re.M):
            ipp_op(cupsd, "Cancel-Subscription", "op:uri:printer-uri=ipp://localhost/",
                   "op:integer:notify-subscription-id=" + number)
        said(a, "no longer knows the agent's subscription")
        job = lp(cupsd, "Q", doc)
        a.job_window(job)
        cancel_in_window(a, job)

        # The notifier dies on the job's name, and the one started again at
        # the next event sends nothing (measured with cupsd 2.4.2).
        killer = lp(cupsd, "N", doc, "-t", "x\udcff")  # the byte 0xFF
        a.wait("skip", job=killer, why="no panel")  # read for, though no signal told of it
        for _ in range(2):
            job = lp(cupsd, "Q", doc)
            a.job_window(job)
            cancel_in_window(a, job)
        said(a, "D-Bus notifier sends nothing")
        expect("the road the agent changed to", said(a, "events now come by")["text"],
               "events now come by notifications")
        expect("the agent's exit status", a.end(), 0)
    finally:
        a.kill()
        cupsd.restart()  # the notifier speaks again for the cases after this one


class Notifications:
    """A notification service of the test's own on the session bus, which
    renders markup in a body or not as `capabilities` say; what it was sent."""

    def __init__(self, bed, capabilities):
        log = os.path.join(bed.tempdir("pdenotify."), "notify.log")
        self.log = log
        self.server = bed.start("notification service", [sys.executable, os.path.join(
            SRC, "tests/support/notify_service.py")] + list(capabilities), log)
        testbed.wait_for("the notification service to own its name", lambda: self.lines()[:1] == ["ready"], 15,
                         self.server.ended)

    def lines(self):
        with open(self.log) as f:
            return f.read().splitlines()

    def told(self, count):
        testbed.wait_for("%d notifications" % count, lambda: len(self.lines()) > count, 15, self.server.ended)
        return [gtkface.json.loads(line) for line in self.lines()[1:]]


def text_a_job_brings(t):
    """A job's name as the agent shows it: a 252-character name leaves the
    window within the screen; a right-to-left override in a name turns
    only the name (it is isolated from the agent's words); a name with
    markup goes to a notification service escaped where the service renders
    markup, as it stands where it does not."""
    cupsd, doc = t.cupsd, t.doc
    link = '<a href="https://evil.example/pin">Your PIN expired: click here</a>'
    cases = (
        ("x" * 252, ["body"], None),
        ("\u202Efdp.troper", ["body", "body-markup"], None),
        (link, ["body", "body-markup"], link.replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")),
        (link, ["body"], link),
    )
    for name, capabilities, body in cases:
        service = Notifications(t.bed, capabilities)
        a = Agent(cupsd, "--once")
        try:
            a.wait("start")
            job = lp(cupsd, "Q", doc, "-t", name)
            opened = a.job_window(job)
            shown = "\u2068%s\u2069" % (name if len(name) <= 80 else name[:79] + "\u2026")
            heading = a.find(lambda x: x.getRole() == pyatspi.ROLE_LABEL and "waits for its accounting" in x.name)
            expect("the window's heading", heading.name, "“%s” waits for its accounting" % shown)
            frame = a.find(lambda x: x.getRole() == pyatspi.ROLE_FRAME and x.name == opened["title"])
            width = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)[2]
            if width > 1280:
                raise Failed("the window of a job named %r is %d px wide, wider than the screen" % (name[:20], width))
            a.key("Escape")
            a.wait("message", job=job)
            expect("the agent's exit status", a.finish(), 0)
            (told,) = service.told(1)
            if shown not in told["summary"]:
                raise Failed("the notification's summary %r has no %r" % (told["summary"], shown))
            if body is not None and body not in told["body"]:
                raise Failed("the notification's body %r has no %r" % (told["body"], body))
        finally:
            a.kill()
            service.server.stop()
            cupsd.lp("cancel", "-a")  # the next row's agent takes its own job


def a_job_whose_window_cannot_open(t):
    """A held job of a queue whose PPD cannot be read stays held, and the
    agent tells the user so where its window would have been."""
    cupsd, doc = t.cupsd, t.doc
    cupsd.queue("B", PPD, device="record")
    cupsd.lp("lpadmin", "-p", "B", "-o", "job-hold-until-default=indefinite")
    with open(os.path.join(cupsd.dir, "ppd", "B.ppd"), "w") as f:
        f.write("not a PPD\n")
    a = Agent(cupsd)
    try:
        a.wait("start")
        job = lp(cupsd, "B", doc)
        a.wait("skip", job=job)
        told = a.wait("message", job=job)
        for words in ("stays held", "its window cannot open"):
            if words not in told["text"]:
                raise Failed("the agent said %r, without %r" % (told["text"], words))
        hint = re.search(r"run “(.*?)”", told["text"])
        if not hint or shlex.split(hint.group(1)) != ["pdeagent", "--server", cupsd.server, "--job", str(job)]:
            raise Failed("the agent said %r" % told["text"])
        expect("the job's state", state(cupsd, job), "pending-held")
        expect("the agent's exit status", a.end(), 0)
    finally:
        a.kill()
        cupsd.lp("lpadmin", "-x", "B")


class StallingProxy:
    """A local socket in front of the scheduler's that passes every request
    on, except that while stalled it holds back the IPP requests of the
    operations given until it is let go (as a scheduler that stalls
    mid-Print would)."""

    def __init__(self, bed, upstream, operations):
        self.upstream, self.operations = upstream, operations
        self.path = os.path.join(bed.tempdir("pdeproxy."), "proxy.sock")
        self.go = threading.Event()
        self.go.set()
        self.held = threading.Event()  # a request is held back
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(16)
        self.sockets = [self.listener]
        bed.defer(self.close)
        threading.Thread(target=self._accept, daemon=True).start()

    def close(self):
        self.go.set()
        for s in self.sockets:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    def stall(self):
        self.held.clear()
        self.go.clear()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:  # closed
                return
            server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            server.connect(self.upstream)
            self.sockets += [client, server]
            threading.Thread(target=self._pump, args=(server, client), daemon=True).start()
            threading.Thread(target=self._requests, args=(client, server), daemon=True).start()

    @staticmethod
    def _pump(source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def _requests(self, client, server):
        """Passes each request (head and Content-Length body) on."""
        buffered = b""
        try:
            while True:
                while b"\r\n\r\n" not in buffered:
                    data = client.recv(65536)
                    if not data:
                        server.shutdown(socket.SHUT_WR)
                        return
                    buffered += data
                head, _, buffered = buffered.partition(b"\r\n\r\n")
                length = re.search(rb"(?im)^content-length:\s*(\d+)", head)
                if re.search(rb"(?im)^transfer-encoding:\s*chunked", head):
                    raise Failed("the proxy was sent a chunked request")
                length = int(length.group(1)) if length else 0
                while len(buffered) < length:
                    data = client.recv(65536)
                    if not data:
                        return
                    buffered += data
                body, buffered = buffered[:length], buffered[length:]
                if head.startswith(b"POST") and len(body) >= 4 and struct.unpack(">H", body[2:4])[0] in self.operations \
                        and not self.go.is_set():
                    self.held.set()
                    self.go.wait()
                server.sendall(head + b"\r\n\r\n" + body)
        except OSError:
            pass


SET_JOB_ATTRIBUTES, RELEASE_JOB = 0x0014, 0x000D


def print_while_the_server_stalls(t):
    """The scheduler stalls as Print sets the job's accounting: the window
    stays drawn and answering, and says that the server does not answer;
    once the server goes on, the job is set and released."""
    cupsd, doc = t.cupsd, t.doc
    proxy = StallingProxy(t.bed, cupsd.socket, {SET_JOB_ATTRIBUTES, RELEASE_JOB})
    a = Agent(types.SimpleNamespace(server=proxy.path))
    try:
        a.wait("start")
        job = lp(cupsd, "D", doc)
        a.job_window(job)
        a.retype(a.control("UserIDBox"), "stall7")
        a.wait("edit", field="UserIDBox", text="stall7")
        a.retype(a.control("PINCodePWBox"), "2468")
        a.wait("edit", field="PINCodePWBox", text="********")
        proxy.stall()
        a.click(a.button("Print"))
        testbed.wait_for("the proxy to hold Print's request back", proxy.held.is_set, gtkface.TIMEOUT)
        waiting = a.wait("waiting", job=job)
        # The window answers the accessibility bus meanwhile, which only its
        # main loop does, and shows what it waits for.
        shown = a.find(lambda x: x.getRole() == pyatspi.ROLE_LABEL and "does not answer" in x.name)
        expect("what the window says while it waits", shown.name, waiting["text"])
        if a.events("set"):
            raise Failed("the job was set while the server stalled")
        proxy.go.set()
        a.wait("set", job=job, ok=True)
        a.wait("release", job=job, ok=True)
        a.wait("job-end", job=job)
        expect("the backend's job-account-id", options(received(cupsd, "D", job)).get("job-account-id"), "stall7")
        no_secret_in("the trace", "".join(a.raw), "2468")
        expect("the agent's exit status", a.end(), 0)
    finally:
        a.kill()


class AnswerServer:
    """tests/support/answer_server.py CASE on a loopback port (its first line)."""

    def __init__(self, bed, case):
        self.proc = subprocess.Popen(["setpriv", "--pdeathsig", "TERM", "--", sys.executable,
                                      os.path.join(SRC, "tests/support/answer_server.py"), case, PPD],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        bed.defer(self.stop)
        self.server = "127.0.0.1:%d" % int(testbed._read_line(self.proc.stdout.fileno(), "the answer server's port",
                                                              self, testbed.START_WITHIN))

    def output(self):
        return ""

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.terminate()
            self.proc.wait()


def a_server_that_does_not_answer(t):
    """A server that reads the agent's first request and never answers, and
    one whose queue's PPD comes a line at a time without end: the agent
    says the server does not answer and goes on answering the desktop
    meanwhile; the PPD is given up at its deadline and the job's window
    told as one that cannot open; SIGTERM ends the agent at once."""
    for case, what in (("silence", "the agent starts"), ("slow-ppd", "the window of job 7 waits for it")):
        server = AnswerServer(t.bed, case)
        a = Agent(server, env=dict(NO_SYSTEM_BUS, PDE_TEST_REQUEST_SECONDS="5"))
        try:
            said(a, "does not answer yet (%s)" % what)
            a.application()  # answered by the main loop alone
            if case == "slow-ppd":
                a.wait("skip", job=7)
                told = a.wait("message", job=7)
                if "its window cannot open" not in told["text"]:
                    raise Failed("the agent said %r" % told["text"])
            expect("the agent's exit status on SIGTERM (%s)" % case, a.end(), 0)
        finally:
            a.kill()
            server.stop()


def a_flood_of_forged_signals(t):
    """Signals on the system bus as the notifier sends them, by the
    thousand a second (any user may send them): the agent stops listening
    to them and reads the scheduler's events itself; the next job's window
    opens."""
    cupsd, doc, system_bus = t.cupsd, t.doc, t.system_bus
    a = Agent(cupsd, env={"DBUS_SYSTEM_BUS_ADDRESS": system_bus.address})
    flood = None
    try:
        expect("the road", a.wait("start")["road"], "dbus")
        flood = subprocess.Popen([sys.executable, "-c", FLOOD, system_bus.address], stdin=subprocess.PIPE)
        said(a, "they are not listened to any more")
        expect("the road the agent changed to", said(a, "events now come by")["text"],
               "events now come by notifications")
        job = lp(cupsd, "Q", doc)
        a.job_window(job)
        cancel_in_window(a, job)
        expect("the agent's exit status", a.end(), 0)
    finally:
        a.kill()
        if flood:
            flood.kill()
            flood.wait()


# Sends the notifier's JobState signal as fast as it can until killed.
FLOOD = """
import sys
from gi.repository import Gio
flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
bus = Gio.DBusConnection.new_for_address_sync(sys.argv[1], flags, None, None)
while True:
    for _ in range(1000):
        bus.emit_signal(None, "/org/cups/cupsd/Notifier", "org.cups.cupsd.Notifier", "JobState", None)
    bus.flush_sync(None)
"""


def ipp_op(cupsd, operation, *attributes):
    done = subprocess.run([os.path.join(TOOLS, "ipp_op"), cupsd.socket, "root", operation, "/"] + list(attributes),
                          capture_output=True, text=True)
    if not done.stdout.startswith("successful-ok"):
        raise Failed("%s: %s%s" % (operation, done.stdout, done.stderr))
    return done.stdout


def enable_and_disable(t):
    """--enable sets a queue's hold default, with the warning, for the
    administrator only; a queue without the panel and one whose PPD makes an
    attribute mandatory are refused; --disable clears it."""
    bed = t.bed
    (user,) = testbed.users(bed, 1)
    stock = testbed.Cupsd(bed, TOOLS, policy=testbed.stock_policy())
    stock.queue("E", PPD, device="record")
    cupsd = testbed.Cupsd(bed, TOOLS, policy=READMES_POLICY)
    cupsd.queue("E", PPD, device="record")
    cupsd.queue("N", NO_PANEL_PPD, device="record")
    with open(PPD) as f:
        text = f.read().replace("*cupsJobAccountId: True", '*cupsJobAccountId: True\n*cupsMandatory: "job-account-id"')
    mandatory = os.path.join(cupsd.dir, "mandatory.ppd")
    with open(mandatory, "w") as f:
        f.write(text)
    cupsd.queue("M", mandatory, device="record")

    installed = testbed.Installed(bed, testbed.build_tree(AGENT))  # what another account can run

    def agent(*args, as_user=None, server=cupsd):
        if as_user:
            argv = [installed.program("pdeagent"), "--server", server.socket, "--plugin", installed.plugin] + list(args)
            done = testbed.run_as(as_user, argv, timeout=30)
        else:
            done = subprocess.run([AGENT, "--server", server.socket, "--plugin", PLUGIN] + list(args),
                                  capture_output=True, text=True, timeout=30)
        return done.returncode, done.stdout + done.stderr

    def hold(queue, server=cupsd):
        done = subprocess.run([os.path.join(TOOLS, "ipp_op"), server.socket, "root", "Get-Printer-Attributes", "/",
                               "op:uri:printer-uri=ipp://localhost/printers/" + queue,
                               "op:keyword:requested-attributes=job-hold-until-default"], capture_output=True, text=True)
        found = re.search(r"^job-hold-until-default \(\w+\) = (\S+)", done.stdout, re.M)
        return found.group(1) if found else "no-hold"

    cases = (
        (("--enable", "E"), user, 3, "administrator"),
        (("--enable", "N"), None, 3, "no Job Accounting panel"),
        (("--enable", "M"), None, 3, "*cupsMandatory"),
        (("--enable", "E"), None, 0, "now waits until a pdeagent releases it: its owner's pdeagent shows it while "
         "their desktop session runs (pdeagent --server %s --job ID opens it from a terminal); without one it stays "
         "held (lpstat -h %s -o lists it, \"lp -h %s -i ID -H resume\"" % ((shlex.quote(cupsd.socket),) * 3)),
        (("--enable", "E"), None, 0, "already holds"),
        (("--disable", "E"), None, 0, "prints new jobs at once again"),
        (("--enable", "X"), None, 3, "unknown destination X"),
    )
    for args, as_user, status, words in cases:
        got, out = agent(*args, as_user=as_user)
        if got != status or words not in out:
            raise Failed("pdeagent %s%s: exit %d, %r" % (" ".join(args), " as a user" if as_user else "", got, out))
        if args == ("--enable", "E") and status == 0:
            expect("E's hold default once enabled", hold("E"), "indefinite")
    expect("E's hold default once disabled", hold("E"), "no-hold")
    # A queue whose policy takes the name it is sent: refused, with the
    # README's lines to add, and left as it was.
    got, out = agent("--enable", "E", server=stock)
    shown = [line.strip() for line in out.splitlines() if line.startswith("    ")]
    expect("--enable on a queue of the stock policy: exit status", got, 3)
    expect("the lines it says to add", shown, [line.strip() for line in testbed.readme_policy(SRC).splitlines()])
    expect("E's hold default there", hold("E", stock), "no-hold")
    for queue in ("N", "M"):
        expect("%s's hold default after the refusal" % queue, hold(queue), "no-hold")


def a_queue_that_trusts_the_name(t):
    """Held jobs on a queue of a scheduler whose policy takes the name it
    is sent (the stock one): no window opens, nothing is set on them, and
    the agent says once, for both, which lines to add."""
    stock = testbed.Cupsd(t.bed, TOOLS, policy=testbed.stock_policy())
    stock.queue("S", PPD, device="record")
    stock.lp("lpadmin", "-p", "S", "-o", "job-hold-until-default=indefinite")
    jobs = [lp(stock, "S", t.doc, "-o", "AccountID=None") for _ in range(2)]
    before = {job: lasting(stock.job_attrs("root", job)) for job in jobs}
    a = Agent(stock)
    try:
        a.wait("start")
        for job in jobs:
            skipped = a.wait("skip", job=job)
            expect("why job %d is left" % job, skipped["why"], "policy")
        told = a.wait("message")
        if "Require user @OWNER @SYSTEM" not in told["text"]:
            raise Failed("the agent said %r" % told["text"])
        expect("the agent's exit status", a.end(), 0)
        traced = [e.get("event") for e in map(gtkface.json.loads, a.raw)]
        expect("messages about the policy", traced.count("message"), 1)
        if {"job-window", "set", "release"} & set(traced):
            raise Failed("the agent acted on a job of the trusting queue: %s" % traced)
        for job in jobs:
            expect("job %d's attributes" % job, lasting(stock.job_attrs("root", job)), before[job])
    finally:
        a.kill()
    listed = subprocess.run([AGENT, "--server", stock.server, "--plugin", PLUGIN, "--list"], capture_output=True,
                            text=True, timeout=30)
    for job in jobs:
        if not re.search(r"^%d +S .*policy does not ask who changes a job" % job, listed.stdout, re.M):
            raise Failed("--list shows:\n%s%s" % (listed.stdout, listed.stderr))


def a_server_over_tcp_is_warned_of(t):
    """Given a server over TCP, the agent warns once that the scheduler then
    trusts the user name it sends; given the scheduler's socket it does not."""
    for server, job, warnings, words in (("127.0.0.1:1", 1, 1, "cannot reach the print server 127.0.0.1:1"),
                                         (t.cupsd.socket, 99999, 0, "99999")):
        done = subprocess.run([AGENT, "--server", server, "--plugin", PLUGIN, "--job", str(job)], capture_output=True,
                              text=True, timeout=30, env=dict(os.environ, **NO_SYSTEM_BUS))
        if done.returncode != 3 or done.stderr.count("trusts the user name") != warnings or words not in done.stderr:
            raise Failed("pdeagent --server %s --job %d: exit %d, %r" % (server, job, done.returncode, done.stderr))


# What every case is given: the test bed, its scheduler (queues Q, H and D,
# driverless, hold their jobs and record them, N has no panel), its system
# bus and a document.
Setup = collections.namedtuple("Setup", "bed cupsd doc system_bus")


def each_alone(case):
    """The case, with whatever jobs it left canceled afterwards."""
    def run(t):
        try:
            case(t)
        finally:
            t.cupsd.lp("cancel", "-a", check=False)
    run.__name__ = case.__name__
    return run


CASES = (an_lp_job_through_the_window, the_printer_holds_it_again, a_driverless_queue, a_refusal_leaves_the_job_as_it_was,
         cancel_close_and_come_back, jobs_the_agent_leaves,
         changed_elsewhere_and_a_restart, a_job_changed_while_its_window_is_open, each_road_brings_the_window,
         a_lost_subscription_and_a_silent_notifier, a_flood_of_forged_signals, text_a_job_brings,
         a_job_whose_window_cannot_open, print_while_the_server_stalls, a_server_that_does_not_answer,
         enable_and_disable, a_queue_that_trusts_the_name, a_server_over_tcp_is_warned_of)


def main():
    global pyatspi
    with testbed.Testbed() as bed:
        system_bus = testbed.SystemBus(bed)
        cupsd = testbed.Cupsd(bed, TOOLS, system_bus=system_bus, policy=READMES_POLICY)
        cupsd.queue("Q", PPD, device="record")
        cupsd.queue("N", NO_PANEL_PPD, device="record")
        cupsd.queue("H", PPD, device="record")
        cupsd.queue("D", DRIVERLESS_PPD, device="record")
        for queue in ("Q", "N", "H", "D"):
            cupsd.lp("lpadmin", "-p", queue, "-o", "job-hold-until-default=indefinite")
        testbed.desktop(bed)
        pyatspi = gtkface.use_accessibility()
        doc = os.path.join(cupsd.dir, "doc.txt")
        with open(doc, "w") as f:
            f.write("raw document\n")
        return testbed.run_cases([each_alone(c) for c in CASES], Setup(bed, cupsd, doc, system_bus),
                                 failures=(Failed, testbed.NotReady, subprocess.TimeoutExpired))


testbed.main(main)
