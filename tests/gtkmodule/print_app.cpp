// A small GTK 3 program that prints as GTK 3 programs do: a
// GtkPrintOperation with its print dialog, the print settings read from a
// file before and saved to it after Print (a program keeps what it is
// handed), one page drawn. It knows nothing of the module: GTK_MODULES
// brings it in. Its own events go to standard output as JSON lines, beside
// the module's trace.
// Usage: print_app SETTINGS-FILE [PRINTER]
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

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

} // namespace

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: print_app SETTINGS-FILE [PRINTER]\n");
    return 2;
  }
  const char *file = argv[1];
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "print_app: cannot open the display\n");
    return 2;
  }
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
  Event(std::string("{\"event\": \"app-done\", \"result\": \"") + ResultName(r) + "\"}");
  if (error) {
    std::fprintf(stderr, "print_app: %s\n", error->message);
    g_error_free(error);
  }
  g_object_unref(op);
  g_object_unref(settings);
  return r == GTK_PRINT_OPERATION_RESULT_ERROR ? 1 : 0;
}
