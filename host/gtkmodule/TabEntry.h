// SPDX-License-Identifier: Apache-2.0
/* What the GTK 3 module asks of its tab part, the shared object it loads
 * when a print dialog first selects a CUPS printer: plain C, so the module
 * itself stays free of C++ and of everything the tab part links. */
#ifndef JOBACCOUNTING_TAB_ENTRY_H
#define JOBACCOUNTING_TAB_ENTRY_H

#include <gtk/gtkunixprint.h>

G_BEGIN_DECLS

/* Raised whenever a member changes: the module refuses a tab part of
 * another version (an installation half updated). */
#define JOBACCOUNTING_TAB_VERSION 1

typedef struct {
  int version;
  /* The dialog's selected printer changed, or the dialog was shown again:
   * `printer` is a printer of GTK's CUPS backend, or NULL for none or for
   * a printer of another backend. */
  void (*printer_changed)(GtkPrintUnixDialog *dialog, GtkPrinter *printer);
  /* The dialog answered `response`, before the application sees it: TRUE
   * when the emission must stop (Print refused, Help). */
  gboolean (*response)(GtkPrintUnixDialog *dialog, gint response);
} JobAccountingTab;

/* The tab part's one exported symbol. */
#define JOBACCOUNTING_TAB_SYMBOL "jobaccounting_tab"
typedef const JobAccountingTab *(*JobAccountingTabEntry)(void);

G_END_DECLS

#endif
