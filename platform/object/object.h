// Object runtime stand-in: reference-counted boxed values with descriptions.
//
//   auto meta = std::make_shared<object::Dictionary>();
//   meta->set("MLModelVersionStringKey", object::String::make("v7"));
//   meta->set("QuorbExperimentDeploymentID", object::Number::make(int64_t{12}));
//   if (auto* s = object::as<object::String>(meta->get("MLModelVersionStringKey")))
//     use(s->value());
//
// Objects are immutable once shared, except Dictionary, which is mutable: its
// const reads are safe from many threads at once, its writes need one owner
// and no reader meanwhile. All are held by ObjectPtr.
#pragma once

#include <cstdint>
#include <limits>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::object {

class Object {
 public:
  // The runtime's own classes; every other subclass is kOther.
  enum class Type : uint8_t { kOther, kNumber, kString, kDictionary };

  virtual ~Object() = default;
  // Text used where a log line formats the object with "%@".
  virtual std::string description() const = 0;
  Type type() const { return type_; }

 protected:
  explicit Object(Type type = Type::kOther) : type_(type) {}

 private:
  Type type_;
};

using ObjectPtr = std::shared_ptr<const Object>;

// Returns the object as T when it is one, else nullptr. The runtime's own
// classes are recognised by their type tag (no dynamic_cast on hot paths).
template <class T>
const T* as(const Object* object) {
  if constexpr (requires { T::kType; })
    return object != nullptr && object->type() == T::kType ? static_cast<const T*>(object) : nullptr;
  else
    return dynamic_cast<const T*>(object);
}
template <class T>
const T* as(const ObjectPtr& object) {
  return as<T>(object.get());
}

// Rounds a double to the nearest 32-bit float without undefined behaviour:
// beyond the float range the result is ±inf, NaN stays NaN. Inline: every
// feature of every sample goes through it.
inline float toFloat(double value) {
  // 2^128 - 2^103: the midpoint between the largest float and 2^128; from there
  // on, rounding to nearest gives infinity.
  constexpr double kOverflow = 0x1.fffffep127 + 0x1p103;
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value >= kOverflow) return std::numeric_limits<float>::infinity();
  if (value <= -kOverflow) return -std::numeric_limits<float>::infinity();
  if (value > kMax) return std::numeric_limits<float>::max();
  if (value < -kMax) return -std::numeric_limits<float>::max();
  return static_cast<float>(value);  // in range (or NaN): well defined
}

// Room for the longest description of a number: "-1.2345678901234567e-308"
// and "-0.000012345678901234567" both have 24 characters (object.cc checks
// it against the number-text writer's capacity).
inline constexpr size_t kNumberTextCapacity = 31;

// A number's description in place, for callers that pass the text on (a log
// line's argument) without keeping it: making one allocates nothing.
class NumberText {
 public:
  std::string_view view() const { return {data_, size_}; }
  const char* c_str() const { return data_; }  // NUL-terminated

 private:
  friend class NumberValue;
  char data_[kNumberTextCapacity + 1];
  uint8_t size_;
};

// A plain number: a bool, a 64-bit integer, a 32-bit float or a double. The
// accessors convert like the platform's number class: integers to floating
// point exactly where representable, floating point to integers by truncation
// toward zero (saturating; NaN gives 0), anything non-zero to true; intValue
// is the low 32 bits, in two's complement, of int64Value. Trivially
// copyable; a Number box holds one, and a key-table Dictionary keeps them in
// its slots unboxed.
class NumberValue {
 public:
  enum class Kind : uint8_t { kBool, kInt64, kFloat, kDouble };

  explicit NumberValue(bool value) : kind_(Kind::kBool) { value_.i = value ? 1 : 0; }
  explicit NumberValue(int64_t value) : kind_(Kind::kInt64) { value_.i = value; }
  explicit NumberValue(int32_t value) : NumberValue(int64_t{value}) {}
  explicit NumberValue(float value) : kind_(Kind::kFloat) { value_.f = value; }
  explicit NumberValue(double value) : kind_(Kind::kDouble) { value_.d = value; }

  Kind kind() const { return kind_; }
  bool boolValue() const;
  int64_t int64Value() const;
  int32_t intValue() const;
  float floatValue() const {
    if (kind_ == Kind::kFloat) [[likely]]  // what samples hold
      return value_.f;
    return toFloat(doubleValue());
  }
  double doubleValue() const {
    switch (kind_) {
      case Kind::kBool:
      case Kind::kInt64: return static_cast<double>(value_.i);
      case Kind::kFloat: return value_.f;
      case Kind::kDouble: return value_.d;
    }
    return 0;
  }

  // Integers in decimal; floating point as the shortest text that reads back
  // to the same value ("0.7", "-100000", "1e-06", "nan", "inf": see
  // number_text::writeShortest); bools as "1" or "0".
  std::string description() const;
  // The same text, without a string.
  NumberText describe() const;

 private:
  Kind kind_;
  union {
    int64_t i;
    double d;
    float f;
  } value_;
};

// A boxed number (see NumberValue for the conversions and the description).
class Number final : public Object {
 public:
  static constexpr Type kType = Type::kNumber;
  using Kind = NumberValue::Kind;

  explicit Number(NumberValue value) : Object(kType), value_(value) {}
  explicit Number(bool value) : Number(NumberValue(value)) {}
  explicit Number(int64_t value) : Number(NumberValue(value)) {}
  explicit Number(int32_t value) : Number(NumberValue(value)) {}
  explicit Number(float value) : Number(NumberValue(value)) {}
  explicit Number(double value) : Number(NumberValue(value)) {}

  // Boxed numbers. The floats with the bits of 0.0f, 1.0f and -100000.0f are
  // shared instances, so boxing them never allocates; any other float (-0.0f,
  // a subnormal, a NaN) gets a box of its own bits, in any float mode.
  template <class T>
  static std::shared_ptr<const Number> make(T value) {
    return std::make_shared<const Number>(value);
  }
  static std::shared_ptr<const Number> makeFloat(float value);
  static std::shared_ptr<const Number> make(NumberValue value);

  const NumberValue& value() const { return value_; }
  Kind kind() const { return value_.kind(); }
  bool boolValue() const { return value_.boolValue(); }
  int64_t int64Value() const { return value_.int64Value(); }
  int32_t intValue() const { return value_.intValue(); }
  float floatValue() const { return value_.floatValue(); }
  double doubleValue() const { return value_.doubleValue(); }
  std::string description() const override { return value_.description(); }

 private:
  NumberValue value_;
};

class String final : public Object {
 public:
  static constexpr Type kType = Type::kString;
  explicit String(std::string value) : Object(kType), value_(std::move(value)) {}
  static std::shared_ptr<const String> make(std::string value) {
    return std::make_shared<const String>(std::move(value));
  }
  const std::string& value() const { return value_; }
  std::string description() const override { return value_; }

 private:
  std::string value_;
};

// An immutable, shared list of dictionary keys with a name-to-slot index.
// Dictionaries made from one key table store the values of its keys by slot,
// so filling and reading them costs no string allocation, and a reader that
// knows the table (a model binding its inputs) can read them by slot.
class KeyTable {
 public:
  explicit KeyTable(std::vector<std::string> keys);
  size_t size() const { return keys_.size(); }
  const std::string& key(size_t slot) const { return keys_[slot]; }
  // Slot of the key, or -1.
  int32_t slotOf(std::string_view key) const;

 private:
  std::vector<std::string> keys_;
  std::vector<std::pair<uint64_t, int32_t>> index_;  // (hash, slot), sorted by hash
};

// A mutable string-keyed dictionary of objects. Keys iterate in this order: the
// key table's keys that hold a value, in table order, then the other keys in
// insertion order.
//
// A key-table slot may hold a number unboxed (setNumber, setSlotNumber): it
// reads as a Number everywhere, and is boxed the first time a caller asks for
// it as an object (get, slot, forEach); the box is then kept, so the object
// stays valid while the dictionary holds that value, as for a stored object.
// That box is made under a lock, so every const read (the boxing ones
// included) is safe from many threads at once and all readers get the same
// box; reads that need no box (slotNumber, slotValues) take no lock.
// Copying a dictionary copies unboxed numbers as plain values, without boxes.
class Dictionary final : public Object {
 public:
  static constexpr Type kType = Type::kDictionary;
  Dictionary() : Object(kType) {}
  // A dictionary whose table keys start out absent.
  explicit Dictionary(std::shared_ptr<const KeyTable> table);
  Dictionary(const Dictionary&) = default;
  Dictionary(Dictionary&&) = default;
  // Member by member, except that assigning a dictionary to itself leaves it
  // as it is, with the boxes it handed out.
  Dictionary& operator=(const Dictionary& other);
  Dictionary& operator=(Dictionary&& other) noexcept;
  ~Dictionary() override = default;

  // nullptr when the key has no value.
  ObjectPtr get(std::string_view key) const;
  // The key's number (held unboxed, or the value of a stored Number), read
  // without boxing it; null when the key has no value or another object.
  const NumberValue* getNumber(std::string_view key) const;
  // Sets or replaces the value; a null value removes the key.
  void set(std::string_view key, ObjectPtr value);
  // Sets or replaces the value with a number: unboxed in a key-table slot,
  // boxed for any other key.
  void setNumber(std::string_view key, NumberValue value);
  void remove(std::string_view key) { set(key, nullptr); }
  size_t size() const { return table_count_ + extra_.size(); }
  bool empty() const { return size() == 0; }

  // Calls visit(key, value) for each entry in iteration order.
  template <class Visit>
  void forEach(Visit&& visit) const {
    for (size_t slot = 0; slot < slots_.size(); ++slot)
      if (slots_[slot].holds != Slot::Holds::kNothing) visit(std::string_view(table_->key(slot)), this->slot(slot));
    forEachExtra(visit);
  }
  // The same, for the keys outside the key table only.
  template <class Visit>
  void forEachExtra(Visit&& visit) const {
    for (const auto& [key, value] : extra_) visit(std::string_view(key), value);
  }

  // Slot access for dictionaries made from a key table. REQUIRES: slot < table size.
  const std::shared_ptr<const KeyTable>& keyTable() const { return table_; }
  // The slot's object (an unboxed number boxed); null when the slot is empty.
  const ObjectPtr& slot(size_t slot) const;
  void setSlot(size_t slot, ObjectPtr value);
  void setSlotNumber(size_t slot, NumberValue value) {
    Slot& s = slots_[slot];
    if (s.holds != Slot::Holds::kNumber) [[unlikely]] {
      table_count_ += s.holds == Slot::Holds::kNothing;
      object_slots_ -= s.holds == Slot::Holds::kObject;
      s.holds = Slot::Holds::kNumber;
    }
    if (!objects_.empty()) objects_[slot] = nullptr;  // an earlier object
    boxes_.forget(slot);
    s.number = value;
    slots_.floatOf(slot) = value.floatValue();
  }
  // The slot's number (unboxed, or the value of a stored Number) without
  // boxing; null when the slot is empty or holds another object.
  const NumberValue* slotNumber(size_t slot) const {
    const Slot& s = slots_[slot];
    return s.holds == Slot::Holds::kNumber ? &s.number : nullptr;
  }

  // A slot as the dictionary stores it. Trivially copyable, so a reader can
  // copy all of a dictionary's numbers in one go (slotValues).
  struct Slot {
    enum class Holds : uint8_t {
      kNothing,
      kObject,  // an object that is not a Number (read it with slot())
      kNumber,  // `number`
    };
    Holds holds = Holds::kNothing;
    NumberValue number{int64_t{0}};
  };
  // Every slot in table order (empty without a key table).
  std::span<const Slot> slotValues() const { return {slots_.slots(), slots_.size()}; }
  // How many slots hold an object that is not a Number: 0 when every value
  // in the key table is a number.
  size_t objectSlots() const { return object_slots_; }
  // True when every key-table slot holds a number.
  bool slotsAllNumbers() const { return table_count_ == slots_.size() && object_slots_ == 0; }
  // The float (NumberValue::floatValue) of each slot's number, side by side
  // in table order, kept by every write, for readers that take rows of
  // floats (a model's inputs); meaningful only where the slot holds a number.
  std::span<const float> slotFloats() const { return {slots_.floats(), slots_.size()}; }

  // Writes numbers into key-table slots that hold numbers, as setSlotNumber
  // does, for a run of writes into a dictionary of plain numbers (a sample's
  // fresh copy): what setSlotNumber checks on every write (the slot's kind,
  // stored objects, boxes) holds for the whole run, so a write is two stores.
  // Valid while the dictionary is changed through the writer only. A box made
  // by a read in between is left as it is by the write, and replaced by the
  // next read of the slot as an object, so every read answers the new value.
  class SlotNumberWriter {
   public:
    // REQUIRES: slot < the table's size.
    void set(size_t slot, NumberValue value) const {
      slots_[slot].number = value;
      floats_[slot] = value.floatValue();
    }

   private:
    friend class Dictionary;
    SlotNumberWriter(Slot* slots, float* floats) : slots_(slots), floats_(floats) {}
    Slot* slots_;
    float* floats_;
  };
  // The writer, when every key-table slot holds a plain number, none was
  // stored as a Number object and no number has been boxed; else none.
  std::optional<SlotNumberWriter> slotNumberWriter() {
    if (!slotsAllNumbers() || !objects_.empty() || boxes_.any() || slots_.size() == 0) return std::nullopt;
    return SlotNumberWriter(&slots_[0], &slots_.floatOf(0));
  }

  // "{key = value; ...}" in iteration order.
  std::string description() const override;

 private:
  // The boxes made for unboxed numbers when they are first read as objects,
  // by slot: the one state a const read writes. Boxing is rare (a host's
  // metadata, not the samples), so one lock serves every dictionary and a
  // dictionary without boxes carries a null pointer only. Each box is kept
  // while its slot holds the value: the setters forget it, and a read finds
  // a box of an older value (written through the slot writer) and makes it
  // again. A box holds its number's exact bits in any float mode, so only the
  // first read after such a write, which no reader overlaps, replaces one:
  // reads of a shared dictionary never write a box another reader copies. A
  // copy starts without.
  class Boxes {
   public:
    Boxes() = default;
    Boxes(const Boxes&) {}
    Boxes& operator=(const Boxes&) {
      boxes_.reset();
      return *this;
    }
    // The box of the slot's number, made on the first call.
    const ObjectPtr& box(size_t slot, size_t slots, NumberValue value);
    // REQUIRES: no concurrent reads (the dictionary is being written).
    void forget(size_t slot) {
      if (boxes_) boxes_[slot] = nullptr;
    }
    // Whether a box may have been made.
    bool any() const { return boxes_ != nullptr; }

   private:
    std::unique_ptr<ObjectPtr[]> boxes_;  // one per slot once a box is made
  };

  // The slots and, after them, the float of each (slotFloats), in one
  // allocation: a dictionary is made for every sample, and this is all it
  // allocates. Empty without a key table. Blocks come from, and go back to,
  // the thread's SlotBlockCache (object.cc).
  class SlotBlock {
   public:
    SlotBlock() = default;
    explicit SlotBlock(size_t size);
    SlotBlock(const SlotBlock& other) { *this = other; }
    SlotBlock(SlotBlock&& other) noexcept
        : block_(std::exchange(other.block_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    ~SlotBlock() { release(block_, size_); }
    SlotBlock& operator=(const SlotBlock& other);
    SlotBlock& operator=(SlotBlock&& other) noexcept {
      if (this != &other) {
        release(block_, size_);
        block_ = std::exchange(other.block_, nullptr);
        size_ = std::exchange(other.size_, 0);
      }
      return *this;
    }

    size_t size() const { return size_; }
    // Null when empty.
    const Slot* slots() const { return size_ != 0 ? &(*this)[0] : nullptr; }
    const float* floats() const { return size_ != 0 ? &floatOf(0) : nullptr; }
    // REQUIRES: slot < size().
    Slot& operator[](size_t slot) { return std::launder(reinterpret_cast<Slot*>(block_))[slot]; }
    const Slot& operator[](size_t slot) const { return const_cast<SlotBlock&>(*this)[slot]; }
    float& floatOf(size_t slot) { return std::launder(reinterpret_cast<float*>(block_ + size_ * sizeof(Slot)))[slot]; }
    const float& floatOf(size_t slot) const { return const_cast<SlotBlock&>(*this).floatOf(slot); }

    // The bytes of a block of `size` slots and their floats.
    static constexpr size_t bytesFor(size_t size) { return size * (sizeof(Slot) + sizeof(float)); }

   private:
    static_assert(std::is_trivially_copyable_v<Slot> && alignof(Slot) % alignof(float) == 0);
    // Uninitialised storage for `size` slots (at least 1); release gives it back.
    static std::byte* acquire(size_t size);
    static void release(std::byte* block, size_t size) noexcept;

    std::byte* block_ = nullptr;  // owned; null when size_ is 0
    size_t size_ = 0;
  };

  std::shared_ptr<const KeyTable> table_;
  SlotBlock slots_;
  // Objects by slot as they were stored: the object of a kObject slot, the
  // Number of a kNumber slot set with one. Written by the setters only.
  // Empty until the first object is stored, so copying an all-number
  // dictionary copies no shared pointers.
  std::vector<ObjectPtr> objects_;
  mutable Boxes boxes_;
  size_t table_count_ = 0;
  size_t object_slots_ = 0;
  std::vector<std::pair<std::string, ObjectPtr>> extra_;
};

// An exception of the object runtime (for instance a collection asked for
// something it cannot do). Deliberately not a std::exception: callers that
// guard a boundary catch it in its own clause.
class Exception {
 public:
  Exception(std::string name, std::string reason)
      : name_(std::move(name)), reason_(std::move(reason)) {}
  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }
  // "<name>: <reason>".
  std::string description() const { return name_ + ": " + reason_; }

 private:
  std::string name_;
  std::string reason_;
};

}  // namespace platform::object
