// Script lines for pdehost: comments, blank lines and shell-like words.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pdehost {

/// Splits a line into words: white space separates, double or single
/// quotes keep spaces, a backslash escapes the next character (not inside
/// single quotes). A line whose first non-blank character is "#" is a
/// comment (no words); elsewhere "#" is an ordinary character. Answers nothing
/// with `error` set for an unterminated quote or a trailing backslash.
std::optional<std::vector<std::string>> SplitWords(const std::string &line, std::string *error);

} // namespace pdehost
