// SPDX-License-Identifier: Apache-2.0
// Making outside bytes (PPD values, file names, script text) safe to show:
// valid UTF-8 always, and on a terminal no control characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pdecore {

/// What every face shows in place of a password or PIN code.
inline constexpr char kSecretMask[] = "********";

/// Whether the bytes are valid UTF-8 already (ValidUTF8 would keep them).
bool IsValidUTF8(std::string_view bytes);

/// The bytes as valid UTF-8: well-formed sequences stay, every other byte
/// becomes the four characters "\xNN".
std::string ValidUTF8(std::string_view bytes);

/// ValidUTF8, and control characters (C0, DEL, C1) shown as "\n", "\t",
/// "\r" or "\xNN" (C1 as "\u0085"), for one line on a terminal.
std::string TerminalText(std::string_view bytes);

/// Text that came with a job (its name, the printer's words) set apart from
/// the words around it, as its own paragraph direction: wrapped in the
/// first-strong isolate U+2068 ... U+2069, so a right-to-left override in it
/// ends with it and does not reverse the agent's own words. A closing
/// isolate of its own that opens nothing would close the wrapper early, so
/// it is dropped; the bytes are made valid UTF-8 first.
std::string Isolated(std::string_view text);

/// At most `chars` characters of the (valid UTF-8) text, "…" in place of
/// what is cut, so that a long job name cannot widen a message; cut between
/// characters, never inside one.
std::string Shortened(std::string_view text, size_t chars);

/// The items separated by ", ".
std::string Joined(const std::vector<std::string> &items);

/// A word as a POSIX shell reads it back unchanged, for a command the user
/// is told to type: as it stands when it holds only characters no shell
/// treats specially, else in single quotes (a quote inside as '\'').
std::string ShellQuoted(std::string_view word);

/// Overwrites a string's whole buffer with zeros (the compiler may not drop
/// it) and empties it: for secrets the host holds.
void Wipe(std::string &text);
void Wipe(std::u16string &text);

} // namespace pdecore
