# SPDX-License-Identifier: Apache-2.0
"""The faces against a site's print server (tests/support/sitebed.py): a
scheduler off loopback, by name, over TLS, asking for the users' passwords
(AuthType Basic, checked by PAM) under the held-job road's policy.
pdehost authenticates as the account that runs it, with the password from
--password-fd, asked once per server; a wrong or missing password makes
no job and says so; nothing goes unencrypted to a server that is not this
machine; and the scheduler's DefaultEncryption covers only the requests
it authenticates.
With AGENT (pdeagent, built with the GTK faces), the agent too: run as the
owner on a display of the test's own, it finds that the server's policy
asks who sends each job and subscription request and so does not warn; it
takes the password from --password-fd or asks in its dialog, once; Cancel
there leaves the job held and says so; while it sets and releases the
owner's job, a second account is refused over TCP with and without a
password.
Usage: site_test.py TOOLS HOST PLUGIN SRC BUILD [AGENT]; skipped (77)
unless root with cupsd."""
import json
import os
import queue
import re
import shutil
import socket
import subprocess
import sys
import threading

TOOLS, HOST, PLUGIN, SRC, BUILD = sys.argv[1:6]
AGENT = sys.argv[6] if len(sys.argv) > 6 else None
sys.path.insert(0, os.path.join(SRC, "tests/support"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import sitebed  # noqa: E402
import testbed  # noqa: E402

PPD = os.path.join(SRC, "tests/data/cups-queue.ppd")
ASKED = re.compile(r"^pdehost: the print server (\S+) asks for (\S+)'s password$", re.M)


class Failed(Exception):
    pass


def expect(what, seen, wanted):
    if seen != wanted:
        raise Failed("%s: %r, expected %r" % (what, seen, wanted))


class Bed:
    """The site, its queue R (the recording backend), two accounts, the
    build installed for them, and a document they may read."""

    def __init__(self, bed):
        self.bed = bed
        self.site = sitebed.Site(bed, TOOLS, SRC)
        self.site.queue("R", PPD, device="record")
        self.owner, self.other = sitebed.accounts(bed, 2)
        self.installed = testbed.Installed(bed, BUILD)
        folder = bed.tempdir("pdesitedoc.")
        self.doc = os.path.join(folder, "doc.txt")
        with open(self.doc, "w") as f:
            f.write("a document\n")
        os.chmod(self.doc, 0o644)
        # Each account's home trusts the server's certificate.
        for account in (self.owner, self.other):
            self.site.trusted_home(bed, account.name)

    def jobs(self):
        return self.site.jobs()

    def pdehost(self, account, script, password=None, server=None, more=()):
        """pdehost run as `account`, the script on its standard input and
        `password` (when given) on a pipe named by --password-fd."""
        argv = [self.installed.program("pdehost"), "--lang", "en", "--plugin", self.installed.plugin, "--server",
                server or self.site.server, "--printer", "R"] + list(more)
        fds = password_pipe(argv, password)
        try:
            return testbed.run_as(account.name, argv, input=script, pass_fds=fds, timeout=120)
        finally:
            for fd in fds:
                os.close(fd)


SUBMIT = "open\nclear UserIDBox\ntype UserIDBox acct7\nsave\nprint\nclick OKButton\nsubmit R %s --raw\n"


def password_pipe(argv, password):
    """--password-fd N added to argv, N the read end of a pipe that holds
    the password and its newline; the descriptors to hand on (and close
    once the program has them)."""
    if password is None:
        return ()
    r, w = os.pipe()
    os.write(w, password.encode() + b"\n")
    os.close(w)
    argv += ["--password-fd", str(r)]
    return (r,)


def lasting(attrs):
    """A job's attributes without the scheduler's clock."""
    return [line for line in attrs.splitlines() if not line.startswith("job-printer-up-time ")]


def asked(done):
    return ASKED.findall(done.stderr)


def a_job_as_the_user(b):
    """The owner's password from --password-fd: two jobs in one run, the
    password asked once; both are the owner's, and the account ID reached
    the backend."""
    before = len(b.jobs())
    done = b.pdehost(b.owner, SUBMIT % b.doc + "submit R %s --raw\n" % b.doc, b.owner.password)
    expect("pdehost's exit status (%s%s)" % (done.stdout, done.stderr), done.returncode, 0)
    expect("the questions", asked(done), [(b.site.server, b.owner.name)])
    made = re.findall(r"^> submit .*\n  (\d+)$", done.stdout, re.M)
    if len(b.jobs()) - before != 2 or len(set(made)) != 2:
        raise Failed("the jobs made: %s" % done.stdout)
    for job in sorted(set(int(j) for j in made)):
        attrs = b.site.job_attrs("root", job)
        if "job-originating-user-name (nameWithoutLanguage) = %s" % b.owner.name not in attrs:
            raise Failed("job %d is not the owner's:\n%s" % (job, attrs))
    for text in (done.stdout, done.stderr):
        if b.owner.password in text:
            raise Failed("pdehost showed the password")


def a_wrong_or_no_password(b):
    """A wrong password: the server refuses it, it is not asked again, no
    job is made and pdehost says why (exit 3). No password at all (no
    --password-fd and no terminal): none is sent, no job, and it says so."""
    for what, password, words in (("a wrong password", b.owner.password + "x", "refused %s's password" % b.owner.name),
                                  ("no password", None, "none was given")):
        before = b.jobs()
        done = b.pdehost(b.owner, SUBMIT % b.doc, password)
        expect("pdehost's exit status with %s" % what, done.returncode, 3)
        expect("the questions with %s" % what, asked(done), [(b.site.server, b.owner.name)])
        if words not in done.stdout + done.stderr:
            raise Failed("with %s pdehost does not say %r:\n%s%s" % (what, words, done.stdout, done.stderr))
        expect("the jobs after %s" % what, b.jobs(), before)


def another_certificate(b):
    """A home whose ~/.cups/ssl pins another server's certificate for the
    name (one another cupsd made for it): the password is not sent (no
    job), and pdehost says why."""
    other = sitebed.Site(b.bed, TOOLS, SRC, trusted=False)
    if other.certificate == b.site.certificate:
        raise Failed("two schedulers made the same certificate")
    other.trusted_home(b.bed, b.owner.name)
    try:
        before = b.jobs()
        done = b.pdehost(b.owner, SUBMIT % b.doc, b.owner.password)
    finally:
        b.site.trusted_home(b.bed, b.owner.name)
    expect("pdehost's exit status", done.returncode, 3)
    if "its certificate is not the one trusted for its name" not in done.stdout + done.stderr:
        raise Failed("pdehost says: %s%s" % (done.stdout, done.stderr))
    expect("the jobs", b.jobs(), before)


def nothing_unencrypted_off_this_machine(b):
    """A scheduler at the site's address that cannot encrypt (it has no
    keychain): pdehost reads no queue there and makes no job, before any
    request is sent; the same scheduler over loopback is this machine's."""
    plain = testbed.Cupsd(b.bed, TOOLS, tcp=True, address=sitebed.ADDRESS)
    plain.queue("R", PPD)
    done = b.pdehost(b.owner, SUBMIT % b.doc, server="%s:%d" % (sitebed.ADDRESS, plain.port))
    expect("pdehost's exit status", done.returncode, 2)
    if "is not on this machine and cannot encrypt the connection" not in done.stderr:
        raise Failed("pdehost says: %s%s" % (done.stdout, done.stderr))
    expect("the plain scheduler's jobs", plain.jobs(), [])
    done = b.pdehost(b.owner, SUBMIT % b.doc, server=plain.server)
    expect("over loopback: exit status (%s%s)" % (done.stdout, done.stderr), done.returncode, 0)


def default_encryption_covers_authenticated_requests(b):
    """cupsd with DefaultEncryption Required and no Encryption Required:
    a request it does not authenticate is answered in clear to a client
    off loopback (the job list, with the account IDs the policy lets that
    user see); one that needs a password and carries none is told to
    upgrade (426), so libcups starts TLS before it is asked for one; but
    the same request with the password sent unasked in clear is answered:
    the password has crossed the network in clear. A face must ask for TLS
    itself."""
    policy = sitebed.site_policy(SRC).replace("  Encryption Required\n", "")
    if "DefaultEncryption Required" not in policy or "Encryption Required\n" in policy.replace("DefaultEncryption", ""):
        raise Failed("the policy is not the one the case needs:\n" + policy)
    cupsd = sitebed.Site(b.bed, TOOLS, SRC, policy=policy)
    cupsd.queue("R", PPD)
    ask = lambda *a, **k: sitebed.ask(sitebed.ADDRESS, cupsd.port, *a, **k)
    cases = [("Get-Jobs, no password", dict(op="Get-Jobs"), (200, 0)),
             ("Get-Printer-Attributes, no password", dict(op="Get-Printer-Attributes"), (200, 0)),
             ("Validate-Job, no password", dict(op="Validate-Job"), (426, None)),
             ("Validate-Job with the password", dict(op="Validate-Job", password=b.owner.password), (200, 0))]
    for what, case, wanted in cases:
        answer = ask(case["op"], b.owner.name, "R", password=case.get("password"), tls=False)
        expect("in clear, %s" % what, answer[:2], wanted)
    expect("over TLS, Validate-Job with the password",
           ask("Validate-Job", b.owner.name, "R", password=b.owner.password)[:2], (200, 0))


def readme_limits():
    """The README's cupsd.conf lines for a site's number of desktops (its
    indented block that starts with MaxClients)."""
    with open(os.path.join(SRC, "README.md")) as f:
        lines = f.read().splitlines()
    start = next(i for i, line in enumerate(lines) if line.strip().startswith("MaxClients ") and line.startswith("    "))
    block = []
    for line in lines[start:]:
        if not line.strip():
            break
        block.append(line.strip())
    return block


def the_site_limits(b):
    """Stock cupsd holds the 101st client (with 100 connections open it
    logs that it holds new ones) and refuses the 101st subscription. With
    the README's lines for a site, 150 subscriptions are made, and 152
    clients from 8 desktops are served beside a request from a ninth,
    while one desktop's 21st client is turned away (MaxClientsPerHost)."""
    limits = readme_limits()
    expect("the limits the README raises", sorted(line.split()[0] for line in limits),
           ["MaxClients", "MaxClientsPerHost", "MaxSubscriptions"])
    per_host = int(next(line.split()[1] for line in limits if line.startswith("MaxClientsPerHost ")))
    desktops = sitebed.desktop_addresses(9)
    subscribe = [("subscription", "keyword", "notify-events", "job-completed"),
                 ("subscription", "keyword", "notify-pull-method", "ippget")]
    # Every client let in, as a private scheduler is by default.
    open_policy = "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n" \
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n"
    for what, policy, subscriptions in (("stock", None, 100), ("raised", open_policy + "\n".join(limits) + "\n", 150)):
        cupsd = testbed.Cupsd(b.bed, TOOLS, tcp=True, address=sitebed.ADDRESS, policy=policy)
        cupsd.queue("R", PPD)

        def ask(op, attrs=(), source=desktops[8]):
            return sitebed.ask(sitebed.ADDRESS, cupsd.port, op, "root", "R", attrs, tls=False, source=source)[:2]

        made = [ask("Create-Printer-Subscriptions", subscribe) for _ in range(subscriptions)]
        expect("%s: %d subscriptions" % (what, subscriptions), set(made), {(200, 0)})
        more = ask("Create-Printer-Subscriptions", subscribe)
        held = []
        try:
            # Clients that stay, as the agents' connections do.
            for i in range(100 if what == "stock" else 8 * (per_host - 1)):
                s = socket.socket()
                s.bind((desktops[i % 8], 0))
                s.connect((sitebed.ADDRESS, cupsd.port))
                held.append(s)
            if what == "stock":
                expect("the 101st subscription", more, (200, 0x0415))  # client-error-too-many-subscriptions
                testbed.wait_for("cupsd to hold new clients", lambda: "Max clients reached" in open(cupsd.log).read(),
                                 testbed.START_WITHIN)
                continue
            expect("subscription %d" % (subscriptions + 1), more, (200, 0))
            expect("a request beside %d clients" % len(held), ask("Get-Printer-Attributes"), (200, 0))
            # One more from the first desktop is its 20th: served; a 21st is not.
            expect("a desktop's %dth client" % per_host, ask("Get-Printer-Attributes", source=desktops[0]), (200, 0))
            extra = socket.socket()
            extra.bind((desktops[0], 0))
            extra.connect((sitebed.ADDRESS, cupsd.port))
            held.append(extra)
            try:
                refused = ask("Get-Printer-Attributes", source=desktops[0])
            except ConnectionError:  # cupsd closes it at once: reset, or a broken pipe while the request is written
                refused = "closed"
            expect("a desktop's %dth client" % (per_host + 1), refused, "closed")
            if "Max clients reached" in open(cupsd.log).read():
                raise Failed("cupsd with the README's limits held a client")
        finally:
            for s in held:
                s.close()


# ---------------------------------------------------------------------------
# The agent, as the owner, on the site's server

class Agent:
    """pdeagent --trace --once run as `account` on the test's display, with
    no session or accessibility bus; its trace read as it comes. The
    password goes on a pipe named by --password-fd when given."""

    def __init__(self, b, account, password=None):
        argv = [b.installed.program("pdeagent"), "--trace", "--once", "--lang", "en", "--server", b.site.server,
                "--plugin", b.installed.plugin]
        fds = password_pipe(argv, password)
        # The account's own HOME, which runuser sets (Bed pins the server's
        # certificate there).
        env = {k: v for k, v in os.environ.items() if k not in ("TMPDIR", "XDG_RUNTIME_DIR")}
        env.update(NO_AT_BRIDGE="1", DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent",
                   DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent")
        # As testbed.run_as runs a program, but left running.
        self.proc = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "--", "runuser", "-u",
                                      account.name, "--"] + argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True, env=env, pass_fds=fds, cwd="/")
        for fd in fds:
            os.close(fd)
        self.events, self.seen, self.errors = queue.Queue(), [], []
        threading.Thread(target=self._read, args=(self.proc.stdout, self.events), daemon=True).start()
        threading.Thread(target=lambda: self.errors.extend(self.proc.stderr), daemon=True).start()
        b.bed.defer(self.kill)

    @staticmethod
    def _read(stream, events):
        for line in stream:
            try:
                events.put(json.loads(line))
            except ValueError:
                pass
        events.put(None)

    def wait(self, event, **fields):
        """The next trace event of that kind (with those fields)."""
        while True:
            try:
                e = self.events.get(timeout=30)
            except queue.Empty:
                raise Failed("pdeagent did not trace %s %s within 30 s; it traced:\n%s\n%s\n%s" %
                             (event, fields, "\n".join(map(json.dumps, self.seen[-30:])), "".join(self.errors),
                              self.threads()))
            if e is None:
                raise Failed("pdeagent ended before it traced %s %s:\n%s\n%s" %
                             (event, fields, "\n".join(map(json.dumps, self.seen[-30:])), "".join(self.errors)))
            self.seen.append(e)
            if e.get("event") == event and all(e.get(k) == v for k, v in fields.items()):
                return e

    def threads(self):
        """Where the agent's threads are (gdb, where installed), for a failure."""
        if not shutil.which("gdb"):
            return ""
        # The agent runs under runuser, a child of the unshare this process started.
        pids = subprocess.run(["pgrep", "-x", "-s", str(os.getsid(0)), "pdeagent|Xvfb"], capture_output=True,
                              text=True).stdout.split()
        return "\n".join(subprocess.run(["gdb", "-p", p, "-batch", "-ex", "thread apply all bt 10"], capture_output=True,
                                        text=True, timeout=60).stdout for p in pids)

    def had(self, event, **fields):
        """An event of that kind traced already, or the next one."""
        for e in self.seen:
            if e.get("event") == event and all(e.get(k) == v for k, v in fields.items()):
                return e
        return self.wait(event, **fields)

    def traced(self, event):
        return [e for e in self.seen if e.get("event") == event]

    def finish(self):
        try:
            self.proc.wait(60)
        except subprocess.TimeoutExpired:
            raise Failed("pdeagent --once did not end")
        while self.events.get(timeout=10) is not None:
            pass
        return self.proc.returncode

    def kill(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def fresh_display(b):
    """An X server of the case's own, answering (testbed.Display): once in
    20 runs a second agent on the first case's server hung in
    XOpenDisplay, the server idle and not reading its new client."""
    testbed.Display(b.bed)


def xdotool(*argv):
    return subprocess.run(["xdotool"] + list(argv), capture_output=True, text=True, timeout=30).stdout


def focus(title):
    """Gives the window of that title the keyboard (no window manager runs)."""
    found = testbed.wait_for("a window titled %r" % title, lambda: xdotool("search", "--name", "^%s$" % title).split(),
                             30)
    xdotool("windowfocus", "--sync", found[0])


def held_job(b, account):
    """A job of the account's, made over TLS from the site's own address
    with its password (so that it is this desktop's to the agent: its
    job-originating-host-name is the address), held by the queue's hold
    default."""
    made = b.site.ask("Create-Job", account.name, "H", [("job", "name", "AccountID", "acct7")],
                      password=account.password)
    if made[:2] != (200, 0) or not made.job:
        raise Failed("Create-Job: %r" % (made,))
    sent = b.site.ask("Send-Document", account.name, "H", [("op", "integer", "job-id", made.job),
                                                           ("op", "boolean", "last-document", True)],
                      password=account.password, document=b"a document\n")
    if sent[:2] != (200, 0):
        raise Failed("Send-Document: %r" % (sent,))
    return made.job


def print_in_window(job):
    """The window's passwords typed (focus starts in the account ID), Print,
    and OK in the confirmation window, through real X input."""
    focus("Held job %d" % job)
    for step in (["key", "Tab"], ["type", "--delay", "10", "pw12"], ["key", "Tab"], ["type", "--delay", "10", "pw12"],
                 ["key", "alt+p"]):
        xdotool(*step)


def others_attempts(b, job):
    """Set-Job-Attributes, Hold-Job until a time, Release-Job and Cancel-Job
    of the owner's job by the other account over TCP: in the owner's name
    without a password, in the owner's name with the other's password, in
    the other's own name with its own password. Each answer."""
    changes = {"Set-Job-Attributes": [("job", "name", "AccountID", "stolen")],
               "Hold-Job": [("op", "keyword", "job-hold-until", "evening")], "Release-Job": [], "Cancel-Job": []}
    answers = {}
    for op, attributes in changes.items():
        attrs = [("op", "integer", "job-id", job)] + attributes
        for how, user, password in (("as the owner, no password", b.owner.name, None),
                                    ("as the owner, the other's password", b.owner.name, b.other.password),
                                    ("as itself, its password", b.other.name, b.other.password)):
            answers[(op, how)] = b.site.ask(op, user, "H", attrs, password=password, resource="/jobs/")[:2]
    return answers


def the_agent_on_the_site(b):
    """The owner's agent with the password on --password-fd: no warning that
    the server takes the name at its word (its policy asks); asked once;
    the other account's attempts on the held job are refused (401 without
    its proof, 403 as itself), the job unchanged; Print sets the account
    values and releases the job, which reaches the backend."""
    fresh_display(b)
    agent = Agent(b, b.owner, b.owner.password)
    agent.wait("start")
    job = held_job(b, b.owner)
    agent.wait("job-window", job=job, open=True)
    before = b.site.job_attrs(b.owner.name, job)
    refused = others_attempts(b, job)
    for (op, how), answer in refused.items():
        wanted = (403, None) if how.startswith("as itself") else (401, None)
        expect("%s by the other account %s" % (op, how), answer, wanted)
    expect("the job after the other's attempts", lasting(b.site.job_attrs(b.owner.name, job)), lasting(before))
    print_in_window(job)
    agent.wait("window", open=True)
    focus("Confirm Job Accounting")
    xdotool("key", "Return")
    done = agent.wait("set", job=job)
    expect("the values set (%s)" % done.get("message"), done.get("ok"), True)
    agent.wait("release", job=job, ok=True)
    expect("the agent's exit status", agent.finish(), 0)
    got = testbed.wait_for("the backend to receive job %d" % job, lambda: b.site.received("H", job), 30)
    options = dict(o.partition("=")[::2] for o in got.argv[4].split())
    expect("the account ID the backend got", options.get("AccountID"), "acct7")
    expect("the job's owner", got.argv[1], b.owner.name)
    expect("the questions for a password", [(e["what"], e["server"], e["user"]) for e in agent.traced("password")],
           [("fd", b.site.server, b.owner.name)])
    warned = "".join(agent.errors)
    if "trusts the user name" in warned:
        raise Failed("the agent warns of a policy that asks: %s" % warned)
    if b.owner.password in warned + json.dumps(agent.seen):
        raise Failed("the agent showed the password")


def the_agent_asks_in_its_dialog(b):
    """Without --password-fd the agent asks in its own dialog, once: the
    password typed there is used (the other held job prints); Cancel leaves
    the job held, and the agent says so."""
    for answer in ("type", "cancel"):
        fresh_display(b)
        agent = Agent(b, b.owner)
        asked = agent.wait("password", what="open")
        expect("who is asked for", (asked["server"], asked["user"]), (b.site.server, b.owner.name))
        focus("Print server password")
        if answer == "type":
            xdotool("type", "--delay", "10", b.owner.password)
            xdotool("key", "Return")
            agent.wait("password", what="ok")
            agent.wait("start")
            job = held_job(b, b.owner)
            agent.wait("job-window", job=job, open=True)
            print_in_window(job)
            agent.wait("window", open=True)
            focus("Confirm Job Accounting")
            xdotool("key", "Return")
            agent.wait("release", job=job, ok=True)
            expect("the agent's exit status", agent.finish(), 0)
            expect("dialogs opened", len([e for e in agent.traced("password") if e["what"] == "open"]), 1)
        else:
            job = held_job(b, b.owner)
            before = b.site.job_attrs(b.owner.name, job)
            xdotool("key", "Escape")
            agent.wait("password", what="cancel")
            told = agent.wait("server")
            if "none was given" not in told["text"] or "job list is read" not in told["text"]:
                raise Failed("after Cancel the agent says %r" % told["text"])
            # The window still opens (the job list needs no password);
            # Print is refused, saying why, and the job stays as it was.
            agent.had("job-window", job=job, open=True)
            print_in_window(job)
            agent.wait("window", open=True)
            focus("Confirm Job Accounting")
            xdotool("key", "Return")
            refused = agent.wait("set", job=job)
            expect("Print without the password: set", refused.get("ok"), False)
            if "none was given" not in refused.get("message", ""):
                raise Failed("the refused Print says %r" % refused.get("message"))
            expect("the job after a refused Print", lasting(b.site.job_attrs(b.owner.name, job)), lasting(before))
            expect("dialogs opened", len([e for e in agent.traced("password") if e["what"] == "open"]), 1)
            agent.kill()


def run():
    if os.geteuid() != 0 or not shutil.which("cupsd"):
        print("SKIP: needs root and cupsd")
        return 77
    sitebed.enter()
    with testbed.Testbed() as bed:
        b = Bed(bed)
        cases = [a_job_as_the_user, a_wrong_or_no_password, another_certificate, nothing_unencrypted_off_this_machine,
                 default_encryption_covers_authenticated_requests, the_site_limits]
        if AGENT and not (shutil.which("Xvfb") and shutil.which("xdotool")):
            print("the agent's cases are skipped: they need Xvfb and xdotool")
        elif AGENT:
            # H holds every new job for the agent (pdeagent --enable H).
            b.site.queue("H", PPD, device="record")
            b.site.lp("lpadmin", "-p", "H", "-o", "job-hold-until-default=indefinite")
            cases += [the_agent_on_the_site, the_agent_asks_in_its_dialog]
        return testbed.run_cases(cases, b, failures=(Failed, OSError, subprocess.SubprocessError))


if __name__ == "__main__":
    testbed.main(run)
