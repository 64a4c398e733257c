// SPDX-License-Identifier: Apache-2.0
// Reading files, their identity, and the checks on names a bundle resolves.
#include "platform-private.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pde {

// Gives a file's identity from stat, reads whole files into memory, and checks names before they
// become part of a bundle path. The identity follows symbolic links, so `regular` describes the
// target. The name checks look only at the text and never at the disk.
std::optional<FileIdentity> FileIdentity::Of(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.modifiedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  id.modifiedNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  id.regular = S_ISREG(st.st_mode);
  return id;
}

namespace detail {

std::optional<std::string> ReadFile(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  struct stat st;
  // The size is only a hint for the allocation; the loop reads to the end whatever stat said.
  if (fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
  ::close(fd);
  // A read error discards the bytes already gathered, while an empty file gives an empty string.
  if (n < 0) return std::nullopt;
  return bytes;
}

bool IsPlainName(std::string_view name) { return name.find('/') == name.npos && StaysBelow(name); }

bool StaysBelow(std::string_view relative) { return relative.find("..") == relative.npos; }

} // namespace detail

} // namespace pde
