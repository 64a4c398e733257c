// SPDX-License-Identifier: Apache-2.0
// Opening the files a user names: without blocking (a FIFO would wait for a
// writer), a directory refused, a file that is not regular refused where
// the kind needs a regular file, and a size bound for each kind; every
// refusal in one shape, "PATH: reason".
#pragma once

#include "core/Result.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace pdecore {

enum class FileKind {
  PPD,          ///< a printer description: a regular file
  SettingsFile, ///< KEY=VALUE lines: a regular file, private to its owner
  Script,       ///< script lines: a file, a pipe or a terminal
  Document,     ///< what is printed: a regular file with something in it
};

/// The largest file of a kind that is read whole (a document is streamed,
/// so it has no bound).
std::size_t MaxFileBytes(FileKind kind);

/// An open file descriptor, closed with the object.
class OpenFile {
public:
  OpenFile() = default;
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(OpenFile &&other) noexcept : fd_(other.release()) {}
  OpenFile &operator=(OpenFile &&other) noexcept;
  OpenFile(const OpenFile &) = delete;
  OpenFile &operator=(const OpenFile &) = delete;
  ~OpenFile();

  int fd() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

private:
  int fd_ = -1;
};

/// Opens `path` for reading as a file of `kind` wants: without blocking,
/// then checked (a directory is refused for every kind, anything but a
/// regular file where the kind needs one, a file larger than the kind's
/// bound, an empty document); the descriptor answered blocks again.
/// `shownAs`, when given, names the file in the refusals in place of its
/// path (a private copy of standard input).
Result<OpenFile> OpenForReading(const std::string &path, FileKind kind, const std::string &shownAs = {});

/// The whole of a file of `kind` (within its bound); `mode`, when given,
/// receives the file's permission bits.
Result<std::string> ReadWholeFile(const std::string &path, FileKind kind, unsigned *mode = nullptr);

/// What is left to read of a file opened as `path` (within the bound of
/// its `kind`).
Result<std::string> ReadRest(const OpenFile &file, const std::string &path, FileKind kind);

/// A file of this process's memory holding `text`, open for reading from
/// its start (for a library that reads only from a descriptor).
Result<OpenFile> MemoryFile(std::string_view text);

} // namespace pdecore
