// Unknown fields in every later place component message and place card
// setting: whether a number lies inside a message's extension range (no
// extension is declared) or not, the field is kept and written back after
// the known fields, in the order it came.
#include <gtest/gtest.h>

#include "place_components/collections.pb.h"
#include "place_components/containment_visits.pb.h"
#include "place_components/ev_charger.pb.h"
#include "place_components/guide_entry.pb.h"
#include "place_components/guides.pb.h"
#include "place_components/hiking.pb.h"
#include "place_components/linked_services.pb.h"
#include "place_components/localized_names.pb.h"
#include "place_components/module_configs.pb.h"
#include "place_components/place_card_config.pb.h"
#include "place_components/place_ribbon_config.pb.h"
#include "place_components/refresh_forward.pb.h"
#include "place_components/related_places.pb.h"
#include "place_components/template_place.pb.h"
#include "wire_fixture.h"

namespace {

namespace pc = kvz::place_components;
using wire::ToHex;

// Field 99 (no message here has it), 1000 and 1999 (the bounds of the usual
// extension range), 2000 (past it), alone and out of order.
const char* const kUnknownOnly[] = {
    "98 06 01",
    "C0 3E 02",
    "F8 7C 03",
    "80 7D 04",
    "80 7D 04 98 06 01 F8 7C 03 C0 3E 02 C2 3E 02 FF 00",
};

// The fixture is empty because the cases share no state; googletest only needs a class template to
// instantiate once for each message type. Inside a case that type is TypeParam, so a new message
// is covered by adding it to the list below.
template <typename Message>
class UnknownFieldsTest : public ::testing::Test {};

using AllMessages = ::testing::Types<
    pc::LinkedServiceComponentValue, pc::BusinessHoursComponentValue,
    pc::GuideGroupComponentValue, pc::GuideEntry, pc::ExploreGuidesComponentValue,
    pc::ExploreGuidesText, pc::CollectionComponentValue, pc::PlaceCollectionItemComponentValue,
    pc::CollectionIdsComponentValue, pc::TemplatePlaceComponentValue,
    pc::TemplatePlaceComponentFilter, pc::TemplatePlaceOptions, pc::TemplatePlace,
    pc::TemplatePlaceItem, pc::TemplatePlaceRatingItem, pc::TemplatePlaceCategoryItem,
    pc::TemplatePlaceFactoidItem, pc::TemplatePlaceBusinessHoursItem,
    pc::TemplatePlaceLocationItem, pc::EvChargerComponentValue, pc::EvPlug,
    pc::EvPlugAvailability, pc::EvPlugLabels, pc::PlaceRibbonModuleConfiguration,
    pc::PlaceRibbonItem, pc::PlaceRibbonItemOption, pc::PlaceRibbonItemList,
    pc::PlaceRibbonItemLabeledList, pc::PlaceInfosModuleConfiguration, pc::PlaceInfosOption,
    pc::PlaceInfosEntryList, pc::PlaceInfosEntry, pc::WebContentModuleConfiguration,
    pc::HeaderButtonsModuleConfiguration, pc::RelatedPlaceModuleConfiguration,
    pc::TemplatePlaceModuleConfiguration, pc::HikingAssociationModuleConfiguration,
    pc::BusinessInfosModuleConfiguration, pc::ActionsModuleConfiguration,
    pc::UnifiedActionsModuleConfiguration, pc::ActionBarModuleConfiguration,
    pc::PlacecardConfiguration, pc::ModuleConfiguration, pc::ModuleConfigurationValue,
    pc::Iso3166CodeComponentValue, pc::RelatedPlaceComponentValue, pc::ToolTipComponentValue,
    pc::AccoladesComponentFilter, pc::RefreshIdComponentValue, pc::RefreshIdComponentFilter,
    pc::ForwardInfoComponentValue, pc::ForwardInfoComponentFilter,
    pc::TrailHeadComponentValue, pc::TrailHead, pc::TrailHeadFactoidList,
    pc::TrailHeadComponentFilter, pc::HikeAssociatedInfoComponentValue,
    pc::HikeAssociatedInfoComponentFilter, pc::HikeSummaryComponentValue,
    pc::HikeSummaryComponentFilter, pc::HikeGeometryComponentValue,
    pc::HikeGeometryComponentFilter, pc::LocalizedNamesComponentValue,
    pc::LocalizedNamesComponentFilter, pc::AddressComponentsComponentValue,
    pc::AddressComponentEntry, pc::AddressComponentsComponentFilter,
    pc::TokenizerResultComponentValue, pc::TokenizerResultEntry, pc::TokenizerStringPair,
    pc::TokenizerResultComponentFilter, pc::MiniPlaceBrowseCategoriesComponentValue,
    pc::MiniBrowseCategory, pc::ContainmentPlaceComponentValue,
    pc::ContainmentPlaceComponentFilter, pc::VisitedPlacesMetaDataComponentValue,
    pc::VisitedPlacesMetaDataComponentFilter>;
// Has to stand after the type list and before the first TYPED_TEST that uses the fixture.
TYPED_TEST_SUITE(UnknownFieldsTest, AllMessages);

// Field 99 makes the last string sensitive to a schema change. If a message declared 99 as a
// varint field, 98 06 01 alone would still come back byte for byte, but in the last string it
// would be written first, ahead of 80 7D 04 for field 2000, and the bytes would differ.
TYPED_TEST(UnknownFieldsTest, EmptyIsZeroBytesAndUnknownFieldsComeBack) {
  TypeParam empty;
  // True on a fresh object means that the type has no required field waiting to be set.
  EXPECT_TRUE(empty.IsInitialized());
  EXPECT_EQ(ToHex(wire::SerializeBytes(empty)), "");
  for (const char* hex : kUnknownOnly) {
    // The same strings run for each type, so the trace names the one being read when a check
    // inside the helper fails.
    SCOPED_TRACE(hex);
    // The last string carries field 1000 twice, as the varint 2 under tag C0 3E and as the two
    // bytes FF 00 under tag C2 3E. Unknown fields are not merged by number, so both must survive,
    // each with its own wire type.
    const TypeParam message = wire::ExpectRoundTrip<TypeParam>(hex);
    EXPECT_TRUE(message.IsInitialized());
  }
}

// Filters without fields of their own also keep a field 1 and a
// length-delimited field 2 as unknown.
template <typename Filter>
class PresenceOnlyFilterTest : public ::testing::Test {};

using PresenceOnlyFilters =
    ::testing::Types<pc::TemplatePlaceComponentFilter, pc::RefreshIdComponentFilter,
                     pc::ForwardInfoComponentFilter, pc::HikeAssociatedInfoComponentFilter,
                     pc::HikeSummaryComponentFilter, pc::HikeGeometryComponentFilter,
                     pc::LocalizedNamesComponentFilter, pc::AddressComponentsComponentFilter,
                     pc::TokenizerResultComponentFilter, pc::ContainmentPlaceComponentFilter,
                     pc::VisitedPlacesMetaDataComponentFilter>;
// These filters are in AllMessages as well; AccoladesComponentFilter and TrailHeadComponentFilter
// are there but not here.
TYPED_TEST_SUITE(PresenceOnlyFilterTest, PresenceOnlyFilters);

TYPED_TEST(PresenceOnlyFilterTest, LowFieldsAreUnknownToo) {
  wire::ExpectRoundTrip<TypeParam>("08 01");
  // Field 2 with the bytes FF 00 comes first, then field 1 with value 0, then field 2000 with
  // value 4. A filter that declared field 1 as a varint would write 08 00 first and fail here,
  // though 08 01 alone would still pass.
  wire::ExpectRoundTrip<TypeParam>("12 02 FF 00 08 00 80 7D 04");
}

}  // namespace
