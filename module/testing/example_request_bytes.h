// The typical request's bytes (example_request.h), for a program that only
// writes them: this header leaves out the message classes, whose headers
// take most of a unit's compile time.
#pragma once

#include <string>

namespace ranker::example {

// typicalRequest(), serialized without the required-field check.
std::string typicalRequestBytes();

}  // namespace ranker::example
