// SPDX-License-Identifier: Apache-2.0
// The object model.
#include "pde/Object.h"

#include <cstdio>

namespace pde {

// Gives objects their basic answers: a description built from className() and the address, cut at
// 95 characters by its buffer, or "(null)" for a null pointer.
Object::~Object() = default;

const char *Object::className() const { return "Object"; }

String Object::description() const {
  char buf[96];
  std::snprintf(buf, sizeof buf, "<%s: %p>", className(), static_cast<const void *>(this));
  return U(buf);
}

bool Object::respondsToSelector(std::string_view) const { return false; }

String DescriptionOf(const Object *object) { return object ? object->description() : String(u"(null)"); }

} // namespace pde
