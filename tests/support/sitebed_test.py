# SPDX-License-Identifier: Apache-2.0
"""The site's server of sitebed.py, as a client on the test's network sees
it: reached by its name at an address off loopback, with the machine's own
hosts file and trust store left as they were, answering only over TLS, with
its own certificate, and checking the accounts' passwords through PAM.
Usage: sitebed_test.py TOOLS SRC; skipped (77) unless root with cupsd."""
import os
import shutil
import socket
import ssl
import subprocess
import sys

TOOLS, SRC = sys.argv[1:3]
sys.path.insert(0, os.path.join(SRC, "tests/support"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import sitebed  # noqa: E402
import testbed  # noqa: E402


class Failed(Exception):
    pass


def expect(what, seen, wanted):
    if seen != wanted:
        raise Failed("%s: %r, expected %r" % (what, seen, wanted))


def named_off_loopback(bed, site, outside):
    """The name resolves here to the site's address, which is no loopback
    address; the machine's own hosts file (read through a process left in
    its namespace) does not name it."""
    expect("the name", socket.gethostbyname(sitebed.NAME), sitebed.ADDRESS)
    if sitebed.ADDRESS.startswith("127."):
        raise Failed("the site's address is on loopback")
    expect("what faces are given", site.server, "%s:%d" % (sitebed.NAME, site.port))
    with open("/proc/%d/root/etc/hosts" % outside.pid) as f:
        if sitebed.NAME in f.read():
            raise Failed("the machine's /etc/hosts names %s" % sitebed.NAME)
    if os.path.exists("/proc/%d/root%s/%s.crt" % (outside.pid, sitebed.ROOT_TRUST, sitebed.NAME)):
        raise Failed("the machine's %s holds the test's certificate" % sitebed.ROOT_TRUST)


def tls_only(bed, site, outside):
    """A plain request is answered 426 (Upgrade Required), the same over
    TLS is answered."""
    (alice,) = sitebed.accounts(bed, 1)
    expect("Get-Jobs in plain", site.ask("Get-Jobs", alice.name, "Q", tls=False).http, 426)
    expect("Get-Jobs over TLS", site.ask("Get-Jobs", alice.name, "Q")[:2], (200, 0))


def own_certificate(bed, site, outside):
    """The certificate is the server's own, for its name, and trusted where
    libcups looks for root's and for an account's (~/.cups/ssl)."""
    context = ssl.create_default_context(cadata=site.certificate)
    context.check_hostname = True
    with socket.create_connection((sitebed.ADDRESS, site.port), timeout=testbed.START_WITHIN) as raw:
        with context.wrap_socket(raw, server_hostname=sitebed.NAME):
            pass  # verified against it, for its name
    with open(os.path.join(sitebed.ROOT_TRUST, sitebed.NAME + ".crt")) as f:
        expect("root's trusted certificate", f.read(), site.certificate)
    (alice,) = sitebed.accounts(bed, 1)
    home = site.trusted_home(bed, alice.name)
    pinned = os.path.join(home, ".cups", "ssl", sitebed.NAME + ".crt")
    expect("its owner", shutil.os.stat(pinned).st_uid, __import__("pwd").getpwnam(alice.name).pw_uid)


def passwords_by_pam(bed, site, outside):
    """Validate-Job, which the policy asks a valid user for: refused without
    a password and with a wrong one, answered with the account's own; a
    password of one account does not do for another."""
    alice, bob = sitebed.accounts(bed, 2)
    cases = [("no password", alice.name, None, 401), ("a wrong one", alice.name, alice.password + "x", 401),
             ("another's", bob.name, alice.password, 401), ("its own", alice.name, alice.password, 200),
             ("the other's own", bob.name, bob.password, 200)]
    for what, user, password, http in cases:
        answer = site.ask("Validate-Job", user, "Q", password=password)
        expect("Validate-Job with %s" % what, answer.http, http)
        if http == 200:
            expect("its IPP status", answer.ipp, 0)


def run():
    if os.geteuid() != 0 or not shutil.which("cupsd"):
        print("SKIP: needs root and cupsd")
        return 77
    # A process left in the machine's namespaces, to look at its files.
    outside = subprocess.Popen(["sleep", "600"])
    try:
        sitebed.enter()
        with testbed.Testbed() as bed:
            site = sitebed.Site(bed, TOOLS, SRC)
            site.queue("Q", os.path.join(SRC, "tests/data/cups-queue.ppd"))
            return testbed.run_cases([named_off_loopback, tls_only, own_certificate, passwords_by_pam], bed, site,
                                     outside, failures=(Failed, AssertionError, OSError, subprocess.SubprocessError))
    finally:
        outside.kill()
        outside.wait()


if __name__ == "__main__":
    testbed.main(run)
