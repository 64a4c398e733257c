// SPDX-License-Identifier: Apache-2.0
// Opening and reading the files a user names.
#include "core/Files.h"

#include "core/Text.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pdecore {

namespace {

// Opens paths by kind, checks them on the open descriptor rather than on the name, and reads them
// into strings; it also copies a string into a memory file. ReadWholeFile goes through
// OpenForReading to ReadRest, which applies the size bound again while it reads. OpenFile owns a
// descriptor as soon as it exists, so the early returns close it.
Failure SystemFailure(const std::string &path, int error) { return FailIn(path, 0, std::strerror(error)); }

bool NeedsRegularFile(FileKind kind) { return kind != FileKind::Script; }

const char *SizeWords(FileKind kind) {
  switch (kind) {
  case FileKind::PPD: return "longer than 16 MiB, more than a printer description holds";
  case FileKind::SettingsFile: return "longer than 1 MiB";
  case FileKind::Script:
  case FileKind::Document: break;
  }
  return "too long";
}

} // namespace

// Zero stands for "no bound", so callers test the bound before they compare. The comparison is
// strict: a settings file of exactly 1048576 bytes still passes.
std::size_t MaxFileBytes(FileKind kind) {
  switch (kind) {
  case FileKind::PPD: return std::size_t{16} << 20;
  case FileKind::SettingsFile: return std::size_t{1} << 20;
  case FileKind::Script:
  case FileKind::Document: break;
  }
  return 0; // no bound
}

OpenFile &OpenFile::operator=(OpenFile &&other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<OpenFile> OpenForReading(const std::string &path, FileKind kind, const std::string &shownAs) {
  const std::string &name = shownAs.empty() ? path : shownAs;
  OpenFile file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.fd() < 0) return SystemFailure(name, errno);
  struct stat st {};
  if (fstat(file.fd(), &st) != 0) return SystemFailure(name, errno);
  if (S_ISDIR(st.st_mode)) return SystemFailure(name, EISDIR);
  if (NeedsRegularFile(kind) && !S_ISREG(st.st_mode)) return FailIn(name, 0, "not a regular file");
  std::size_t bound = MaxFileBytes(kind);
  if (bound && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) > bound)
    return FailIn(name, 0, SizeWords(kind));
  if (kind == FileKind::Document && st.st_size == 0) return FailIn(name, 0, "the document is empty");
  int flags = fcntl(file.fd(), F_GETFL);
  if (flags < 0 || fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK) < 0) return SystemFailure(name, errno);
  return file;
}

Result<std::string> ReadWholeFile(const std::string &path, FileKind kind, unsigned *mode) {
  auto file = OpenForReading(path, kind);
  if (!file) return file.error();
  struct stat st {};
  if (fstat(file->fd(), &st) != 0) return SystemFailure(path, errno);
  // The mask drops the file type: 0100600 becomes 0600.
  if (mode) *mode = static_cast<unsigned>(st.st_mode & 07777);
  return ReadRest(*file, path, kind);
}

Result<std::string> ReadRest(const OpenFile &file, const std::string &path, FileKind kind) {
  struct stat st {};
  if (fstat(file.fd(), &st) != 0) return SystemFailure(path, errno);
  std::size_t bound = MaxFileBytes(kind);
  std::string text;
  if (st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(file.fd(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, since the wiping calls may change errno.
      int error = errno;
      Wipe(text);
      explicit_bzero(buffer, sizeof buffer);
      return SystemFailure(path, error);
    }
    if (n == 0) break;
    // The file can grow after OpenForReading checked its size, so the bound is tested before each
    // append. With 1 MiB, sixteen full buffers fit exactly and one more byte is refused.
    if (bound && text.size() + static_cast<std::size_t>(n) > bound) {
      Wipe(text);
      explicit_bzero(buffer, sizeof buffer);
      return FailIn(path, 0, SizeWords(kind));
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  // The buffer may have held a settings file's secrets.
  explicit_bzero(buffer, sizeof buffer);
  return text;
}

Result<OpenFile> MemoryFile(std::string_view text) {
  OpenFile file(memfd_create("pdehost", MFD_CLOEXEC));
  if (file.fd() < 0) return Fail(std::string("cannot make a file in memory: ") + std::strerror(errno));
  // A write may take less than it was given, so each round goes on from `done`. Empty text skips
  // the loop and gives an empty file.
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(file.fd(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(std::string("cannot fill a file in memory: ") + std::strerror(errno));
    done += static_cast<size_t>(n);
  }
  // The writes leave the offset at the end, where a reader would find nothing.
  if (lseek(file.fd(), 0, SEEK_SET) != 0) return Fail(std::string("cannot rewind a file in memory: ") + std::strerror(errno));
  return file;
}

} // namespace pdecore
