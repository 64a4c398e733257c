# SPDX-License-Identifier: Apache-2.0
"""A scheduler that behaves like a site's print server, for the tests of
the faces against one: on an address outside 127.0.0.0/8, reached by a
name, over TLS with its own certificate, asking for the users' passwords
(PAM) under the held-job road's policy.

    import testbed, sitebed
    sitebed.enter()                       # first, before any thread starts
    with testbed.Testbed() as bed:
        site = sitebed.Site(bed, TOOLS)   # cupsd at site.server (NAME:PORT)
        site.queue("Q", ppd)              # as testbed.Cupsd.queue
        alice, bob = sitebed.accounts(bed, 2)
        alice.name, alice.password        # a PAM account and its password
        site.trusted_home(bed, alice.name)   # a HOME whose ~/.cups/ssl trusts it
        site.ask("Validate-Job", alice.name, "Q", password=alice.password)
                                          # one request, as the server answers it
        sitebed.desktop_addresses(8)      # more hosts on the network, to bind to

enter() moves this process into a network and a mount namespace of its
own: a veth interface there carries ADDRESS (192.0.2.10, of the range kept
for documentation, so no real machine is reached by mistake), loopback is
up, and a hosts file of the test's own is bound over /etc/hosts, naming
the server NAME (cups.site.test). Everything the process starts afterwards
(the scheduler, the faces, what runs as another account) is inside: the
machine's own network and files are left as they were, and the namespaces
end with the process. A client there reaches the server at an address that
is not loopback, so libcups and cupsd both take it for another machine's
(measured with 2.4.2: cupsd then asks for TLS where the policy says
`Encryption Required`, and refuses plain Basic credentials where
`DefaultEncryption Required`).

The scheduler (testbed.Cupsd underneath, so restart(), received(), lp()
work as there) listens on its socket, on loopback and on ADDRESS:PORT,
with `ServerName NAME`, `Encryption Required` under `<Location />`,
`DefaultAuthType Basic`, the README's policy lines at the head of the
default policy (see "Who may make and change a held job" there), the
account values among the job's private values, and `policy_extra` lines
of a test's own. cupsd makes its own self-signed certificate for NAME at
its first TLS connection (ServerRoot/ssl); Site waits for it, so that
trusted_home() can pin it.

Accounts are system accounts (testbed.users: PID-named, removed at the
end) with a random password set through chpasswd's standard input, which
cupsd checks through PAM (its `cups` service, common-auth: pam_unix)."""
import collections
import ctypes
import os
import secrets
import shutil
import ssl
import subprocess
import time

import testbed

ADDRESS = "192.0.2.10"
NAME = "cups.site.test"
INTERFACE = "site0"
ROOT_TRUST = "/etc/cups/ssl"

X_SOCKETS = "/tmp/.X11-unix"

_CLONE_NEWNS = 0x00020000
_CLONE_NEWNET = 0x40000000
_MS_REC, _MS_PRIVATE, _MS_BIND = 0x4000, 1 << 18, 4096

_entered = False


def _libc():
    return ctypes.CDLL(None, use_errno=True)


def _check(result, what):
    if result != 0:
        err = ctypes.get_errno()
        raise testbed.NotRun("%s: %s" % (what, os.strerror(err)))


def enter(hosts_extra=""):
    """Moves this process into a network and mount namespace of its own
    with ADDRESS on a dummy interface and NAME in /etc/hosts (see above).
    Needs root; call it before any thread starts (unshare refuses a process
    whose threads share its file-system view). A second call does nothing."""
    global _entered
    if _entered:
        return
    if os.geteuid() != 0:
        raise testbed.NotRun("a site's server needs root (network and mount namespaces)")
    libc = _libc()
    _check(libc.unshare(_CLONE_NEWNET | _CLONE_NEWNS), "unshare(network, mount)")
    # Nothing mounted from here on reaches the machine's namespace.
    _check(libc.mount(b"none", b"/", None, _MS_REC | _MS_PRIVATE, None), "mount --make-rprivate /")
    # A veth pair (Debian's kernel may lack the dummy module's device
    # type); both ends are here, ADDRESS on the first.
    for argv in (["ip", "link", "set", "lo", "up"],
                 ["ip", "link", "add", INTERFACE, "type", "veth", "peer", "name", INTERFACE + "p"],
                 ["ip", "address", "add", ADDRESS + "/24", "dev", INTERFACE],
                 ["ip", "link", "set", INTERFACE + "p", "up"], ["ip", "link", "set", INTERFACE, "up"]):
        done = subprocess.run(argv, capture_output=True, text=True)
        if done.returncode:
            raise testbed.NotRun("%s: %s" % (" ".join(argv), done.stderr.strip()))
    # The hosts file lives in a folder of its own, gone with the process's
    # mount namespace's last user; others may read it, as /etc/hosts.
    folder = "/run/pdesite.%d" % os.getpid()
    os.makedirs(folder, 0o755, exist_ok=True)
    hosts = os.path.join(folder, "hosts")
    with open(hosts, "w") as f:
        f.write("127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n%s\t%s\n%s" %
                (ADDRESS, NAME, hosts_extra))
    os.chmod(hosts, 0o644)
    _check(libc.mount(hosts.encode(), b"/etc/hosts", None, _MS_BIND, None), "mount --bind %s /etc/hosts" % hosts)
    # libcups keeps the certificates root's clients trust in
    # /etc/cups/ssl, not in ~/.cups/ssl as for every other user (measured
    # with 2.4.2): an empty file system of the test's own takes its place
    # here, gone with the namespace.
    os.makedirs(ROOT_TRUST, exist_ok=True)
    _check(libc.mount(b"pdesite", ROOT_TRUST.encode(), b"tmpfs", 0, b"mode=0755,size=1m"),
           "mount -t tmpfs %s" % ROOT_TRUST)
    # X servers started here take their own folder of sockets. The
    # abstract socket an X server listens on is per network namespace, its
    # /tmp/.X11-unix/XN is not: an Xvfb -displayfd here (it writes no lock
    # file) takes the lowest number free in this namespace, the number of a
    # server outside, and replaces that one's socket file; when one of the
    # two ends it removes the file the other bound. An Xvfb that then
    # resets (its last client gone) with its file missing accepts its next
    # client, through the abstract socket as well, and never reads it
    # (measured with Xvfb 21.1: the client hangs in XOpenDisplay).
    os.makedirs(X_SOCKETS, 0o1777, exist_ok=True)
    _check(libc.mount(b"pdesite-x11", X_SOCKETS.encode(), b"tmpfs", 0, b"mode=1777,size=1m"),
           "mount -t tmpfs %s" % X_SOCKETS)
    # The bind mount holds the file, not its folder entry.
    os.unlink(hosts)
    os.rmdir(folder)
    _entered = True


_desktops = []


def desktop_addresses(count):
    """`count` addresses of desktops (192.0.2.101 on) on the test's network,
    each another host to the server (cupsd counts MaxClientsPerHost by
    address): a client binds its socket to one before it connects."""
    if not _entered:
        raise testbed.NotRun("sitebed.enter() was not called")
    while len(_desktops) < count:
        address = "192.0.2.%d" % (101 + len(_desktops))
        done = subprocess.run(["ip", "address", "add", address + "/24", "dev", INTERFACE], capture_output=True,
                              text=True)
        if done.returncode:
            raise testbed.NotRun("ip address add %s: %s" % (address, done.stderr.strip()))
        _desktops.append(address)
    return _desktops[:count]


def site_policy(src, extra="", first=""):
    """The configuration lines of a site's server, for testbed.Cupsd(policy=):
    the policy CUPS installs with the README's lines at the head of its
    default policy (after the `first` lines of a test's own), `Encryption
    Required` and `Allow all` under `<Location />`, the account values
    private to the job's owner, NAME as the server's name, and `extra`
    lines."""
    policy = testbed.stock_policy(first + testbed.readme_policy(src))
    lines, out, in_root = policy.splitlines(), [], False
    for line in lines:
        bare = line.strip()
        if bare == "JobPrivateValues default":
            line = line.replace("default", "default AccountID job-account-id")
        out.append(line)
        if bare == "<Location />":
            out += ["  Encryption Required", "  Allow all"]
        elif bare.startswith("<Location /admin"):
            out += ["  Encryption Required"]
    head = ["ServerName " + NAME, "ServerAlias *", "DefaultEncryption Required"]
    return "\n".join(head + out + [extra.rstrip("\n")]) + "\n"


class Account:
    """A system account with a password cupsd's PAM checks; the password is
    the test's own, made here, and reaches chpasswd on its standard input."""

    def __init__(self, name, password):
        self.name, self.password = name, password

    def __repr__(self):  # the password stays out of failure messages
        return "Account(%s)" % self.name


def accounts(bed, count):
    """`count` accounts (testbed.users) with random passwords."""
    made = []
    for name in testbed.users(bed, count):
        password = "pw-" + secrets.token_hex(8)
        subprocess.run(["chpasswd"], input="%s:%s\n" % (name, password), text=True, check=True,
                       capture_output=True)
        made.append(Account(name, password))
    return made


class Site(testbed.Cupsd):
    """A private scheduler as a site's server (see the module's text);
    `policy` replaces site_policy()'s lines, for a case of another policy;
    trusted=False leaves root's clients trusting another server's
    certificate for NAME (a second server: an impostor).
    `server` is NAME:PORT, what a face is given; `socket` stays for the
    administrator's commands (lp(), queue())."""

    def __init__(self, bed, tools, src=None, loglevel="warn", policy_extra="", policy_first="", policy=None,
                 trusted=True):
        if not _entered:
            raise testbed.NotRun("sitebed.enter() was not called: the server would be on the machine's own network")
        src = src or testbed.CHECKOUT
        super().__init__(bed, tools, loglevel=loglevel, tcp=True, address=ADDRESS,
                         policy=policy or site_policy(src, policy_extra, policy_first))
        self.name, self.address = NAME, ADDRESS
        self.server = "%s:%d" % (NAME, self.port)
        self.certificate = self._first_certificate()
        if trusted:  # by root's clients (see enter())
            with open(os.path.join(ROOT_TRUST, NAME + ".crt"), "w") as f:
                f.write(self.certificate)

    def _start(self, tcp):
        # Its keychain (ServerKeychain, ServerRoot/ssl), where it makes its
        # own certificate at the first TLS connection: cupsd 2.4.2 does not
        # make the folder itself ("Unable to create server credentials",
        # measured), and a plain private scheduler has none on purpose.
        os.makedirs(os.path.join(self.dir, "ssl"), 0o700, exist_ok=True)
        return super()._start(tcp)

    def _first_certificate(self):
        """The certificate cupsd makes for NAME at the first TLS connection
        to it (PEM), once it has made it."""
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname, context.verify_mode = False, ssl.CERT_NONE

        def fetch():
            import socket
            try:
                with socket.create_connection((ADDRESS, self.port), timeout=testbed.START_WITHIN) as raw:
                    # cupsd answers TLS at once on a port it listens on
                    # (it tells a TLS hello from HTTP by its first byte).
                    with context.wrap_socket(raw, server_hostname=NAME) as tls:
                        return ssl.DER_cert_to_PEM_cert(tls.getpeercert(binary_form=True))
            except OSError:
                return None

        return testbed.wait_for("cupsd at %s:%d to answer TLS with its certificate" % (ADDRESS, self.port), fetch,
                                testbed.START_WITHIN, self.proc.ended, every=0.1)

    def job_attrs(self, user, job):
        """Every attribute of a job as USER sees it over the socket (where
        root is root by its peer credentials; over TCP root too would need
        a password)."""
        return subprocess.run([os.path.join(self.tools, "ipp_job_attrs"), self.socket + ":0", user, str(job)],
                              capture_output=True, text=True, check=True).stdout

    def ask(self, operation, user, queue, attributes=(), password=None, tls=True, resource="/", document=b""):
        """One request to ADDRESS:port, as ask() sends it."""
        return ask(ADDRESS, self.port, operation, user, queue, attributes, password, tls, resource, document=document)

    def trusted_home(self, bed, owner=None):
        """A home folder whose ~/.cups/ssl holds the server's certificate for
        NAME, as libcups keeps one it trusts (give it as HOME to a client);
        with `owner` (an account's name), theirs and their account's home
        (the last one made for them)."""
        home = bed.tempdir("pdehome.")
        ssl_dir = os.path.join(home, ".cups", "ssl")
        os.makedirs(ssl_dir, 0o700)
        with open(os.path.join(ssl_dir, NAME + ".crt"), "w") as f:
            f.write(self.certificate)
        if owner:
            for root, dirs, files in os.walk(home):
                for entry in [root] + [os.path.join(root, e) for e in dirs + files]:
                    shutil.chown(entry, owner, owner)
            os.chmod(home, 0o700)
            # runuser gives a program the account's own HOME, whatever the
            # caller's environment says: the account's home is this one.
            subprocess.run(["usermod", "--home", home, owner], check=True, capture_output=True)
        return home


# ---------------------------------------------------------------------------
# One IPP request, written here, for what a test asks the server itself

_TAGS = {"uri": 0x45, "name": 0x42, "keyword": 0x44, "integer": 0x21, "enum": 0x23, "text": 0x41}
_GROUPS = {"op": 0x01, "job": 0x02, "subscription": 0x06}
OPERATIONS = {"Validate-Job": 0x0004, "Create-Job": 0x0005, "Get-Jobs": 0x000A, "Get-Job-Attributes": 0x0009,
              "Hold-Job": 0x000C, "Release-Job": 0x000D, "Set-Job-Attributes": 0x0014,
              "Create-Job-Subscriptions": 0x0017, "Create-Printer-Subscriptions": 0x0016,
              "Get-Notifications": 0x001C, "Cancel-Job": 0x0008, "Get-Printer-Attributes": 0x000B,
              "Send-Document": 0x0006}
_TAGS["boolean"] = 0x22


def _attribute(tag, name, value):
    if isinstance(value, bool):
        data = bytes([value])
    else:
        data = value.to_bytes(4, "big") if isinstance(value, int) else value.encode()
    return bytes([tag]) + len(name).to_bytes(2, "big") + name.encode() + len(data).to_bytes(2, "big") + data


def ipp_request(operation, user, printer_uri, attributes=()):
    """The bytes of an IPP/2.0 request: `attributes` are (group, type, name,
    value) with the names of _GROUPS and _TAGS."""
    body = bytes([2, 0]) + OPERATIONS[operation].to_bytes(2, "big") + (1).to_bytes(4, "big") + b"\x01"
    body += _attribute(0x47, "attributes-charset", "utf-8") + _attribute(0x48, "attributes-natural-language", "en")
    body += _attribute(0x45, "printer-uri", printer_uri) + _attribute(0x42, "requesting-user-name", user)
    group = 0x01
    for where, kind, name, value in attributes:
        if _GROUPS[where] != group:
            group = _GROUPS[where]
            body += bytes([group])
        body += _attribute(_TAGS[kind], name, value)
    return body + b"\x03"


Answer = collections.namedtuple("Answer", "http ipp tls job")


def ask(host, port, operation, user, queue, attributes=(), password=None, tls=True, resource="/", source=None,
        document=b""):
    """Sends one request over a connection of its own, TLS or plain, with
    Basic credentials when a password is given; answers the HTTP status,
    the IPP status (None without an IPP answer) and whether TLS carried it.
    Nothing is retried or upgraded (libcups answers a 426 by starting TLS
    and a 401 by asking for a password; this shows what the server said).
    `source`: the address the connection comes from (desktop_addresses);
    `document`: the bytes that follow the request (Send-Document)."""
    import base64
    import http.client
    uri = "ipp://localhost/printers/%s" % queue if queue else "ipp://localhost/"
    headers = {"Content-Type": "application/ipp"}
    if password is not None:
        headers["Authorization"] = "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname, context.verify_mode = False, ssl.CERT_NONE
        connection = http.client.HTTPSConnection(host, port, timeout=testbed.START_WITHIN, context=context,
                                                 source_address=(source, 0) if source else None)
    else:
        connection = http.client.HTTPConnection(host, port, timeout=testbed.START_WITHIN,
                                                source_address=(source, 0) if source else None)
    try:
        connection.request("POST", resource, ipp_request(operation, user, uri, attributes) + document, headers)
        reply = connection.getresponse()
        data = reply.read()
        status = int.from_bytes(data[2:4], "big") if reply.status == 200 and len(data) >= 8 else None
        job = data.find(b"\x21\x00\x06job-id\x00\x04")
        return Answer(reply.status, status, tls, int.from_bytes(data[job + 11:job + 15], "big") if job >= 0 else None)
    finally:
        connection.close()
