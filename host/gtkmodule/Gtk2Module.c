// SPDX-License-Identifier: Apache-2.0
/* The GTK 2 module of the same name: GTK 2 programs read the same
 * GTK_MODULES, and their print dialogs take no tab of ours. It links
 * nothing and does nothing. */
__attribute__((visibility("default"))) void gtk_module_init(int *argc, char ***argv);

void gtk_module_init(int *argc, char ***argv) {
  (void)argc;
  (void)argv;
}
