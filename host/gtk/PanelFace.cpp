// SPDX-License-Identifier: Apache-2.0
// The panel's widgets, alerts, bell, confirmation window and help pages in
// a GTK face.
#include "gtk/PanelFace.h"

#include "core/Text.h"

#include <cstdio>

namespace pdegtk {

// The texts go in as arguments of "%s", so a percent sign in a server's message or a file name is
// shown and not read as a format. Returns only once the dialog has been closed.
void ShowError(GtkWindow *parent, const std::string &title, const std::string &primary, const std::string &secondary) {
  GtkWidget *m =
      gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", primary.c_str());
  if (!secondary.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(m), "%s", secondary.c_str());
  gtk_window_set_title(GTK_WINDOW(m), title.c_str());
  gtk_dialog_run(GTK_DIALOG(m));
  gtk_widget_destroy(m);
}

// Both the journal's listener and the control observer hold this object's plain address in
// process-wide places, so it can be neither copied nor moved, and the destructor has to take both
// back.
PanelFace::PanelFace(const Trace &trace, GtkWindow *parent) : trace_(trace), parent_(parent) {
  WidgetTree::InstallStyle();
  pde::Journal::shared().setListener([this](const pde::JournalEvent &e) { journalEvent(e); });
  pde::SetControlObserver(this);
}

PanelFace::~PanelFace() {
  // The callbacks go first, so nothing that happens while the widgets are torn down calls into a
  // half-destroyed face.
  pde::SetControlObserver(nullptr);
  pde::Journal::shared().setListener(nullptr);
  // Trees before their windows: a tree's destructor disconnects signal handlers through widget
  // pointers it holds no reference to, and destroying the window first would leave those pointers
  // dangling.
  windowTree_.reset();
  closedTree_.reset();
  if (window_) gtk_widget_destroy(window_);
  if (closedWindow_) gtk_widget_destroy(closedWindow_);
  detach();
}

void PanelFace::attach(pde::View &view, GtkBox *page) {
  // A page shows either a panel or a message; whichever was there goes before the new tree is
  // made.
  detach();
  panelTree_ = std::make_unique<WidgetTree>(view, treeHooks());
  gtk_box_pack_start(page, panelTree_->widget(), FALSE, FALSE, 0);
}

void PanelFace::showMessage(GtkBox *page, const std::string &primary, const std::string &secondary) {
  detach();
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  GtkWidget *sign = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
  gtk_widget_set_valign(sign, GTK_ALIGN_START);
  GtkWidget *texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  // Looping over addresses lets the test below pick out the primary text for bold even when both
  // texts are equal.
  for (const std::string *text : {&primary, &secondary}) {
    if (text->empty()) continue;
    GtkWidget *label = gtk_label_new(text->c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    if (text == &primary) {
      PangoAttrList *bold = pango_attr_list_new();
      pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
      gtk_label_set_attributes(GTK_LABEL(label), bold);
      pango_attr_list_unref(bold);
    }
    gtk_box_pack_start(GTK_BOX(texts), label, FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(box), sign, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), texts, TRUE, TRUE, 0);
  gtk_widget_show_all(box);
  // A reference of our own keeps the pointer valid even if the page is destroyed first; detach
  // gives it back.
  message_ = GTK_WIDGET(g_object_ref(box));
  gtk_box_pack_start(page, box, FALSE, FALSE, 0);
  trace_({{"event", "message"}, {"primary", primary}, {"secondary", secondary}});
}

void PanelFace::detach() {
  panelTree_.reset();
  if (message_) {
    // Destroying takes the box off the page; the unref then drops the reference showMessage took.
    gtk_widget_destroy(message_);
    g_object_unref(message_);
    message_ = nullptr;
  }
}

void PanelFace::afterModalRun() {
  // windowClosed sets the tree and the window together, so testing the tree covers both; with no
  // window closed during the run there is nothing to do.
  if (!closedTree_) return;
  closedTree_.reset();
  gtk_widget_destroy(closedWindow_);
  closedWindow_ = nullptr;
}

bool PanelFace::storeAndAskToPrint(pde::PDEPanel &panel) {
  std::optional<pde::PDEError> error;
  bool saved = panel.saveValuesAndReturnError(&error);
  trace_({{"event", "save"}, {"result", saved}});
  // A NO from the store (it has told the user why) ends Print there: the
  // print gate would only say the same again.
  if (!saved) return false;
  // A confirmation window opens and closes inside this call, through the journal. Its widgets are
  // only set aside meanwhile, because one of their signal handlers may still be on the stack; they
  // are freed once the call is back.
  bool print = panel.shouldPrint();
  afterModalRun();
  trace_({{"event", "print"}, {"result", print}});
  return print;
}

void RunModalWindowsOnGtk(pdecore::Session &session) {
  session.setEventSource(
      [] {
        gtk_main_iteration_do(TRUE);
        return pdecore::Session::UserEvent::Delivered;
      },
      nullptr);
}

void PanelFace::showError(const std::string &title, const std::string &primary, const std::string &secondary) {
  // Traced on both sides of ShowError, which blocks: a reader of the trace can tell that the
  // dialog is up before it is closed.
  trace_({{"event", "error"}, {"text", primary}, {"detail", secondary}});
  ShowError(topWindow(), title, primary, secondary);
  trace_({{"event", "error-closed"}});
}

// windowClosed clears window_ at once, so an alert raised after the close opens over the face's
// window and not over the hidden one.
GtkWindow *PanelFace::topWindow() const { return window_ ? GTK_WINDOW(window_) : parent_; }

void PanelFace::controlDidChange(pde::View &view, pde::ControlChange change) {
  // Both trees are told, and each ignores views that are not under its own root. A closed window's
  // tree is no longer told.
  if (panelTree_) panelTree_->changed(view, change);
  if (windowTree_) windowTree_->changed(view, change);
}

std::string PanelFace::shown(const pde::TextField &field) const {
  if (auto *secure = dynamic_cast<const pde::SecureTextField *>(&field))
    return secure->secretValue().empty() ? std::string() : std::string(pdecore::kSecretMask);
  return pde::ToUTF8(field.stringValue());
}

WidgetTree::Hooks PanelFace::treeHooks() {
  WidgetTree::Hooks h;
  // Edits and picks come at typing speed: their events are built only
  // when they are traced.
  h.edited = [this](pde::TextField &field, bool accepted) {
    if (!trace_.on()) return;
    trace_({{"event", "edit"}, {"field", field.outletName()}, {"accepted", accepted}, {"text", shown(field)}});
  };
  h.picked = [this](pde::PopUpButton &popup, std::int64_t index) {
    if (!trace_.on()) return;
    const pde::MenuItem *item = popup.selectedItem();
    // A popup with no selected item, or an item without a title, is traced with a JSON null, which
    // stays distinct from an empty title.
    trace_({{"event", "pick"}, {"popup", popup.outletName()}, {"index", index},
            {"item", item && item->title ? json(pde::ToUTF8(*item->title)) : json(nullptr)}});
  };
  h.clicked = [this](pde::Button &button) { trace_({{"event", "click"}, {"button", button.outletName()}}); };
  return h;
}

void PanelFace::journalEvent(const pde::JournalEvent &e) {
  using K = pde::JournalEvent::Kind;
  switch (e.kind) {
  // For an alert the event's detail holds the button titles, separated by commas.
  case K::Alert: runAlert(e.text, e.detail); break;
  case K::Beep: {
    trace_({{"event", "beep"}, {"field", e.text}});
    GtkWidget *w = WidgetTree::EditingWidget();
    // A beep raised while an edit is being judged rings on the entry being typed in; at other
    // times there is none, and it rings on the face's window.
    gtk_widget_error_bell(w ? w : GTK_WIDGET(parent_));
    break;
  }
  case K::WindowOpen:
    // The event does not hand over the window, so it is looked up as the one now running modally.
    if (pde::Window *w = pde::Application::shared().modalWindow()) windowOpened(*w);
    break;
  case K::WindowClose: windowClosed(); break;
  case K::Help: {
    // The page in the desktop's viewer for HTML; a desktop with none is told
    // so in the window, not only on standard error.
    gchar *path = g_canonicalize_filename(e.text.c_str(), nullptr);
    gchar *uri = g_filename_to_uri(path, nullptr, nullptr);
    GError *error = nullptr;
    // Without a URI the launch is not tried and error stays null, which is why the message below
    // has a text of its own for that case.
    bool opened = uri && g_app_info_launch_default_for_uri(uri, nullptr, &error);
    trace_({{"event", "help"}, {"page", e.text}, {"opened", opened}});
    if (!opened)
      showError(alertTitle_, "The help page cannot be opened",
                std::string(error ? error->message : "it is not a file") + "\nThe page is " +
                    (path ? path : e.text.c_str()) + ".");
    if (error) g_error_free(error);
    g_free(uri);
    g_free(path);
    break;
  }
  case K::Log: trace_({{"event", "log"}, {"text", e.text}}); break;
  }
}

void PanelFace::runAlert(const std::string &text, const std::string &buttons) {
  // The first line becomes the bold heading and the rest the detail: "A\nB\nC" splits into "A" and
  // "B\nC". Without a newline the whole text is the heading.
  auto nl = text.find('\n');
  std::string primary = text.substr(0, nl), secondary = nl == std::string::npos ? "" : text.substr(nl + 1);
  trace_({{"event", "alert"}, {"text", text}, {"buttons", buttons}});
  GtkWidget *m = gtk_message_dialog_new(topWindow(), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
                                        primary.c_str());
  if (!secondary.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(m), "%s", secondary.c_str());
  // The alert's buttons, its default (first) one answering 1.
  std::string rest = buttons.empty() ? "OK" : buttons;
  // Codes count down from 1: "OK,Cancel" gives OK the code 1 and Cancel 0.
  int code = 1;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    gtk_dialog_add_button(GTK_DIALOG(m), rest.substr(0, comma).c_str(), code--);
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(m), 1);
  gtk_window_set_title(GTK_WINDOW(m), alertTitle_.c_str());
  gtk_dialog_run(GTK_DIALOG(m));
  gtk_widget_destroy(m);
  trace_({{"event", "alert-closed"}});
}

void PanelFace::windowOpened(pde::Window &window) {
  // One confirmation window at a time; a further open event leaves the present one alone.
  if (window_) return;
  std::string title = pde::ToUTF8(window.title());
  windowTree_ = std::make_unique<WidgetTree>(window, treeHooks());
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow *w = GTK_WINDOW(window_);
  gtk_window_set_title(w, title.c_str());
  gtk_window_set_modal(w, TRUE);
  gtk_window_set_transient_for(w, parent_);
  gtk_window_set_resizable(w, FALSE);
  gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_container_add(GTK_CONTAINER(window_), windowTree_->widget());
  // Return presses the window's default button, Escape and the close box
  // its cancelling one.
  if (GtkWidget *ok = windowTree_->widgetOf(window.defaultButton())) {
    gtk_widget_set_can_default(ok, TRUE);
    gtk_window_set_default(w, ok);
  }
  // TRUE keeps GTK from destroying the window itself. The close box only asks the panel's window
  // to cancel; the widgets go by way of windowClosed and afterModalRun.
  g_signal_connect_swapped(window_, "delete-event", G_CALLBACK(+[](PanelFace *f) -> gboolean {
                             f->cancelWindow();
                             return TRUE;
                           }),
                           this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(+[](GtkWidget *, GdkEventKey *key, gpointer f) -> gboolean {
                     // Every other key is passed on, so typing and Return still reach the entries
                     // and the default button.
                     if (key->keyval != GDK_KEY_Escape) return FALSE;
                     static_cast<PanelFace *>(f)->cancelWindow();
                     return TRUE;
                   }),
                   this);
  gtk_widget_show(window_);
  gtk_window_present(w);
  trace_({{"event", "window"}, {"open", true}, {"title", title}});
}

void PanelFace::cancelWindow() {
  pde::Window *running = pde::Application::shared().modalWindow();
  // A key or close that arrives when no modal run is on does nothing.
  if (!running) return;
  // Traced before the cancel, so the click comes ahead of whatever the cancel causes. Without a
  // cancel button the window is still cancelled, with no click in the trace.
  if (pde::Button *cancel = running->cancelButton()) trace_({{"event", "click"}, {"button", cancel->outletName()}});
  running->cancel();
}

void PanelFace::windowClosed() {
  if (!window_) return;
  trace_({{"event", "window"}, {"open", false}});
  // The close may come from a click inside the window: its widgets go once
  // the run has ended.
  gtk_widget_hide(window_);
  // Window and tree move together to the closed pair. With window_ null, the next open event can
  // build a new window.
  closedWindow_ = window_;
  closedTree_ = std::move(windowTree_);
  window_ = nullptr;
}

} // namespace pdegtk
