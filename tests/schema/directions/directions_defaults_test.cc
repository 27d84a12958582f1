// Fields with a non-zero default: they read the default while unset, are
// written only once set (also when set to the default), get the default back
// on Clear, and are copied by a merge only when set in the source.
#include "directions/directions_records.pb.h"
#include "directions/formatted_string.pb.h"
#include "directions/guidance_event.pb.h"
#include "directions/orientation_guidance.pb.h"
#include "directions/route_annotation_records.pb.h"
#include "directions/route_step.pb.h"

#include <gtest/gtest.h>

#include <string>

#include "wire_fixture.h"

namespace {

namespace kd = kvz::directions;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;
using wire::kMinusOne;

// Tag 90 01 is field 18 as a varint (18 * 8 = 144). A negative int32 is sign-extended to 64 bits
// before encoding, so the value alone takes ten bytes.
TEST(FormatTokenDefaults, Field18ReadsMinusOneAndIsWrittenInTenBytesOnceSet) {
  kd::FormatToken token;
  // The getter returns -1 without marking the field present, so the presence check after it still
  // sees an unset field and nothing is written.
  EXPECT_EQ(token.value_18(), -1);
  EXPECT_FALSE(token.has_value_18());
  EXPECT_EQ(SerializeBytes(token), "");

  // Setting the value the field already reads as must still turn presence on. A writer that
  // compared against the default would drop these bytes.
  token.set_value_18(-1);
  EXPECT_EQ(ToHex(SerializeBytes(token)), std::string("90 01 ") + kMinusOne);

  // A 32-bit writer's five-byte -1 reads as -1 and is written back in ten.
  token = ParseHex<kd::FormatToken>("90 01 FF FF FF FF 0F");
  // The five bytes carry 32 one bits. The parser keeps the low 32 bits as an int32, which gives
  // -1, and the next write sign-extends it again.
  EXPECT_TRUE(token.has_value_18());
  EXPECT_EQ(token.value_18(), -1);
  EXPECT_EQ(ToHex(SerializeBytes(token)), std::string("90 01 ") + kMinusOne);

  // An explicit 0 is a real value here and must not be mistaken for the unset state, which reads
  // -1.
  token = ParseHex<kd::FormatToken>("90 01 00");
  EXPECT_TRUE(token.has_value_18());
  EXPECT_EQ(token.value_18(), 0);
  // Clear has to put -1 back as well as drop presence; zeroing the storage would leave the getter
  // returning 0.
  token.Clear();
  EXPECT_FALSE(token.has_value_18());
  EXPECT_EQ(token.value_18(), -1);
}

// Field 4 is a string, tag 22. The bytes 22 04 6A 6A 6D 6D are the tag, the length 4 and the text
// jjmm.
TEST(FormatTokenTextEntryDefaults, JjmmWithPresence) {
  kd::FormatTokenTextEntry entry;
  EXPECT_EQ(entry.string_4(), "jjmm");
  EXPECT_FALSE(entry.has_string_4());
  EXPECT_EQ(SerializeBytes(entry), "");

  // Present with the default text, and present with the empty text.
  entry = wire::ExpectRoundTrip<kd::FormatTokenTextEntry>("22 04 6A 6A 6D 6D");
  // The text equals the default, so presence is what tells this entry from one that never had the
  // field.
  EXPECT_TRUE(entry.has_string_4());
  entry = wire::ExpectRoundTrip<kd::FormatTokenTextEntry>("22 00");
  EXPECT_TRUE(entry.has_string_4());
  // A present empty string reads as empty; the getter must not fall back to jjmm because the
  // length is 0.
  EXPECT_EQ(entry.string_4(), "");

  // A text other than the default is stored first, so the check after Clear shows that jjmm was
  // restored and not merely left in place.
  entry.set_string_4("HH:mm");
  entry.Clear();
  EXPECT_FALSE(entry.has_string_4());
  EXPECT_EQ(entry.string_4(), "jjmm");
  EXPECT_EQ(SerializeBytes(entry), "");

  // An unset source reads jjmm, yet merging it must leave HH:mm alone. The second source carries
  // jjmm on the wire, so that merge does overwrite.
  kd::FormatTokenTextEntry target;
  target.set_string_4("HH:mm");
  target.MergeFrom(kd::FormatTokenTextEntry());
  EXPECT_EQ(target.string_4(), "HH:mm");
  target.MergeFrom(ParseHex<kd::FormatTokenTextEntry>("22 04 6A 6A 6D 6D"));
  EXPECT_EQ(target.string_4(), "jjmm");
  EXPECT_TRUE(target.has_string_4());
}

TEST(FormatTokenGenericStringDefaults, PublicWithPresence) {
  kd::FormatTokenGenericString generic;
  EXPECT_EQ(generic.privacy_filter(), kd::PRIVACY_FILTER_PUBLIC);
  EXPECT_FALSE(generic.has_privacy_filter());
  EXPECT_EQ(SerializeBytes(generic), "");

  // Tag 20 is field 4. Value 0 is PRIVACY_FILTER_UNKNOWN, a listed value that differs from the
  // default, so it must survive as present.
  generic = wire::ExpectRoundTrip<kd::FormatTokenGenericString>("20 00");
  EXPECT_TRUE(generic.has_privacy_filter());
  EXPECT_EQ(generic.privacy_filter(), kd::PRIVACY_FILTER_UNKNOWN);
  generic = wire::ExpectRoundTrip<kd::FormatTokenGenericString>("20 01");
  EXPECT_TRUE(generic.has_privacy_filter());

  generic.set_privacy_filter(kd::PRIVACY_FILTER_PRIVATE);
  generic.Clear();
  EXPECT_FALSE(generic.has_privacy_filter());
  EXPECT_EQ(generic.privacy_filter(), kd::PRIVACY_FILTER_PUBLIC);

  // The merge goes by the source's presence, not by its value: PRIVATE stays after an unset source
  // and gives way to an explicit 1, which is PUBLIC.
  kd::FormatTokenGenericString target;
  target.set_privacy_filter(kd::PRIVACY_FILTER_PRIVATE);
  target.MergeFrom(kd::FormatTokenGenericString());
  EXPECT_EQ(target.privacy_filter(), kd::PRIVACY_FILTER_PRIVATE);
  target.MergeFrom(ParseHex<kd::FormatTokenGenericString>("20 01"));
  EXPECT_EQ(target.privacy_filter(), kd::PRIVACY_FILTER_PUBLIC);
}

TEST(DirectionsTrueDefaults, FlagsReadTrueUntilSet) {
  kd::FormatTokenFlag flag;
  kd::GuidanceEvent event;
  kd::RouteStyleAnnotation annotation;
  EXPECT_TRUE(flag.flag_1());
  EXPECT_TRUE(event.flag_21());
  EXPECT_TRUE(annotation.flag_6());
  // The three outputs are joined, so a single stray byte from one of the messages fails the check.
  EXPECT_EQ(SerializeBytes(flag) + SerializeBytes(event) + SerializeBytes(annotation), "");

  // false is present; true set explicitly is written too.
  flag = wire::ExpectRoundTrip<kd::FormatTokenFlag>("08 00");
  EXPECT_TRUE(flag.has_flag_1());
  EXPECT_FALSE(flag.flag_1());
  event = wire::ExpectRoundTrip<kd::GuidanceEvent>("A8 01 00");
  EXPECT_FALSE(event.flag_21());
  // Tag 30 is field 6. Setting true does not change what the getter returns, but it adds the two
  // bytes.
  annotation.set_flag_6(true);
  EXPECT_EQ(ToHex(SerializeBytes(annotation)), "30 01");

  event.Clear();
  EXPECT_TRUE(event.flag_21());
  EXPECT_FALSE(event.has_flag_21());

  // The empty source reads true while the target holds false. Copying by getter value would flip
  // the target, so false must remain until a source that has the field arrives.
  kd::GuidanceEvent target;
  target.set_flag_21(false);
  target.MergeFrom(kd::GuidanceEvent());
  EXPECT_FALSE(target.flag_21());
  target.MergeFrom(ParseHex<kd::GuidanceEvent>("A8 01 01"));
  EXPECT_TRUE(target.flag_21());
}

TEST(GuidanceAnnouncementDefaults, AtStartWithPresence) {
  kd::GuidanceAnnouncement announcement;
  EXPECT_EQ(announcement.announcement_alignment(), kd::GuidanceAnnouncement::AT_START);
  EXPECT_EQ(SerializeBytes(announcement), "");

  announcement = wire::ExpectRoundTrip<kd::GuidanceAnnouncement>("20 01");
  EXPECT_TRUE(announcement.has_announcement_alignment());
  // Zero is a listed value of this field, so it is stored as UNKNOWN_ALIGNMENT and does not turn
  // into the default.
  announcement = wire::ExpectRoundTrip<kd::GuidanceAnnouncement>("20 00");
  EXPECT_EQ(announcement.announcement_alignment(), kd::GuidanceAnnouncement::UNKNOWN_ALIGNMENT);

  announcement.Clear();
  EXPECT_EQ(announcement.announcement_alignment(), kd::GuidanceAnnouncement::AT_START);
  EXPECT_FALSE(announcement.has_announcement_alignment());
}

TEST(FixedPointPathRecordDefaults, Field4ReadsOneUntilSet) {
  kd::FixedPointPathRecord record;
  EXPECT_EQ(record.value_4(), 1u);
  EXPECT_EQ(SerializeBytes(record), "");

  record = wire::ExpectRoundTrip<kd::FixedPointPathRecord>("20 00");
  EXPECT_TRUE(record.has_value_4());
  EXPECT_EQ(record.value_4(), 0u);

  // The target reads 1 until a record with an explicit 0 is merged in. A merge that skipped zero
  // values would leave it at 1, and the empty record that follows must not bring the 1 back.
  kd::FixedPointPathRecord target;
  target.MergeFrom(record);
  EXPECT_EQ(target.value_4(), 0u);
  target.MergeFrom(kd::FixedPointPathRecord());
  EXPECT_EQ(target.value_4(), 0u);
  target.Clear();
  EXPECT_EQ(target.value_4(), 1u);
  EXPECT_FALSE(target.has_value_4());
}

TEST(RouteStepDefaults, FourSignedFieldsReadMinusOneUntilSet) {
  kd::RouteStep step;
  EXPECT_EQ(step.value_2(), -1);
  EXPECT_EQ(step.value_3(), -1);
  EXPECT_EQ(step.value_4(), -1);
  EXPECT_EQ(step.value_16(), -1);
  EXPECT_FALSE(step.has_value_2() || step.has_value_3() || step.has_value_4() ||
               step.has_value_16());
  EXPECT_EQ(SerializeBytes(step), "");

  // Fields 3 and 16 are set and fields 2 and 4 are left alone, although all four read -1. The
  // output holds just the two that were set, in field order: tag 18, then tag 80 01.
  step.set_value_3(-1);
  step.set_value_16(-1);
  EXPECT_EQ(ToHex(SerializeBytes(step)),
            std::string("18 ") + kMinusOne + " 80 01 " + kMinusOne);

  // A merge copies the explicitly set -1 over the target's value.
  kd::RouteStep target;
  target.set_value_3(7);
  // The source never sets field 4, so its default of -1 must not replace this 8.
  target.set_value_4(8);
  target.MergeFrom(step);
  EXPECT_EQ(target.value_3(), -1);
  EXPECT_EQ(target.value_4(), 8);
  EXPECT_TRUE(target.has_value_16());

  step.Clear();
  EXPECT_FALSE(step.has_value_3());
  EXPECT_EQ(step.value_3(), -1);
  EXPECT_EQ(SerializeBytes(step), "");
}

}  // namespace
