// SPDX-License-Identifier: Apache-2.0
// A small GTK 3 program that prints as GTK 3 programs do: a
// GtkPrintOperation with its print dialog, the print settings read from a
// file before and saved to it after Print (a program keeps what it is
// handed), one page drawn. It knows nothing of the module: GTK_MODULES
// brings it in. Its own events go to standard output as JSON lines, beside
// the module's trace.
// It also watches its jobs as GTK changes their status: which "cups-"
// keys each job's own settings hold then (names only), and whether a
// password is among them.
// And it says what of the process is its own before the dialog and after
// it (signal handlers, locale, environment, dumpable flag, libcups's
// settings on its main thread), for a test to see that a module changed
// none of it.
// Usage: print_app SETTINGS-FILE [PRINTER]
//        print_app --send PRINTER DOCUMENT [KEY=VALUE...]
//   --send: no dialog: a GtkPrintJob of the document to the printer with
//   those print settings, as GTK's own dialog hands a job to its backend.
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <dlfcn.h>
#include <sys/prctl.h>

extern char **environ;

namespace {

void Event(const std::string &json) {
  std::fputs((json + "\n").c_str(), stdout);
  std::fflush(stdout);
}

const char *ResultName(GtkPrintOperationResult r) {
  switch (r) {
  case GTK_PRINT_OPERATION_RESULT_APPLY: return "apply";
  case GTK_PRINT_OPERATION_RESULT_CANCEL: return "cancel";
  case GTK_PRINT_OPERATION_RESULT_IN_PROGRESS: return "in-progress";
  case GTK_PRINT_OPERATION_RESULT_ERROR: break;
  }
  return "error";
}

// What a module must leave as the program set it, as one JSON string.
std::string ProcessState() {
  std::string state = "dumpable=" + std::to_string(prctl(PR_GET_DUMPABLE));
  state += " locale=" + std::string(std::setlocale(LC_ALL, nullptr));
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGUSR1}) {
    struct sigaction a {};
    sigaction(sig, nullptr, &a);
    state += " sig" + std::to_string(sig) + "=" + std::to_string(reinterpret_cast<std::uintptr_t>(a.sa_handler));
  }
  std::string env;
  for (char **e = environ; *e; ++e) env += std::string(*e) + "\n";
  state += " environment=" + std::to_string(std::hash<std::string>{}(env));
  // libcups as GTK's CUPS backend loads it; its settings on this thread.
  if (void *cups = dlopen("libcups.so.2", RTLD_LAZY)) {
    auto text = [&](const char *name) {
      auto f = reinterpret_cast<const char *(*)()>(dlsym(cups, name));
      return std::string(f && f() ? f() : "");
    };
    auto encryption = reinterpret_cast<int (*)()>(dlsym(cups, "cupsEncryption"));
    state += " cupsServer=" + text("cupsServer") + " cupsUser=" + text("cupsUser") +
             " cupsEncryption=" + std::to_string(encryption ? encryption() : -1);
  }
  return "\"" + state + "\"";
}

// Every status a job of this program goes through, with the "cups-" keys
// of the job's own settings at that moment.
gboolean JobStatus(GSignalInvocationHint *, guint, const GValue *params, gpointer) {
  auto *job = GTK_PRINT_JOB(g_value_get_object(&params[0]));
  std::string keys;
  gtk_print_settings_foreach(
      gtk_print_job_get_settings(job),
      +[](const gchar *key, const gchar *, gpointer data) {
        auto &keys = *static_cast<std::string *>(data);
        if (std::strncmp(key, "cups-", 5)) return;
        keys += std::string(keys.empty() ? "" : ", ") + "\"" + key + "\"";
      },
      &keys);
  Event("{\"event\": \"app-job\", \"status\": " + std::to_string(gtk_print_job_get_status(job)) + ", \"keys\": [" +
        keys + "]}");
  return TRUE;
}

// --send: finds the printer among GTK's, sends the document with the
// settings given; the exit status says whether GTK reported it sent.
int Send(const char *name, const char *document, char **pairs, int count) {
  struct Found {
    const char *name;
    GtkPrinter *printer = nullptr;
  } found{name};
  gtk_enumerate_printers(
      +[](GtkPrinter *printer, gpointer data) -> gboolean {
        auto *f = static_cast<Found *>(data);
        if (std::strcmp(gtk_printer_get_name(printer), f->name)) return FALSE;
        f->printer = GTK_PRINTER(g_object_ref(printer));
        return TRUE;
      },
      &found, nullptr, TRUE);
  if (!found.printer) {
    std::fprintf(stderr, "print_app: no printer %s\n", name);
    return 1;
  }
  GtkPrintSettings *settings = gtk_print_settings_new();
  for (int i = 0; i < count; ++i) {
    std::string pair = pairs[i];
    auto eq = pair.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "print_app: %s: expected KEY=VALUE\n", pairs[i]);
      return 2;
    }
    gtk_print_settings_set(settings, pair.substr(0, eq).c_str(), pair.substr(eq + 1).c_str());
  }
  GtkPageSetup *setup = gtk_page_setup_new();
  GtkPrintJob *job = gtk_print_job_new("print_app send", found.printer, settings, setup);
  GError *error = nullptr;
  if (!gtk_print_job_set_source_file(job, document, &error)) {
    std::fprintf(stderr, "print_app: %s: %s\n", document, error->message);
    return 1;
  }
  struct Sent {
    GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
    bool ok = false;
  } sent;
  gtk_print_job_send(
      job,
      +[](GtkPrintJob *, gpointer data, const GError *e) {
        auto *s = static_cast<Sent *>(data);
        if (e) std::fprintf(stderr, "print_app: %s\n", e->message);
        s->ok = !e;
        g_main_loop_quit(s->loop);
      },
      &sent, nullptr);
  g_main_loop_run(sent.loop);
  g_main_loop_unref(sent.loop);
  g_object_unref(job);
  g_object_unref(setup);
  g_object_unref(settings);
  g_object_unref(found.printer);
  return sent.ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "print_app: cannot open the display\n");
    return 2;
  }
  g_type_class_ref(GTK_TYPE_PRINT_JOB);
  g_signal_add_emission_hook(g_signal_lookup("status-changed", GTK_TYPE_PRINT_JOB), 0, JobStatus, nullptr, nullptr);
  if (argc >= 4 && !std::strcmp(argv[1], "--send")) return Send(argv[2], argv[3], argv + 4, argc - 4);
  if (argc < 2 || argc > 3 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: print_app SETTINGS-FILE [PRINTER]\n       print_app --send PRINTER DOCUMENT [KEY=VALUE...]\n");
    return 2;
  }
  const char *file = argv[1];
  Event("{\"event\": \"app-state\", \"when\": \"before\", \"state\": " + ProcessState() + "}");
  GtkPrintSettings *settings = gtk_print_settings_new_from_file(file, nullptr);
  if (!settings) settings = gtk_print_settings_new();
  if (argc == 3) gtk_print_settings_set_printer(settings, argv[2]);

  GtkPrintOperation *op = gtk_print_operation_new();
  gtk_print_operation_set_print_settings(op, settings);
  gtk_print_operation_set_n_pages(op, 1);
  gtk_print_operation_set_job_name(op, "print_app page");
  // Run to the end: gtk_print_operation_run returns once the job's data
  // has gone to the printer (an asynchronous run says it is done before).
  g_signal_connect(op, "draw-page", G_CALLBACK(+[](GtkPrintOperation *, GtkPrintContext *context, gint, gpointer) {
                     cairo_t *cr = gtk_print_context_get_cairo_context(context);
                     cairo_move_to(cr, 72, 72);
                     cairo_show_text(cr, "print_app page");
                   }),
                   nullptr);
  GError *error = nullptr;
  GtkPrintOperationResult r = gtk_print_operation_run(op, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, nullptr, &error);
  if (r == GTK_PRINT_OPERATION_RESULT_APPLY)
    // As a program does: the settings the dialog hands back are kept for
    // the next time.
    gtk_print_settings_to_file(gtk_print_operation_get_print_settings(op), file, nullptr);
  Event("{\"event\": \"app-state\", \"when\": \"after\", \"state\": " + ProcessState() + "}");
  Event(std::string("{\"event\": \"app-done\", \"result\": \"") + ResultName(r) + "\"}");
  if (error) {
    std::fprintf(stderr, "print_app: %s\n", error->message);
    g_error_free(error);
  }
  g_object_unref(op);
  g_object_unref(settings);
  return r == GTK_PRINT_OPERATION_RESULT_ERROR ? 1 : 0;
}
