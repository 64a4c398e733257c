// SPDX-License-Identifier: Apache-2.0
// Platform controls as GTK widgets.
#include "gtk/WidgetTree.h"

#include <cstring>
#include <set>

namespace pdegtk {

namespace {

// Controls keep their interface file's sizes: entries and pop-ups are a
// little lower than the theme would make them, so their padding shrinks.
constexpr char kCSS[] = R"(
.pde-tree entry, .pde-tree button, .pde-tree combobox button {
  min-height: 0; padding-top: 0; padding-bottom: 0;
}
.pde-tree .pde-gray { color: #808080; }
.pde-tree .pde-logo { background-color: #1f4e8c; color: #ffffff; font-weight: bold; }
)";

} // namespace

void WidgetTree::InstallStyle() {
  // The provider is added to the whole screen, so once per process is enough, however many trees
  // are made. Its rules name the class pde-tree and leave the face's other widgets as the theme
  // has them.
  static bool installed = false;
  if (installed) return;
  installed = true;
  GtkCssProvider *css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kCSS, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen holds its own reference to the provider.
  g_object_unref(css);
}

namespace {

// The entry whose edit is being put to its field right now, null otherwise. propose sets it, and
// the panel face reads it to ring the bell in the right place.
GtkWidget *gEditing = nullptr;

// A field's text, in secret storage whatever the field (a secure field's
// is a secret), with a NUL after it for GTK.
pde::SecretBytes FieldText(const pde::TextField &field) {
  pde::SecretBytes text;
  if (auto *secure = dynamic_cast<const pde::SecureTextField *>(&field)) {
    text = pde::SecretToUTF8(secure->secretValue().view());
  } else {
    std::string plain = pde::ToUTF8(field.stringValue());
    text.assign(plain);
  }
  // The NUL counts in the size, so whoever compares the text by length has to leave off the last
  // byte, as propose does.
  text.push_back('\0');
  return text;
}

// The entry's text with the bytes from..to replaced by `inserted`, in secret
// storage: read from the entry's own buffer (which GTK wipes as it changes)
// without a plain copy.
pde::SecretBytes Proposed(GtkEditable *editable, size_t from, size_t to, std::string_view inserted) {
  // A view into the entry's buffer, good only until the entry changes.
  std::string_view current = gtk_entry_get_text(GTK_ENTRY(editable));
  pde::SecretBytes proposed;
  // Reserving the final size keeps the appends from moving the text to a new buffer. With "12345",
  // bytes 1 to 3 replaced by "9": 5 - 2 + 1 = 4 bytes, "1945".
  proposed.reserve(current.size() - (to - from) + inserted.size());
  proposed.append(current.substr(0, from)).append(inserted).append(current.substr(to));
  return proposed;
}

// The byte offset of a character offset in the entry's UTF-8 text (clamped
// to its end).
size_t ByteOffset(GtkEditable *editable, gint chars) {
  const char *text = gtk_entry_get_text(GTK_ENTRY(editable));
  glong length = g_utf8_strlen(text, -1);
  // GTK uses -1 for "the end", which the clamp turns into the text's length. Characters and bytes
  // differ beyond ASCII: offset 1 in "é1" is byte 2.
  if (chars < 0 || chars > length) chars = static_cast<gint>(length);
  return static_cast<size_t>(g_utf8_offset_to_pointer(text, chars) - text);
}

} // namespace

WidgetTree::WidgetTree(pde::View &root, Hooks hooks) : root_(root), hooks_(std::move(hooks)) {
  InstallStyle();
  fixed_ = gtk_fixed_new();
  // The tree owns a reference, so fixed_ stays valid even when the window around it is destroyed
  // first.
  g_object_ref_sink(fixed_);
  gtk_style_context_add_class(gtk_widget_get_style_context(fixed_), "pde-tree");
  gtk_widget_set_size_request(fixed_, static_cast<int>(root.frame().size.width),
                              static_cast<int>(root.frame().size.height));
  // Makes a widget for each control already under the root; later ones are picked up by changed.
  sync();
  gtk_widget_show(fixed_);
}

WidgetTree::~WidgetTree() {
  // The handlers carry pointers to the entries, which are freed with the map. Disconnecting first
  // means no signal sent during the destruction can reach one.
  for (auto &[view, entry] : entries_)
    if (entry->widget) g_signal_handlers_disconnect_by_data(entry->widget, entry.get());
  // A widget about to go must not stay behind as the one being edited.
  if (gEditing && gtk_widget_get_parent(gEditing) == fixed_) gEditing = nullptr;
  gtk_widget_destroy(fixed_);
  g_object_unref(fixed_);
}

GtkWidget *WidgetTree::EditingWidget() { return gEditing; }

GtkWidget *WidgetTree::widgetOf(const pde::View *view) const {
  // The cast serves only as the lookup key. A null view, one without an entry and one that has
  // gone all give null, so callers can pass a button that may not exist.
  auto it = entries_.find(const_cast<pde::View *>(view));
  return it == entries_.end() || it->second->view.expired() ? nullptr : it->second->widget;
}

bool WidgetTree::visible(const pde::View &view) const {
  // All widgets sit side by side in fixed_, so GTK does not hide a group's contents with the
  // group; the ancestors are asked instead. The root's own hidden state does not count.
  for (const pde::View *v = &view; v && v != &root_; v = v->superview())
    if (v->isHidden()) return false;
  return true;
}

// The signal handlers get the entry's address, so an entry must not move while its widget lives;
// the map holds entries by pointer for that reason. The caller keeps applying_ raised, as making a
// widget may emit signals.
GtkWidget *WidgetTree::makeWidget(pde::View &view, Entry &e) {
  GtkWidget *w = nullptr;
  if (auto *field = dynamic_cast<pde::TextField *>(&view)) {
    if (field->isEditable()) {
      w = gtk_entry_new();
      GtkEntry *entry = GTK_ENTRY(w);
      // A minimal natural width lets the size that place requests decide how wide the entry is.
      gtk_entry_set_width_chars(entry, 1);
      // Return in the entry presses the window's default button, which the panel face sets.
      gtk_entry_set_activates_default(entry, TRUE);
      if (field->isSecure()) {
        gtk_entry_set_visibility(entry, FALSE);
        gtk_entry_set_input_purpose(entry, GTK_INPUT_PURPOSE_PASSWORD);
      }
      e.insertId = g_signal_connect(w, "insert-text", G_CALLBACK(OnInsert), &e);
      e.deleteId = g_signal_connect(w, "delete-text", G_CALLBACK(OnDelete), &e);
    } else {
      w = gtk_label_new(nullptr);
      gtk_label_set_xalign(GTK_LABEL(w), 0);
    }
  } else if (dynamic_cast<pde::PopUpButton *>(&view)) {
    w = gtk_combo_box_text_new();
    g_signal_connect(w, "changed", G_CALLBACK(OnChanged), &e);
  } else if (dynamic_cast<pde::Button *>(&view)) {
    w = gtk_button_new_with_label("");
    g_signal_connect(w, "clicked", G_CALLBACK(OnClicked), &e);
  } else if (view.nibClass() == "ImageView") {
    // The logo, drawn as its text.
    w = gtk_label_new("TAVREL");
    gtk_style_context_add_class(gtk_widget_get_style_context(w), "pde-logo");
  }
  // A view of another kind, such as a plain group, gets no widget. Its entry stays with a null
  // one, which place and update skip, and sync still visits its subviews.
  if (!w) return nullptr;
  AtkObject *accessible = gtk_widget_get_accessible(w);
  if (accessible && !view.outletName().empty()) atk_object_set_description(accessible, view.outletName().c_str());
  // Put at 0,0 and recorded so, which lets place compare against the true position and move the
  // widget only when it differs.
  gtk_fixed_put(GTK_FIXED(fixed_), w, 0, 0);
  e.x = e.y = 0;
  return w;
}

// Brings the widgets in line with the views: makes what is new, replaces what changed identity,
// places everything and drops what is gone. Running it again on an unchanged tree alters nothing.
void WidgetTree::sync() {
  std::set<pde::View *> seen;
  // Walks the tree holding each view's owner, so the tree can tell a view
  // that went away from a new one at the same address.
  std::function<void(pde::View &, const std::shared_ptr<pde::View> &)> visit =
      [&](pde::View &v, const std::shared_ptr<pde::View> &owner) {
        if (&v != &root_) {
          seen.insert(&v);
          auto &slot = entries_[&v];
          // A dead view locks to null and a different one to another pointer, so either mismatch
          // marks an address that has been reused.
          if (slot && slot->view.lock() != owner) {
            // The widget goes before its entry, which its handlers still point to.
            if (slot->widget) gtk_widget_destroy(slot->widget);
            slot.reset();
          }
          if (!slot) {
            slot = std::make_unique<Entry>();
            slot->view = owner;
            slot->tree = this;
            slot->raw = &v;
            // While applying_ is above zero the signal handlers return at once, so what the tree
            // sets itself is not taken for the user's doing. It is a counter, so raised stretches
            // can nest.
            ++applying_;
            slot->widget = makeWidget(v, *slot);
            --applying_;
            // A new widget takes the control's state; later changes come
            // from the platform as they happen.
            for (auto change : {pde::ControlChange::Text, pde::ControlChange::Items, pde::ControlChange::Enabled,
                                pde::ControlChange::Color})
              update(*slot, change);
          }
          // Done for views that already had a widget too, so a sync also catches up with frames
          // and hiding.
          place(*slot);
        }
        for (auto &sub : v.subviews()) visit(*sub, sub);
      };
  // The root has no owner to pass and gets no entry of its own; fixed_ stands for it.
  visit(root_, nullptr);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (!seen.count(it->first)) {
      if (it->second && it->second->widget) gtk_widget_destroy(it->second->widget);
      // erase answers the next position, so the walk goes on safely after a removal.
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

void WidgetTree::place(Entry &e) {
  if (!e.widget) return;
  pde::View &v = *e.raw;
  double x = v.frame().origin.x, y = v.frame().origin.y;
  // A frame is relative to its superview, so the origins of all groups up to the root are added to
  // get a position in the root.
  for (pde::View *s = v.superview(); s && s != &root_; s = s->superview()) {
    x += s->frame().origin.x;
    y += s->frame().origin.y;
  }
  // The platform's frames count y upwards from the bottom; GTK's downwards.
  double top = root_.frame().size.height - (y + v.frame().size.height);
  // With a root 200 high, a control 22 high whose bottom is at 150 has its top at 200 - 172 = 28.
  // Fractions are cut off.
  int left = static_cast<int>(x), down = static_cast<int>(top);
  int width = static_cast<int>(v.frame().size.width), height = static_cast<int>(v.frame().size.height);
  // Position, size and visibility are each compared with what was last set, so an unchanged
  // control causes no new layout.
  if (left != e.x || down != e.y) {
    gtk_fixed_move(GTK_FIXED(fixed_), e.widget, left, down);
    e.x = left, e.y = down;
  }
  if (width != e.width || height != e.height) {
    gtk_widget_set_size_request(e.widget, width, height);
    e.width = width, e.height = height;
  }
  bool shown = visible(v);
  if (shown != e.shown) {
    gtk_widget_set_visible(e.widget, shown);
    e.shown = shown;
  }
}

void WidgetTree::refill(GtkComboBoxText *combo, pde::PopUpButton &popup) {
  gtk_combo_box_text_remove_all(combo);
  // An item without a title still gets a row, an empty one, so that row numbers and item indexes
  // stay the same.
  for (auto &item : popup.items()) gtk_combo_box_text_append_text(combo, pde::ToUTF8(item.title.value_or(pde::String())).c_str());
  // Emptying the list lost the active row. This and the removal emit "changed", so applying_ has
  // to be raised by the caller.
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), static_cast<gint>(popup.indexOfSelectedItem()));
}

void WidgetTree::update(Entry &e, pde::ControlChange change) {
  if (!e.widget) return;
  using C = pde::ControlChange;
  pde::View &v = *e.raw;
  // Every path from here must reach the matching decrement at the end; a return in between would
  // leave the tree deaf to the user.
  ++applying_;
  if (auto *field = dynamic_cast<pde::TextField *>(&v)) {
    if (change == C::Text) {
      pde::SecretBytes text = FieldText(*field);
      if (GTK_IS_ENTRY(e.widget)) {
        // Setting an entry's text replaces all of it and loses the cursor, so an equal text is
        // left alone.
        if (std::strcmp(text.data(), gtk_entry_get_text(GTK_ENTRY(e.widget))) != 0)
          gtk_entry_set_text(GTK_ENTRY(e.widget), text.data());
      } else {
        gtk_label_set_text(GTK_LABEL(e.widget), text.data());
      }
    } else if (change == C::Color) {
      GtkStyleContext *style = gtk_widget_get_style_context(e.widget);
      // Gray is the one color carried over; with any other the widget falls back to its usual
      // style.
      if (field->textColor() == pde::Color::grayColor()) gtk_style_context_add_class(style, "pde-gray");
      else gtk_style_context_remove_class(style, "pde-gray");
    }
  } else if (auto *popup = dynamic_cast<pde::PopUpButton *>(&v)) {
    // New items also bring the selection along, as refill sets the active row.
    if (change == C::Items) refill(GTK_COMBO_BOX_TEXT(e.widget), *popup);
    else if (change == C::Selection)
      gtk_combo_box_set_active(GTK_COMBO_BOX(e.widget), static_cast<gint>(popup->indexOfSelectedItem()));
  } else if (auto *button = dynamic_cast<pde::Button *>(&v)) {
    // Both names lead here, because sync sets up a new button with Text and changed turns Title
    // into Text.
    if (change == C::Title || change == C::Text) gtk_button_set_label(GTK_BUTTON(e.widget), pde::ToUTF8(button->title()).c_str());
  }
  // Apart from the chain above, since being enabled applies to controls of every kind.
  if (change == C::Enabled)
    if (auto *control = dynamic_cast<pde::Control *>(&v)) gtk_widget_set_sensitive(e.widget, control->isEnabled());
  --applying_;
}

void WidgetTree::changed(pde::View &view, pde::ControlChange change) {
  // The root has no entry. Only its title matters here, and only when it is a window: it goes to
  // the GTK window around the tree, if the tree has been put in one.
  if (&view == &root_) {
    if (change == pde::ControlChange::Title)
      if (auto *window = dynamic_cast<pde::Window *>(&view))
        if (GtkWidget *top = gtk_widget_get_toplevel(fixed_); GTK_IS_WINDOW(top))
          gtk_window_set_title(GTK_WINDOW(top), pde::ToUTF8(window->title()).c_str());
    return;
  }
  auto it = entries_.find(&view);
  // A view under another root also ends up here and is ignored, since the panel face passes each
  // change to both of its trees.
  if (it == entries_.end() || !it->second || it->second->view.expired()) {
    // A view that joined the tree after the tree was made.
    for (pde::View *s = view.superview(); s; s = s->superview())
      if (s == &root_) {
        // The new widget takes the view's present state, so the change itself needs no further
        // handling.
        sync();
        break;
      }
    return;
  }
  if (change == pde::ControlChange::Hidden || change == pde::ControlChange::Frame) {
    // A group's move or hiding moves or hides what it holds.
    std::function<void(pde::View &)> visit = [&](pde::View &v) {
      if (auto found = entries_.find(&v); found != entries_.end() && found->second) place(*found->second);
      for (auto &sub : v.subviews()) visit(*sub);
    };
    // The view's own entry is placed first, then those of everything below it, each from its full
    // chain of superviews.
    visit(view);
    return;
  }
  // A button's title reaches the tree as Title.
  update(*it->second, change == pde::ControlChange::Title ? pde::ControlChange::Text : change);
}

// Puts the text an edit would give to the field before GTK makes the edit. The field can keep it
// as it is (GTK goes on), keep another text (the entry is set to that) or refuse (the entry stays
// as it was); in the last two GTK's own edit is stopped.
void WidgetTree::propose(Entry &e, const pde::SecretBytes &proposed, const char *signal, gint *position) {
  auto *field = dynamic_cast<pde::TextField *>(e.raw);
  if (!field || e.view.expired()) return;
  // Saved and put back, so an edit set off within another leaves the outer one's entry in place.
  GtkWidget *outer = gEditing;
  gEditing = e.widget;
  bool ok;
  if (field->isSecure()) {
    // A secure field's text stays in secret storage all the way; no ordinary string is made of it.
    pde::SecretString text = pde::SecretFromUTF8(proposed.view());
    ok = field->userEdit(text.view());
  } else {
    ok = field->userEdit(pde::U(proposed.view()));
  }
  gEditing = outer;
  if (hooks_.edited) hooks_.edited(*field, ok);
  if (ok) {
    // With "12" in the entry and "3" typed, "123" is proposed. If the field keeps "123", GTK
    // inserts the digit; if it keeps "12-3", the entry is set to that and the cursor goes to 4.
    pde::SecretBytes kept = FieldText(*field);
    // The field kept the edit as proposed: GTK's own edit stands.
    if (kept.view().substr(0, kept.size() - 1) == proposed.view()) return;
    // The formatter kept a text of its own: the entry shows it, the cursor
    // at its end.
    g_signal_stop_emission_by_name(e.widget, signal);
    // GTK counts the cursor in characters, not bytes.
    gint cursor = static_cast<gint>(g_utf8_strlen(kept.data(), -1));
    // Setting the text emits insert and delete signals of its own, which must not be proposed
    // again.
    ++applying_;
    gtk_entry_set_text(GTK_ENTRY(e.widget), kept.data());
    gtk_editable_set_position(GTK_EDITABLE(e.widget), cursor);
    --applying_;
    // The inserting code reads the cursor's place back from here. A deletion has no such position
    // and passes null.
    if (position) *position = cursor;
    return;
  }
  // Refused: the entry keeps what the field kept.
  g_signal_stop_emission_by_name(e.widget, signal);
}

void WidgetTree::OnInsert(GtkEditable *editable, gchar *text, gint length, gint *position, gpointer data) {
  auto &e = *static_cast<Entry *>(data);
  if (e.tree->applying_) return;
  // The position counts characters; without one the insertion goes to the end.
  size_t at = ByteOffset(editable, position ? *position : -1);
  // A negative length means that the text ends at its NUL.
  std::string_view inserted = length < 0 ? std::string_view(text) : std::string_view(text, static_cast<size_t>(length));
  // An insertion is a replacement of the empty range at..at.
  e.tree->propose(e, Proposed(editable, at, at, inserted), "insert-text", position);
}

void WidgetTree::OnDelete(GtkEditable *editable, gint start, gint end, gpointer data) {
  auto &e = *static_cast<Entry *>(data);
  if (e.tree->applying_) return;
  // An end of -1 means up to the end of the text, which ByteOffset resolves; the swap then puts
  // the two in order.
  size_t from = ByteOffset(editable, start), to = ByteOffset(editable, end);
  if (to < from) std::swap(from, to);
  e.tree->propose(e, Proposed(editable, from, to, {}), "delete-text", nullptr);
}

void WidgetTree::OnChanged(GtkComboBox *combo, gpointer data) {
  auto &e = *static_cast<Entry *>(data);
  if (e.tree->applying_ || e.view.expired()) return;
  auto *popup = dynamic_cast<pde::PopUpButton *>(e.raw);
  gint index = gtk_combo_box_get_active(combo);
  // No active row, or the row the popup already has, is no pick by the user.
  if (!popup || index < 0 || index == popup->indexOfSelectedItem()) return;
  WidgetTree *tree = e.tree;
  bool ok = popup->userSelect(index);
  if (tree->hooks_.picked) tree->hooks_.picked(*popup, index);
  // The combo box already shows the refused row, so it is set back to the popup's own selection.
  if (!ok) tree->update(e, pde::ControlChange::Selection);
}

void WidgetTree::OnClicked(GtkButton *, gpointer data) {
  auto &e = *static_cast<Entry *>(data);
  if (e.tree->applying_ || e.view.expired()) return;
  auto *button = dynamic_cast<pde::Button *>(e.raw);
  if (!button) return;
  // The click may end the window and this tree with it.
  Hooks hooks = e.tree->hooks_;
  if (hooks.clicked) hooks.clicked(*button);
  // Comes last, as neither the entry nor the tree may be touched after it. The hook runs before
  // it, so a traced click precedes what it causes.
  button->performClick();
}

} // namespace pdegtk
