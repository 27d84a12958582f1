// Round trip of one root message of the wire protocol (AR_FUZZ_MESSAGE,
// declared in AR_FUZZ_HEADER): bytes that parse must write back to bytes that
// parse again and write back to exactly the same bytes, and a copy of the
// message must write the same bytes as the message.
#include AR_FUZZ_HEADER

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"

using Message = AR_FUZZ_MESSAGE;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Message first;
  if (!first.ParsePartialFromArray(data, static_cast<int>(size))) return 0;

  std::string once;
  FUZZ_CHECK(first.SerializePartialToString(&once));
  FUZZ_CHECK(once.size() == first.ByteSizeLong());

  const Message copy(first);
  std::string copied;
  FUZZ_CHECK(copy.SerializePartialToString(&copied));
  FUZZ_CHECK(copied == once);

  Message second;
  FUZZ_CHECK(second.ParsePartialFromString(once));
  std::string twice;
  FUZZ_CHECK(second.SerializePartialToString(&twice));
  FUZZ_CHECK(twice == once);

  // A cleared message reads the bytes as a fresh one does.
  first.Clear();
  FUZZ_CHECK(first.ParsePartialFromString(once));
  std::string again;
  FUZZ_CHECK(first.SerializePartialToString(&again));
  FUZZ_CHECK(again == once);
  return 0;
}
