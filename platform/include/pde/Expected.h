// SPDX-License-Identifier: Apache-2.0
// What a loader answers: the thing it loaded, or why it could not load it
// and where in which file. Both must be looked at: the compiler warns of a
// result that is dropped.
#pragma once

#include "pde/Export.h"

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace pde {

/// Why a file could not be loaded (or not all of it), and where.
struct LoadError {
  std::string file;    ///< the file it is about; empty when none
  int line = 0;        ///< 1-based; 0 when the failure has no line
  std::string message; ///< what was wrong, without the place
};

/// "FILE:LINE: message", or "FILE: message" without a line, or the message
/// alone without a file: the one form every program shows a LoadError in.
PDE_EXPORT std::string FormatLoadError(const LoadError &error);

/// A loaded value or the error (by default a LoadError) that stopped the
/// load.
template <class T, class E = LoadError> class [[nodiscard]] Expected {
public:
  /// A value, from anything a T is made of (so a function answering an
  /// Expected may return what its value type converts from).
  template <class U = T, std::enable_if_t<std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, E> &&
                                              !std::is_same_v<std::decay_t<U>, Expected>,
                                          int> = 0>
  Expected(U &&value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Expected(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool hasValue() const { return state_.index() == 0; }
  explicit operator bool() const { return hasValue(); }

  /// The value; only when there is one.
  T &operator*() & { return std::get<0>(state_); }
  const T &operator*() const & { return std::get<0>(state_); }
  T &&operator*() && { return std::get<0>(std::move(state_)); }
  T *operator->() { return &std::get<0>(state_); }
  const T *operator->() const { return &std::get<0>(state_); }

  /// The error; only when there is no value.
  const E &error() const { return std::get<1>(state_); }

private:
  std::variant<T, E> state_;
};

} // namespace pde
