// SPDX-License-Identifier: Apache-2.0
// The object model: objects that describe themselves for "%@".
#pragma once

#include "pde/Export.h"
#include "pde/String.h"

#include <string>
#include <string_view>

namespace pde {

class PDE_EXPORT Object {
public:
  virtual ~Object();
  /// The class name shown in descriptions.
  virtual const char *className() const;
  /// One-line diagnostic text; by default "<ClassName: 0xADDRESS>".
  virtual String description() const;
  /// Whether the object answers the named optional operation.
  virtual bool respondsToSelector(std::string_view selector) const;
};

/// A description that works for an absent object too ("(null)").
PDE_EXPORT String DescriptionOf(const Object *object);

} // namespace pde
