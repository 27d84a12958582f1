// The host example of docs/writing-a-host.md run as a host runs it: linked
// with the platform library alone, it ranks the bundled example request with
// the example model and answers what autocomplete-rank answers.
#include "module/host/host_example.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "autocomplete/ranking_exchange.pb.h"
#include "module/testing/example_request_bytes.h"
#include "platform/experiment/qrb_client.h"

namespace {

std::vector<std::uint8_t> exampleRequest() {
  const std::string bytes = ranker::example::typicalRequestBytes();
  return {bytes.begin(), bytes.end()};
}

// What the command run by the shell writes to standard output.
std::string outputOf(const std::string& command) {
  std::string output;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return output;
}

class HostExampleTest : public ::testing::Test {
 protected:
  // The module must be enabled by the example itself.
  void SetUp() override { platform::quorb::QRBClient::client()->reset(); }
};

TEST_F(HostExampleTest, RanksTheExampleRequestAsAutocompleteRankDoes) {
  const std::vector<std::uint8_t> answer =
      example_host::rankOnce(AR_PLUGIN_PATH, AR_EXAMPLE_MODEL_COMPILED, "example-1", exampleRequest());
  kvz::autocomplete::KVZAutocompletePersonalizationResponse decoded;
  ASSERT_TRUE(decoded.ParsePartialFromArray(answer.data(), static_cast<int>(answer.size())));
  EXPECT_EQ(decoded.status(), kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_SUCCESS);
  EXPECT_EQ(decoded.model_metadata().model_version(), "example-1");
  EXPECT_EQ(decoded.sections_size(), 3);

  const std::string cli = outputOf(std::string("'") + AR_CLI_PATH + "' --request '" + AR_EXAMPLE_REQUEST +
                                   "' --model '" + AR_EXAMPLE_MODEL_COMPILED +
                                   "' --level enableAutocompleteRankerModule=true"
                                   " --meta MLModelVersionStringKey=s:example-1 --log /dev/null");
  // Compared whole, without printing the bytes.
  EXPECT_TRUE(std::string(answer.begin(), answer.end()) == cli)
      << "the example answered " << answer.size() << " bytes, autocomplete-rank " << cli.size();
}

TEST_F(HostExampleTest, WhatCannotBeLoadedThrowsWithTheReason) {
  struct Case {
    const char* plugin;
    const char* model;
    const char* reason;  // a part of the exception's message
  };
  const Case cases[] = {
      {"no-such-dir/libautocomplete_ranker_plugin.so", AR_EXAMPLE_MODEL_COMPILED, "cannot load bundle"},
      {AR_PLUGIN_PATH, "no-such-dir/ClientRankingModel.drunelc", "no-such-dir/ClientRankingModel.drunelc"},
  };
  for (const Case& c : cases) {
    try {
      example_host::rankOnce(c.plugin, c.model, "example-1", exampleRequest());
      ADD_FAILURE() << c.plugin << " with " << c.model << " ranked";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

}  // namespace
