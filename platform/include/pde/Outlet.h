// SPDX-License-Identifier: Apache-2.0
// Nil-safe outlets: a non-owning reference to a control from an interface
// file. A message to an absent control does nothing; a question to one
// answers zero, NO or absent.
#pragma once

#include "pde/Controls.h"

#include <concepts>

namespace pde {

// Wraps one raw pointer and forwards each call to the control behind it after a null test, so
// owner code can use its outlets before they are connected. Assignment or `reset()` changes the
// pointer, and every forwarder reads it afresh. Each forwarder's `requires` clause ties it to a
// control class, so calling, say, `addItem` on an `Outlet<TextField>` fails to compile. Nothing
// here notices the control's destruction: whoever owns it must keep it alive, or the outlet must
// be reset first.
template <class T> class Outlet {
public:
  Outlet() = default;
  Outlet &operator=(T *object) {
    object_ = object;
    return *this;
  }
  // May be null: code that dereferences the result directly loses the null test that the
  // forwarders make.
  T *get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() { object_ = nullptr; }

  // View
  void setHidden(bool hidden) requires std::derived_from<T, View> {
    if (object_) object_->setHidden(hidden);
  }
  // An absent control answers false here and in `isEnabled()` too, so "not hidden" does not prove
  // that a control exists.
  bool isHidden() const requires std::derived_from<T, View> { return object_ && object_->isHidden(); }
  void setFrameOrigin(const Point &origin) requires std::derived_from<T, View> {
    if (object_) object_->setFrameOrigin(origin);
  }
  Point frameOrigin() const requires std::derived_from<T, View> {
    return object_ ? object_->frame().origin : Point{};
  }
  void display() requires std::derived_from<T, View> {
    if (object_) object_->display();
  }

  // Control
  void setEnabled(bool enabled) requires std::derived_from<T, Control> {
    if (object_) object_->setEnabled(enabled);
  }
  bool isEnabled() const requires std::derived_from<T, Control> { return object_ && object_->isEnabled(); }

  // TextField
  OptString stringValue() const requires std::derived_from<T, TextField> {
    return object_ ? OptString(object_->stringValue()) : std::nullopt;
  }
  void setStringValue(const OptString &text) requires std::derived_from<T, TextField> {
    if (object_) object_->setStringValue(text);
  }
  void setTextColor(const Color &color) requires std::derived_from<T, TextField> {
    if (object_) object_->setTextColor(color);
  }

  // SecureTextField
  /// The text as a secret, or nothing for an absent field.
  const SecretString *secretValue() const requires std::derived_from<T, SecureTextField> {
    return object_ ? &object_->secretValue() : nullptr;
  }
  void setSecretValue(SecretView text) requires std::derived_from<T, SecureTextField> {
    if (object_) object_->setSecretValue(text);
  }

  // PopUpButton
  void removeAllItems() requires std::derived_from<T, PopUpButton> {
    if (object_) object_->removeAllItems();
  }
  void addItem(const OptString &title, Object *represented) requires std::derived_from<T, PopUpButton> {
    if (object_) object_->addItem(title, represented);
  }
  void selectItemAtIndex(std::int64_t index) requires std::derived_from<T, PopUpButton> {
    if (object_) object_->selectItemAtIndex(index);
  }
  // Null when the control is absent, so test the result before reading the item.
  const MenuItem *selectedItem() const requires std::derived_from<T, PopUpButton> {
    return object_ ? object_->selectedItem() : nullptr;
  }
  // The 0 for an absent control looks the same as a real index of 0; test the outlet first where
  // that matters.
  std::int64_t indexOfSelectedItem() const requires std::derived_from<T, PopUpButton> {
    return object_ ? object_->indexOfSelectedItem() : 0;
  }

  // Button, Window
  void setTitle(const OptString &title) requires(std::derived_from<T, Button> || std::derived_from<T, Window>) {
    // One body serves both classes, since the call is resolved against `T` itself.
    if (object_) object_->setTitle(title);
  }
  void close() requires std::derived_from<T, Window> {
    if (object_) object_->close();
  }

private:
  T *object_ = nullptr;
};

} // namespace pde
