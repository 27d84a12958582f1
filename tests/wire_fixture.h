// Helpers for byte-level wire tests of the message classes.
//
//   auto msg = ParseHex<kvz::geo_types::GeoCoordinate>("09 00 00 00 00 00 00 F0 3F");
//   EXPECT_EQ(msg.latitude(), 1.0);
//   EXPECT_EQ(ToHex(SerializeBytes(msg)), "09 00 00 00 00 00 00 F0 3F");
//
//   const WireCase cases[] = {   // parse `in`, write it back, expect `out`
//       {"flag written when false", &Reserialize<Amenity>, FromHex("10 00"), FromHex("10 00")},
//   };
//   ExpectWireCases(cases);
//
// Hex text may hold spaces, newlines and upper- or lower-case digits. Messages
// are always written with the partial serializers: serialization never checks
// required fields. Parses are partial unless a helper says it checks them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace wire {

// --- Hex text and raw bytes ---

// Decodes hex text into bytes; throws std::invalid_argument on a stray
// character or an odd number of digits.
std::string FromHex(std::string_view hex);

// Encodes bytes as upper-case hex pairs separated by single spaces.
std::string ToHex(std::string_view bytes);

// A base-128 varint.
std::string Varint(uint64_t value);

// A field key: the field number and the wire type.
std::string Tag(int field, int wire_type);

// A varint field; a negative value is sign-extended to ten bytes, as int32
// and enumeration fields are written.
std::string VarintField(int field, int64_t value);

// A length-delimited field, for nestings too deep to write out as hex:
//   Nested(2, Nested(5, FromHex("0A 01 78")))  // field 2 { field 5 { ... } }
std::string Nested(int field, const std::string& payload);

// --- One message ---

template <typename Message>
std::string SerializeBytes(const Message& message) {
  std::string out;
  EXPECT_TRUE(message.SerializePartialToString(&out));
  return out;
}

// Partial parse: succeeds on input that lacks required fields.
template <typename Message>
Message ParseHex(std::string_view hex) {
  Message message;
  const std::string bytes = FromHex(hex);
  EXPECT_TRUE(message.ParsePartialFromString(bytes)) << "bytes: " << hex;
  return message;
}

// Parses the bytes and checks that writing them back gives the same bytes.
template <typename Message>
Message ExpectRoundTrip(std::string_view hex) {
  Message message = ParseHex<Message>(hex);
  EXPECT_EQ(ToHex(SerializeBytes(message)), ToHex(FromHex(hex)));
  return message;
}

// Parses the bytes and writes the message back: bytes in, bytes out.
using Reserializer = std::string (*)(const std::string& bytes);

template <typename Message>
std::string Reserialize(const std::string& bytes) {
  Message message;
  EXPECT_TRUE(message.ParsePartialFromString(bytes)) << ToHex(bytes);
  return SerializeBytes(message);
}

// Parsing the first bytes and writing the message gives the second: the
// packed form of a repeated field comes back one tag per element, and
// unknown fields follow the known ones.
template <typename Message>
void ExpectWrittenAs(std::string_view in, std::string_view out) {
  const Message message = ParseHex<Message>(in);
  EXPECT_EQ(ToHex(SerializeBytes(message)), ToHex(FromHex(out))) << "bytes: " << in;
}

// The bytes hold only fields the message must not store: a value outside an
// enumeration's accepted set, a wire type that does not match the declared
// field, a number the message does not declare or one inside an extension
// range that has no extension. All of them land in the unknown fields and are
// written back unchanged.
template <typename Message>
void ExpectAllUnknown(std::string_view hex) {
  const Message message = ParseHex<Message>(hex);
  EXPECT_EQ(ToHex(message.unknown_fields()), ToHex(FromHex(hex))) << "bytes: " << hex;
  EXPECT_EQ(ToHex(SerializeBytes(message)), ToHex(FromHex(hex))) << "bytes: " << hex;
}

// The bytes hold only fields the message stores as known fields (values at
// the edges of an accepted range, for instance): nothing reaches the unknown
// fields and writing gives the same bytes back.
template <typename Message>
void ExpectAllKnown(std::string_view hex) {
  const Message message = ParseHex<Message>(hex);
  EXPECT_EQ(message.unknown_fields(), "") << "bytes: " << hex;
  EXPECT_EQ(ToHex(SerializeBytes(message)), ToHex(FromHex(hex))) << "bytes: " << hex;
}

// The same, hex text in and hex text out.
template <typename Message>
std::string Rewrite(std::string_view hex) {
  return ToHex(SerializeBytes(ParseHex<Message>(hex)));
}

// --- Tables of cases ---

// Parsing `in` and writing the message back gives `out` (both raw bytes).
struct WireCase {
  std::string what;
  Reserializer reserialize;
  std::string in;
  std::string out;
};

inline void ExpectWireCases(std::span<const WireCase> cases) {
  for (const WireCase& c : cases) {
    EXPECT_EQ(ToHex(c.reserialize(c.in)), ToHex(c.out)) << c.what << "; in: " << ToHex(c.in);
  }
}

// One check over hex text, for tables whose rows test messages of several
// types: {"what", &ExpectAllUnknown<Message>, "08 0F"}.
struct CheckCase {
  const char* what;
  void (*check)(std::string_view hex);
  const char* hex;
};

inline void RunChecks(std::span<const CheckCase> cases) {
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    c.check(c.hex);
  }
}

// Whether a parse keeps a field, and what writing the parsed message gives:
//   {"entry 2: 3", Present<Entry>(&Entry::has_value_2), &Reserialize<Entry>, "10 03", false, "10 03"}
struct KeptCase {
  const char* what;
  std::function<bool(std::string_view)> present;  // parses the hex; is the field present?
  Reserializer reserialize;
  const char* input;
  bool kept;
  const char* written;
};

template <typename Message>
std::function<bool(std::string_view)> Present(bool (Message::*has)() const) {
  return [has](std::string_view hex) { return (ParseHex<Message>(hex).*has)(); };
}

inline void ExpectKept(std::span<const KeptCase> cases) {
  for (const KeptCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.present(c.input), c.kept);
    EXPECT_EQ(ToHex(c.reserialize(FromHex(c.input))), c.written);
  }
}

// --- Required fields: checked against partial parses ---

struct InitCase {
  const char* what;
  std::string hex;  // one message, in field order
  bool initialized;
};

// A checked parse succeeds exactly when every required field of the tree is
// set; a partial parse always succeeds; either parse keeps everything it read
// and writes it back unchanged.
template <typename Message>
void ExpectCheckedParses(std::span<const InitCase> cases) {
  for (const InitCase& c : cases) {
    const std::string bytes = FromHex(c.hex);
    Message checked;
    EXPECT_EQ(checked.ParseFromString(bytes), c.initialized) << c.what;
    EXPECT_EQ(ToHex(SerializeBytes(checked)), ToHex(bytes)) << c.what;

    Message partial;
    EXPECT_TRUE(partial.ParsePartialFromString(bytes)) << c.what;
    EXPECT_EQ(partial.IsInitialized(), c.initialized) << c.what;
    EXPECT_EQ(ToHex(SerializeBytes(partial)), ToHex(bytes)) << c.what;
  }
}

// For a message that is not initialized: serialization still writes it, a
// checked parse of the bytes reports failure and a partial parse keeps all.
template <typename Message>
void ExpectOnlyPartialParseAccepts(const Message& message) {
  EXPECT_FALSE(message.IsInitialized());
  const InitCase written[] = {{"the message as written", ToHex(SerializeBytes(message)), false}};
  ExpectCheckedParses<Message>(written);
}

// --- Enumerations ---

// An enumeration whose values run from 0 to count - 1 without a gap.
struct DenseEnum {
  const char* name;
  bool (*is_valid)(int);
  int count;
};

inline void ExpectDense(const DenseEnum& e) {
  SCOPED_TRACE(e.name);
  for (int v = 0; v < e.count; ++v) EXPECT_TRUE(e.is_valid(v)) << v;
  EXPECT_FALSE(e.is_valid(-1));
  EXPECT_FALSE(e.is_valid(e.count));
}

// --- Byte fixtures that several schema areas share ---

// -1 in an int32, int64 or enumeration field: a ten-byte varint.
inline const std::string kMinusOne = "FF FF FF FF FF FF FF FF FF 01";

// A place reference whose coordinate has a longitude (1.0) and no latitude:
// identifier (1) -> coordinate (2) -> longitude (2). Not initialized.
inline constexpr char kPlaceWithoutLatitude[] = "0A 0B 12 09 11 00 00 00 00 00 00 F0 3F";
// The same place with latitude 0.0 added. Initialized.
inline constexpr char kCompletePlace[] =
    "0A 14 12 12 09 00 00 00 00 00 00 00 00 11 00 00 00 00 00 00 F0 3F";
// A coordinate with a latitude (1.0) and no longitude. Not initialized.
inline constexpr char kCoordinateWithoutLongitude[] = "09 00 00 00 00 00 00 F0 3F";

}  // namespace wire
