"""An accessibility client for bench_gtk.py, as a screen reader is one: it
listens to every application's focus, text, state and children events and,
for each, asks the widget that sent it for its name, role and text, which
costs the application a round trip. Prints "ready" once its listeners are
registered; ends at SIGTERM."""
import signal
import sys

import pyatspi


def heard(event):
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
