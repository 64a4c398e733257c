// SPDX-License-Identifier: Apache-2.0
// A GTK face's trace: one JSON object a line on standard output for what
// happens (--trace), built only when it is on; secrets never reach it.
#pragma once

#include <nlohmann/json.hpp>

namespace pdegtk {

using json = nlohmann::json;

class Trace {
public:
  explicit Trace(bool on) : on_(on) {}
  bool on() const { return on_; }
  /// Writes the event as one line, when tracing.
  void operator()(const json &event) const;

private:
  bool on_;
};

} // namespace pdegtk
