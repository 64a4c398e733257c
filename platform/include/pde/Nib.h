// Interface files: JSON trees of views and controls, loaded with an owner
// whose outlets and actions are connected by name.
#pragma once

#include "pde/Controls.h"

#include <cstdint>
#include <memory>
#include <optional>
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

/// What a file's stat tells of its identity: an interface file is read
/// again when any of these has changed since it was parsed.
struct FileIdentity {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
  bool regular = false; ///< a regular file (not a directory or device)
  bool operator==(const FileIdentity &) const = default;
  /// The file's identity, or nothing when it cannot be stat'ed.
  static std::optional<FileIdentity> Of(const std::string &path);
};

struct ParsedNib; // an interface file's parsed form, shared by the loads of one version

/// A loaded interface file; it owns its objects.
class Nib {
public:
  const std::string &path() const;
  const std::vector<std::shared_ptr<View>> &topLevelObjects() const { return topLevel_; }
  /// Every object that carries an outlet name, in file order.
  std::vector<View *> namedObjects() const;
  /// The shared owner of one of this file's objects, or nothing.
  std::shared_ptr<View> retain(const View *object) const;

  /// Builds and connects the file's objects (the file is parsed once for
  /// each version of it); on an error logs a line naming the file
  /// (with the JSON parser's offset where it has one) and answers nothing.
  static std::shared_ptr<Nib> Load(const std::string &path, NibOwner *owner);
  /// The same for a file the caller has already stat'ed.
  static std::shared_ptr<Nib> Load(const std::string &path, const FileIdentity &identity, NibOwner *owner);
  /// The interface files loaded and still alive, oldest first.
  static std::vector<std::shared_ptr<Nib>> LiveNibs();

private:
  std::shared_ptr<const ParsedNib> parsed_;
  std::vector<std::shared_ptr<View>> topLevel_;
};

} // namespace pde
