# SPDX-License-Identifier: Apache-2.0
"""Runs the graphical faces' secrets test (a GoogleTest program) under a
private X server, which it needs for GTK; exits with the program's status."""
import os
import subprocess
import sys

PROGRAM, SRC = sys.argv[1:3]
sys.path.insert(0, os.path.join(SRC, "tests/support"))
sys.dont_write_bytecode = True
import testbed  # noqa: E402

try:
    with testbed.Testbed() as bed:
        testbed.Display(bed)
        # No accessibility bridge: nothing but GTK itself holds the entries' text.
        status = subprocess.call([PROGRAM], env=dict(os.environ, NO_AT_BRIDGE="1", GDK_BACKEND="x11"))
except testbed.NotReady as e:
    print("FAIL: %s" % e)
    status = 1
sys.exit(status)
