# SPDX-License-Identifier: Apache-2.0
"""What the scheduler does with held jobs, measured against a private cupsd
with the policy CUPS installs: the rules pdeagent builds on. A queue's hold
default holds every new job and a job's own job-hold-until=no-hold does
not; the owner may set attributes on a held job (the secret only as
job-password, in the job group) and release it, and the backend receives
them; Get-Job-Attributes never returns job-password, while every other
value shows to every local user; the stock policy trusts the user name a
client sends, over the socket as over TCP, and the README's policy lines
make it refuse another user every attempt on the owner's job; requests
sent without proof show whether a policy asks who sends them; an
ordinary user may subscribe to a printer's events and read them, not to a
job's, and every user's job events reach such a subscription; with
Get-Notifications left to its owner by name, another user may read the
events and do nothing else; a job's originating host is the client's
address, or a loopback client's own word; a backend may hold or cancel the job; a PPD's *cupsMandatory
refuses a plain job; the D-Bus notifier signals on the system bus.
Usage: scheduler_test.py TOOLS SRC (TOOLS: the folder of cups_ready,
ipp_job_attrs and ipp_op); skipped (77) unless root with cupsd.
PDE_CASES=NAME[,NAME...] runs only the cases it names (testbed.run_cases)."""
import os
import re
import subprocess
import sys
import time

TOOLS, SRC = sys.argv[1:3]
sys.path.insert(0, os.path.join(SRC, "tests/support"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import testbed  # noqa: E402

PPD = os.path.join(SRC, "tests/data/cups-queue.ppd")


class Failed(Exception):
    pass


class Answer:
    """What ipp_op printed: the status keyword and the answer's objects
    (groups), each a dict of name to value text."""

    def __init__(self, text):
        lines = text.splitlines()
        self.status = lines[0] if lines else "no-answer"
        self.objects = [{}]
        for line in lines[1:]:
            if line == "--":
                self.objects.append({})
            elif " = " in line:
                head, value = line.split(" = ", 1)
                name = head.rsplit(" (", 1)[0]
                self.objects[-1][name] = value
        self.text = text

    def get(self, name):
        for o in self.objects:
            if name in o:
                return o[name]
        return None


def ipp(cupsd, user, operation, *attributes, resource="/", server=None, as_user=None):
    """One request as `user` (requesting-user-name), sent by the system
    account `as_user` (default: this process, root), which runs a copy of
    ipp_op it can reach wherever the build lies. An `operation` of
    "--no-proof" sends the first attribute's operation without proof."""
    flags = []
    if operation == "--no-proof":  # then the operation is the first attribute
        flags, (operation, *attributes) = [operation], attributes
    ipp_op = os.path.join(TOOLS, "ipp_op")
    argv = [testbed.copy_for_others(cupsd.bed, ipp_op) if as_user else ipp_op] + flags + \
        [server or cupsd.socket, user, operation, resource] + list(attributes)
    done = testbed.run_as(as_user, argv) if as_user else subprocess.run(argv, capture_output=True, text=True)
    return Answer(done.stdout + done.stderr)


def job_ops(queue, job):
    return ["op:uri:printer-uri=ipp://localhost/printers/" + queue, "op:integer:job-id=%d" % job]


def lp(cupsd, user, queue, doc, *options):
    done = testbed.run_as(user, ["lp", "-h", cupsd.socket, "-d", queue, "-o", "raw"] + list(options) + [doc])
    match = re.search(r"request id is \S+-(\d+)", done.stdout)
    if not match:
        raise Failed("lp as %s: %s" % (user, done.stderr.strip()))
    return int(match.group(1))


def job(cupsd, user, queue, number, as_user=None):
    """The job's attributes as `user` sees them; a refusal fails, saying
    what the scheduler answered."""
    answer = ipp(cupsd, user, "Get-Job-Attributes", *job_ops(queue, number), "op:keyword:requested-attributes=all",
                 resource="/jobs/", as_user=as_user)
    if answer.status != "successful-ok":
        raise Failed("Get-Job-Attributes of job %d as %s%s: %s" % (number, user, " (sent by %s)" % as_user
                                                                   if as_user else "", answer.text.strip()))
    return answer


def printer(cupsd, user, queue, attribute, as_user=None):
    """A queue's attribute as `user` asks for it; a refusal fails, saying
    what the scheduler answered."""
    answer = ipp(cupsd, user, "Get-Printer-Attributes", "op:uri:printer-uri=ipp://localhost/printers/" + queue,
                 "op:keyword:requested-attributes=" + attribute, as_user=as_user)
    if answer.status != "successful-ok":
        raise Failed("Get-Printer-Attributes of %s as %s: %s" % (queue, user, answer.text.strip()))
    return answer


def expect(what, got, want):
    if got != want:
        raise Failed("%s: %r, not %r" % (what, got, want))


class Bed:
    """A scheduler with the stock policy and a holding queue Q beside a
    queue R that holds nothing (both record what their backend is handed),
    two system accounts, and a document both may read."""

    def __init__(self, bed, first="", system_bus=None, tcp=False, address=None, policy=None):
        self.owner, self.other = testbed.users(bed, 2)
        self.cupsd = testbed.Cupsd(bed, TOOLS, policy=policy or testbed.stock_policy(first), tcp=tcp,
                                   system_bus=system_bus, address=address)
        self.q = self.cupsd.queue("Q", PPD, device="record")
        self.r = self.cupsd.queue("R", PPD, device="record")
        self.cupsd.lp("lpadmin", "-p", "Q", "-o", "job-hold-until-default=indefinite")
        self.doc = os.path.join(self.cupsd.dir, "doc.txt")
        with open(self.doc, "w") as f:
            f.write("raw document\n")
        os.chmod(self.doc, 0o644)

    def received(self, queue, number):
        return testbed.wait_for("the backend of %s to receive job %d" % (queue, number),
                                lambda: self.cupsd.received(queue, number), 20)

    def state(self, queue, number):
        return job(self.cupsd, "root", queue, number).get("job-state")


# ---------------------------------------------------------------------------
# The cases

def the_queue_default_holds(bed):
    """Every new job of a queue with job-hold-until-default=indefinite is
    held, unless the job asks for no-hold itself."""
    b = Bed(bed)
    held = lp(b.cupsd, b.owner, "Q", b.doc)
    attrs = job(b.cupsd, b.owner, "Q", held)
    expect("the state of a job to the holding queue", attrs.get("job-state"), "pending-held")
    expect("its reason", attrs.get("job-state-reasons"), "job-hold-until-specified")
    expect("its job-hold-until", attrs.get("job-hold-until"), "indefinite")
    free = lp(b.cupsd, b.owner, "Q", b.doc, "-o", "job-hold-until=no-hold")
    b.received("Q", free)


def the_owner_sets_and_releases(bed):
    """The owner's Set-Job-Attributes on a held job: options as job
    attributes, job-account-id, job-accounting-user-id, the secret as
    job-password (an octetString in the job group), and an exposed secret
    deleted; the secret is never returned, the rest shows to everyone, and
    after Release-Job the backend receives all of it. A deleted attribute
    stays with an out-of-band value and reaches the backend empty."""
    b = Bed(bed)
    n = lp(b.cupsd, b.owner, "Q", b.doc, "-o", "AccountPassword=Lp9secret", "-o", "AccountID=None")
    exposed = job(b.cupsd, b.other, "Q", n, as_user=b.other)
    expect("another user's view of a secret given with lp", exposed.get("AccountPassword"), "Lp9secret")
    answer = ipp(b.cupsd, b.owner, "Set-Job-Attributes", *job_ops("Q", n), "job:keyword:AccountType=Accounting",
                 "job:name:AccountID=bob", "job:name:job-account-id=bob", "job:name:job-accounting-user-id=" + b.owner,
                 "job:octetString:job-password=Zq9pw", "job:keyword:job-password-encryption=none",
                 "job:delete:AccountPassword", resource="/jobs/", as_user=b.owner)
    expect("the owner's Set-Job-Attributes", answer.status, "successful-ok")
    for user, as_user in ((b.owner, b.owner), (b.other, b.other), ("root", None)):
        attrs = job(b.cupsd, user, "Q", n, as_user=as_user)
        if "Zq9pw" in attrs.text or "job-password " in attrs.text or "Lp9secret" in attrs.text:
            raise Failed("a secret shows to %s:\n%s" % (user, attrs.text))
        expect("job-account-id as %s sees it" % user, attrs.get("job-account-id"), "bob")
        expect("the deleted secret as %s sees it" % user, attrs.get("AccountPassword"), "delete-attribute")
    expect("the state before the release", b.state("Q", n), "pending-held")
    answer = ipp(b.cupsd, b.owner, "Release-Job", *job_ops("Q", n), resource="/jobs/", as_user=b.owner)
    expect("the owner's Release-Job", answer.status, "successful-ok")
    options = b.received("Q", n).argv[4].split()
    for option in ("AccountType=Accounting", "AccountID=bob", "job-account-id=bob",
                   "job-accounting-user-id=" + b.owner, "job-password=Zq9pw", "job-password-encryption=none",
                   "AccountPassword="):
        if option not in options:
            raise Failed("the backend lacks %s: %s" % (option, options))


def a_password_in_the_operation_group_is_dropped(bed):
    """job-password among Set-Job-Attributes' operation attributes is
    answered successful-ok and ignored: it must go in the job group."""
    b = Bed(bed)
    n = lp(b.cupsd, b.owner, "Q", b.doc)
    answer = ipp(b.cupsd, b.owner, "Set-Job-Attributes", *job_ops("Q", n), "op:octetString:job-password=Zq9pw",
                 "op:keyword:job-password-encryption=none", resource="/jobs/", as_user=b.owner)
    expect("Set-Job-Attributes with an operation-group password", answer.status, "successful-ok")
    ipp(b.cupsd, b.owner, "Release-Job", *job_ops("Q", n), resource="/jobs/", as_user=b.owner)
    if "job-password" in b.received("Q", n).argv[4]:
        raise Failed("an operation-group job-password reached the backend")


def next_minute():
    """job-hold-until's HH:MM (UTC) of the minute after the next: a hold
    that ends within two minutes, whatever the time of day."""
    return time.strftime("%H:%M", time.gmtime(time.time() + 120))


# The operations another user might try on the owner's held job: each
# would let the job print without the owner's accounting, or with it on
# another queue, or give it values of another's.
ATTEMPTS = (("Set-Job-Attributes", ["job:name:job-account-id=mallory"]), ("Release-Job", []), ("Cancel-Job", []),
            ("Hold-Job", ["op:keyword:job-hold-until=evening"]), ("Hold-Job", ["op:name:job-hold-until=NEXT-MINUTE"]),
            ("CUPS-Move-Job", ["job:uri:job-printer-uri=ipp://localhost/printers/R"]))


def attempt(extra):
    return [e.replace("NEXT-MINUTE", next_minute()) for e in extra]


def the_stock_policy_trusts_the_name(bed):
    """With the policy CUPS installs, another local user who sends the
    owner's name may set attributes on the held job, release it and cancel
    it, over the socket and over TCP alike; sent with their own name it is
    refused (forbidden over the socket, where the scheduler then checks the
    peer's user id; over TCP it asks for a password, which is not given)."""
    b = Bed(bed, tcp=True)
    for server in (b.cupsd.socket, b.cupsd.server):
        for operation, extra in ATTEMPTS:
            n = lp(b.cupsd, b.owner, "Q", b.doc)
            own = ipp(b.cupsd, b.other, operation, *job_ops("Q", n), *attempt(extra), resource="/jobs/",
                      server=server, as_user=b.other)
            refusal = "client-error-forbidden (Forbidden)" if server == b.cupsd.socket else \
                "cups-authentication-canceled (Unauthorized)"
            expect("%s over %s with the other user's own name" % (operation, server), own.status,
                   "no-answer: " + refusal)
            posed = ipp(b.cupsd, b.owner, operation, *job_ops("Q", n), *attempt(extra), resource="/jobs/",
                        server=server, as_user=b.other)
            expect("%s over %s with the owner's name" % (operation, server), posed.status, "successful-ok")
        posed = testbed.run_as(b.other, ["lp", "-h", server, "-U", b.owner, "-d", "R", "-o", "raw", b.doc])
        n = int(re.search(r"request id is \S+-(\d+)", posed.stdout).group(1))
        expect("the owner of a job another user made over %s in the owner's name" % server,
               job(b.cupsd, "root", "R", n).get("job-originating-user-name"), b.owner)


def the_readme_policy_refuses_another_user(bed):
    """With the README's lines at the head of the default policy, the same
    attempts are refused over the socket and over TCP, while the owner still
    sets and releases over the socket (peer credentials, no password)."""
    b = Bed(bed, first=testbed.readme_policy(SRC), tcp=True)
    n = lp(b.cupsd, b.owner, "Q", b.doc)
    sub = ipp(b.cupsd, b.owner, "Create-Printer-Subscriptions", "op:uri:printer-uri=ipp://localhost/printers/Q",
              "subscription:keyword:notify-events=job-created", "subscription:keyword:notify-pull-method=ippget",
              as_user=b.owner).get("notify-subscription-id")
    for server in (b.cupsd.socket, b.cupsd.server):
        for operation, extra in ATTEMPTS:
            posed = ipp(b.cupsd, b.owner, operation, *job_ops("Q", n), *attempt(extra), resource="/jobs/",
                        server=server, as_user=b.other)
            if posed.status == "successful-ok":
                raise Failed("%s over %s by another user posing as the owner was allowed" % (operation, server))
        for operation in ("Renew-Subscription", "Cancel-Subscription"):
            posed = ipp(b.cupsd, b.owner, operation, "op:uri:printer-uri=ipp://localhost/",
                        "op:integer:notify-subscription-id=" + sub, server=server, as_user=b.other)
            if posed.status == "successful-ok":
                raise Failed("%s of the owner's subscription over %s by another user was allowed" % (operation, server))
        posed = testbed.run_as(b.other, ["lp", "-h", server, "-U", b.owner, "-d", "R", "-o", "raw", b.doc])
        if posed.returncode == 0:
            raise Failed("another user made a job in the owner's name over %s: %s" % (server, posed.stdout.strip()))
    attrs = job(b.cupsd, "root", "Q", n)
    expect("the job after the attempts", (attrs.get("job-state"), attrs.get("job-hold-until"),
                                          attrs.get("job-printer-uri")),
           ("pending-held", "indefinite", "ipp://localhost/printers/Q"))
    if "mallory" in attrs.text:
        raise Failed("another user's value reached the job")
    expect("the owner's subscription after the attempts",
           ipp(b.cupsd, b.owner, "Get-Subscription-Attributes", "op:uri:printer-uri=ipp://localhost/",
               "op:integer:notify-subscription-id=" + sub, as_user=b.owner).status, "successful-ok")
    for as_user in (b.owner, b.other):
        expect("a plain lp of %s over the socket" % as_user, lp(b.cupsd, as_user, "R", b.doc) > 0, True)
    # Over TCP a client must send a password, on this machine and as root too.
    for as_user in (b.owner, "root"):
        done = testbed.run_as(as_user, ["lp", "-h", b.cupsd.server, "-d", "R", "-o", "raw", b.doc])
        expect("lp of %s over TCP" % as_user, (done.returncode, done.stderr.strip()), (1, "lp: Unauthorized"))
    for operation, extra in ATTEMPTS[:2]:
        answer = ipp(b.cupsd, b.owner, operation, *job_ops("Q", n), *extra, resource="/jobs/", as_user=b.owner)
        expect("the owner's %s over the socket" % operation, answer.status, "successful-ok")
    b.received("Q", n)


# Requests sent in the owner's own name that change nothing whether or not
# the scheduler acts on them: the ones pdeagent asks a queue's policy with.
PROBES = (("Validate-Job", [], "/"), ("Set-Job-Attributes", ["JOB"], "/jobs/"),
          ("Hold-Job", ["JOB", "op:keyword:job-hold-until=indefinite"], "/jobs/"),
          ("CUPS-Move-Job", ["JOB", "job:uri:job-printer-uri=ipp://localhost/printers/Q"], "/jobs/"),
          ("Renew-Subscription", ["SUB", "op:integer:notify-lease-duration=60"], "/"),
          ("Cancel-Subscription", ["SUB"], "/"))


def asking_the_policy_without_proof(bed):
    """Each probe, sent without proof and not answered when the scheduler
    asks for one: under the stock policy each is acted on and the held job
    stays as it was; under the README's, each is answered with HTTP 401
    before anything is done. A request about a job that does not exist is
    refused before the policy is asked; Create-Job without proof makes a
    job under the stock policy (so it is never a probe). The scheduler
    itself reports only the job-making limit (uri-authentication-supported)."""
    for first, answer, authentication in (("", "successful-ok", "requesting-user-name"),
                                          (testbed.readme_policy(SRC), "http-unauthorized", "basic")):
        b = Bed(bed, first=first)
        n = lp(b.cupsd, b.owner, "Q", b.doc)
        before = job(b.cupsd, "root", "Q", n).objects[1:]
        for operation, extra, resource in PROBES:
            sub = ipp(b.cupsd, b.owner, "Create-Printer-Subscriptions", "op:uri:printer-uri=ipp://localhost/printers/Q",
                      "subscription:keyword:notify-events=job-completed",
                      "subscription:keyword:notify-pull-method=ippget", as_user=b.owner).get("notify-subscription-id")
            fill = {"JOB": "op:integer:job-id=%d" % n, "SUB": "op:integer:notify-subscription-id=" + sub}
            got = ipp(b.cupsd, b.owner, "--no-proof", operation, "op:uri:printer-uri=ipp://localhost/printers/Q",
                      *[fill.get(e, e) for e in extra], resource=resource, as_user=b.owner)
            expect("%s without proof (%s policy)" % (operation, "the README's" if first else "the stock"),
                   got.status, answer)
        after = job(b.cupsd, "root", "Q", n).objects[1:]
        changed = sorted(k for k in set(before[0]) | set(after[0]) if before[0].get(k) != after[0].get(k)
                         and not k.startswith(("time-at-", "date-time-at-", "job-printer-up-time")))
        expect("what the probes changed on the job", changed, [])
        printer = ipp(b.cupsd, b.owner, "Get-Printer-Attributes", "op:uri:printer-uri=ipp://localhost/printers/Q",
                      "op:keyword:requested-attributes=uri-authentication-supported,printer-type", as_user=b.owner)
        expect("uri-authentication-supported", printer.get("uri-authentication-supported"), authentication)
        expect("printer-type's bit for authentication (0x400000)", bool(int(printer.get("printer-type")) & 0x400000),
               bool(first))
    missing = ipp(b.cupsd, b.owner, "--no-proof", "Set-Job-Attributes", *job_ops("Q", 99999), resource="/jobs/",
                  as_user=b.owner)
    expect("a request without proof about a job that does not exist", missing.status, "client-error-not-found")
    stock = Bed(bed)
    made = ipp(stock.cupsd, stock.owner, "--no-proof", "Create-Job", "op:uri:printer-uri=ipp://localhost/printers/Q",
               as_user=stock.owner)
    expect("Create-Job without proof under the stock policy", made.status, "successful-ok")
    if not made.get("job-id"):
        raise Failed("Create-Job without proof made no job:\n%s" % made.text)


def subscribe(b):
    """The owner's subscription to every printer's job events, as the agent
    makes it (an ordinary user may); its id."""
    created = ipp(b.cupsd, b.owner, "Create-Printer-Subscriptions", "op:uri:printer-uri=ipp://localhost/",
                  "subscription:keyword:notify-events=job-created,job-state-changed,server-started",
                  "subscription:keyword:notify-pull-method=ippget", "subscription:integer:notify-lease-duration=300",
                  as_user=b.owner)
    expect("an ordinary user's Create-Printer-Subscriptions", created.status, "successful-ok")
    return created.get("notify-subscription-id")


def subscriptions_and_notifications(bed):
    """An ordinary user subscribes to every printer's job events (not to a
    job's) and reads them; Get-Notifications answers at once even when told
    to wait and suggests 60 s; the subscription and its numbering outlive a
    restart, which shows as a server-started event."""
    b = Bed(bed)
    sub = subscribe(b)
    n = lp(b.cupsd, b.owner, "Q", b.doc)
    refused = ipp(b.cupsd, b.owner, "Create-Job-Subscriptions", *job_ops("Q", n)[:1], "op:integer:notify-job-id=%d" % n,
                  "subscription:keyword:notify-events=job-state-changed", "subscription:keyword:notify-pull-method=ippget",
                  as_user=b.owner)
    expect("an ordinary user's Create-Job-Subscriptions", refused.status, "no-answer: client-error-forbidden (Forbidden)")

    def read(first, wait=False):
        start = time.monotonic()
        got = ipp(b.cupsd, b.owner, "Get-Notifications", "op:uri:printer-uri=ipp://localhost/",
                  "op:integer:notify-subscription-ids=" + sub, "op:integer:notify-sequence-numbers=%d" % first,
                  "op:boolean:notify-wait=%s" % ("true" if wait else "false"), as_user=b.owner)
        return got, time.monotonic() - start

    got, took = read(1, wait=True)
    expect("Get-Notifications", got.status, "successful-ok")
    expect("the interval it suggests", got.get("notify-get-interval"), "60")
    if took > 5:
        raise Failed("Get-Notifications with notify-wait took %.1f s" % took)
    events = [(o.get("notify-subscribed-event"), o.get("notify-job-id")) for o in got.objects]
    if ("job-created", str(n)) not in events:
        raise Failed("no job-created event for job %d: %s" % (n, events))
    last = max(int(o["notify-sequence-number"]) for o in got.objects if "notify-sequence-number" in o)
    b.cupsd.restart()
    got, _ = read(last + 1)
    after = [(o.get("notify-subscribed-event"), int(o["notify-sequence-number"])) for o in got.objects
             if "notify-sequence-number" in o]
    if not any(event == "server-started" and number > last for event, number in after):
        raise Failed("no server-started event after %d once the scheduler restarted: %s" % (last, after))


# Get-Notifications left to the subscription's owner by name, ahead of the
# README's lines: the site's policy for idle polls without credentials.
POLL_BY_NAME = "  <Limit Get-Notifications>\n    Require user @OWNER @SYSTEM\n    Order deny,allow\n  </Limit>\n"


def every_users_events_reach_a_subscription(bed):
    """Every user's job events reach a subscription to every printer, each
    with the job's id, state and name but not its owner, which
    Get-Job-Attributes shows only to the owner. With Get-Notifications left
    to the owner by name, another user who sends the owner's name over TCP
    without proof reads the owner's events (what a subscription of their
    own tells them too) and leaves them to the owner; renewing or canceling
    the subscription, or touching the owner's job, asks who is there."""
    b = Bed(bed, first=POLL_BY_NAME + testbed.readme_policy(SRC), tcp=True)
    sub = subscribe(b)
    theirs = lp(b.cupsd, b.other, "Q", b.doc)
    mine = lp(b.cupsd, b.owner, "Q", b.doc)

    def events(user, server):
        got = ipp(b.cupsd, user, "--no-proof", "Get-Notifications", "op:uri:printer-uri=ipp://localhost/",
                  "op:integer:notify-subscription-ids=" + sub, "op:integer:notify-sequence-numbers=1",
                  server=server, as_user=b.other)
        return got, {int(o["notify-job-id"]): o for o in got.objects if "notify-job-id" in o}

    got, told = events(b.owner, b.cupsd.server)
    expect("Get-Notifications in the owner's name, without proof, over TCP", got.status, "successful-ok")
    for n in (theirs, mine):
        if n not in told:
            raise Failed("no event of job %d in the owner's subscription: %s" % (n, got.text))
    expect("the other user's job's name in the owner's events", told[theirs].get("job-name"), "doc.txt")
    expect("the owner's name in an event", told[theirs].get("job-originating-user-name"), None)
    seen = job(b.cupsd, b.owner, "Q", theirs, as_user=b.owner)
    expect("the other user's job's owner as the owner reads it", seen.get("job-originating-user-name"), None)
    expect("the other user's job's name as the owner reads it", seen.get("job-name"), None)
    refused, _ = events(b.other, b.cupsd.server)
    expect("Get-Notifications in the other user's own name", refused.status, "http-unauthorized")
    for operation, extra in (("Renew-Subscription", ["subscription:integer:notify-lease-duration=300"]),
                             ("Cancel-Subscription", [])):
        posed = ipp(b.cupsd, b.owner, "--no-proof", operation, "op:uri:printer-uri=ipp://localhost/",
                    "op:integer:notify-subscription-id=" + sub, *extra, server=b.cupsd.server, as_user=b.other)
        expect("%s in the owner's name without proof over TCP" % operation, posed.status, "http-unauthorized")
    posed = ipp(b.cupsd, b.owner, "--no-proof", "Release-Job", *job_ops("Q", mine), resource="/jobs/",
                server=b.cupsd.server, as_user=b.other)
    expect("Release-Job of the owner's job without proof over TCP", posed.status, "http-unauthorized")
    again, told = events(b.owner, b.cupsd.socket)
    expect("the owner's own read after the other's", sorted(n for n in told if n in (theirs, mine)),
           sorted((theirs, mine)))


def global_address():
    """An IPv4 address of this machine outside 127.0.0.0/8, or None."""
    done = subprocess.run(["ip", "-o", "-4", "addr", "show", "scope", "global"], capture_output=True, text=True)
    found = re.search(r"inet (\d+\.\d+\.\d+\.\d+)/", done.stdout)
    return found.group(1) if found else None


def the_originating_host(bed):
    """A job's job-originating-host-name: "localhost" for a client on the
    socket; a loopback client's own value is kept as it sent it (the
    scheduler takes a local client for one that forwards jobs); a client
    on another address gets that address, numeric, whatever it sent."""
    address = global_address()
    # The policy CUPS installs, its server open to clients elsewhere (as
    # cupsctl --remote-any opens it).
    policy = testbed.stock_policy().replace("<Location />\n", "<Location />\n  Allow all\n", 1)
    b = Bed(bed, tcp=True, address=address, policy=policy)
    host = lambda n: job(b.cupsd, "root", "R", n).get("job-originating-host-name")
    n = lp(b.cupsd, b.owner, "R", b.doc)
    expect("the host of a job sent over the socket", host(n), "localhost")
    sent = [("127.0.0.1:%d" % b.cupsd.port, "elsewhere.example")]
    if address:
        sent.append(("%s:%d" % (address, b.cupsd.port), address))
    else:
        print("note: this machine has no address outside 127.0.0.0/8; a remote client's host is not shown")
    for server, want in sent:
        made = ipp(b.cupsd, b.owner, "Create-Job", "op:uri:printer-uri=ipp://localhost/printers/R",
                   "op:name:job-originating-host-name=elsewhere.example", server=server, resource="/printers/R")
        expect("Create-Job over %s" % server, made.status, "successful-ok")
        expect("the host of a job sent over %s naming its own" % server, host(int(made.get("job-id"))), want)


def the_backend_holds_or_cancels(bed):
    """A backend that holds the job (exit 3) leaves it held with the words
    it wrote as the job's printer message; one that cancels it (exit 5)
    leaves it canceled with them. Neither keeps the reason a JOBSTATE line
    set."""
    b = Bed(bed)
    with open(os.path.join(b.r, "say"), "w") as f:
        f.write("JOBSTATE: account-authorization-failed\nERROR: The account was refused.\n")
    for status, state in (("3", "pending-held"), ("5", "canceled")):
        with open(os.path.join(b.r, "status"), "w") as f:
            f.write(status)
        n = lp(b.cupsd, b.owner, "R", b.doc)
        b.received("R", n)
        testbed.wait_for("job %d to be %s" % (n, state), lambda: b.state("R", n) == state, 20)
        attrs = job(b.cupsd, b.owner, "R", n)
        expect("the job's printer message", attrs.get("job-printer-state-message"), "The account was refused.")
        if attrs.get("job-state-reasons") == "account-authorization-failed":
            raise Failed("the JOBSTATE reason was kept with exit status %s" % status)


def a_mandatory_attribute_refuses_lp(bed):
    """*cupsMandatory in a queue's PPD: a plain lp is refused before any
    job is made, so a hold default never sees one."""
    b = Bed(bed)
    with open(PPD) as f:
        text = f.read().replace("*cupsJobAccountId: True", '*cupsJobAccountId: True\n*cupsMandatory: "job-account-id"')
    mandatory = os.path.join(b.cupsd.dir, "mandatory.ppd")
    with open(mandatory, "w") as f:
        f.write(text)
    b.cupsd.queue("M", mandatory, device="record")
    attrs = printer(b.cupsd, b.owner, "M", "printer-mandatory-job-attributes", as_user=b.owner)
    expect("printer-mandatory-job-attributes", attrs.get("printer-mandatory-job-attributes"), "job-account-id")
    done = testbed.run_as(b.owner, ["lp", "-h", b.cupsd.socket, "-d", "M", "-o", "raw", b.doc])
    expect("lp's refusal", done.stderr.strip(), 'lp: The "job-account-id" attribute is required for print jobs.')


def the_dbus_notifier_signals(bed):
    """A dbus:// subscription of an ordinary user: the notifier sends
    org.cups.cupsd.Notifier.JobCreated with the job's id on the system bus
    (the queue names dbus in notify-schemes-supported)."""
    from gi.repository import Gio, GLib
    system = testbed.SystemBus(bed)
    b = Bed(bed, system_bus=system)
    schemes = printer(b.cupsd, b.owner, "Q", "notify-schemes-supported", as_user=b.owner)
    if "dbus" not in (schemes.get("notify-schemes-supported") or "").split(","):
        raise Failed("notify-schemes-supported: %s" % schemes.get("notify-schemes-supported"))
    bus = Gio.DBusConnection.new_for_address_sync(system.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
                                                  Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    bed.defer(lambda: bus.close_sync(None))
    seen = []
    bus.signal_subscribe(None, "org.cups.cupsd.Notifier", None, "/org/cups/cupsd/Notifier", None,
                         Gio.DBusSignalFlags.NONE, lambda *a: seen.append((a[4], a[5].unpack())))
    created = ipp(b.cupsd, b.owner, "Create-Printer-Subscriptions", "op:uri:printer-uri=ipp://localhost/",
                  "subscription:keyword:notify-events=job-created", "subscription:uri:notify-recipient-uri=dbus://",
                  "subscription:integer:notify-lease-duration=300", as_user=b.owner)
    expect("a dbus:// subscription", created.status, "successful-ok")
    n = lp(b.cupsd, b.owner, "Q", b.doc)
    context = GLib.MainContext.default()

    def signalled():
        while context.iteration(False):
            pass
        return any(member == "JobCreated" and args[6] == n for member, args in seen)

    testbed.wait_for("a JobCreated signal for job %d" % n, signalled, 20)


CASES = (the_queue_default_holds, the_owner_sets_and_releases, a_password_in_the_operation_group_is_dropped,
         the_stock_policy_trusts_the_name, the_readme_policy_refuses_another_user, asking_the_policy_without_proof,
         subscriptions_and_notifications, every_users_events_reach_a_subscription, the_originating_host,
         the_backend_holds_or_cancels, a_mandatory_attribute_refuses_lp, the_dbus_notifier_signals)


def main():
    why = testbed.cannot_run(("cupsd", "lpadmin", "lp", "useradd", "runuser", "setpriv", "unshare", "dbus-daemon"),
                             "cupsd runs jobs as lp, and the cases need system accounts")
    if why:
        print("skipped: " + why)
        return 77
    return testbed.run_cases([testbed.in_a_bed(c) for c in CASES], failures=(Failed, testbed.NotReady))


testbed.main(main)
