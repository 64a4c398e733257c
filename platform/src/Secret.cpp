// SPDX-License-Identifier: Apache-2.0
// Secret storage, its wiping, and the secrets' conversions and comparison.
#include "pde/Secret.h"

#include "platform-private.h"

#include <unicode/unorm2.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <alloca.h>
#include <climits>
#include <cstdint>
#include <string.h>

namespace pde {

// glibc's explicit_bzero is a memset the compiler is told nothing about:
// GCC 12 and clang 14 at -O2 drop a plain memset before free() or at the
// end of a local array's scope, and keep this call.
void SecureZero(void *bytes, std::size_t count) noexcept {
  if (bytes && count) explicit_bzero(bytes, count);
}

// Out of line and never inlined, so the wiped block lies below the
// caller's frame: where the functions the caller called had theirs.
[[gnu::noinline]] void ScrubStack(std::size_t bytes) noexcept {
  constexpr std::size_t kMost = 1024 * 1024;
  if (bytes > kMost) bytes = kMost;
  if (!bytes) return;
  void *below = alloca(bytes);
  SecureZero(below, bytes);
}

void *detail::SecretAllocate(std::size_t bytes) { return ::operator new(bytes); }

void detail::SecretRelease(void *storage, std::size_t bytes) noexcept {
  if (!storage) return;
  SecureZero(storage, bytes);
  ::operator delete(storage);
}

void detail::SecretCopy(void *to, const void *from, std::size_t bytes) noexcept {
  if (!bytes || to == from) return;
  // Volatile stores: the compiler neither widens the loop to vector
  // registers nor turns it back into a call of memmove.
  auto *d = static_cast<volatile unsigned char *>(to);
  const auto *s = static_cast<const unsigned char *>(from);
  if (d < s) {
    for (std::size_t i = 0; i < bytes; ++i) d[i] = s[i];
  } else {
    for (std::size_t i = bytes; i-- > 0;) d[i] = s[i];
  }
}

bool detail::SecretEqual(const void *a, const void *b, std::size_t bytes) noexcept {
  const auto *x = static_cast<const volatile unsigned char *>(a);
  const auto *y = static_cast<const volatile unsigned char *>(b);
  unsigned char differ = 0;
  for (std::size_t i = 0; i < bytes; ++i) differ |= static_cast<unsigned char>(x[i] ^ y[i]);
  return differ == 0;
}

#if defined(__x86_64__)
namespace {
#define PDE_XMM_0_15 "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", \
                     "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"
[[gnu::target("avx512f")]] void ClearAVX512() noexcept {
  __asm__ __volatile__("vzeroall\n\t"
                       "vpxord %%zmm16, %%zmm16, %%zmm16\n\t vpxord %%zmm17, %%zmm17, %%zmm17\n\t"
                       "vpxord %%zmm18, %%zmm18, %%zmm18\n\t vpxord %%zmm19, %%zmm19, %%zmm19\n\t"
                       "vpxord %%zmm20, %%zmm20, %%zmm20\n\t vpxord %%zmm21, %%zmm21, %%zmm21\n\t"
                       "vpxord %%zmm22, %%zmm22, %%zmm22\n\t vpxord %%zmm23, %%zmm23, %%zmm23\n\t"
                       "vpxord %%zmm24, %%zmm24, %%zmm24\n\t vpxord %%zmm25, %%zmm25, %%zmm25\n\t"
                       "vpxord %%zmm26, %%zmm26, %%zmm26\n\t vpxord %%zmm27, %%zmm27, %%zmm27\n\t"
                       "vpxord %%zmm28, %%zmm28, %%zmm28\n\t vpxord %%zmm29, %%zmm29, %%zmm29\n\t"
                       "vpxord %%zmm30, %%zmm30, %%zmm30\n\t vpxord %%zmm31, %%zmm31, %%zmm31"
                       :
                       :
                       : PDE_XMM_0_15, "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23",
                         "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
}
[[gnu::target("avx")]] void ClearAVX() noexcept { __asm__ __volatile__("vzeroall" : : : PDE_XMM_0_15); }
void ClearSSE() noexcept {
  __asm__ __volatile__("pxor %%xmm0, %%xmm0\n\t pxor %%xmm1, %%xmm1\n\t pxor %%xmm2, %%xmm2\n\t"
                       "pxor %%xmm3, %%xmm3\n\t pxor %%xmm4, %%xmm4\n\t pxor %%xmm5, %%xmm5\n\t"
                       "pxor %%xmm6, %%xmm6\n\t pxor %%xmm7, %%xmm7\n\t pxor %%xmm8, %%xmm8\n\t"
                       "pxor %%xmm9, %%xmm9\n\t pxor %%xmm10, %%xmm10\n\t pxor %%xmm11, %%xmm11\n\t"
                       "pxor %%xmm12, %%xmm12\n\t pxor %%xmm13, %%xmm13\n\t pxor %%xmm14, %%xmm14\n\t"
                       "pxor %%xmm15, %%xmm15"
                       :
                       :
                       : PDE_XMM_0_15);
}
#undef PDE_XMM_0_15
} // namespace
#endif

void detail::ClearVectorRegisters() noexcept {
#if defined(__x86_64__)
  // glibc's memcpy on a processor with AVX-512 works in ymm16 to ymm31,
  // which vzeroall leaves alone.
  if (__builtin_cpu_supports("avx512f")) ClearAVX512();
  else if (__builtin_cpu_supports("avx")) ClearAVX();
  else ClearSSE();
#endif
}

void detail::FillPlain(String &text, SecretView secret) {
  WipePlain(text);
  text.resize(secret.size());
  SecretCopy(text.data(), secret.data(), secret.size() * sizeof(char16_t));
}

void detail::WipePlain(String &text) noexcept {
  // The storage holds capacity() units and the terminator after them.
  SecureZero(text.data(), (text.capacity() + 1) * sizeof(char16_t));
  text.clear();
}

SecretBytes SecretToUTF8(SecretView text) {
  const char16_t *s = text.data();
  const size_t n = text.size();
  // Measured first, so the bytes are written once into storage of their
  // final size.
  size_t bytes = 0;
  for (size_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(s, i, n, c);
    bytes += U_IS_SURROGATE(c) ? 3 : U8_LENGTH(c);
  }
  SecretBytes out;
  out.resize(bytes);
  auto *p = reinterpret_cast<uint8_t *>(out.data());
  size_t at = 0;
  for (size_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(s, i, n, c);
    if (U_IS_SURROGATE(c)) c = 0xFFFD;
    U8_APPEND_UNSAFE(p, at, c);
  }
  return out;
}

SecretString SecretFromUTF8(std::string_view utf8) {
  const auto *s = reinterpret_cast<const uint8_t *>(utf8.data());
  if (utf8.size() > INT32_MAX) return SecretString();
  const int32_t n = static_cast<int32_t>(utf8.size());
  size_t units = 0;
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    units += c < 0 ? 1 : U16_LENGTH(c);
  }
  SecretString out;
  out.resize(units);
  char16_t *p = out.data();
  size_t at = 0;
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) c = 0xFFFD;
    U16_APPEND_UNSAFE(p, at, c);
  }
  return out;
}

namespace {

// NFD makes at most four UTF-16 code units of one (U+1F82, measured over
// every code point with ICU 72): storage of that size holds any text's
// decomposition.
constexpr size_t kMaxNFDGrowth = 4;

// The text's NFD form, written by ICU into `out`'s storage. Given storage
// too small, ICU grows a buffer of its own (a stack buffer, or the heap for
// a longer text) and leaves the decomposition there, so it is always given
// enough; should a later Unicode version decompose further, the length ICU
// reports is used for a second try.
bool Decompose(const UNormalizer2 *nfd, SecretView text, SecretString &out) {
  if (text.size() > INT32_MAX / kMaxNFDGrowth) return false;
  size_t capacity = text.size() * kMaxNFDGrowth;
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.resize(capacity);
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = unorm2_normalize(nfd, text.data(), static_cast<int32_t>(text.size()), out.data(),
                                 static_cast<int32_t>(capacity), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && n > 0) {
      capacity = static_cast<size_t>(n);
      continue;
    }
    if (U_FAILURE(status) || n < 0) return false;
    out.truncate(static_cast<size_t>(n));
    return true;
  }
  return false;
}

// Never inlined, so that its frame and ICU's lie below the caller's, in
// the region the caller scrubs.
[[gnu::noinline]] bool DecomposedEqual(SecretView a, SecretView b) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2 *nfd = unorm2_getNFDInstance(&status);
  if (U_FAILURE(status)) return false;
  SecretString da, db;
  return Decompose(nfd, a, da) && Decompose(nfd, b, db) && da == db;
}

} // namespace

bool CanonicallyEqual(const SecretString &a, const SecretString &b) {
  if (a == b) return true;
  // ICU keeps pieces of a decomposition (up to three code units, measured)
  // in its locals on the stack.
  bool equal = DecomposedEqual(a.view(), b.view());
  detail::ClearVectorRegisters();
  ScrubStack();
  return equal;
}

} // namespace pde
