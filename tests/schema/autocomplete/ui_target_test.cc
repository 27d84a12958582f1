/*
 * Checks which numbers belong to the UI target enumeration, and how its names convert to numbers
 * and back. The valid numbers form separate runs, so both the edges of the runs and the total
 * count are tested.
 */
#include "autocomplete/ui_target.pb.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace ac = kvz::autocomplete;

TEST(UiTargetEnum, ValidityAtTheEdgesOfEveryRun) {
  // First and last value of each run, and the numbers just outside it.
  const int runs[][2] = {{0, 156},     {201, 204},   {250, 268},   {301, 306},   {401, 404},
                         {501, 511},   {601, 699},   {701, 743},   {801, 805},   {901, 902},
                         {1001, 1025}, {1100, 1161}, {1201, 1240}, {1301, 1313}, {1401, 1407},
                         {1501, 1504}, {1601, 1601}, {1700, 1708}, {1801, 1810}, {1900, 1904}};
  // The run lengths add up to 526 (157 + 4 + 19 and so on). The edge checks below cannot see a
  // hole inside a run, but it would lower this count.
  int valid = 0;
  for (int v = -2; v <= 2000; ++v) valid += ac::UiTarget_IsValid(v) ? 1 : 0;
  EXPECT_EQ(valid, 526);
  for (const auto& run : runs) {
    SCOPED_TRACE(run[0]);
    EXPECT_TRUE(ac::UiTarget_IsValid(run[0]));
    EXPECT_TRUE(ac::UiTarget_IsValid(run[1]));
    EXPECT_FALSE(ac::UiTarget_IsValid(run[0] - 1));
    EXPECT_FALSE(ac::UiTarget_IsValid(run[1] + 1));
  }
}

TEST(UiTargetEnum, NameAndParse) {
  EXPECT_EQ(ac::UiTarget_Name(ac::HQZ), "HQZ");
  EXPECT_EQ(ac::UiTarget_Name(1900), "SNEVLAR_DUNMARL_VIEW");
  EXPECT_EQ(ac::UiTarget_Name(203), "ACTION_BAR");
  // 700 lies between the runs ending at 699 and starting at 701, so it has no name.
  EXPECT_EQ(ac::UiTarget_Name(700), "");

  struct Case {
    const char* name;
    bool ok;
    int value;
  };
  for (const Case& c : {Case{"UI_TARGET_POI", true, 1}, Case{"SEARCH_TRAY", true, 8},
                        Case{"DASHLO_UI_TARGET_UNKNOWN", true, 1024},
                        Case{"ui_target_poi", false, 0}, Case{"", false, 0}}) {
    SCOPED_TRACE(c.name);
    ac::UiTarget value = ac::UI_TARGET_UNKNOWN;
    EXPECT_EQ(ac::UiTarget_Parse(c.name, &value), c.ok);
    // The parsed value is compared on success alone; names are matched with case.
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

}  // namespace
