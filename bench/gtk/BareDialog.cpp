// SPDX-License-Identifier: Apache-2.0
// The baseline of the GTK face's benchmark: GTK's print dialog as a program
// of a few lines shows it, on the CUPS backend alone as pdedialog has it,
// with page setup embedded and a custom tab holding one plain entry (and,
// with --widgets N, N small labels beside it in a fixed layout, as a large
// panel has them). It ends at the dialog's first answer without tearing the
// dialog down. With --window it is instead the bare peer of a held job's
// window: a plain window titled "Plain window" with one entry, shown until
// the probe ends the process. --tab names the custom tab (a program's own
// tab beside the module's "Job Accounting").
//
//   bench_bare_dialog [--printer NAME] [--widgets N] [--tab LABEL]
//   bench_bare_dialog --window
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
  const char *printer = nullptr;
  const char *tab = "Job Accounting";
  int widgets = 0;
  bool window = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--window")) window = true;
    else if (i + 1 < argc && !std::strcmp(argv[i], "--printer")) printer = argv[++i];
    else if (i + 1 < argc && !std::strcmp(argv[i], "--widgets")) widgets = std::atoi(argv[++i]);
    else if (i + 1 < argc && !std::strcmp(argv[i], "--tab")) tab = argv[++i];
  }
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  if (window) {
    GtkWidget *top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(top), "Plain window");
    gtk_container_set_border_width(GTK_CONTAINER(top), 12);
    GtkWidget *entry = gtk_entry_new();
    gtk_widget_set_size_request(entry, 200, 22);
    gtk_container_add(GTK_CONTAINER(top), entry);
    g_signal_connect(top, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(top);
    gtk_main();
    return 0;
  }
  g_object_set(gtk_settings_get_default(), "gtk-print-backends", "cups", nullptr);
  GtkWidget *dialog = gtk_print_unix_dialog_new("Print", nullptr);
  gtk_print_unix_dialog_set_embed_page_setup(GTK_PRINT_UNIX_DIALOG(dialog), TRUE);
  if (printer) {
    GtkPrintSettings *settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, printer);
    gtk_print_unix_dialog_set_settings(GTK_PRINT_UNIX_DIALOG(dialog), settings);
    g_object_unref(settings);
  }
  GtkWidget *page = gtk_fixed_new();
  gtk_container_set_border_width(GTK_CONTAINER(page), 12);
  GtkWidget *entry = gtk_entry_new();
  gtk_widget_set_size_request(entry, 200, 22);
  gtk_fixed_put(GTK_FIXED(page), entry, 176, 0);
  // The labels in the grid bench_gtk.py gives the panel's: 40 a row, each
  // 12 x 18 pixels, below the entry.
  for (int i = 0; i < widgets; ++i) {
    GtkWidget *label = gtk_label_new("x");
    gtk_widget_set_size_request(label, 12, 18);
    gtk_fixed_put(GTK_FIXED(page), label, (i % 40) * 12, 40 + (i / 40) * 18);
  }
  gtk_widget_show_all(page);
  gtk_print_unix_dialog_add_custom_tab(GTK_PRINT_UNIX_DIALOG(dialog), page, gtk_label_new(tab));
  gtk_dialog_run(GTK_DIALOG(dialog));
  return 0;
}
