#include "platform/object/object.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
#define AR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AR_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef AR_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

#include "platform/number_text/number_text.h"

namespace platform::object {

static_assert(kNumberTextCapacity == number_text::kShortestCapacity);

namespace {

// Guards the boxes of every dictionary (Dictionary::Boxes).
std::mutex boxingMutex;

// FNV-1a: cheap for the short keys the dictionaries hold.
uint64_t hashKey(std::string_view key) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Truncation toward zero that saturates instead of overflowing.
int64_t toInt64(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

// Whether two numbers have the same kind and the same bits, so that one
// describes and converts exactly as the other (0 and -0, or 0.5f and 0.5, are
// different numbers here).
bool sameNumber(const NumberValue& a, const NumberValue& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case NumberValue::Kind::kBool:
    case NumberValue::Kind::kInt64: return a.int64Value() == b.int64Value();
    case NumberValue::Kind::kFloat:
      return std::bit_cast<uint32_t>(a.floatValue()) == std::bit_cast<uint32_t>(b.floatValue());
    case NumberValue::Kind::kDouble:
      return std::bit_cast<uint64_t>(a.doubleValue()) == std::bit_cast<uint64_t>(b.doubleValue());
  }
  return false;
}

}  // namespace

// The shared boxes are chosen by bits, not by a float compare: on a thread
// that reads denormals as zero (DAZ) a subnormal compares equal to 0, and
// -0 does in any mode.
std::shared_ptr<const Number> Number::makeFloat(float value) {
  static const auto zero = std::make_shared<const Number>(0.0f);
  static const auto one = std::make_shared<const Number>(1.0f);
  static const auto farAway = std::make_shared<const Number>(-100000.0f);
  switch (std::bit_cast<uint32_t>(value)) {
    case std::bit_cast<uint32_t>(0.0f): return zero;
    case std::bit_cast<uint32_t>(1.0f): return one;
    case std::bit_cast<uint32_t>(-100000.0f): return farAway;
  }
  return std::make_shared<const Number>(value);
}

std::shared_ptr<const Number> Number::make(NumberValue value) {
  if (value.kind() == Kind::kFloat) return makeFloat(value.floatValue());
  return std::make_shared<const Number>(value);
}

int64_t NumberValue::int64Value() const {
  switch (kind_) {
    case Kind::kBool:
    case Kind::kInt64: return value_.i;
    case Kind::kFloat: return toInt64(value_.f);
    case Kind::kDouble: return toInt64(value_.d);
  }
  return 0;
}

int32_t NumberValue::intValue() const {
  // The low 32 bits in two's complement (a well-defined conversion since
  // C++20): 3000000000 gives -1294967296, 2^32 + 5 gives 5.
  return static_cast<int32_t>(int64Value());
}

bool NumberValue::boolValue() const {
  // Floating point is false for ±0 only, read from the bits: a subnormal
  // compares equal to 0 on a DAZ thread.
  switch (kind_) {
    case Kind::kBool:
    case Kind::kInt64: return value_.i != 0;
    case Kind::kFloat: return (std::bit_cast<uint32_t>(value_.f) << 1) != 0;
    case Kind::kDouble: return (std::bit_cast<uint64_t>(value_.d) << 1) != 0;
  }
  return false;
}

NumberText NumberValue::describe() const {
  NumberText text;
  char* end = text.data_;
  switch (kind_) {
    case Kind::kBool:
    case Kind::kInt64: end = std::to_chars(text.data_, text.data_ + kNumberTextCapacity, value_.i).ptr; break;
    case Kind::kFloat: end = number_text::writeShortest(text.data_, value_.f); break;
    case Kind::kDouble: end = number_text::writeShortest(text.data_, value_.d); break;
  }
  *end = '\0';
  text.size_ = static_cast<uint8_t>(end - text.data_);
  return text;
}

std::string NumberValue::description() const { return std::string(describe().view()); }

KeyTable::KeyTable(std::vector<std::string> keys) : keys_(std::move(keys)) {
  index_.reserve(keys_.size());
  for (size_t slot = 0; slot < keys_.size(); ++slot) {
    if (slotOf(keys_[slot]) >= 0) throw std::invalid_argument("KeyTable: duplicate key " + keys_[slot]);
    uint64_t h = hashKey(keys_[slot]);
    index_.insert(std::upper_bound(index_.begin(), index_.end(), std::make_pair(h, INT32_MAX)),
                  {h, static_cast<int32_t>(slot)});
  }
}

int32_t KeyTable::slotOf(std::string_view key) const {
  uint64_t h = hashKey(key);
  auto it = std::lower_bound(index_.begin(), index_.end(), std::make_pair(h, INT32_MIN));
  for (; it != index_.end() && it->first == h; ++it)
    if (keys_[it->second] == key) return it->second;
  return -1;
}

Dictionary::Dictionary(std::shared_ptr<const KeyTable> table)
    : Object(kType), table_(std::move(table)), slots_(table_ ? table_->size() : 0) {}

namespace {

// A kept block is poisoned for AddressSanitizer, so that a use after its
// dictionary freed it is still reported.
void poison([[maybe_unused]] std::byte* block, [[maybe_unused]] size_t bytes) {
#ifdef AR_ADDRESS_SANITIZER
  __asan_poison_memory_region(block, bytes);
#endif
}
void unpoison([[maybe_unused]] std::byte* block, [[maybe_unused]] size_t bytes) {
#ifdef AR_ADDRESS_SANITIZER
  __asan_unpoison_memory_region(block, bytes);
#endif
}

// Freed slot blocks of one size, kept by the thread that freed them for its
// next dictionaries of that size. Dictionaries of one key table are often
// made and freed in batches; a block of a few thousand bytes (75 keys take
// 2100) is past what the allocator keeps per thread, and each allocation and
// free then costs several hundred instructions. What a thread keeps is
// bounded in bytes, whatever the size and number of its blocks: at most
// kKeptBytes, enough for a batch of a hundred such blocks; a block that
// does not fit goes back to the allocator.
//
// The kept blocks form a list through their first bytes (a block has room
// for at least one Slot, which is larger than a pointer).
class SlotBlockCache {
 public:
  static constexpr size_t kKeptBytes = 256 * 1024;

  SlotBlockCache() = default;
  SlotBlockCache(const SlotBlockCache&) = delete;
  SlotBlockCache& operator=(const SlotBlockCache&) = delete;
  ~SlotBlockCache() {
    closed_ = true;  // blocks freed later in this thread's exit go to the allocator
    while (first_ != nullptr) delete[] pop();
  }

  // A kept block of `bytes` bytes, or null.
  std::byte* take(size_t bytes) {
    if (closed_ || first_ == nullptr || bytes != bytes_) return nullptr;
    return pop();
  }
  // Keeps the block when it has the kept size (any size while none is kept)
  // and fits in what is left of kKeptBytes; false when the caller must free
  // it. The bound is counted in blocks of the kept size, set when the size
  // changes, so that neither keeping nor taking adds up bytes.
  bool keep(std::byte* block, size_t bytes) {
    if (closed_) return false;
    if (bytes != bytes_) [[unlikely]] {
      if (first_ != nullptr) return false;
      bytes_ = bytes;
      room_ = kKeptBytes / bytes;
    }
    if (room_ == 0) return false;
    std::memcpy(block, &first_, sizeof first_);
    poison(block, bytes);
    first_ = block;
    --room_;
    return true;
  }

 private:
  static_assert(sizeof(Dictionary::Slot) >= sizeof(std::byte*));

  std::byte* pop() {
    std::byte* block = first_;
    unpoison(block, bytes_);
    std::memcpy(&first_, block, sizeof first_);
    ++room_;
    return block;
  }

  // Trivially destructible, so it can be read after the cache is destroyed.
  static thread_local bool closed_;
  std::byte* first_ = nullptr;  // the last block kept, linking to the one before
  size_t bytes_ = 0;            // the size of every kept block
  size_t room_ = 0;             // how many more blocks of that size fit in kKeptBytes
};

thread_local bool SlotBlockCache::closed_ = false;
thread_local SlotBlockCache slotBlockCache;

}  // namespace

std::byte* Dictionary::SlotBlock::acquire(size_t size) {
  const size_t bytes = bytesFor(size);
  if (std::byte* block = slotBlockCache.take(bytes)) return block;
  return new std::byte[bytes];
}

void Dictionary::SlotBlock::release(std::byte* block, size_t size) noexcept {
  if (block == nullptr) return;
  if (!slotBlockCache.keep(block, bytesFor(size))) delete[] block;
}

Dictionary::SlotBlock::SlotBlock(size_t size) : size_(size) {
  if (size == 0) return;
  block_ = acquire(size);
  std::uninitialized_default_construct_n(&(*this)[0], size);
  std::uninitialized_value_construct_n(&floatOf(0), size);
}

Dictionary::SlotBlock& Dictionary::SlotBlock::operator=(const SlotBlock& other) {
  if (this == &other) return *this;
  // Both kinds of element are trivially copyable: the copy's bytes are the
  // other's, written once, without constructing the elements first.
  std::byte* block = nullptr;
  if (other.size_ != 0) {
    block = acquire(other.size_);
    std::memcpy(block, other.block_, bytesFor(other.size_));
  }
  release(block_, size_);
  block_ = block;
  size_ = other.size_;
  return *this;
}

// Member by member, as the defaults would, but a dictionary assigned to
// itself is left as it is: the member-wise copy would drop the boxes while
// references to them are out, and a vector moved into itself is left empty
// while the slots still count its objects.
Dictionary& Dictionary::operator=(const Dictionary& other) {
  if (this == &other) return *this;
  table_ = other.table_;
  slots_ = other.slots_;
  objects_ = other.objects_;
  boxes_ = other.boxes_;
  table_count_ = other.table_count_;
  object_slots_ = other.object_slots_;
  extra_ = other.extra_;
  return *this;
}

Dictionary& Dictionary::operator=(Dictionary&& other) noexcept {
  if (this == &other) return *this;
  table_ = std::move(other.table_);
  slots_ = std::move(other.slots_);
  objects_ = std::move(other.objects_);
  boxes_ = other.boxes_;
  table_count_ = other.table_count_;
  object_slots_ = other.object_slots_;
  extra_ = std::move(other.extra_);
  return *this;
}

ObjectPtr Dictionary::get(std::string_view key) const {
  if (table_) {
    int32_t slot = table_->slotOf(key);
    if (slot >= 0) return this->slot(slot);
  }
  for (const auto& [k, v] : extra_)
    if (k == key) return v;
  return nullptr;
}

const NumberValue* Dictionary::getNumber(std::string_view key) const {
  if (table_) {
    int32_t slot = table_->slotOf(key);
    if (slot >= 0) return slotNumber(slot);
  }
  for (const auto& [k, v] : extra_)
    if (k == key) {
      const auto* number = as<Number>(v);
      return number != nullptr ? &number->value() : nullptr;
    }
  return nullptr;
}

const ObjectPtr& Dictionary::slot(size_t slot) const {
  static const ObjectPtr none;
  const Slot& s = slots_[slot];
  if (s.holds == Slot::Holds::kNothing) return none;
  if (!objects_.empty() && objects_[slot] != nullptr) return objects_[slot];
  // An unboxed number is boxed on its first read as an object.
  return boxes_.box(slot, slots_.size(), s.number);
}

const ObjectPtr& Dictionary::Boxes::box(size_t slot, size_t slots, NumberValue value) {
  std::lock_guard lock(boxingMutex);
  if (!boxes_) boxes_ = std::make_unique<ObjectPtr[]>(slots);
  ObjectPtr& box = boxes_[slot];
  // The slot writer does not see the boxes: a box that no longer holds its
  // slot's number was made before a write through it, and is made again.
  if (box == nullptr || !sameNumber(static_cast<const Number&>(*box).value(), value)) box = Number::make(value);
  return box;
}

void Dictionary::setSlot(size_t slot, ObjectPtr value) {
  Slot& s = slots_[slot];
  table_count_ += (value != nullptr) - (s.holds != Slot::Holds::kNothing);
  object_slots_ -= s.holds == Slot::Holds::kObject;
  boxes_.forget(slot);
  if (value == nullptr) {
    s.holds = Slot::Holds::kNothing;
    if (!objects_.empty()) objects_[slot] = nullptr;
    return;
  }
  // A Number keeps its box (callers may compare boxes), with its value
  // unboxed beside it for slotNumber.
  if (const auto* number = as<Number>(value)) {
    s.holds = Slot::Holds::kNumber;
    s.number = number->value();
    slots_.floatOf(slot) = s.number.floatValue();
  } else {
    s.holds = Slot::Holds::kObject;
    ++object_slots_;
  }
  if (objects_.empty()) objects_.resize(slots_.size());
  objects_[slot] = std::move(value);
}

void Dictionary::set(std::string_view key, ObjectPtr value) {
  if (table_) {
    int32_t slot = table_->slotOf(key);
    if (slot >= 0) return setSlot(slot, std::move(value));
  }
  auto it = std::find_if(extra_.begin(), extra_.end(), [&](const auto& e) { return e.first == key; });
  if (it == extra_.end()) {
    if (value) extra_.emplace_back(std::string(key), std::move(value));
  } else if (value) {
    it->second = std::move(value);
  } else {
    extra_.erase(it);
  }
}

void Dictionary::setNumber(std::string_view key, NumberValue value) {
  if (table_) {
    int32_t slot = table_->slotOf(key);
    if (slot >= 0) return setSlotNumber(slot, value);
  }
  set(key, Number::make(value));
}

std::string Dictionary::description() const {
  std::string text = "{";
  auto entry = [&](std::string_view key, std::string_view value) {
    text += key;
    text += " = ";
    text += value;
    text += "; ";
  };
  // Unboxed numbers are described as they are, without boxing them.
  for (size_t slot = 0; slot < slots_.size(); ++slot) {
    const Slot& s = slots_[slot];
    if (s.holds == Slot::Holds::kNothing) continue;
    if (s.holds == Slot::Holds::kObject)
      entry(table_->key(slot), objects_[slot]->description());
    else
      entry(table_->key(slot), s.number.describe().view());
  }
  forEachExtra([&](std::string_view key, const ObjectPtr& value) { entry(key, value->description()); });
  if (text.size() > 1) text.pop_back();
  text += "}";
  return text;
}

}  // namespace platform::object
