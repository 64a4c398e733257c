// SPDX-License-Identifier: Apache-2.0
// Script lines for pdehost: comments, blank lines and shell-like words.
#pragma once

#include <pde/Expected.h>

#include <string>
#include <vector>

namespace pdehost {

/// Splits a line into words: white space separates, double or single
/// quotes keep spaces, a backslash escapes the next character (not inside
/// single quotes). A line whose first non-blank character is "#" is a
/// comment (no words); elsewhere "#" is an ordinary character. Answers the
/// error (without a place: the caller knows the file and line) for an
/// unterminated quote or a trailing backslash.
pde::Expected<std::vector<std::string>> SplitWords(const std::string &line);

} // namespace pdehost
