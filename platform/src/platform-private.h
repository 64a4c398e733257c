// SPDX-License-Identifier: Apache-2.0
// Internals the platform's files share; not installed, and nothing here is
// exported from the library.
#pragma once

#include "pde/Controls.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pde {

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

namespace detail {

/// The field whose edit is being judged, so a beep can name it.
extern thread_local const TextField *gEditingField;

/// Makes `text` a plain copy of a secret, copied as secrets are (no vector
/// register holds it), in storage of the secret's size.
void FillPlain(String &text, SecretView secret);
/// Zeros the vector registers (all are the caller's to save in this ABI)
/// after code that may have left pieces of a secret in them, such as
/// memcpy inside ICU or inside a formatter's string copy: they would
/// otherwise reach the stack when the dynamic linker next resolves a
/// function or a signal is delivered, both of which save them there.
void ClearVectorRegisters() noexcept;
/// Wipes all of a plain string's storage (its inline buffer, or its heap
/// block up to its capacity) and empties it.
void WipePlain(String &text) noexcept;

/// The whole file's bytes, or nothing when it cannot be opened or read.
std::optional<std::string> ReadFile(const std::string &path);

/// Whether a name from a bundle or its caller stays in the folder it is
/// looked up in: no "/" and no "..".
bool IsPlainName(std::string_view name);
/// Whether a relative path stays below the folder it is resolved in: no "..".
bool StaysBelow(std::string_view relative);

} // namespace detail

} // namespace pde
