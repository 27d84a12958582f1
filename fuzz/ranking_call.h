// The whole ranking call as a host makes it, driven by a few choice bytes, for
// the ranking fuzz target and the tests of hostile requests.
//
//   fuzz::RankingCall call(fuzz::Choices::decode(leadingBytes));
//   fuzz::Bytes answer = call.rank(requestBytes);
//   std::string fault = fuzz::answerFault(call, requestBytes, answer);  // "" when sound
//
// The choices pick the host's model (none, the bundled example model, small
// forests, a model answering scripted probabilities, a model that fails or
// throws), the experiment levels of the seven factors (absent, or values
// including 0, negative, huge, infinite and NaN), and the metadata
// dictionary (absent, or each key absent, of the right kind, of an odd but
// right kind, or of the wrong kind).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/host/atlo_intelligence.h"

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

struct Choices {
  static constexpr std::size_t kBytes = 8;

  std::uint8_t model = 0;       // bits 0-2: which model; bit 3: notify first; bit 4: no metadata
  std::uint8_t modelParam = 0;  // varies the scripted model's answers
  std::uint8_t enable = 0;      // bits 0-1: 0, 1 true; 2 absent; 3 a number level (bits 2-5)
  std::uint8_t factors[3] = {};     // six 4-bit levels: 0 absent, else a value of the table
  std::uint8_t metadata[2] = {};    // eight 2-bit keys: absent, right, odd, wrong kind

  // Missing bytes count as zero.
  static Choices decode(std::span<const std::uint8_t> bytes);
};

class RankingCall {
 public:
  // Publishes the levels of the choices to the process-wide experiment
  // client and builds the manager.
  explicit RankingCall(const Choices& choices);

  // One rank call through the process's ranking module.
  Bytes rank(std::span<const std::uint8_t> request) const;

  bool hasModel() const { return hasModel_; }
  bool enabled() const { return enabled_; }
  bool hasWrongKindMetadata() const { return wrongKindMetadata_; }

 private:
  std::shared_ptr<const platform::atlo::AutocompleteManager> manager_;
  bool hasModel_ = false;
  bool enabled_ = false;
  bool wrongKindMetadata_ = false;
};

// What is wrong with the answer to `request`, or "" when it keeps the
// module's promise: a ranking response that parses with the runtime's
// default nesting limit, with a status the module sets (1, 2, 4 or 5); a status-5 answer is exactly the status, and it is the answer
// whenever the host has no model or the module is disabled; metadata of the
// wrong kind on a ranked request gives exactly the processing-error status;
// a ranked response places every entry of the request exactly once.
std::string answerFault(const RankingCall& call, std::span<const std::uint8_t> request, const Bytes& answer);

// Silences the process and system logs (their lines are still formatted).
void silenceLogs();

}  // namespace fuzz
