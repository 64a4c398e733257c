// SPDX-License-Identifier: Apache-2.0
/* The GTK 3 module: the Job Accounting tab in every print dialog of a GTK 3
 * program. At start it only hooks the print dialog's class; the part that
 * asks the scheduler and draws the panel (the tab part, with libcups, the
 * platform layer and the bundle) is loaded off the main thread when a
 * dialog first selects a CUPS printer. Nothing here may harm the program it
 * runs in: a tab part that cannot be loaded leaves every dialog as GTK
 * made it, said once on standard error. */
#include "TabEntry.h"

#include <gmodule.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <stdio.h>
#include <string.h>

#define MODULE_NAME "jobaccounting-gtk-module"
/* The mark pdedialog puts on its own dialog, whose panel tab it draws
 * itself: that dialog gets no second one. */
#define OWN_TAB_KEY "jobaccounting-tab"

typedef enum { TAB_NOT_LOADED, TAB_LOADING, TAB_READY, TAB_FAILED } TabState;

static GModule *module_self;
static void (*parent_constructed)(GObject *object);
static TabState tab_state = TAB_NOT_LOADED;
static const JobAccountingTab *tab;
static char *tab_error; /* why the tab part could not be loaded */
static GSList *dialogs; /* the print dialogs alive, not referenced */

static gboolean is_cups_printer(GtkPrinter *printer) {
  GtkPrintBackend *backend = printer ? gtk_printer_get_backend(printer) : NULL;
  return backend && strcmp(G_OBJECT_TYPE_NAME(backend), "GtkPrintBackendCups") == 0;
}

static gboolean has_own_tab(GtkPrintUnixDialog *dialog) {
  return g_object_get_data(G_OBJECT(dialog), OWN_TAB_KEY) != NULL;
}

/* The tab part's path: installed at LIBDIR/jobaccounting2 while this module
 * is in LIBDIR/gtk-3.0/modules; the build tree keeps the same places. */
static char *tab_path(void) {
  const char *self = module_self ? g_module_name(module_self) : NULL;
  if (!self || !*self) return NULL;
  char *dir = g_path_get_dirname(self);
  char *path = g_build_filename(dir, JOBACCOUNTING_TAB_FROM_MODULE, NULL);
  g_free(dir);
  return path;
}

static gpointer load_tab(gpointer unused) {
  (void)unused;
  char *path = tab_path();
  const JobAccountingTab *loaded = NULL;
  char *error = NULL;
  GModule *part = path ? g_module_open(path, G_MODULE_BIND_LOCAL) : NULL;
  gpointer entry = NULL;
  if (!path)
    error = g_strdup("the module's own folder is unknown");
  else if (!part)
    error = g_strdup(g_module_error());
  else if (!g_module_symbol(part, JOBACCOUNTING_TAB_SYMBOL, &entry) || !entry)
    error = g_strdup_printf("%s has no entry point", path);
  else if (!(loaded = ((JobAccountingTabEntry)entry)()) || loaded->version != JOBACCOUNTING_TAB_VERSION) {
    error = g_strdup_printf("%s is of another version", path);
    loaded = NULL;
  }
  if (loaded)
    /* Its signal handlers and hooks stay connected: it is never unloaded. */
    g_module_make_resident(part);
  else if (part)
    g_module_close(part);
  g_free(path);
  tab_error = error;
  return (gpointer)loaded;
}

static void printer_changed(GtkPrintUnixDialog *dialog);

/* Back on the main loop with the tab part loaded, or not. */
static gboolean tab_loaded(gpointer thread) {
  tab = g_thread_join(thread);
  tab_state = tab ? TAB_READY : TAB_FAILED;
  if (!tab) {
    fprintf(stderr, MODULE_NAME ": print dialogs go without the Job Accounting tab: %s\n", tab_error);
    return G_SOURCE_REMOVE;
  }
  for (GSList *l = dialogs; l; l = l->next) printer_changed(l->data);
  return G_SOURCE_REMOVE;
}

static gpointer load_tab_thread(gpointer unused) {
  gpointer loaded = load_tab(unused);
  /* The thread's result is taken on the main loop, where g_thread_join
   * only collects a thread that has ended. */
  g_idle_add(tab_loaded, g_thread_self());
  return loaded;
}

static void start_loading(void) {
  tab_state = TAB_LOADING;
  GError *error = NULL;
  if (!g_thread_try_new(MODULE_NAME, load_tab_thread, NULL, &error)) {
    tab_state = TAB_FAILED;
    fprintf(stderr, MODULE_NAME ": print dialogs go without the Job Accounting tab: %s\n", error->message);
    g_error_free(error);
  }
}

static void printer_changed(GtkPrintUnixDialog *dialog) {
  if (has_own_tab(dialog)) return;
  GtkPrinter *printer = gtk_print_unix_dialog_get_selected_printer(dialog);
  gboolean cups = is_cups_printer(printer);
  switch (tab_state) {
  case TAB_NOT_LOADED:
    if (cups) start_loading();
    return;
  case TAB_LOADING:
  case TAB_FAILED: return;
  case TAB_READY: tab->printer_changed(dialog, cups ? printer : NULL); return;
  }
}

static void response(GtkDialog *dialog, gint id, gpointer unused) {
  (void)unused;
  GtkPrintUnixDialog *pd = GTK_PRINT_UNIX_DIALOG(dialog);
  if (tab_state != TAB_READY || has_own_tab(pd)) return;
  if (tab->response(pd, id)) g_signal_stop_emission_by_name(dialog, "response");
}

static void forget_dialog(gpointer unused, GObject *gone) {
  (void)unused;
  dialogs = g_slist_remove(dialogs, gone);
}

static void constructed(GObject *object) {
  if (parent_constructed) parent_constructed(object);
  /* Connected now, before the program and GtkPrintOperation connect theirs:
   * this handler runs first and can keep the dialog open. */
  g_signal_connect(object, "notify::selected-printer", G_CALLBACK(printer_changed), NULL);
  g_signal_connect(object, "response", G_CALLBACK(response), NULL);
  /* A dialog shown again (a program may run one dialog many times) takes
   * its printer afresh: the tab went with its secrets when it was hidden. */
  g_signal_connect(object, "map", G_CALLBACK(printer_changed), NULL);
  dialogs = g_slist_prepend(dialogs, object);
  g_object_weak_ref(object, forget_dialog, NULL);
}

G_MODULE_EXPORT const gchar *g_module_check_init(GModule *module) {
  module_self = module;
  /* The dialog class keeps a function of ours: the module stays loaded. */
  g_module_make_resident(module);
  return NULL;
}

G_MODULE_EXPORT void gtk_module_init(gint *argc, gchar ***argv) {
  (void)argc, (void)argv;
  if (parent_constructed) return; /* loaded once already (GTK_MODULES naming it twice) */
  GObjectClass *klass = g_type_class_ref(GTK_TYPE_PRINT_UNIX_DIALOG);
  parent_constructed = klass->constructed;
  klass->constructed = constructed;
}
