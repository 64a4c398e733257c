// SPDX-License-Identifier: Apache-2.0
// Interface files: JSON trees of views and controls, loaded with an owner
// whose outlets and actions are connected by name.
//
// A file is an object whose list "objects" holds the top-level objects.
// Each object is a JSON object with these keys, all but "class" optional:
//   "class"      TextField, SecureTextField, PopUpButton, Button, Window, or
//                View (also ImageView and Box); another name is logged and
//                a plain view stands in
//   "outlet"     the name the owner's outlet of it is connected by
//   "frame"      [x, y, width, height], finite, sizes from 0, all within 100000
//   "hidden"     true or false
//   "enabled"    true or false (controls)
//   "title"      a window's or a button's title, a text field's text
//   "editable"   true or false (text fields)
//   "formatter"  the class name of a registered formatter (text fields)
//   "action"     the owner's action selector, such as "ok:" (controls)
//   "role"       "accept" or "cancel", for a button in a window: the
//                accepting button is the window's default button, the one
//                Return presses and Window::accept presses; the cancelling
//                one is what Escape and Window::cancel press. A window has
//                at most one of each.
//   "subviews"   a list of objects inside this one (at most 32 deep)
// A key of the wrong type, a "role" of another value or a second button of
// one role in a window makes the file fail to load (a wrong "role" with its
// line). A formatter, an action or a role that an object's class cannot
// use is logged and left out; any other such key is left out.
#pragma once

#include "pde/Controls.h"
#include "pde/Expected.h"
#include "pde/Export.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pde {

/// The object an interface file is loaded for.
class PDE_EXPORT NibOwner {
public:
  virtual ~NibOwner();
  /// Connects the owner's outlet of this name; false when the owner has no
  /// such outlet or the object is of the wrong class.
  virtual bool connectOutlet(std::string_view name, View *object) = 0;
  /// The owner's action for a selector such as "ok:", or an empty action.
  virtual Action actionForSelector(std::string_view selector) = 0;
};

struct FileIdentity; // what a stat tells of a file, for the parse cache
struct ParsedNib; // an interface file's parsed form, shared by the loads of one version

/// A loaded interface file; it owns its objects.
class PDE_EXPORT Nib {
public:
  const std::string &path() const;
  const std::vector<std::shared_ptr<View>> &topLevelObjects() const { return topLevel_; }
  /// Every object that carries an outlet name, in file order.
  std::vector<View *> namedObjects() const;
  /// The shared owner of one of this file's objects, or nothing.
  std::shared_ptr<View> retain(const View *object) const;

  /// Builds and connects the file's objects (the file is parsed once for
  /// each version of it), or answers why the file cannot be read or is
  /// malformed (with the line where the JSON parser stopped, when it did).
  /// What the file asks that cannot be done is logged; the objects are
  /// built without it.
  static Expected<std::shared_ptr<Nib>> Load(const std::string &path, NibOwner *owner);
  /// The interface files loaded and still alive, oldest first.
  static std::vector<std::shared_ptr<Nib>> LiveNibs();

private:
  friend class Bundle;
  /// The same for a file the caller has already stat'ed.
  static Expected<std::shared_ptr<Nib>> Load(const std::string &path, const FileIdentity &identity, NibOwner *owner);

  std::shared_ptr<const ParsedNib> parsed_;
  std::vector<std::shared_ptr<View>> topLevel_;
};

} // namespace pde
