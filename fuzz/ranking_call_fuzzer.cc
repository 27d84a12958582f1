// The whole ranking call through the module: the first bytes choose the
// model, the experiment levels and the metadata dictionary, the rest is the
// request. Every answer must keep the module's promise (see answerFault).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "fuzz/ranking_call.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silenceLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  const size_t head = std::min(size, fuzz::Choices::kBytes);
  const fuzz::RankingCall call(fuzz::Choices::decode(input.first(head)));
  const std::span<const uint8_t> request = input.subspan(head);
  const std::string fault = fuzz::answerFault(call, request, call.rank(request));
  if (!fault.empty()) {
    std::fprintf(stderr, "broken promise: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
