# SPDX-License-Identifier: Apache-2.0
"""A desktop's own queue that forwards to a site server's queue, with two
private schedulers on this machine: the server's (on a loopback port, its
queues printing to the recording backend) and the desktop's (on its
socket), whose queues are made with the README's lpadmin lines ("Through
a print server's queue"). What is checked is what the server's backend
was handed.

- A server queue with IPP accounting: `lpadmin -m everywhere` writes the
  panel's keys into the desktop queue's PPD from the server queue's
  job-account-id-supported and job-password-supported, the panel shows
  on it, and the account ID and PIN code typed in pdehost reach the
  server's backend as typed, in the desktop user's name.
- A server queue with a vendor PPD: the desktop queue with that PPD as it
  stands hands the server none of the job's options (the desktop's own
  filters make the document, and CUPS's IPP backend sends options only
  with a PDF, an image or the file as it was sent), and pdehost says so
  before it makes a job; with the README's copy of the PPD, which hands
  PDF on as it stands, every value reaches the server's backend.
- Which queue holds: a job held on the desktop's queue is set and
  released there and prints on the server at once; a server queue that
  holds new jobs holds every forwarded job, while the desktop's job is
  "completed" at once and the desktop's no-hold never reaches the server.
- The secret: another account asking either scheduler for the job's
  attributes sees no job-password; the desktop keeps it in the job's
  control file, readable by root only.
- A server whose policy asks who makes a job (the README's): the
  desktop's backend cannot answer, its queue is marked AuthInfoRequired
  username,password and the job held for authentication.
- Given pdedialog, only its case runs: its tab on the driverless
  forwarding queue, typed into with real X input, sends the account ID
  and PIN code that reach the server's backend as typed (run through
  tests/support/gtk-run.sh, which skips it where no X server can run).

Usage: forward_test.py ATTRS PDEHOST PLUGIN SRC [PDEDIALOG] (ATTRS: the
build's ipp_job_attrs, beside cups_ready and ipp_op); skipped (77) unless
root with cupsd."""
import os
import re
import shlex
import stat
import subprocess
import sys

ATTRS, HOST, PLUGIN, SRC = sys.argv[1:5]
DIALOG = sys.argv[5] if len(sys.argv) > 5 else None
TOOLS = os.path.dirname(ATTRS)
sys.path.insert(0, os.path.join(SRC, "tests/support"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import testbed  # noqa: E402

README = os.path.join(SRC, "README.md")
# The server's queues: one with IPP accounting (the keys CUPS writes for a
# driverless printer) that takes PDF, one with the vendor's options.
ACCOUNTING_PPD = os.path.join(SRC, "tests/data/forward-server.ppd")
VENDOR_PPD = os.path.join(SRC, "samples/ppd/JobAccounting.ppd")


class Failed(Exception):
    pass


# ---------------------------------------------------------------------------
# What the README says to run

def readme_lines():
    """The README's lines for the forwarding queues: the indented lines of
    its section "Through a print server's queue" that start with lpadmin
    or sed, in their order."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    section = text.split("\n## Through a print server's queue\n", 1)
    if len(section) != 2:
        raise Failed("the README has no section \"Through a print server's queue\"")
    body = section[1].split("\n#", 1)[0]
    lines = [line[4:] for line in body.splitlines() if re.match(r"    (lpadmin|sed) ", line)]
    if len(lines) != 3:
        raise Failed("the README's forwarding section shows %d command lines, not 3: %s" % (len(lines), lines))
    return lines


def run_readme_line(line, desktop, server, names):
    """One of the README's lines, its words in capitals given: the desktop's
    own scheduler (its socket), the server's address for SERVER, and the
    queue names."""
    words = {"SERVER": server.server, **names}
    for word, value in words.items():
        line = re.sub(r"\b%s\b" % re.escape(word), value, line)
    argv = shlex.split(line)
    redirect = None
    if ">" in argv:
        at = argv.index(">")
        argv, redirect = argv[:at], argv[at + 1]
    if argv[0] == "lpadmin":
        argv.insert(1, "-h")
        argv.insert(2, desktop.socket)
    done = subprocess.run(argv, capture_output=True, text=True, cwd=desktop.dir)
    if done.returncode:
        raise Failed("%s: %s" % (line, done.stderr.strip()))
    if redirect:
        with open(os.path.join(desktop.dir, redirect), "w") as f:
            f.write(done.stdout)


# ---------------------------------------------------------------------------
# The schedulers and what the server's backend received

def ppd_text(path):
    try:
        with open(path, encoding="latin-1") as f:
            return f.read()
    except FileNotFoundError:  # the scheduler writes a new copy aside first
        return ""


def parse_options(text):
    """A backend's argv[5] as cupsParseOptions reads it: NAME=VALUE pairs
    separated by spaces, a value quoted with ' or " or with characters
    escaped by a backslash."""
    options, i = {}, 0
    while i < len(text):
        while i < len(text) and text[i] == " ":
            i += 1
        start = i
        while i < len(text) and text[i] not in "= ":
            i += 1
        name = text[start:i]
        if not name:
            break
        value = ""
        if i < len(text) and text[i] == "=":
            i += 1
            while i < len(text) and text[i] != " ":
                c = text[i]
                if c in "'\"":
                    end = i + 1
                    while end < len(text) and text[end] != c:
                        if text[end] == "\\":
                            end += 1
                        value += text[end]
                        end += 1
                    i = end + 1
                elif c == "\\" and i + 1 < len(text):
                    value += text[i + 1]
                    i += 2
                else:
                    value += c
                    i += 1
        options[name] = value
    return options


class Road:
    """The two schedulers: `server` on a loopback port with the queues S
    (IPP accounting) and V (the vendor's PPD), recording what they receive;
    `desktop` on its socket."""

    def __init__(self, bed, server_policy=None):
        self.bed = bed
        self.server = testbed.Cupsd(bed, TOOLS, tcp=True, policy=server_policy)
        # The README's device URIs are ipps://: the server makes its own
        # certificate here at the first TLS connection, and the desktop's
        # backend trusts it on first use (libcups's TrustOnFirstUse).
        os.makedirs(os.path.join(self.server.dir, "ssl"), mode=0o700)
        self.desktop = testbed.Cupsd(bed, TOOLS)
        for name, ppd in (("S", ACCOUNTING_PPD), ("V", VENDOR_PPD)):
            folder = self.server.queue(name, ppd, device="record")
            os.chmod(folder, 0o700)  # what it records holds the secret: the test's alone
        self.doc = os.path.join(self.desktop.dir, "page.pdf")
        with open(os.path.join(SRC, "tests/data/page.pdf"), "rb") as src, open(self.doc, "wb") as dst:
            dst.write(src.read())
        os.chmod(self.doc, 0o644)
        self.made = set()

    def forwarding(self, road, local, remote):
        """The desktop queue `local` to the server's queue `remote`, made
        with the README's lines for the road "driverless" or "vendor" (the
        vendor's PPD copied), or with the vendor's PPD as it stands
        ("as-is"); the text of the PPD the desktop's scheduler keeps for it."""
        lines = readme_lines()
        names = {"QUEUE": local, "SERVERQUEUE": remote, "VENDOR.ppd": VENDOR_PPD}
        if road == "as-is":
            self.desktop.lp("lpadmin", "-p", local, "-E", "-v", "ipps://%s/printers/%s" % (self.server.server, remote),
                            "-P", VENDOR_PPD)
        for line in {"driverless": lines[:1], "vendor": lines[1:], "as-is": []}[road]:
            run_readme_line(line, self.desktop, self.server, names)
        path = os.path.join(self.desktop.dir, "ppd", local + ".ppd")
        return testbed.wait_for("the desktop's scheduler to write the PPD of " + local,
                                lambda: ppd_text(path) if "*PPD-Adobe" in ppd_text(path) else None,
                                testbed.START_WITHIN, self.desktop.proc.ended)

    def recorded(self, queue):
        folder = os.path.join(self.server.dir, "records", queue)
        return {int(name[4:]) for name in os.listdir(folder) if name.startswith("job-")}

    def next_job(self, queue, before):
        """The server's job that reached queue's backend after `before`
        (the jobs recorded then): its argv, options parsed."""
        def arrived():
            new = self.recorded(queue) - before
            return new and min(new)
        job = testbed.wait_for("a job to reach the server's backend of " + queue, arrived, testbed.START_WITHIN,
                               self.server.proc.ended)
        got = self.server.received(queue, job)
        return job, got.argv, parse_options(got.argv[4])

    def pdehost(self, queue, *lines, status=0):
        script = "".join(line + "\n" for line in lines)
        done = subprocess.run([HOST, "--plugin", PLUGIN, "--server", self.desktop.socket, "--printer", queue,
                               "--lang", "en", "-"], input=script.encode(), capture_output=True, timeout=120)
        out = (done.stdout + done.stderr).decode(errors="replace")
        if done.returncode != status:
            raise Failed("pdehost --printer %s ended with %d, not %d:\n%s" % (queue, done.returncode, status, out))
        return out


def quoted(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def held_state(cupsd, job):
    attrs = cupsd.job_attrs("root", job)
    m = re.search(r"^job-state \(enum\) = (\S+)$", attrs, re.M)
    return m and m.group(1)


# ---------------------------------------------------------------------------
# The cases

# Account IDs and PIN codes as typed (the server's queue takes a PIN code
# of up to 4 digits); the account ID with what a shell or an option
# string would take apart.
DRIVERLESS_CASES = [
    ("acct-1", "2580"),
    ("dept 7\\x {y}", "0000"),
    ("", "864"),  # no account ID: none is sent
]


def driverless(b):
    """-m everywhere against the server's queue: the PPD CUPS writes has the
    keys the panel reads, the panel asks for the account ID and the PIN
    code, and both reach the server's backend as typed, with the desktop
    user's name."""
    road = b.road
    text = road.forwarding("driverless", "F", "S")
    keys = sorted(set(re.findall(r"^\*(cupsJob\w+|cupsMandatory|AuthInfoRequired|APSupplies):.*$", text, re.M)))
    written = sorted(set(re.findall(r"^(\*(?:cupsJob\w+|cupsMandatory|AuthInfoRequired):.*)$", text, re.M)))
    want = ['*cupsJobAccountId: True', '*cupsJobAccountingUserId: True', '*cupsJobPassword: "1111"']
    if written != want:
        raise Failed("the desktop queue's PPD has %s, not %s (keys %s)" % (written, want, keys))
    if '*cupsFilter2: "application/pdf application/pdf 0 -"' not in text:
        raise Failed("the desktop queue's PPD does not hand PDF on as it stands")
    out = road.pdehost("F", "open", "controls")
    for field in ("UserIDBox", "PINCodePWBox"):
        if not re.search(r"^  %s class=\S+ text=\S* hidden=NO" % field, out, re.M):
            raise Failed("the panel of F does not show %s:\n%s" % (field, out))
    for account, pin in DRIVERLESS_CASES:
        before = road.recorded("S")
        lines = ["open"] + (["type UserIDBox " + quoted(account)] if account else []) + \
                ["type PINCodePWBox " + pin, "save", "print", "submit F %s --wait=60" % road.doc]
        out = road.pdehost("F", *lines)
        if "completed" not in out or pin in out.replace("submit F", ""):
            raise Failed("the job to F did not complete, or the PIN code showed:\n%s" % out)
        job, argv, options = road.next_job("S", before)
        what = "account %r" % account
        if options.get("job-password") != pin:
            raise Failed("%s: the server's backend got another job-password (%d characters for %d)" %
                         (what, len(options.get("job-password", "")), len(pin)))
        if options.get("job-account-id") != (account or None):
            raise Failed("%s: the server's backend got job-account-id %r" % (what, options.get("job-account-id")))
        if argv[1] != "root" or options.get("job-accounting-user-id") != "root":
            raise Failed("%s: the server's job is %r's, job-accounting-user-id %r" %
                         (what, argv[1], options.get("job-accounting-user-id")))


VENDOR_VALUES = {"AccountID": "bob 7", "AccountType": "Accounting", "Permission": "Color",
                 "job-account-id": "bob 7", "job-password": "Zq9pw"}


def vendor_lines(queue):
    return ["open", "clear UserIDBox", "type UserIDBox " + quoted(VENDOR_VALUES["AccountID"]),
            "type EnterPWBox Zq9pw", "type ConfirmPWBox Zq9pw", "save", "print", "click OKButton",
            "submit %s %s --wait=60" % (queue, "DOC")]


def vendor_ppd(b):
    """The server's queue has the vendor's PPD. The desktop's queue with the
    same PPD as it stands converts the document itself (PDF to PostScript),
    and its IPP backend then sends the server none of the job's options:
    measured with lp, and pdehost refuses to make such a job. With the
    README's copy, which hands PDF on as it stands, every value the panel
    gives reaches the server's backend as typed."""
    road = b.road
    road.forwarding("as-is", "P", "V")
    before = road.recorded("V")
    road.desktop.lp("lp", "-d", "P", "-o", "AccountID=bob", "-o", "job-account-id=bob", road.doc)
    job, argv, options = road.next_job("V", before)
    passed = sorted(set(options) & {"AccountID", "job-account-id"})
    if passed:
        raise Failed("the desktop's IPP backend passed on %s: CUPS no longer drops a filtered job's options" %
                     passed)
    out = road.pdehost("P", *[line.replace("DOC", road.doc) for line in vendor_lines("P")], status=3)
    if "converts the document itself" not in out:
        raise Failed("pdehost did not refuse the queue P whose options would not reach the server:\n%s" % out)
    if road.recorded("V") - before - {job}:
        raise Failed("a job from pdehost reached the server through P")

    text = road.forwarding("vendor", "G", "V")
    if text.count("*cupsFilter") != 1 or '*cupsFilter2: "application/pdf application/pdf 0 -"' not in text:
        raise Failed("the README's copy of the vendor's PPD does not hand PDF on as it stands")
    before = road.recorded("V")
    out = road.pdehost("G", *[line.replace("DOC", road.doc) for line in vendor_lines("G")])
    if "completed" not in out:
        raise Failed("the job to G did not complete:\n%s" % out)
    job, argv, options = road.next_job("V", before)
    for name, value in VENDOR_VALUES.items():
        if options.get(name) != value:
            raise Failed("the server's backend got %s %s" % (name, "of another length" if name == "job-password"
                                                             else repr(options.get(name))))


def desktop_holds(b):
    """The desktop's queue holds new jobs (the road of pdeagent on the
    desktop): the owner's held job is set (account ID and PIN code, the
    secret as job-password in the job group, as the agent sets it) and
    released there, and it prints on the server at once, in the owner's
    name, with the values as set. Another account sees no job-password on
    either scheduler, and the desktop's spool keeps it in the job's control
    file, readable by root only."""
    road, owner, other = b.road, b.owner, b.other
    road.forwarding("driverless", "H", "S")
    road.desktop.lp("lpadmin", "-p", "H", "-o", "job-hold-until-default=indefinite")
    before = road.recorded("S")
    done = testbed.run_as(owner, ["lp", "-h", road.desktop.socket, "-d", "H", road.doc])
    m = re.search(r"request id is H-(\d+)", done.stdout)
    if not m:
        raise Failed("lp as %s: %s%s" % (owner, done.stdout, done.stderr))
    job = int(m.group(1))
    testbed.wait_for("job %d to be held on the desktop" % job, lambda: held_state(road.desktop, job) == "pending-held",
                     testbed.START_WITHIN, road.desktop.proc.ended)
    ipp_op = testbed.copy_for_others(road.bed, os.path.join(TOOLS, "ipp_op"))
    uri = "op:uri:job-uri=ipp://localhost/jobs/%d" % job
    for request in (["Set-Job-Attributes", "/jobs/", uri, "job:name:job-account-id=acct-9",
                     "job:octetString:job-password=4711"], ["Release-Job", "/jobs/", uri]):
        said = testbed.run_as(owner, [ipp_op, road.desktop.socket, owner] + request).stdout
        if not said.startswith("successful-ok"):
            raise Failed("%s as the owner: %s" % (request[0], said))
    server_job, argv, options = road.next_job("S", before)
    if argv[1] != owner or options.get("job-account-id") != "acct-9" or options.get("job-password") != "4711":
        raise Failed("the server's job %d is %r's with job-account-id %r and a job-password of %d characters" %
                     (server_job, argv[1], options.get("job-account-id"), len(options.get("job-password", ""))))
    attrs = testbed.copy_for_others(road.bed, os.path.join(TOOLS, "ipp_job_attrs"))
    for cupsd, number, where in ((road.desktop, job, "desktop"), (road.server, server_job, "server")):
        server = cupsd.socket + ":0"
        seen = testbed.run_as(other, [attrs, server, other, str(number)])
        if "job-id (integer) = %d" % number not in seen.stdout:
            raise Failed("another account cannot read the %s's job %d: %s%s" % (where, number, seen.stdout, seen.stderr))
        if "job-password" in seen.stdout or "4711" in seen.stdout:
            raise Failed("another account sees the secret on the %s's job %d" % (where, number))
    # The scheduler writes a job's control file once the job has changed,
    # not at each change: it is read once the job has ended and it is there.
    testbed.wait_for("the desktop's job %d to complete" % job, lambda: held_state(road.desktop, job) == "completed",
                     testbed.START_WITHIN, road.desktop.proc.ended)
    control = os.path.join(road.desktop.dir, "spool", "c%05d" % job)
    testbed.wait_for("the desktop's control file of job %d" % job, lambda: os.path.exists(control),
                     testbed.START_WITHIN, road.desktop.proc.ended)
    mode = os.stat(control)
    if stat.S_IMODE(mode.st_mode) != 0o600 or mode.st_uid != 0:
        raise Failed("the desktop's control file of job %d has mode %o, owner %d" %
                     (job, stat.S_IMODE(mode.st_mode), mode.st_uid))
    with open(control, "rb") as f:
        if b"4711" not in f.read():
            raise Failed("the desktop's control file no longer keeps job-password (measured: it does)")


def server_holds(b):
    """A server queue that holds new jobs holds every forwarded one, one of
    pdehost's with its values included: the desktop's job is completed at
    once (its backend ends on a remote job that is held), and the no-hold
    pdehost asks for never reaches the server (the desktop's scheduler does
    not hand job-hold-until to the backend)."""
    road = b.road
    road.forwarding("driverless", "K", "S")
    road.server.lp("lpadmin", "-p", "S", "-o", "job-hold-until-default=indefinite")
    try:
        out = road.pdehost("K", "open", "type UserIDBox acct-2", "type PINCodePWBox 1234", "save", "print",
                           "submit K %s --wait=60" % road.doc)
        m = re.search(r"^! job (\d+) completed$", out, re.M)
        if not m:
            raise Failed("the desktop's job did not complete at once:\n%s" % out)
        held = testbed.wait_for("the forwarded job to be held on the server",
                                lambda: [line for line in road.server.lp("lpstat", "-o", "S").splitlines()], 
                                testbed.START_WITHIN, road.server.proc.ended)
        number = int(held[0].split()[0].rsplit("-", 1)[1])
        if held_state(road.server, number) != "pending-held":
            raise Failed("the server's job %d is %s, not held" % (number, held_state(road.server, number)))
        road.server.lp("cancel", str(number))
    finally:
        road.server.lp("lpadmin", "-p", "S", "-o", "job-hold-until-default=no-hold")


def server_asks_who(b):
    """A server whose policy asks who makes a job (the README's, over TCP a
    password): the desktop's backend is refused, the desktop's queue is
    marked AuthInfoRequired username,password and its job held for
    authentication; nothing reaches the server's backend."""
    road = Road(b.bed, server_policy=testbed.stock_policy(testbed.readme_policy(SRC)))
    road.forwarding("driverless", "A", "S")
    job = int(re.search(r"-(\d+) ", road.desktop.lp("lp", "-d", "A", road.doc)).group(1))

    def asked():
        attrs = road.desktop.job_attrs("root", job)
        return "job-state-reasons (keyword) = cups-held-for-authentication" in attrs and attrs
    testbed.wait_for("the desktop's job to be held for authentication", asked, testbed.START_WITHIN,
                     road.desktop.proc.ended)
    lpoptions = road.desktop.lp("lpstat", "-l", "-p", "A")
    ipp_op = os.path.join(TOOLS, "ipp_op")
    said = subprocess.run([ipp_op, road.desktop.socket, "root", "Get-Printer-Attributes", "/printers/A",
                           "op:uri:printer-uri=ipp://localhost/printers/A",
                           "op:keyword:requested-attributes=auth-info-required"], capture_output=True, text=True).stdout
    if "auth-info-required (keyword) = username,password" not in said:
        raise Failed("the desktop's queue A asks for %r, not username,password:\n%s" % (said, lpoptions))
    # pdehost's job waits the same way, and says so.
    out = road.pdehost("A", "open", "type UserIDBox acct-3", "type PINCodePWBox 5678", "save", "print",
                       "submit A %s --wait=60" % road.doc)
    if not re.search(r"^! job \d+ is held: the job waits for a password that the queue's printer or print server "
                     r"asks for; the wait ends here$", out, re.M):
        raise Failed("pdehost does not say its job waits for a password:\n%s" % out)
    if road.recorded("S"):
        raise Failed("a job reached the server's backend without authentication")


def through_the_dialog(b):
    """pdedialog on the driverless forwarding queue: its tab takes the
    account ID and the PIN code typed with real X input, and both reach the
    server's backend as typed; the trace never shows the PIN code."""
    import gtkface
    road = b.road
    road.forwarding("driverless", "F", "S")
    before = road.recorded("S")
    d = gtkface.Dialog(DIALOG, PLUGIN, road.desktop, road.doc, "F")
    try:
        d.open_tab("F")
        d.retype(d.control("UserIDBox"), "dept 7")
        d.wait("edit", field="UserIDBox", text="dept 7")
        d.click(d.control("PINCodePWBox"))
        d.type("2468")
        d.key("alt+p")
        d.wait("job", printer="F", ok=True)
        if d.finish() != 0:
            raise Failed("printing did not end with status 0")
        if "2468" in "".join(d.raw):
            raise Failed("the trace shows the PIN code")
    finally:
        d.kill()
    job, argv, options = road.next_job("S", before)
    if options.get("job-account-id") != "dept 7" or options.get("job-password") != "2468":
        raise Failed("the server's backend got job-account-id %r and a job-password of %d characters" %
                     (options.get("job-account-id"), len(options.get("job-password", ""))))


class Bed:
    """What the cases share: the test bed, the road with its two
    schedulers, and two accounts (the job's owner and another)."""

    def __init__(self, bed):
        self.bed = bed
        self.owner, self.other = testbed.users(bed, 2)
        self.road = Road(bed)


def main():
    why = testbed.cannot_run(("cupsd", "lpadmin", "lp", "setpriv", "runuser"), "cupsd runs its jobs as lp")
    if why:
        print("skipped: " + why)
        return 77
    with testbed.Testbed() as bed:
        b = Bed(bed)
        if DIALOG:
            import gtkface
            testbed.desktop(bed)
            gtkface.use_accessibility()
            return testbed.run_cases([through_the_dialog], b, failures=(Failed, gtkface.Failed))
        return testbed.run_cases([driverless, vendor_ppd, desktop_holds, server_holds, server_asks_who], b,
                                 failures=(Failed,))


testbed.main(main)
