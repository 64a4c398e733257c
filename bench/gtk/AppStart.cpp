// SPDX-License-Identifier: Apache-2.0
// What every GTK 3 program does at its start, and no more: GTK set up and
// one window made; the module's cost at a program's start is measured on
// it (bench_module.py), with GTK_MODULES naming the module and without.
#include <gtk/gtk.h>

int main(int argc, char **argv) {
  if (!gtk_init_check(&argc, &argv)) return 1;
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_destroy(window);
  return 0;
}
