// SPDX-License-Identifier: Apache-2.0
// The graphical faces' road with a secret, in this process: the panel's
// widget tree on a GTK window, a password pair typed into its entries as
// GTK's own insert-text delivers keystrokes, stored, gated, made into a job
// request; then the widgets, the panel and the session go. After that,
// neither a six- nor a forty-character password is anywhere in this
// process's memory, in UTF-16 or UTF-8. Needs an X display (run by
// tests/gtk/gtk_secrets_test.py under a private X server).
#include "PPDSnippets.h"
#include "SecretForms.h"
#include "TempFile.h"

#include "core/AccountValues.h"
#include "core/Session.h"
#include "core/Submit.h"
#include "gtk/WidgetTree.h"

#include <ja/AccountTypes.h>
#include <pde/pde.h>

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <string.h>

using namespace test;

namespace {

constexpr auto kSix = Mask(u"Zq7#pX");
constexpr auto kForty = Mask(u"Kx9wQ!mR2vTbN7cZ4&hLp0sYe3uJaG8dFkMn5Vr1");

std::string PPDText() {
  return PPDHeader() + kAccountIDOption + kAccountingTypeOption + "*AccountMaxLength: \"64\"\n";
}

void Settle() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// Types the secret into the entry a character at a time, as GTK delivers
// keystrokes (insert-text at the cursor). The signal copies its text as a
// C string, so each character goes with a NUL after it.
template <class M> void TypeInto(GtkWidget *entry, const M &masked) {
  gint position = gtk_editable_get_position(GTK_EDITABLE(entry));
  for (size_t i = 0; i < masked.size(); ++i) {
    char c[2] = {static_cast<char>(masked[i]), 0};
    gtk_editable_insert_text(GTK_EDITABLE(entry), c, 1, &position);
    explicit_bzero(c, sizeof c);
  }
}

template <class M> std::string DialogRoad(const M &masked, const std::string &ppd) {
  MemorySearch search;
  AddForms(search, masked);
  {
    pdecore::SessionOptions options;
    options.ppd = ppd;
    options.plugin = PDE_BUNDLE_DIR;
    options.userName = "Test User";
    options.lang = "en";
    auto session = pdecore::Session::Open(options);
    EXPECT_TRUE(session);
    if (!session) return "no session";
    pdecore::Session &s = **session;
    EXPECT_TRUE(s.openPanels(ja::kPanelType));
    pde::PDEPanel *panel = s.panel();
    pde::View *view = panel->panelView(); // as a face opens it: the view, then restore and show
    std::optional<pde::PDEError> error;
    panel->restoreValuesAndReturnError(&error);
    panel->willShow();
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    {
      pdegtk::WidgetTree tree(*view, {});
      gtk_container_add(GTK_CONTAINER(window), tree.widget());
      gtk_widget_show_all(window);
      Settle();
      for (const char *field : {"EnterPWBox", "ConfirmPWBox"}) {
        GtkWidget *entry = tree.widgetOf(s.findControl(field));
        EXPECT_TRUE(entry) << field;
        if (entry) TypeInto(entry, masked);
        Settle();
      }
      EXPECT_TRUE(panel->saveValuesAndReturnError(&error)) << [] {
        std::string events;
        for (auto &e : pde::Journal::shared().events()) events += std::string(pde::JournalKindName(e.kind)) + " " + e.text + "\n";
        return events;
      }();
      EXPECT_TRUE(panel->shouldPrint());
      pdecore::AccountValues values = pdecore::GatherAccountValues(s.ppd(), s.callback().printSettings());
      EXPECT_TRUE(values.secret && values.secret->size() == masked.size());
      pdecore::JobRequest request;
      request.destination = "Q";
      request.document = "doc.txt";
      request.account = &values;
      pdecore::DeleteRequest(pdecore::CreateJobRequest(request, {}, "ipp://localhost/printers/Q"));
      gtk_container_remove(GTK_CONTAINER(window), tree.widget());
    }
    gtk_widget_destroy(window);
    Settle();
    s.closePanel();
  }
  return Found(search.find());
}

} // namespace

TEST(GtkSecrets, NothingOfAPasswordIsLeftOnceTheDialogGoes) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X display";
  pde::SetLogToStderr(false);
  TempFile ppd(PPDText(), ".ppd");
  EXPECT_EQ(DialogRoad(kSix, ppd.path()), "") << "six characters";
  EXPECT_EQ(DialogRoad(kForty, ppd.path()), "") << "forty characters";
}
