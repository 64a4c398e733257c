# SPDX-License-Identifier: Apache-2.0
"""A job to a driverless printer, as far as the printer: ippeveprinter on
loopback answers as a printer with IPP accounting would (an attributes
file adds job-account-id, job-accounting-user-id and a job password of 4
characters), a private cupsd makes its queue with `lpadmin -m everywhere`,
and pdehost prints through that queue (--printer: the PPD CUPS wrote). What
is checked is what the printer itself received, read from its own log of
the requests: job-account-id, job-accounting-user-id and the PIN code as
job-password, byte for byte, for every class a password's pattern names.
A queue whose printer names mandatory attributes gets the broken
*cupsMandatory line CUPS writes, which the host mends. Skipped (77) where
cupsd, ippeveprinter or D-Bus is missing, or this is not root.

Measured with CUPS 2.4.2: ippeveprinter exits at once ("Unable to
initialize DNS-SD") without a D-Bus to talk to, even with -r off, so it is
given a private bus as its system bus; -n 127.0.0.1 fails to make its IPv6
listener, while -n localhost listens on loopback only; with -a it takes
its document formats from the file (and -f is refused), and it logs each
request with -vvv, an octet string with octal escapes (\\303\\251) and a
backslash before a space."""
import os
import random
import re
import subprocess
import sys
import time

HOST, PLUGIN, TOOLS, SRC = sys.argv[1:5]
sys.path.insert(0, os.path.join(SRC, "tests/support"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import testbed  # noqa: E402

USER = "Driverless Test"

# What the printer says of itself: enough for CUPS to write a PPD (formats,
# media, raster resolution and type), and the accounting it takes.
ATTRIBUTES = """ATTR mimeMediaType document-format-supported application/octet-stream,image/pwg-raster
ATTR mimeMediaType document-format-default application/octet-stream
ATTR keyword media-supported iso_a4_210x297mm,na_letter_8.5x11in
ATTR keyword media-default iso_a4_210x297mm
ATTR keyword media-ready iso_a4_210x297mm
ATTR resolution pwg-raster-document-resolution-supported 300dpi
ATTR keyword pwg-raster-document-type-supported sgray_8
ATTR boolean color-supported false
ATTR keyword sides-supported one-sided
ATTR keyword print-color-mode-supported monochrome
ATTR keyword print-color-mode-default monochrome
ATTR boolean job-account-id-supported true
ATTR boolean job-accounting-user-id-supported true
ATTR integer job-password-supported 4
ATTR keyword job-password-encryption-supported none,sha2-256
ATTR keyword job-password-repertoire-supported iana_us-ascii_digits,iana_us-ascii_letters
ATTR keyword job-password-repertoire-configured iana_us-ascii_letters
"""
MANDATORY = "ATTR keyword printer-mandatory-job-attributes job-account-id,job-password\n"

# The printer answers once one Get-Printer-Attributes says it is there
# (ipptool's own get-printer-attributes.test expects more than this
# printer has).
READY = """{
OPERATION Get-Printer-Attributes
GROUP operation-attributes-tag
ATTR charset attributes-charset utf-8
ATTR naturalLanguage attributes-natural-language en
ATTR uri printer-uri $uri
ATTR keyword requested-attributes printer-state
STATUS successful-ok
EXPECT printer-state
}
"""

# Every class of a password's pattern, multi-byte characters among them:
# the pattern the queue's PPD is given, the account ID and the PIN code
# typed (the PIN code within the pattern's characters and octets).
CASES = [
    ("1111", "acct-1", "2580"),
    ("AAAAAA", "", "QwErTy"),  # no account ID: no job-account-id
    ("CCCCCC", "acct 3", "a1!~#$"),
    ("......", "acct-4", "a b~1."),
    ("NNNN", "acct-5", "\u0663\u0664"),  # Arabic-Indic digits, two octets each
    ("UUUUUU", "acct-6", "\u00f1\u0436\u00e9"),
    ("********", "acct-7", "\u20aca\U0001F600"),  # 3 + 1 + 4 octets
]


class Failed(Exception):
    pass


# ---------------------------------------------------------------------------
# The printer

class Printer:
    """ippeveprinter on a loopback port of its own, answering IPP."""

    def __init__(self, bed, bus, name, attributes):
        folder = bed.tempdir("pdeipp.")
        conf = os.path.join(folder, "printer.conf")
        with open(conf, "w") as f:
            f.write(attributes)
        self.probe = os.path.join(folder, "ready.test")
        with open(self.probe, "w") as f:
            f.write(READY)
        self.log = os.path.join(folder, "printer.log")
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=bus.address)
        # Below the ephemeral range, as testbed picks cupsd's; on a port
        # taken meanwhile it ends ("Unable to create IPv4 listener: Address
        # already in use"), and it starts again on another.
        for _ in range(5):
            self.port = random.randrange(20000, 32000)
            self.uri = "ipp://localhost:%d/ipp/print" % self.port
            # A command to print with: without one it pretends to print for
            # seconds a job (the seven jobs here took 94 s, with it 6 s).
            self.server = bed.start(name, ["ippeveprinter", "-vvv", "-r", "off", "-n", "localhost", "-p",
                                           str(self.port), "-a", conf, "-d", folder, "-c", "/bin/true", name],
                                    self.log, env=env)
            try:
                testbed.wait_for("%s to answer Get-Printer-Attributes at %s" % (name, self.uri), self.answers,
                                 testbed.START_WITHIN, self.server.ended)
                return
            except testbed.NotReady as e:
                if not self.server.ended():
                    raise testbed.NotReady("%s\n%s said: %s" % (e, name, self.server.output()))
        raise testbed.NotReady("%s found no free loopback port in 5 tries: %s" % (name, self.server.output()))

    def answers(self):
        return subprocess.run(["ipptool", "-q", "-T", "2", self.uri, self.probe], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    def mark(self):
        """Where the printer's log stands: received() reads what follows."""
        return os.path.getsize(self.log)

    def received(self, mark):
        """The values of every attribute the printer was sent after `mark`,
        by name (an octet string as bytes). The printer logs the requests of
        its connections at once, each as a block of lines, and the lines of
        one block may come between those of another; so the values are
        taken from every request since the mark, a case's job being the only
        one on its way then (the scheduler's backend sends its attributes in
        Validate-Job and Create-Job, job-password in Create-Job alone)."""
        with open(self.log, "rb") as f:
            f.seek(mark)
            text = f.read().decode("utf-8", errors="surrogateescape")
        values = {}
        for m in re.finditer(r"^    (\S+) \((\S+)\) (.*)$", text, re.M):
            value = unescape(m.group(3)) if m.group(2) == "octetString" else m.group(3)
            values.setdefault(m.group(1), set()).add(value)
        return values


def unescape(text):
    """The bytes of an octet string as ippeveprinter logs it: \\ooo for a
    byte that is not printable ASCII, a backslash before any other it
    escapes (the space, the backslash)."""
    out, i, raw = bytearray(), 0, text.encode("utf-8", errors="surrogateescape")
    while i < len(raw):
        if raw[i] == 0x5C and re.fullmatch(rb"[0-7]{3}", raw[i + 1:i + 4]):
            out.append(int(raw[i + 1:i + 4], 8))
            i += 4
        elif raw[i] == 0x5C and i + 1 < len(raw):
            out.append(raw[i + 1])
            i += 2
        else:
            out.append(raw[i])
            i += 1
    return bytes(out)


def pwg_page():
    """One blank A4 page of PWG raster (sgray_8, 300 dpi), what a
    driverless printer takes: the 1796-byte page header after the sync word,
    then lines compressed as runs, each group of up to 256 alike lines
    written once."""
    import struct
    width, height = 2480, 3508
    header = bytearray(1796)
    header[0:9] = b"PwgRaster"
    for offset, value in ((276, 300), (280, 300), (340, 1), (352, 595), (356, 842), (372, width), (376, height),
                          (384, 8), (388, 8), (392, width), (400, 18), (420, 1), (452, 1)):
        struct.pack_into(">I", header, offset, value)
    header[1732:1748] = b"iso_a4_210x297mm"
    line, left = bytearray(), width
    while left:
        n = min(left, 128)
        line += bytes([n - 1, 0xFF])
        left -= n
    data, left = bytearray(), height
    while left:
        n = min(left, 256)
        data += bytes([n - 1]) + line
        left -= n
    return b"RaS2" + bytes(header) + bytes(data)


# ---------------------------------------------------------------------------
# pdehost

def script(*lines):
    return "".join(line + "\n" for line in lines)


def quoted(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def pdehost(cupsd, queue, text, *more):
    done = subprocess.run([HOST, "--plugin", PLUGIN, "--server", cupsd.server, "--printer", queue, "--user-name",
                           USER, "--lang", "en"] + list(more) + ["-"], input=text.encode(), capture_output=True,
                          timeout=120)
    return done.returncode, done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace")


def print_job(cupsd, queue, doc, account_id, pin):
    """Types the entries into the queue's panel and prints; the job's id."""
    lines = ["open"]
    if account_id:
        lines.append("type UserIDBox " + quoted(account_id))
    lines += ["type PINCodePWBox " + quoted(pin), "save", "print", "submit %s %s --wait=60" % (queue, doc)]
    status, out = pdehost(cupsd, queue, script(*lines))
    m = re.search(r"^! job (\d+) completed$", out, re.M)
    if status != 0 or not m:
        raise Failed("the job to %s did not complete (exit %d):\n%s" % (queue, status, out))
    if pin in out:
        raise Failed("pdehost showed the PIN code")
    return int(m.group(1))


def ppd_text(path):
    """The text of a queue's PPD in the scheduler's folder, or "" while there
    is none: the scheduler moves its copy aside while it writes the new one
    (seen: the file missing for a moment as the scheduler mends a line)."""
    try:
        with open(path, encoding="latin-1") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def made(cupsd, printer, queue):
    """A queue made as CUPS makes a driverless printer's, and its PPD once
    the scheduler has written it (lpadmin answers before)."""
    cupsd.lp("lpadmin", "-p", queue, "-E", "-v", printer.uri, "-m", "everywhere")
    path = os.path.join(cupsd.dir, "ppd", queue + ".ppd")

    def written():
        text = ppd_text(path)
        return text if "*cupsFilter2" in text else None

    return path, testbed.wait_for("the scheduler to write the PPD of " + queue, written, testbed.START_WITHIN,
                                  cupsd.proc.ended)


def one(got, name):
    """The one value the printer was sent for an attribute, or None."""
    values = got.get(name, set())
    if len(values) > 1:
        raise Failed("the printer was sent %d values of %s" % (len(values), name))
    return next(iter(values)) if values else None


# ---------------------------------------------------------------------------
# The cases

def every_pattern_class(cupsd, printer, doc):
    """The PIN code of each class reaches the printer as typed, as the
    job-password of the Create-Job, with job-password-encryption "none"
    (the printer lists sha2-256 too; the scheduler's backend rebuilds the
    password from text), beside job-account-id and job-accounting-user-id."""
    path, text = made(cupsd, printer, "D")
    for key in ("*cupsJobAccountId: True", "*cupsJobAccountingUserId: True", '*cupsJobPassword: "1111"'):
        if key not in text:
            raise Failed("the PPD CUPS wrote lacks %s" % key)
    for pattern, account_id, pin in CASES:
        # The queue's PPD with the case's pattern (CUPS 2.4.2 itself always
        # writes digits); the scheduler advertises its length.
        ppd = os.path.join(cupsd.dir, "D-%s.ppd" % len(pattern))
        with open(ppd, "w", encoding="latin-1") as f:
            f.write(text.replace('*cupsJobPassword: "1111"', '*cupsJobPassword: "%s"' % pattern))
        cupsd.lp("lpadmin", "-p", "D", "-P", ppd)
        mark = printer.mark()
        print_job(cupsd, "D", doc, account_id, pin)
        got = printer.received(mark)
        what = "pattern %s" % pattern
        password = one(got, "job-password")
        if password != pin.encode():
            raise Failed("%s: the printer got another job-password (%d octets for %d)" %
                         (what, len(password or b""), len(pin.encode())))
        if one(got, "job-password-encryption") != "none":
            raise Failed("%s: job-password-encryption %r" % (what, one(got, "job-password-encryption")))
        if one(got, "job-account-id") != (account_id or None):
            raise Failed("%s: job-account-id %r, not %r" % (what, one(got, "job-account-id"), account_id or None))
        if one(got, "job-accounting-user-id") != "root":  # the login name (this test runs as root)
            raise Failed("%s: job-accounting-user-id %r" % (what, one(got, "job-accounting-user-id")))
        if "AccountID" in got or "PINCode" in got:
            raise Failed("%s: a panel's setting reached the printer as a job attribute" % what)


def mandatory_attributes(cupsd, printer, doc):
    """A printer that names job-account-id and job-password mandatory: CUPS
    writes its *cupsMandatory line broken, which the host mends, so the
    panel asks for both. The scheduler cannot read its own copy, so it does
    not say the queue takes them (its IPP backend would not pass them on),
    and the host makes no job; once any job has reached the printer the
    scheduler rewrites the line, and the values go."""
    path, text = made(cupsd, printer, "M")
    if '*cupsMandatory: ""job-account-id,job-password"' not in text:
        raise Failed("CUPS wrote the *cupsMandatory line otherwise than measured with 2.4.2")
    status, out = pdehost(cupsd, "M", script("open", "save"))
    if status != 0 or "This printer asks for an account ID with every job." not in out:
        raise Failed("the panel of M does not ask for the account ID (exit %d):\n%s" % (status, out))
    entries = script("open", "type UserIDBox dept7", "type PINCodePWBox 4455", "save", "print",
                     "submit M %s --wait=60" % doc)
    status, out = pdehost(cupsd, "M", entries)
    if "the print server does not say the queue M takes the account ID and the PIN code" not in out:
        raise Failed("a job went to a queue whose scheduler cannot read its PPD:\n%s" % out)
    # Any job that reaches the printer has the scheduler mend its copy.
    cupsd.lp("lp", "-d", "M", "-o", "raw", doc)
    testbed.wait_for("the scheduler to rewrite the *cupsMandatory line of M",
                     lambda: "*cupsMandatory: job-account-id job-password" in ppd_text(path),
                     testbed.START_WITHIN, cupsd.proc.ended)
    testbed.wait_for("that job to end", lambda: not cupsd.lp("lpstat", "-o", "M", check=False).strip(),
                     testbed.START_WITHIN, cupsd.proc.ended)
    mark = printer.mark()
    print_job(cupsd, "M", doc, "dept7", "4455")
    got = printer.received(mark)
    password = one(got, "job-password")
    if one(got, "job-account-id") != "dept7" or password != b"4455":
        raise Failed("the printer of M got other accounting values: job-account-id %r, a job-password of %d octets" %
                     (one(got, "job-account-id"), len(password or b"")))


def queue_ppd_unreadable(cupsd, printer, doc):
    """pdehost --printer names the queue, not its temporary copy, with
    libcups's reason; a raw queue has no PPD."""
    path, _ = made(cupsd, printer, "B")
    with open(os.path.join(SRC, "tests/data/broken.ppd"), "rb") as src, open(path, "wb") as dst:
        dst.write(src.read())  # the scheduler serves the file as it finds it
    status, out = pdehost(cupsd, "B", script("open"))
    if status != 2 or "pdehost: the PPD of the queue B cannot be read: Missing PPD-Adobe-4.x header (line 1)" not in out:
        raise Failed("an unreadable PPD (exit %d): %s" % (status, out))
    cupsd.lp("lpadmin", "-p", "R", "-E", "-v", printer.uri)
    status, out = pdehost(cupsd, "R", script("open"))
    if status != 2 or "pdehost: the queue R has no PPD" not in out:
        raise Failed("a raw queue (exit %d): %s" % (status, out))


def main():
    why = testbed.cannot_run(("cupsd", "lpadmin", "ippeveprinter", "ipptool", "dbus-daemon", "setpriv"), "cupsd runs its jobs as lp")
    if why:
        print("skipped: " + why)
        return 77
    status = 0
    with testbed.Testbed() as bed:
        bus = testbed.SessionBus(bed)  # ippeveprinter's "system" bus
        printer = Printer(bed, bus, "Driverless", ATTRIBUTES)
        strict = Printer(bed, bus, "Mandatory", ATTRIBUTES + MANDATORY)
        cupsd = testbed.Cupsd(bed, TOOLS)
        doc = os.path.join(cupsd.dir, "page.pwg")
        with open(doc, "wb") as f:
            f.write(pwg_page())
        cases = ((every_pattern_class, printer), (mandatory_attributes, strict), (queue_ppd_unreadable, printer))
        passed = 0
        for case, on in cases:
            start = time.monotonic()
            try:
                case(cupsd, on, doc)
                passed += 1
                print("ok %s (%.1f s)" % (case.__name__, time.monotonic() - start))
            except Failed as e:
                status = 1
                # Its filters the scheduler misses (no Ghostscript here) say nothing of the case.
                errors = [line for line in cupsd.errors().splitlines() if not line.endswith("not found.")]
                print("FAIL %s: %s\n%s" % (case.__name__, e, "\n".join(errors[-20:])))
        print("%d passed, %d failed" % (passed, len(cases) - passed))
    return status


try:
    sys.exit(main())
except testbed.NotReady as e:
    print("FAIL: %s" % e)
    sys.exit(1)
except testbed.Stopped as e:
    print("FAIL: %s" % e)
    sys.exit(128 + e.signum)
