// SPDX-License-Identifier: Apache-2.0
// Private temporary files for the loaders that read files.
#pragma once

#include <string>
#include <string_view>

namespace test {

/// Writes the bytes to a new private file /tmp/pdetest-XXXXXX<suffix>;
/// answers its path, or an empty text when it cannot be written. The
/// caller removes the file.
std::string WriteTempFile(std::string_view bytes, std::string_view suffix);

/// The same file, removed when the object goes.
class TempFile {
public:
  TempFile(std::string_view bytes, std::string_view suffix) : path_(WriteTempFile(bytes, suffix)) {}
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  ~TempFile();
  const std::string &path() const { return path_; }
  const char *c_str() const { return path_.c_str(); }
  explicit operator bool() const { return !path_.empty(); }

private:
  std::string path_;
};

} // namespace test
