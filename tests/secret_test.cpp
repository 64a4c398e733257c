// Secrets: their storage and conversions, and that nothing the platform
// did with one is left in this process's memory once it is let go.
#include "MemorySearch.h"

#include <pde/pde.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>

using namespace pde;
using test::MemorySearch;

namespace {

// A stack array, a heap block, static storage and an anonymous mapping
// where the pattern crosses the search's reads (1 MiB each): the search
// finds the pattern where it was put, and nowhere once it is wiped.
unsigned char gStatic[64];

// Leaves the pattern in its frame's lowest bytes as it returns, as a
// function that does not wipe its locals does; `where` tells where.
[[gnu::noinline]] void LeaveInDeadFrame(std::span<const unsigned char> pattern, std::uintptr_t *where) {
  unsigned char frame[4096];
  std::memcpy(frame, pattern.data(), pattern.size());
  __asm__ __volatile__("" : : "r"(frame) : "memory"); // the copy is not optimised away
  *where = reinterpret_cast<std::uintptr_t>(frame);
}

TEST(MemorySearch, FindsAPatternWhereverItIsAndNoCopyOfItsOwn) {
  MemorySearch search;
  std::span<unsigned char> pattern = search.addPattern(24);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<unsigned char>(0xA0 + (i * 7) % 31);
  EXPECT_TRUE(search.find()[0].empty());

  unsigned char onStack[64];
  auto onHeap = std::make_unique<unsigned char[]>(64);
  // A mapping of its own (between inaccessible pages, so the kernel merges
  // it with no neighbour), whose first megabyte is read at once.
  const size_t kPage = static_cast<size_t>(sysconf(_SC_PAGESIZE)), kMapped = 3 << 20;
  void *mapped = mmap(nullptr, kMapped, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  unsigned char *inner = static_cast<unsigned char *>(mapped) + kPage;
  ASSERT_EQ(mprotect(inner, kMapped - 2 * kPage, PROT_READ | PROT_WRITE), 0);
  unsigned char *across = inner + (1 << 20) - 10;
  struct Case {
    const char *where;
    unsigned char *at;
  } cases[] = {{"stack", onStack + 8}, {"heap", onHeap.get() + 8}, {"static", gStatic + 8}, {"across reads", across}};
  for (auto &c : cases) {
    std::memcpy(c.at, pattern.data(), pattern.size());
    auto hits = search.find()[0];
    EXPECT_EQ(hits, std::vector<std::uintptr_t>{reinterpret_cast<std::uintptr_t>(c.at)}) << c.where;
    explicit_bzero(c.at, pattern.size());
    EXPECT_TRUE(search.find()[0].empty()) << c.where;
  }
  munmap(mapped, kMapped);
  // The search runs on a stack of its own, so it sees a returned frame's
  // locals below the caller's that its own call would otherwise overwrite.
  std::uintptr_t dead = 0;
  LeaveInDeadFrame(pattern, &dead);
  EXPECT_EQ(search.find()[0], std::vector<std::uintptr_t>{dead}) << "dead frame";
}

} // namespace
