// SPDX-License-Identifier: Apache-2.0
// Secrets for tests that search memory for them: kept masked in the
// program (each unit XORed with a constant when compiled), so the program
// holds no copy of them to be found, unmasked one unit at a time into a
// secret or into a memory search's patterns in its UTF-16 and UTF-8 forms.
#pragma once

#include "MemorySearch.h"

#include <pde/Secret.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace test {

constexpr char16_t kMask = 0x5A5A;
template <size_t N> struct Masked {
  char16_t units[N - 1];
  static constexpr size_t size() { return N - 1; }
  char16_t operator[](size_t i) const { return static_cast<char16_t>(units[i] ^ kMask); }
};
template <size_t N> consteval Masked<N> Mask(const char16_t (&text)[N]) {
  Masked<N> m{};
  for (size_t i = 0; i + 1 < N; ++i) m.units[i] = static_cast<char16_t>(text[i] ^ kMask);
  return m;
}

template <class M> pde::SecretString Unmasked(const M &masked) {
  pde::SecretString out;
  for (size_t i = 0; i < masked.size(); ++i) out.push_back(masked[i]);
  return out;
}

// The bytes of a masked secret's UTF-16 or UTF-8 form (its characters all
// in the BMP), one at a time to `put`.
template <class M, class Put> void UTF16Bytes(const M &masked, Put put) {
  for (size_t i = 0; i < masked.size(); ++i) {
    char16_t c = masked[i];
    put(static_cast<unsigned char>(c & 0xFF));
    put(static_cast<unsigned char>(c >> 8));
  }
}
template <class M, class Put> void UTF8Bytes(const M &masked, Put put) {
  for (size_t i = 0; i < masked.size(); ++i) {
    char16_t c = masked[i];
    if (c < 0x80) {
      put(static_cast<unsigned char>(c));
    } else if (c < 0x800) {
      put(static_cast<unsigned char>(0xC0 | c >> 6));
      put(static_cast<unsigned char>(0x80 | (c & 0x3F)));
    } else {
      put(static_cast<unsigned char>(0xE0 | c >> 12));
      put(static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F)));
      put(static_cast<unsigned char>(0x80 | (c & 0x3F)));
    }
  }
}

// The allocator writes its links over the first 16 bytes of a block it
// frees, so a freed copy of a longer text is found by what follows them.
constexpr size_t kAllocatorLinks = 16;

// The UTF-16 and UTF-8 forms of a masked secret as patterns of the search,
// each also without its first 16 bytes where 16 or more follow them.
// Answers the index of its first pattern.
template <class M> std::size_t AddForms(MemorySearch &search, const M &masked) {
  size_t first = search.patternCount();
  auto add = [&](auto bytesOf) {
    size_t size = 0;
    bytesOf(masked, [&](unsigned char) { ++size; });
    for (size_t skip : {size_t(0), kAllocatorLinks}) {
      if (skip && size < 2 * kAllocatorLinks) break;
      std::span<unsigned char> room = search.addPattern(size - skip);
      size_t at = 0;
      bytesOf(masked, [&](unsigned char b) {
        if (at >= skip) room[at - skip] = b;
        ++at;
      });
    }
  };
  add([](const M &m, auto put) { UTF16Bytes(m, put); });
  add([](const M &m, auto put) { UTF8Bytes(m, put); });
  return first;
}

// Every copy found, described for a failure message.
inline std::string Found(const std::vector<std::vector<std::uintptr_t>> &hits) {
  std::string out;
  for (size_t k = 0; k < hits.size(); ++k)
    for (std::uintptr_t at : hits[k]) {
      char address[32];
      std::snprintf(address, sizeof address, "%#lx", static_cast<unsigned long>(at));
      out += "pattern " + std::to_string(k) + " at " + address + " in " + MemorySearch::MappingOf(at) + "\n";
    }
  return out;
}

} // namespace test
