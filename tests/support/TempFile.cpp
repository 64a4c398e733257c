// SPDX-License-Identifier: Apache-2.0
// Private temporary files.
#include "TempFile.h"

#include <cstdio>
#include <unistd.h>

namespace test {

// Creates a uniquely named file with mkstemps and writes in a loop, since write may take only part
// of the bytes. A failure unlinks the file and answers an empty path, which the destructor skips.
std::string WriteTempFile(std::string_view bytes, std::string_view suffix) {
  std::string path = "/tmp/pdetest-XXXXXX" + std::string(suffix);
  int fd = mkstemps(path.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return {};
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      close(fd);
      unlink(path.c_str());
      return {};
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
  return path;
}

TempFile::~TempFile() {
  if (!path_.empty()) std::remove(path_.c_str());
}

} // namespace test
