// SPDX-License-Identifier: Apache-2.0
// A GTK module (GTK_MODULES=/path/libbenchprobe.so) that times a print
// dialog from inside its own process, the same way whichever program it is
// loaded into:
//
//  - ready: the dialog is mapped, its selected printer is BENCH_PRINTER and
//    GTK has read that printer's details, the tab labelled BENCH_TAB is
//    shown with an entry in it, that state has been painted and the main
//    loop has nothing else to do; counted from BENCH_T0 (CLOCK_MONOTONIC
//    nanoseconds, taken by the runner just before it started the process);
//  - keystrokes: BENCH_KEYS real key presses through the X server (XTest,
//    to the window that has the X focus, as a keyboard's go),
//    a digit then BackSpace in turn, into the tab's first plain entry; each
//    waits for the entry's text to change, the frame that shows it and an
//    idle main loop; the process's CPU time (all threads) and the X
//    server's (BENCH_XPID) per keystroke.
//
// Then it answers Cancel, so the program ends its own way, and writes one
// JSON object to BENCH_OUT.
//
// With BENCH_WINDOW set, the window timed is instead the toplevel whose
// title starts with it (a held job's window, say): ready once it is mapped
// with a plain entry shown in it, painted and idle; the keystrokes go to
// its first plain entry, and once they are done the process ends at once.
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <gdk/gdkx.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h> // the keystrokes alone, under valgrind --tool=callgrind --collect-atstart=no
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

struct Probe {
  std::string printer, tab, out, window;
  long t0 = 0;
  int keys = 0;
  int xpid = 0;
  guint poll = 0;
  GtkWidget *dialog = nullptr;
  GtkWidget *entry = nullptr;
  // Per state: 0 waiting for ready, 1 ready seen (waiting for paint and
  // idle), 2 settling before the keystrokes, 3 typing, 4 done.
  int state = 0;
  double readyMs = 0;
  // Keystrokes.
  int sent = 0;
  bool changed = false;
  long cpu0 = 0, x0 = 0, wall0 = 0;
  gulong afterPaint = 0;
  bool waitingPaint = false;
};

Probe probe;

long Now(clockid_t clock) {
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) return -1;
  return ts.tv_sec * 1000000000L + ts.tv_nsec;
}

long XServerCPU() {
  clockid_t clock;
  if (probe.xpid <= 0 || clock_getcpuclockid(probe.xpid, &clock) != 0) return -1;
  return Now(clock);
}

const char *Env(const char *name, const char *fallback = "") {
  const char *v = std::getenv(name);
  return v ? v : fallback;
}

// The first descendant (or `w` itself) that `take` accepts.
template <class F> GtkWidget *Find(GtkWidget *w, F take) {
  if (take(w)) return w;
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  GList *children = gtk_container_get_children(GTK_CONTAINER(w));
  GtkWidget *found = nullptr;
  for (GList *l = children; l && !found; l = l->next) found = Find(GTK_WIDGET(l->data), take);
  g_list_free(children);
  return found;
}

bool ShownWithin(GtkWidget *w, GtkWidget *top) {
  for (; w && w != top; w = gtk_widget_get_parent(w))
    if (!gtk_widget_get_visible(w)) return false;
  return w == top;
}

// The first shown, editable, plain (not password) entry within `top`.
GtkWidget *PlainEntry(GtkWidget *top) {
  return Find(top, [top](GtkWidget *w) {
    return GTK_IS_ENTRY(w) && gtk_entry_get_visibility(GTK_ENTRY(w)) && gtk_editable_get_editable(GTK_EDITABLE(w)) &&
           gtk_widget_is_sensitive(w) && ShownWithin(w, top);
  });
}

// The tab labelled BENCH_TAB and shown, and its first plain entry; null
// when not there yet.
GtkWidget *TabEntry(GtkNotebook **notebookOut = nullptr, int *pageOut = nullptr) {
  GtkWidget *nb = Find(probe.dialog, [](GtkWidget *w) { return GTK_IS_NOTEBOOK(w); });
  if (!nb) return nullptr;
  GtkNotebook *notebook = GTK_NOTEBOOK(nb);
  for (int i = 0; i < gtk_notebook_get_n_pages(notebook); ++i) {
    GtkWidget *page = gtk_notebook_get_nth_page(notebook, i);
    GtkWidget *label = gtk_notebook_get_tab_label(notebook, page);
    if (!label || !GTK_IS_LABEL(label) || probe.tab != gtk_label_get_text(GTK_LABEL(label))) continue;
    if (!gtk_widget_get_visible(page)) return nullptr;
    GtkWidget *entry = PlainEntry(page);
    if (entry && notebookOut) *notebookOut = notebook;
    if (entry && pageOut) *pageOut = i;
    return entry;
  }
  return nullptr;
}

// With BENCH_LOG set, each step towards ready once, with its time (ms).
void Step(int step, const char *what) {
  static unsigned seen = 0;
  if (!std::getenv("BENCH_LOG") || (seen & (1u << step))) return;
  seen |= 1u << step;
  std::fprintf(stderr, "benchprobe: %.2f %s\n", (Now(CLOCK_MONOTONIC) - probe.t0) / 1e6, what);
}

bool Timed(GtkWidget *top) {
  if (probe.window.empty()) return GTK_IS_PRINT_UNIX_DIALOG(top);
  const char *title = gtk_window_get_title(GTK_WINDOW(top));
  return title && std::strncmp(title, probe.window.c_str(), probe.window.size()) == 0;
}

bool Ready() {
  if (!probe.dialog) {
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l; l = l->next)
      if (Timed(GTK_WIDGET(l->data))) probe.dialog = GTK_WIDGET(l->data);
    g_list_free(tops);
    if (!probe.dialog) return false;
    Step(0, "dialog");
    g_object_add_weak_pointer(G_OBJECT(probe.dialog), reinterpret_cast<gpointer *>(&probe.dialog));
  }
  if (!gtk_widget_get_mapped(probe.dialog)) return false;
  Step(1, "mapped");
  if (!probe.window.empty()) return PlainEntry(probe.dialog) != nullptr;
  GtkPrinter *printer = gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(probe.dialog));
  if (!printer || probe.printer != gtk_printer_get_name(printer)) return false;
  Step(2, "selected");
  if (!gtk_printer_has_details(printer)) return false;
  Step(3, "details");
  if (!TabEntry()) return false;
  Step(4, "tab");
  return true;
}

void Finish() {
  if (probe.state == 3) CALLGRIND_TOGGLE_COLLECT;
  probe.state = 4;
  if (FILE *f = std::fopen(probe.out.c_str(), "w")) {
    std::fprintf(f, "{\"ready_ms\": %.3f", probe.readyMs);
    if (probe.keys > 0) {
      double n = probe.keys;
      std::fprintf(f, ", \"keys\": %d, \"cpu_us\": %.3f, \"x_us\": %.3f, \"wall_us\": %.3f", probe.keys,
                   (Now(CLOCK_PROCESS_CPUTIME_ID) - probe.cpu0) / n / 1000.0,
                   probe.x0 < 0 ? -1.0 : (XServerCPU() - probe.x0) / n / 1000.0,
                   (Now(CLOCK_MONOTONIC) - probe.wall0) / n / 1000.0);
    }
    std::fprintf(f, "}\n");
    std::fclose(f);
  }
  if (!probe.window.empty()) std::_Exit(0);
  if (probe.dialog) gtk_dialog_response(GTK_DIALOG(probe.dialog), GTK_RESPONSE_CANCEL);
}

// Once the main loop has nothing else to do.
void WhenIdle(void (*then)()) {
  g_idle_add_full(G_PRIORITY_LOW, [](gpointer f) -> gboolean {
    reinterpret_cast<void (*)()>(f)();
    return G_SOURCE_REMOVE;
  }, reinterpret_cast<gpointer>(then), nullptr);
}

// After the dialog's next frame, once idle.
void AfterNextFrame(void (*then)()) {
  static void (*next)() = nullptr;
  next = then;
  GdkFrameClock *clock = gtk_widget_get_frame_clock(probe.dialog);
  if (!clock) return WhenIdle(then);
  if (!probe.afterPaint)
    probe.afterPaint = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock *, gpointer) {
                                          if (!probe.waitingPaint) return;
                                          probe.waitingPaint = false;
                                          WhenIdle(next);
                                        }),
                                        nullptr);
  probe.waitingPaint = true;
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
}

Display *XDisplay() { return GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(probe.dialog)); }

void SendKey() {
  probe.changed = false;
  Display *x = XDisplay();
  KeyCode key = XKeysymToKeycode(x, probe.sent % 2 == 0 ? XK_1 : XK_BackSpace);
  XTestFakeKeyEvent(x, key, True, CurrentTime);
  XTestFakeKeyEvent(x, key, False, CurrentTime);
  XFlush(x);
}

void KeyShown() {
  if (++probe.sent == probe.keys) return Finish();
  SendKey();
}

void StartTyping() {
  probe.state = 3;
  g_signal_connect(probe.entry, "changed", G_CALLBACK(+[](GtkEditable *, gpointer) {
                     if (probe.state != 3 || probe.changed) return;
                     probe.changed = true;
                     AfterNextFrame(KeyShown);
                   }),
                   nullptr);
  CALLGRIND_TOGGLE_COLLECT;
  probe.cpu0 = Now(CLOCK_PROCESS_CPUTIME_ID);
  probe.x0 = XServerCPU();
  probe.wall0 = Now(CLOCK_MONOTONIC);
  SendKey();
}

void ReadyShown() {
  if (!Ready()) {
    // Changed again meanwhile (a printer's details came in): look again.
    probe.state = 0;
    return;
  }
  probe.readyMs = (Now(CLOCK_MONOTONIC) - probe.t0) / 1e6;
  Step(5, "ready");
  if (probe.poll) g_source_remove(probe.poll);
  probe.poll = 0;
  if (probe.keys <= 0) return Finish();
  probe.state = 2;
  if (probe.window.empty()) {
    GtkNotebook *notebook = nullptr;
    int page = 0;
    probe.entry = TabEntry(&notebook, &page);
    gtk_notebook_set_current_page(notebook, page);
  } else {
    probe.entry = PlainEntry(probe.dialog);
  }
  gtk_widget_grab_focus(probe.entry);
  // The X focus to the dialog, as a window manager gives it; there is none.
  int event, error, major, minor;
  if (!XTestQueryExtension(XDisplay(), &event, &error, &major, &minor)) {
    std::fprintf(stderr, "benchprobe: the X server has no XTEST extension\n");
    std::exit(3);
  }
  XSetInputFocus(XDisplay(), GDK_WINDOW_XID(gtk_widget_get_window(probe.dialog)), RevertToParent, CurrentTime);
  // Settle: the tab switch painted and BENCH_SETTLE_MS of nothing (an
  // accessibility client still hearing what the dialog said as it opened).
  AfterNextFrame(+[] {
    g_timeout_add(static_cast<guint>(std::atoi(Env("BENCH_SETTLE_MS", "100"))), [](gpointer) -> gboolean {
      AfterNextFrame(StartTyping);
      return G_SOURCE_REMOVE;
    }, nullptr);
  });
}

gboolean Poll(gpointer) {
  if (probe.state == 0 && Ready()) {
    probe.state = 1;
    AfterNextFrame(ReadyShown);
  }
  return G_SOURCE_CONTINUE;
}

} // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint *, gchar ***) {
  probe.printer = Env("BENCH_PRINTER");
  probe.tab = Env("BENCH_TAB", "Job Accounting");
  probe.window = Env("BENCH_WINDOW");
  probe.out = Env("BENCH_OUT", "/dev/stdout");
  probe.t0 = std::atol(Env("BENCH_T0", "0"));
  probe.keys = std::atoi(Env("BENCH_KEYS", "0"));
  probe.xpid = std::atoi(Env("BENCH_XPID", "0"));
  Step(6, "gtk_init");
  probe.poll = g_timeout_add(2, Poll, nullptr);
  // A dialog that never gets ready, or a keystroke that never shows, ends
  // the run with the step it stopped at.
  g_timeout_add_seconds(std::atoi(Env("BENCH_WITHIN", "60")), [](gpointer) -> gboolean {
    std::fprintf(stderr, "benchprobe: timed out %s (keystroke %d of %d)\n",
                 probe.state == 0 ? "before ready" : probe.state == 3 ? "typing" : "settling", probe.sent, probe.keys);
    std::exit(3);
  }, nullptr);
}
