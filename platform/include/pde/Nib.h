// Interface files: JSON trees of views and controls, loaded with an owner
// whose outlets and actions are connected by name.
#pragma once

#include "pde/Controls.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pde {

/// The object an interface file is loaded for.
class NibOwner {
public:
  virtual ~NibOwner();
  /// Connects the owner's outlet of this name; false when the owner has no
  /// such outlet or the object is of the wrong class.
  virtual bool connectOutlet(std::string_view name, View *object) = 0;
  /// The owner's action for a selector such as "ok:", or an empty action.
  virtual Action actionForSelector(std::string_view selector) = 0;
};

/// A loaded interface file; it owns its objects.
class Nib {
public:
  const std::string &path() const { return path_; }
  const std::vector<std::shared_ptr<View>> &topLevelObjects() const { return topLevel_; }
  /// Every object that carries an outlet name, in file order.
  std::vector<View *> namedObjects() const;
  /// The shared owner of one of this file's objects, or nothing.
  std::shared_ptr<View> retain(const View *object) const;

  /// Reads and connects the file; on an error logs a line naming the file
  /// (with the JSON parser's offset where it has one) and answers nothing.
  static std::shared_ptr<Nib> Load(const std::string &path, NibOwner *owner);
  /// The interface files loaded and still alive, oldest first.
  static std::vector<std::shared_ptr<Nib>> LiveNibs();

private:
  std::string path_;
  std::vector<std::shared_ptr<View>> topLevel_;
};

} // namespace pde
