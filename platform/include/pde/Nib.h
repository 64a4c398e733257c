// Interface files: JSON trees of views and controls, loaded with an owner
// whose outlets and actions are connected by name.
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
