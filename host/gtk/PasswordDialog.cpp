// SPDX-License-Identifier: Apache-2.0
// Asking for a print server's password in a dialog of the face's own.
#include "gtk/PasswordDialog.h"

#include <gtk/gtk.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace pdegtk {

namespace {

std::optional<pde::SecretBytes> RunDialog(const pdecore::PasswordQuestion &q, const PasswordTrace &trace) {
  if (trace) trace("open", q);
  GtkWidget *dialog = gtk_dialog_new_with_buttons("Print server password", nullptr, GTK_DIALOG_MODAL, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  GtkWidget *box = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  gtk_box_set_spacing(GTK_BOX(box), 8);
  std::string text = "The print server " + q.server + " asks for the password of " + q.user + ".";
  GtkWidget *label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
  gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_PASSWORD);
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_widget_set_name(entry, "ServerPassword");
  atk_object_set_name(gtk_widget_get_accessible(entry), "Password");
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  std::optional<pde::SecretBytes> password;
  const char *typed = gtk_entry_get_text(GTK_ENTRY(entry));
  if (response == GTK_RESPONSE_OK && typed && *typed) password = pde::SecretBytes(std::string_view(typed));
  gtk_entry_set_text(GTK_ENTRY(entry), "");
  gtk_widget_destroy(dialog);
  if (trace) trace(password ? "ok" : "cancel", q);
  return password;
}

// The thread GTK runs on, where the dialog is made.
std::thread::id gGtkThread;

struct Posted {
  pdecore::PasswordQuestion question;
  PasswordTrace trace;
  std::promise<std::optional<pde::SecretBytes>> answer;
};

} // namespace

std::optional<pde::SecretBytes> AskPasswordInDialog(const pdecore::PasswordQuestion &question, const PasswordTrace &trace) {
  if (std::this_thread::get_id() == gGtkThread) return RunDialog(question, trace);
  // From a thread of requests: the dialog runs on GTK's thread, from its
  // loop (an idle source is dispatched only there), and this one waits.
  auto *posted = new Posted{question, trace, {}};
  auto future = posted->answer.get_future();
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      +[](gpointer data) -> gboolean {
        std::unique_ptr<Posted> p(static_cast<Posted *>(data));
        p->answer.set_value(RunDialog(p->question, p->trace));
        return G_SOURCE_REMOVE;
      },
      posted, nullptr);
  return future.get();
}

void AskOnThisThread() { gGtkThread = std::this_thread::get_id(); }

pdecore::PasswordAsker DialogPasswordAsker(int passwordFd, PasswordTrace trace) {
  AskOnThisThread();
  // A descriptor given is read once, for the first server that asks; no
  // dialog then opens for another.
  auto fd = std::make_shared<std::atomic<int>>(passwordFd);
  bool fromFd = passwordFd >= 0;
  return [fd, fromFd, trace](const pdecore::PasswordQuestion &q) -> std::optional<pde::SecretBytes> {
    if (fromFd) {
      int from = fd->exchange(-1);
      if (trace) trace("fd", q);
      return from >= 0 ? pdecore::ReadPasswordFrom(from) : std::nullopt;
    }
    return AskPasswordInDialog(q, trace);
  };
}

} // namespace pdegtk
