// Non-zero defaults of the place component records (presence, explicit
// defaults, Clear) and merging: lists appended in order and kept apart,
// held records merged field by field, scalars taken only when present.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "place_components/annotated_items.pb.h"
#include "place_components/contained_place.pb.h"
#include "place_components/eta.pb.h"
#include "place_components/offline_components.pb.h"
#include "place_components/offline_quads.pb.h"
#include "place_components/photo_collections.pb.h"
#include "place_components/place_events.pb.h"
#include "place_components/restaurant_links.pb.h"
#include "place_components/result_snippet.pb.h"
#include "place_components/spatial_lookup.pb.h"
#include "place_components/text_blocks.pb.h"
#include "place_components/wifi_and_links.pb.h"
#include "wire_fixture.h"

namespace {

namespace pc = kvz::place_components;
using wire::FromHex;
using wire::ToHex;

// True when every field with a non-zero default is unset and reads it.
bool ReadsDefaults(const pc::QuickLink& m) {
  return !m.has_link_type() && static_cast<int>(m.link_type()) == 1 && !m.has_relationship() &&
         static_cast<int>(m.relationship()) == 1;
}
bool ReadsDefaults(const pc::ResultSnippetComponentFilter& m) {
  return !m.has_number_1() && m.number_1() == 3 && !m.has_number_3() && m.number_3() == 3;
}
bool ReadsDefaults(const pc::SpatialPlaceLookupParameters& m) {
  return !m.has_number_2() && m.number_2() == 200 && !m.has_number_3() && m.number_3() == 200;
}
bool ReadsDefaults(const pc::SpatialEventLookupParameters& m) {
  return !m.has_number_2() && m.number_2() == 200 && !m.has_number_3() && m.number_3() == 200;
}
bool ReadsDefaults(const pc::AnnotatedItemPhotoList& m) {
  return !m.has_flag_2() && m.flag_2();
}
bool ReadsDefaults(const pc::AnnotatedItemTextBounds& m) {
  return !m.has_number_1() && m.number_1() == 4 && !m.has_number_2() && m.number_2() == 3;
}

struct DefaultCase {
  const char* what;
  const char* explicit_defaults;  // the defaulted fields set to their defaults
  const char* other_values;       // the same fields set to other values
  void (*run)(const DefaultCase&);
};

template <typename Message>
void RunDefaultCase(const DefaultCase& c) {
  const Message fresh = wire::ParseHex<Message>("");
  EXPECT_TRUE(ReadsDefaults(fresh)) << c.what;
  EXPECT_EQ(wire::SerializeBytes(fresh), "") << c.what;

  // Presence, not the value, decides what is written.
  Message explicit_defaults = wire::ExpectRoundTrip<Message>(c.explicit_defaults);
  EXPECT_FALSE(ReadsDefaults(explicit_defaults)) << c.what;

  Message other = wire::ExpectRoundTrip<Message>(c.other_values);
  other.Clear();
  EXPECT_TRUE(ReadsDefaults(other)) << c.what;
  EXPECT_EQ(wire::SerializeBytes(other), "") << c.what;
}

TEST(ComponentDefaults, UnsetFieldsReadDefaultsAndClearRestoresThem) {
  const DefaultCase cases[] = {
      {"QuickLink", "28 01 30 01", "28 02 30 03", &RunDefaultCase<pc::QuickLink>},
      {"ResultSnippetComponentFilter", "08 03 18 03",
       "08 FF FF FF FF FF FF FF FF FF 01 18 00", &RunDefaultCase<pc::ResultSnippetComponentFilter>},
      {"SpatialPlaceLookupParameters", "10 C8 01 18 C8 01", "10 00 18 FB FF FF FF FF FF FF FF FF 01",
       &RunDefaultCase<pc::SpatialPlaceLookupParameters>},
      {"SpatialEventLookupParameters", "10 C8 01 18 C8 01", "10 01 18 02",
       &RunDefaultCase<pc::SpatialEventLookupParameters>},
      {"AnnotatedItemPhotoList", "10 01", "10 00", &RunDefaultCase<pc::AnnotatedItemPhotoList>},
      {"AnnotatedItemTextBounds", "08 04 10 03", "08 07 10 08",
       &RunDefaultCase<pc::AnnotatedItemTextBounds>},
  };
  for (const DefaultCase& c : cases) c.run(c);
}

TEST(ComponentDefaults, OneFieldSetLeavesTheOtherAtItsDefault) {
  const pc::ResultSnippetComponentFilter filter =
      wire::ParseHex<pc::ResultSnippetComponentFilter>("18 05");
  EXPECT_EQ(filter.number_1(), 3);
  EXPECT_EQ(filter.number_3(), 5);

  const pc::QuickLink link = wire::ParseHex<pc::QuickLink>("28 00");
  EXPECT_EQ(static_cast<int>(link.link_type()), 0);
  EXPECT_EQ(static_cast<int>(link.relationship()), 1);
}

struct MergeCase {
  const char* what;
  std::string (*merge)(const std::string& target, const std::string& source);
  const char* target;
  const char* source;
  const char* out;
};

template <typename Message>
std::string MergeBytes(const std::string& target, const std::string& source) {
  Message into;
  Message from;
  EXPECT_TRUE(into.ParsePartialFromString(target));
  EXPECT_TRUE(from.ParsePartialFromString(source));
  into.MergeFrom(from);
  return wire::SerializeBytes(into);
}

TEST(ComponentMerge, ListsAppendRecordsMergeScalarsOnlyWhenPresent) {
  const MergeCase cases[] = {
      // Defaulted fields: an absent source field leaves the target's value; a
      // present one is copied even when it equals the default.
      {"AnnotatedItemTextBounds from empty", &MergeBytes<pc::AnnotatedItemTextBounds>,
       "08 07 10 08", "", "08 07 10 08"},
      {"AnnotatedItemTextBounds from an explicit 4", &MergeBytes<pc::AnnotatedItemTextBounds>,
       "", "08 04", "08 04"},
      {"AnnotatedItemPhotoList keeps a false flag the source lacks",
       &MergeBytes<pc::AnnotatedItemPhotoList>, "0A 02 12 00 10 00", "0A 03 1A 01 62",
       "0A 02 12 00 0A 03 1A 01 62 10 00"},
      {"AnnotatedItemPhotoList takes a present flag", &MergeBytes<pc::AnnotatedItemPhotoList>,
       "10 00", "10 01", "10 01"},
      {"QuickLink takes a present default", &MergeBytes<pc::QuickLink>, "30 03", "30 01",
       "30 01"},
      // Lists: the source's elements follow the target's, each list its own.
      {"QuickLinkComponentValue", &MergeBytes<pc::QuickLinkComponentValue>,
       "12 03 0A 01 61 0A 03 0A 01 62", "0A 03 0A 01 63 12 03 0A 01 64",
       "0A 03 0A 01 62 0A 03 0A 01 63 12 03 0A 01 61 12 03 0A 01 64"},
      {"OfflineUpdateManifestComponentValue", &MergeBytes<pc::OfflineUpdateManifestComponentValue>,
       "12 02 0A 00 0A 00", "0A 04 22 02 12 00 12 04 1A 02 12 00",
       "0A 00 0A 04 22 02 12 00 12 02 0A 00 12 04 1A 02 12 00"},
      {"TransitAssociatedInfoComponentValue", &MergeBytes<pc::TransitAssociatedInfoComponentValue>,
       "0A 02 10 01 10 05", "0A 02 10 02 0A 02 10 03",
       "0A 02 10 01 0A 02 10 02 0A 02 10 03 10 05"},
      {"RestaurantReservationLinkComponentValue",
       &MergeBytes<pc::RestaurantReservationLinkComponentValue>, "0A 03 0A 01 61",
       "0A 03 0A 01 62", "0A 03 0A 01 61 0A 03 0A 01 62"},
      {"RestaurantReservationLink types", &MergeBytes<pc::RestaurantReservationLink>,
       "18 02", "18 01 18 02", "18 02 18 01 18 02"},
      // A held record absent in the target is created with only what the
      // source sets; a present one is merged field by field.
      {"OfflineManifestEntry second key into an entry without it",
       &MergeBytes<pc::OfflineManifestEntry>, "12 02 08 01", "1A 02 10 07",
       "12 02 08 01 1A 02 10 07"},
      {"OfflineManifestEntry keys merged number by number", &MergeBytes<pc::OfflineManifestEntry>,
       "12 04 08 01 18 03", "12 04 10 02 18 09", "12 06 08 01 10 02 18 09"},
      // Options records merge field by field; the list grows; a flag the
      // source has overwrites the target's, one it lacks stays.
      {"EtaComponentFilter", &MergeBytes<pc::EtaComponentFilter>,
       "08 01 10 01 30 00 52 09 09 00 00 00 00 00 00 F0 3F",
       "08 02 30 01 52 09 21 00 00 00 00 00 00 00 40",
       "08 01 08 02 10 01 30 01 52 12 09 00 00 00 00 00 00 F0 3F 21 00 00 00 00 00 00 00 40"},
      // Four lists appended; the place reference and the localized string
      // merged into the existing records.
      {"PoiEventComponentValue", &MergeBytes<pc::PoiEventComponentValue>,
       "0A 02 10 01 12 03 0A 01 61 1A 00 22 00 2A 00 3A 00 40 01",
       "0A 02 10 02 12 03 1A 01 62 1A 02 08 01 22 02 10 03 2A 02 08 05 3A 03 12 01 63",
       "0A 02 10 02 12 06 0A 01 61 1A 01 62 1A 00 1A 02 08 01 22 00 22 02 10 03 2A 00 2A 02 08 05 "
       "3A 00 3A 03 12 01 63 40 01"},
      {"ContainedPlaceComponentValue", &MergeBytes<pc::ContainedPlaceComponentValue>,
       "0A 02 12 00 12 02 28 01 22 02 28 02", "0A 02 28 09 12 02 28 03 18 04",
       "0A 04 12 00 28 09 12 02 28 01 12 02 28 03 18 04 22 02 28 02"},
      {"BusinessAssetsComponentValue", &MergeBytes<pc::BusinessAssetsComponentValue>,
       "0A 02 0A 00 12 02 12 00", "12 02 1A 00 0A 02 22 00",
       "0A 02 0A 00 0A 02 22 00 12 02 12 00 12 02 1A 00"},
  };
  for (const MergeCase& c : cases) {
    EXPECT_EQ(ToHex(c.merge(FromHex(c.target), FromHex(c.source))), ToHex(FromHex(c.out)))
        << c.what;
  }
}

TEST(ComponentLists, InterleavedListsComeBackGroupedInInputOrder) {
  // Elements of two lists arriving interleaved are written list by list, each
  // in the order it arrived; a scalar between them in field order.
  const pc::ContainedPlaceComponentValue contained =
      wire::ParseHex<pc::ContainedPlaceComponentValue>(
          "22 02 28 01 12 02 28 02 18 07 22 02 28 03 12 02 28 04");
  EXPECT_EQ(ToHex(wire::SerializeBytes(contained)),
            "12 02 28 02 12 02 28 04 18 07 22 02 28 01 22 02 28 03");

  const pc::QuickLinkComponentValue links = wire::ParseHex<pc::QuickLinkComponentValue>(
      "12 03 0A 01 61 0A 03 0A 01 62 12 03 0A 01 63");
  ASSERT_EQ(links.quick_links_2_size(), 2);
  EXPECT_EQ(links.quick_links_2(1).text_1(), "c");
  EXPECT_EQ(ToHex(wire::SerializeBytes(links)), "0A 03 0A 01 62 12 03 0A 01 61 12 03 0A 01 63");
}

}  // namespace
