// SPDX-License-Identifier: Apache-2.0
// The slice of a UI toolkit the panel uses: views, text fields, pop-up
// buttons, buttons and windows. Every change is kept, so tests and the host
// can read back what the user would see.
#pragma once

#include "pde/ControlObserver.h"
#include "pde/Export.h"
#include "pde/Object.h"
#include "pde/Secret.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pde {

class Formatter;

/// The toolkit's not-found answer of list searches.
inline constexpr std::int64_t NSNotFound = INT64_MAX;

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point &) const = default;
};
struct Size {
  double width = 0, height = 0;
  bool operator==(const Size &) const = default;
};
struct Rect {
  Point origin;
  Size size;
  bool operator==(const Rect &) const = default;
};

/// A named colour; the panel uses the standard black and gray.
struct Color {
  std::string name;
  static Color blackColor() { return {"black"}; }
  static Color grayColor() { return {"gray"}; }
  bool operator==(const Color &) const = default;
};

/// The interface file's class and outlet name of an object. Shared: every
/// object built from one parse of a file points at that parse's names.
struct NibIdentity {
  std::string nibClass, outletName;
};

/// An action sent by a control to its target; the sender is the control.
using Action = std::function<void(Object *sender)>;

class PDE_EXPORT View : public Object {
public:
  View();
  ~View() override;
  const char *className() const override { return "View"; }

  /// The interface file's class and outlet name of this object, for dumps.
  const std::string &nibClass() const { return identity_ ? identity_->nibClass : NoName(); }
  const std::string &outletName() const { return identity_ ? identity_->outletName : NoName(); }
  void setNibIdentity(std::string nibClass, std::string outletName);
  void setNibIdentity(std::shared_ptr<const NibIdentity> identity) { identity_ = std::move(identity); }
  /// Room for `count` subviews, so adding them does not grow the list.
  void reserveSubviews(size_t count) { subviews_.reserve(count); }

  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) {
    if (hidden_ == hidden) return;
    hidden_ = hidden;
    detail::ControlDidChange(*this, ControlChange::Hidden);
  }
  /// Hidden itself or inside a hidden view.
  bool isHiddenOrHasHiddenAncestor() const;

  const Rect &frame() const { return frame_; }
  void setFrame(const Rect &frame) {
    if (frame_ == frame) return;
    frame_ = frame;
    detail::ControlDidChange(*this, ControlChange::Frame);
  }
  void setFrameOrigin(const Point &origin) { setFrame({origin, frame_.size}); }

  /// Adds (or moves) a view into this one; the superview shares ownership.
  void addSubview(const std::shared_ptr<View> &view);
  void removeFromSuperview();
  const std::vector<std::shared_ptr<View>> &subviews() const { return subviews_; }
  View *superview() const { return superview_; }

  /// Redraws now; counted, so a test can see that it happened.
  void display() { ++displayCount_; }
  int displayCount() const { return displayCount_; }

  /// This view and all below it, depth first.
  void forEachView(const std::function<void(View &)> &visit);

private:
  static const std::string &NoName();

  std::shared_ptr<const NibIdentity> identity_;
  bool hidden_ = false;
  Rect frame_;
  std::vector<std::shared_ptr<View>> subviews_;
  View *superview_ = nullptr;
  int displayCount_ = 0;
};

class PDE_EXPORT Control : public View {
public:
  const char *className() const override { return "Control"; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    detail::ControlDidChange(*this, ControlChange::Enabled);
  }
  void setAction(Action action) { action_ = std::move(action); }
  /// Sends the action (if any) with this control as sender.
  void sendAction();

private:
  bool enabled_ = true;
  Action action_;
};

class PDE_EXPORT TextField : public Control {
public:
  TextField();
  ~TextField() override;
  const char *className() const override { return "TextField"; }
  /// Whether the field hides its text (bullets on screen).
  virtual bool isSecure() const { return false; }

  virtual const String &stringValue() const { return text_; }
  /// Sets the text; an absent value empties the field.
  virtual void setStringValue(const OptString &text) {
    if (text ? text_ == *text : text_.empty()) return;
    if (text) text_ = *text;
    else text_.clear();
    detail::ControlDidChange(*this, ControlChange::Text);
  }

  bool isEditable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }
  const Color &textColor() const { return color_; }
  void setTextColor(const Color &color) {
    if (color_ == color) return;
    color_ = color;
    detail::ControlDidChange(*this, ControlChange::Color);
  }

  Formatter *formatter() const { return formatter_.get(); }
  void setFormatter(std::unique_ptr<Formatter> formatter);

  /// A user's edit that would leave `proposed` in the field: the formatter
  /// judges it, and on a refusal the field keeps its text. Answers whether
  /// the edit stood. A disabled or read-only field refuses every edit.
  virtual bool userEdit(std::u16string_view proposed);
  /// Typing at the end: one character (code point) per edit.
  virtual bool userType(std::u16string_view text);
  /// Pasting at the end: the whole text in one edit.
  virtual bool userPaste(std::u16string_view text);
  /// Deleting `count` characters (code points) from the end, one per edit.
  virtual bool userBackspace(int count = 1);
  /// Selecting all and deleting, in one edit.
  bool userClear() { return userEdit({}); }

protected:
  /// Whether the user may edit the field now.
  bool takesEdits() const { return isEnabled() && editable_; }

private:
  /// Judges `proposed_` (an edit's result, built in place).
  bool judgeProposed();

  String text_;
  // The edit's proposed and accepted texts, kept between edits so that
  // typing reuses their storage instead of allocating per keystroke.
  String proposed_, accepted_;
  bool editable_ = true;
  Color color_ = Color::blackColor();
  std::unique_ptr<Formatter> formatter_;
};

/// A text field whose text is a secret: it keeps the text, and builds each
/// edit's proposed and accepted texts, in secret storage (wiped after each
/// edit, and reused, so a keystroke allocates nothing once it has grown),
/// and its formatter judges them through isPartialSecretValid.
class PDE_EXPORT SecureTextField : public TextField {
public:
  SecureTextField();
  ~SecureTextField() override;
  const char *className() const override { return "SecureTextField"; }
  bool isSecure() const override { return true; }

  /// The text, read in place.
  const SecretString &secretValue() const { return secret_; }
  /// Sets the text; an empty view empties the field.
  void setSecretValue(SecretView text);

  /// A plain copy of the text, for callers that have not moved to
  /// secretValue(): made when asked for, wiped when the text changes and
  /// when the field goes. A copy the caller makes of it is the caller's to
  /// wipe.
  const String &stringValue() const override;
  void setStringValue(const OptString &text) override;
  bool userEdit(std::u16string_view proposed) override;
  bool userType(std::u16string_view text) override;
  bool userPaste(std::u16string_view text) override;
  bool userBackspace(int count = 1) override;

private:
  /// Judges `proposed_` as TextField judges its own.
  bool judgeSecret();
  /// Wipes the plain copy; `notify` tells the observer of the change.
  void textChanged(bool notify);

  SecretString secret_, proposed_, accepted_;
  mutable String plain_;
  mutable bool plainCurrent_ = false;
};

struct MenuItem {
  OptString title;
  /// The object the item stands for, not owned (the caller's list owns it).
  Object *representedObject = nullptr;
};

class PDE_EXPORT PopUpButton : public Control {
public:
  const char *className() const override { return "PopUpButton"; }
  void removeAllItems();
  void addItem(const OptString &title, Object *representedObject = nullptr);
  std::int64_t numberOfItems() const { return static_cast<std::int64_t>(items_.size()); }
  const std::vector<MenuItem> &items() const { return items_; }
  /// Selects the item; an index outside the menu selects nothing.
  void selectItemAtIndex(std::int64_t index);
  /// The selected item's index, or -1 when none is selected.
  std::int64_t indexOfSelectedItem() const { return selected_; }
  const MenuItem *selectedItem() const;
  std::int64_t indexOfItemWithTitle(const String &title) const;
  std::int64_t indexOfItemWithRepresentedObject(const Object *object) const;
  /// The user picks an item: it is selected and the action sent.
  bool userSelect(std::int64_t index);

private:
  std::vector<MenuItem> items_;
  std::int64_t selected_ = -1;
};

/// What a button does for its window: the accepting button is the
/// window's default button, the one Return presses; Escape presses the
/// cancelling one.
enum class ButtonRole { None, Accept, Cancel };

class PDE_EXPORT Button : public Control {
public:
  const char *className() const override { return "Button"; }
  ButtonRole role() const { return role_; }
  void setRole(ButtonRole role) { role_ = role; }
  const String &title() const { return title_; }
  void setTitle(const OptString &title) {
    if (title ? title_ == *title : title_.empty()) return;
    if (title) title_ = *title;
    else title_.clear();
    detail::ControlDidChange(*this, ControlChange::Title);
  }
  /// A click by the user: sends the action of an enabled button.
  bool performClick();

private:
  String title_;
  ButtonRole role_ = ButtonRole::None;
};

/// A window; its subviews are its content. Closing it ends a modal run that
/// shows it (the application is told).
class PDE_EXPORT Window : public View {
public:
  ~Window() override;
  const char *className() const override { return "Window"; }
  const String &title() const { return title_; }
  void setTitle(const OptString &title) {
    if (title ? title_ == *title : title_.empty()) return;
    if (title) title_ = *title;
    else title_.clear();
    detail::ControlDidChange(*this, ControlChange::Title);
  }
  bool isVisible() const { return visible_; }
  /// Puts the window on screen (journal: window open).
  void orderFront();
  /// Takes the window off screen (journal: window close); closing a closed
  /// window does nothing.
  void close();

  /// The button in this window marked as accepting it: its default button,
  /// the one Return presses. Nothing when none is marked.
  Button *defaultButton() const;
  /// The button in this window marked as cancelling it, the one Escape
  /// presses. Nothing when none is marked.
  Button *cancelButton() const;
  /// Presses the default button, as Return does. Answers whether it was
  /// pressed: not without one, nor when it is disabled.
  bool accept();
  /// Presses the cancelling button, as Escape does; a window without one is
  /// closed, ending a modal run of it as the end of input does (code 0).
  /// Answers whether the button was pressed or the open window closed.
  bool cancel();

private:
  String title_;
  bool visible_ = false;
};

} // namespace pde
