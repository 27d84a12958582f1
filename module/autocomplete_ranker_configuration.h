// The experiment settings: the seven tuning values of the ranking
// (AutocompleteRankerConfiguration), read from the experiment service for
// every request, and their configuration line.
#pragma once

#include <string>
#include <string_view>

#include "ranker/ranker_configuration.h"

namespace platform::quorb {
class QRBClient;
}

namespace ranker {

// The experiment service's namespace of the seven factors.
inline constexpr std::string_view kExperimentNamespace = "ATLO_SRP_AUTOCOMPLETE";

// readExperimentConfiguration: each factor of kExperimentNamespace, in field
// order; a factor without a level keeps its default. Values pass unchecked
// (negative, zero and not-a-number values included).
AutocompleteRankerConfiguration readExperimentConfiguration(const platform::quorb::QRBClient& client);

// The shortest decimal text that reads back as the same double, plain for
// 1e-4 <= |value| < 1e16 and zero, where a whole number keeps one digit
// after the point (600.0, 100000.0, 0.0005, 0.0, -0.0); with an exponent
// outside that range (1e-05, 1e+16).
std::string shortestDoubleText(double value);

// The configuration line: "⚙️ Quorb Configuration: enableRankerModule=false, viewportFreshness=600.0, …"
std::string configurationLine(const AutocompleteRankerConfiguration& configuration);

}  // namespace ranker
