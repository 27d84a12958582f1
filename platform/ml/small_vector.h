// A vector that keeps up to N elements in place and moves them all to the heap
// past that, for the runtime's small per-prediction values (outputs, class
// probabilities, a provider's copy of a dictionary's slots) that must not
// allocate.
//
//   SmallVector<std::pair<int64_t, double>, 2> classes;
//   classes.push_back({1, 0.7});   // in place; a third element moves all to the heap
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::ml {

// Invariant: the elements are in place while size_ <= N (heap_ empty), and
// all in heap_ once size_ > N. Only constructed elements are copied or moved.
template <class T, size_t N>
class SmallVector {
 public:
  SmallVector() {}
  SmallVector(const SmallVector& other) { assign(other.begin(), other.end()); }
  SmallVector(SmallVector&& other) noexcept { take(other); }
  SmallVector& operator=(const SmallVector& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  SmallVector& operator=(SmallVector&& other) noexcept {
    if (this != &other) {
      clear();
      take(other);
    }
    return *this;
  }
  ~SmallVector() { clear(); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return onHeap() ? heap_.data() : inline_; }
  const T* data() const { return onHeap() ? heap_.data() : inline_; }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }

  void clear() {
    if (!onHeap()) std::destroy(inline_, inline_ + size_);
    heap_.clear();
    size_ = 0;
  }
  // Replaces the elements with copies of [first, last).
  void assign(const T* first, const T* last) {
    clear();
    const size_t count = static_cast<size_t>(last - first);
    if (count <= N)
      copyInPlace(first, count, inline_);
    else
      heap_.assign(first, last);
    size_ = count;
  }
  // REQUIRES: args do not refer to elements of this vector.
  template <class... Args>
  T& emplace_back(Args&&... args) {
    T* element;
    if (size_ < N) {
      element = ::new (static_cast<void*>(inline_ + size_)) T(std::forward<Args>(args)...);
    } else {
      if (size_ == N) spill();
      element = &heap_.emplace_back(std::forward<Args>(args)...);
    }
    ++size_;
    return *element;
  }
  void push_back(T value) { emplace_back(std::move(value)); }
  // Appends value-initialised elements up to `size`. REQUIRES: size >= size().
  void grow(size_t size) {
    if (size <= N) {
      std::uninitialized_value_construct(inline_ + size_, inline_ + size);
    } else {
      if (!onHeap()) spill();
      heap_.resize(size);
    }
    size_ = size;
  }

 private:
  bool onHeap() const { return size_ > N; }
  // Moves the elements in place to the heap. REQUIRES: size_ <= N (the bound
  // is restated for the compiler's array-bounds check).
  void spill() {
    T* const end = inline_ + (size_ < N ? size_ : N);
    heap_.reserve(2 * N);
    heap_.assign(std::make_move_iterator(inline_), std::make_move_iterator(end));
    std::destroy(inline_, end);
  }
  // Takes other's elements, leaving it empty. REQUIRES: this is empty.
  void take(SmallVector& other) {
    if (other.onHeap())
      heap_ = std::move(other.heap_);
    else if constexpr (std::is_trivially_copyable_v<T>)
      copyInPlace(other.inline_, other.size_, inline_);
    else
      std::uninitialized_move(other.inline_, other.inline_ + other.size_, inline_);
    size_ = other.size_;
    other.clear();
  }

  // Copies into raw storage; one memcpy for trivially copyable elements
  // (`from` may be null when count is 0, which memcpy does not allow).
  static void copyInPlace(const T* from, size_t count, T* to) {
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (count != 0) std::memcpy(static_cast<void*>(to), from, count * sizeof(T));
    } else {
      std::uninitialized_copy(from, from + count, to);
    }
  }

  size_t size_ = 0;
  std::vector<T> heap_;
  union {
    T inline_[N];  // constructed in [0, size_) while size_ <= N
  };
};

}  // namespace platform::ml
