// SPDX-License-Identifier: Apache-2.0
// Searching this process's own memory for byte patterns: whether a secret
// is still anywhere (heap, stacks, libraries' data) once it is let go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace test {

/// Searches every readable mapping of /proc/self/maps, read through
/// /proc/self/mem (a page that cannot be read is skipped, and reading freed
/// memory is no use-after-free to AddressSanitizer, whose shadow memory is
/// skipped too). The patterns and the buffer memory is read into lie in a
/// mapping of the search's own, which it skips and wipes when it goes, so
/// a pattern is never found as itself or as a copy the search made.
class MemorySearch {
public:
  /// Room for patterns of `patternBytes` bytes in all.
  explicit MemorySearch(std::size_t patternBytes = 4096);
  MemorySearch(const MemorySearch &) = delete;
  MemorySearch &operator=(const MemorySearch &) = delete;
  ~MemorySearch();

  /// Room for a pattern of `size` bytes in the search's own mapping, for
  /// the caller to fill in place (so no other copy of it exists).
  std::span<unsigned char> addPattern(std::size_t size);
  std::size_t patternCount() const { return patterns_.size(); }
  /// Where each pattern occurs now outside the search's mapping: a list of
  /// addresses per pattern, in the order they were added.
  std::vector<std::vector<std::uintptr_t>> find() const;
  /// The /proc/self/maps line of the mapping holding an address, for
  /// messages ("7ffd...-7ffd... rw-p ... [stack]").
  static std::string MappingOf(std::uintptr_t address);

private:
  struct Work;
  void scan(Work &work) const;
  struct Pattern {
    std::size_t offset, size;
  };
  unsigned char *area_ = nullptr; // the patterns, then the read buffer
  std::size_t areaSize_ = 0, patternRoom_ = 0, used_ = 0;
  std::vector<Pattern> patterns_;
};

} // namespace test
