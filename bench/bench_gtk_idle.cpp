// SPDX-License-Identifier: Apache-2.0
// The floor of an idle GTK face, the baseline of pdeagent's idle figures
// (bench_agent.py): GTK on the display, its main loop running, no window
// and nothing to do, until SIGTERM.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "bench_gtk_idle: cannot open the display\n");
    return 2;
  }
  g_unix_signal_add(SIGTERM, +[](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  std::puts("ready");
  std::fflush(stdout);
  gtk_main();
  return 0;
}
