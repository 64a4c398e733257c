// SPDX-License-Identifier: Apache-2.0
// The GTK tree: the platform's controls of one view tree (the panel's view
// or a window's content) as GTK widgets in a GtkFixed, each at its control's
// frame. The tree follows the controls as the platform reports changes and
// hands the user's typing, picks and clicks back to the controls. Nothing
// GTK leaves this tree and the dialog around it.
#pragma once

#include <pde/pde.h>

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace pdegtk {

class WidgetTree {
public:
  /// What the tree reports: a user's edit (the field, whether it stood),
  /// a pick, a click. What the control's action changed reaches the tree
  /// through `changed`, control by control.
  struct Hooks {
    std::function<void(pde::TextField &, bool accepted)> edited;
    std::function<void(pde::PopUpButton &, std::int64_t index)> picked;
    std::function<void(pde::Button &)> clicked;
  };

  WidgetTree(pde::View &root, Hooks hooks);
  ~WidgetTree();
  WidgetTree(const WidgetTree &) = delete;
  WidgetTree &operator=(const WidgetTree &) = delete;

  /// The GtkFixed holding the widgets (the tree keeps a reference).
  GtkWidget *widget() const { return fixed_; }
  pde::View &root() const { return root_; }

  /// Makes widgets for controls new in the tree (in their controls' state),
  /// drops those of controls gone from it, and places every widget.
  void sync();
  /// A control changed (any control: the tree ignores those not its own);
  /// only that control's widget (and, for a group moved or hidden, those
  /// of what it holds) is touched.
  void changed(pde::View &view, pde::ControlChange change);

  /// The widget of a control, or null.
  GtkWidget *widgetOf(const pde::View *view) const;

  /// Set while a user's edit is being judged: a beep belongs to this field.
  static GtkWidget *EditingWidget();

  /// The trees' style, for the whole screen, installed once: a face calls
  /// it before its window shows, since installing it later restyles every
  /// widget on the screen. A tree installs it too where nobody has.
  static void InstallStyle();

private:
  struct Entry {
    std::weak_ptr<pde::View> view;
    GtkWidget *widget = nullptr;
    gulong insertId = 0, deleteId = 0;
    WidgetTree *tree = nullptr;
    pde::View *raw = nullptr;
    // Where the widget was put last: GtkFixed lays the whole tree out again
    // on every move, even to the same place.
    int x = -1, y = -1, width = -1, height = -1;
    bool shown = false;
  };

  GtkWidget *makeWidget(pde::View &view, Entry &entry);
  void update(Entry &entry, pde::ControlChange change);
  void place(Entry &entry);
  void refill(GtkComboBoxText *combo, pde::PopUpButton &popup);
  bool visible(const pde::View &view) const;

  static void OnInsert(GtkEditable *editable, gchar *text, gint length, gint *position, gpointer data);
  static void OnDelete(GtkEditable *editable, gint start, gint end, gpointer data);
  static void OnChanged(GtkComboBox *combo, gpointer data);
  static void OnClicked(GtkButton *button, gpointer data);
  /// Proposes the entry's text after an edit to the field's formatter.
  void propose(Entry &entry, const pde::SecretBytes &proposed, const char *signal, gint *position);

  pde::View &root_;
  Hooks hooks_;
  GtkWidget *fixed_;
  std::map<pde::View *, std::unique_ptr<Entry>> entries_;
  int applying_ = 0; ///< >0 while the tree itself changes widgets
};

} // namespace pdegtk
