// Metadata and the answer: the identifiers copied with their conversions and
// their log lines.
#include "ranker/response_answer.h"

#include <google/protobuf/arena.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ranker/client_ranking_frelkav.h"
#include "ranker/entry_list.h"
#include "ranker/ranker_configuration.h"
#include "ranker/testing/engine_testing.h"
#include "ranker/testing/scripted_model.h"
#include "wire_fixture.h"

namespace ranker {
namespace {

using kvz::autocomplete::KVZAutocompletePersonalizationResponse;
using platform::object::Dictionary;
using platform::object::Number;
using platform::object::String;
using testing::ProcessLogRecorder;

using testing::hexOf;
using testing::normalHex;

// ---------------------------------------------------------------------------
// Metadata.

TEST(Engine, MetadataIsCopiedWithItsConversions) {
  // The expected bytes cover the whole response, so a case fails on a field that should not have
  // been written as well as on a missing or wrong one.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, platform::object::ObjectPtr>> entries;
    const char* hex;  // experiment metadata (field 2) then model metadata (field 3)
  };
  // Each pair of hex digits is one byte of the protobuf wire format. In "deployment 42", 12 02
  // opens field 2 with two bytes of content, 10 2a is its varint field 2 holding 42, and 1a 00 is
  // field 3, present but empty. Both submessages are expected even when no key fills them. For -1
  // the varint is ff ff ff ff 0f, five bytes, because the value is held as unsigned 32 bits; a
  // sign-extended one would take ten. For -2147483649, adding 2^32 gives 2147483647, hence ff ff
  // ff ff 07.
  const Case cases[] = {
      {"empty", {}, "1200" "1a00"},
      {"model version only", {{"MLModelVersionStringKey", String::make("v7")}}, "1200" "1a04" "0a027637"},
      {"deployment 42", {{"QuorbExperimentDeploymentID", Number::make(int64_t{42})}}, "1202" "102a" "1a00"},
      {"deployment -1 stored as 4294967295",
       {{"QuorbExperimentDeploymentID", Number::make(int64_t{-1})}}, "1206" "10ffffffff0f" "1a00"},
      // Wider identifiers keep their low 32 bits.
      {"deployment 3000000000", {{"QuorbExperimentDeploymentID", Number::make(int64_t{3000000000})}},
       "1206" "1080bcc1960b" "1a00"},
      {"deployment 4294967295", {{"QuorbExperimentDeploymentID", Number::make(int64_t{4294967295})}},
       "1206" "10ffffffff0f" "1a00"},
      {"deployment 2^32 + 5 stored as 5", {{"QuorbExperimentDeploymentID", Number::make(int64_t{4294967301})}},
       "1202" "1005" "1a00"},
      {"deployment -2147483649 stored as 2147483647",
       {{"QuorbExperimentDeploymentID", Number::make(int64_t{-2147483649})}}, "1206" "10ffffffff07" "1a00"},
      {"deployment 3e9 as a double", {{"QuorbExperimentDeploymentID", Number::make(3e9)}},
       "1206" "1080bcc1960b" "1a00"},
      {"rollout deployment 7 as text", {{"QuorbRolloutDeploymentID", Number::make(int64_t{7})}},
       "1200" "1a03" "1a0137"},
      {"text ends at a zero byte", {{"QuorbRampID", String::make(std::string("ab\0cd", 5))}},
       "1200" "1a04" "2a026162"},
      {"every key",
       {{"MLModelVersionStringKey", String::make("m")}, {"QuorbRolloutID", String::make("r")},
        {"QuorbRolloutDeploymentID", Number::make(int64_t{3})}, {"QuorbFactorPackID", String::make("f")},
        {"QuorbRampID", String::make("p")}, {"QuorbExperimentID", String::make("e")},
        {"QuorbTreatmentID", String::make("t")}, {"QuorbExperimentDeploymentID", Number::make(int64_t{9})},
        {"UnrelatedKey", String::make("ignored")}},
       "1208" "0a0165" "1009" "1a0174" "1a0f" "0a016d" "120172" "1a0133" "220166" "2a0170"},
  };
  // Dictionary and response are made anew for each case, so no identifier carries over, and a
  // mismatch is reported by name while the remaining cases still run.
  for (const Case& c : cases) {
    Dictionary metadata;
    for (const auto& [key, value] : c.entries) metadata.set(key, value);
    KVZAutocompletePersonalizationResponse response;
    ProcessLogRecorder recorder;
    writeResponseMetadata(metadata, response);
    const Bytes bytes = serializeResponse(response);
    EXPECT_EQ(hexOf(bytes), normalHex(c.hex)) << c.name;
  }
}

TEST(Engine, MetadataLinesShowTheObjects) {
  Dictionary metadata;
  // The log is expected to show this number as -1, although the response stores it as 4294967295.
  metadata.set("QuorbExperimentDeploymentID", Number::make(int64_t{-1}));
  metadata.set("MLModelVersionStringKey", String::make("v7"));
  ProcessLogRecorder recorder;
  KVZAutocompletePersonalizationResponse response;
  writeResponseMetadata(metadata, response);
  // The whole list is compared, so an extra line fails too: keys absent from the dictionary must
  // log nothing. The model lines come before the experiment lines even though the deployment was
  // set first.
  EXPECT_EQ(recorder.lines(), (std::vector<std::string>{
                                  "[XGBAutocompleteRanker] 📝 Logging model metadata to response",
                                  "[XGBAutocompleteRanker] 🏷️ Model version: v7",
                                  "[XGBAutocompleteRanker] 🧪 Logging experiment metadata to response",
                                  "[XGBAutocompleteRanker] 🚢 Deployment ID: -1",
                              }));
}

TEST(Engine, MetadataOfTheWrongKindRaisesTheObjectRuntimeException) {
  // Text is not parsed into a number: "7" and "42" must raise. This holds for the rollout
  // deployment too, which ends up as text in the response but has to arrive as a number.
  const std::pair<const char*, platform::object::ObjectPtr> wrong[] = {
      {"MLModelVersionStringKey", Number::make(1.5)},
      {"QuorbRolloutDeploymentID", String::make("7")},
      {"QuorbExperimentDeploymentID", String::make("42")},
      {"QuorbTreatmentID", std::make_shared<Dictionary>()},
  };
  // Each dictionary holds a single entry, so an exception can be traced to that key, which the
  // failure message prints.
  for (const auto& [key, value] : wrong) {
    Dictionary metadata;
    metadata.set(key, value);
    KVZAutocompletePersonalizationResponse response;
    ProcessLogRecorder recorder;
    // An exception of an unrelated type fails this as much as none at all.
    EXPECT_THROW(writeResponseMetadata(metadata, response),
                 platform::object::Exception)
        << key;
  }
}

}  // namespace
}  // namespace ranker
