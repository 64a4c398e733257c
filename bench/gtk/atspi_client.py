# SPDX-License-Identifier: Apache-2.0
"""An accessibility client for bench_gtk.py, as a screen reader is one while
the user types: it listens to every application's focus, text, state and
children events and, for a change of text or of the caret, asks the widget
for its name, role and text (the round trips that cost the application
per keystroke). The other events are only heard: were each asked about,
the client would lag the thousands a dialog sends as it opens and still be
asking while the keystrokes are timed. Prints "ready" once its listeners
are registered; ends at SIGTERM."""
import signal
import sys

import pyatspi


def heard(event):
    if not event.type.startswith(("object:text-changed", "object:text-caret-moved")):
        return
    try:
        source = event.source
        source.name, source.getRole()
        if event.type.startswith("object:text-changed"):
            text = source.queryText()
            text.getText(0, text.characterCount)
    except Exception:
        pass  # the widget went away meanwhile


signal.signal(signal.SIGTERM, lambda *_: pyatspi.Registry.stop())
pyatspi.Registry.registerEventListener(heard, "focus:", "object:text-changed", "object:text-caret-moved",
                                       "object:state-changed", "object:children-changed",
                                       "object:property-change:accessible-name")
print("ready", flush=True)
pyatspi.Registry.start()
sys.exit(0)
