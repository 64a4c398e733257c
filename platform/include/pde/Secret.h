// SPDX-License-Identifier: Apache-2.0
// Secrets: passwords and PIN codes held so that no copy outlives them.
// Their characters live only in heap storage of their own (never in a
// buffer inside the object, as a short std::u16string keeps them), and
// every piece of storage a secret lets go of is wiped first.
#pragma once

#include "pde/Export.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace pde {

/// Writes zeros over the bytes in a way the compiler keeps, even just
/// before the memory is freed or goes out of scope (where it drops a plain
/// memset as a dead store).
PDE_EXPORT void SecureZero(void *bytes, std::size_t count) noexcept;

/// How much of the stack ScrubStack wipes unless told otherwise: well over
/// what the platform's own secret handling (ICU's normalization included)
/// uses below its caller.
inline constexpr std::size_t kScrubbedStack = 16 * 1024;
/// Zeros `bytes` (at most 1 MiB) of the stack below the caller's frame,
/// where the functions it has called kept their locals and spilled
/// registers: a caller that handled a secret through code it cannot make
/// wipe its own locals calls it once that code has returned.
PDE_EXPORT void ScrubStack(std::size_t bytes = kScrubbedStack) noexcept;

namespace detail {
/// Storage for a secret: `bytes` from the heap (throws std::bad_alloc).
PDE_EXPORT void *SecretAllocate(std::size_t bytes);
/// Wipes `bytes` of the storage, then frees it; a null pointer is ignored.
PDE_EXPORT void SecretRelease(void *storage, std::size_t bytes) noexcept;
/// memmove for a secret's bytes, one byte at a time through a general
/// register: memmove's vector registers would keep up to 64 bytes of the
/// secret after it returns, and the dynamic linker's first resolution of
/// a function (or a signal) saves every vector register on the stack.
PDE_EXPORT void SecretCopy(void *to, const void *from, std::size_t bytes) noexcept;
/// Whether two secrets' bytes are equal, read the same way and in a time
/// that does not depend on where they differ.
PDE_EXPORT bool SecretEqual(const void *a, const void *b, std::size_t bytes) noexcept;
} // namespace detail

/// A secret text of `Char` units. It has no inline buffer: an empty secret
/// holds no storage, any other holds heap storage of its own. Growing it
/// copies the text to new storage and wipes the old; clear() wipes the
/// text and keeps the storage for the next one (an edit allocates nothing
/// once the storage is large enough); destruction wipes and frees. A copy
/// is a second secret with storage of its own; a move hands the storage
/// over and leaves the source empty. Read it through view() (no copy); a
/// caller that turns the view into a std::u16string makes the copy this
/// type exists to avoid.
template <class Char> class BasicSecret {
public:
  using value_type = Char;
  using view_type = std::basic_string_view<Char>;

  BasicSecret() noexcept = default;
  explicit BasicSecret(view_type text) { assign(text); }
  BasicSecret(const BasicSecret &other) : BasicSecret(other.view()) {}
  BasicSecret(BasicSecret &&other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  BasicSecret &operator=(const BasicSecret &other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  BasicSecret &operator=(BasicSecret &&other) noexcept {
    if (this != &other) {
      reset();
      swap(other);
    }
    return *this;
  }
  ~BasicSecret() { reset(); }

  view_type view() const noexcept { return data_ ? view_type(data_, size_) : view_type(); }
  const Char *data() const noexcept { return data_; }
  /// The storage, for filling the secret in place up to size().
  Char *data() noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  Char operator[](std::size_t i) const noexcept { return data_[i]; }

  /// Replaces the text; `text` may be a view of this secret itself.
  BasicSecret &assign(view_type text) {
    if (text.size() > capacity_) {
      reset();
      reserve(text.size());
    }
    std::size_t old = size_;
    detail::SecretCopy(data_, text.data(), text.size() * sizeof(Char));
    size_ = text.size();
    if (old > size_) SecureZero(data_ + size_, (old - size_) * sizeof(Char));
    return *this;
  }
  BasicSecret &assign(const BasicSecret &other) { return assign(other.view()); }
  /// Adds to the end; `text` may be a view of this secret itself.
  BasicSecret &append(view_type text) {
    if (text.empty()) return *this;
    if (text.size() > kMaxSize - size_) throw std::bad_array_new_length();
    if (text.size() > capacity_ - size_) {
      std::size_t grownCapacity = Grown(size_ + text.size());
      Char *grown = Allocate(grownCapacity);
      detail::SecretCopy(grown, data_, size_ * sizeof(Char));
      detail::SecretCopy(grown + size_, text.data(), text.size() * sizeof(Char)); // before the old storage goes
      detail::SecretRelease(data_, capacity_ * sizeof(Char));
      data_ = grown;
      capacity_ = grownCapacity;
    } else {
      detail::SecretCopy(data_ + size_, text.data(), text.size() * sizeof(Char));
    }
    size_ += text.size();
    return *this;
  }
  BasicSecret &push_back(Char c) { return append(view_type(&c, 1)); }
  /// Keeps the first `count` units (all of them when there are fewer) and
  /// wipes the rest.
  void truncate(std::size_t count) noexcept {
    if (count >= size_) return;
    SecureZero(data_ + count, (size_ - count) * sizeof(Char));
    size_ = count;
  }
  /// Sets the size to `count` units: fewer wipes the rest (as truncate),
  /// more grows the storage (as reserve) and adds zero units, to be filled
  /// through data().
  void resize(std::size_t count) {
    if (count <= size_) return truncate(count);
    reserve(count);
    std::memset(data_ + size_, 0, (count - size_) * sizeof(Char));
    size_ = count;
  }
  /// Room for `count` units, so that growing to them moves nothing.
  void reserve(std::size_t count) {
    if (count <= capacity_) return;
    Char *grown = Allocate(count);
    detail::SecretCopy(grown, data_, size_ * sizeof(Char));
    detail::SecretRelease(data_, capacity_ * sizeof(Char));
    data_ = grown;
    capacity_ = count;
  }
  /// Wipes the text and keeps the storage.
  void clear() noexcept { truncate(0); }
  /// Wipes the text and frees the storage.
  void reset() noexcept {
    detail::SecretRelease(data_, capacity_ * sizeof(Char));
    data_ = nullptr;
    size_ = capacity_ = 0;
  }
  friend bool operator==(const BasicSecret &a, const BasicSecret &b) noexcept {
    return a.size_ == b.size_ && detail::SecretEqual(a.data_, b.data_, a.size_ * sizeof(Char));
  }
  void swap(BasicSecret &other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

private:
  static constexpr std::size_t kMaxSize = (static_cast<std::size_t>(-1) / 2) / sizeof(Char);
  // Twice the storage, at least 16 units: typing a long secret grows it a
  // few times, not once a keystroke.
  std::size_t Grown(std::size_t needed) const {
    if (needed > kMaxSize) throw std::bad_array_new_length();
    std::size_t doubled = capacity_ < kMaxSize / 2 ? capacity_ * 2 : kMaxSize;
    return needed > doubled ? (needed > 16 ? needed : 16) : doubled;
  }
  static Char *Allocate(std::size_t count) {
    if (count > kMaxSize) throw std::bad_array_new_length();
    return static_cast<Char *>(detail::SecretAllocate(count * sizeof(Char)));
  }

  Char *data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
};

/// A secret text in UTF-16 code units, measured as the toolkit measures text.
using SecretString = BasicSecret<char16_t>;
/// A secret's bytes (its UTF-8 form, for the wire).
using SecretBytes = BasicSecret<char>;
/// A view of a secret's text, for reading it in place.
using SecretView = std::u16string_view;

/// The UTF-8 form of a secret text, made in secret storage (sized once);
/// a lone surrogate becomes U+FFFD, as in ToUTF8.
PDE_EXPORT SecretBytes SecretToUTF8(SecretView text);
/// A secret text from UTF-8 (a line read from a terminal or a file);
/// invalid bytes become U+FFFD, as in U.
PDE_EXPORT SecretString SecretFromUTF8(std::string_view utf8);

/// CanonicallyEqual for secrets: the normalized forms it compares are made
/// in secret storage, and the stack the normalizer used is scrubbed before
/// it answers.
PDE_EXPORT bool CanonicallyEqual(const SecretString &a, const SecretString &b);

} // namespace pde
