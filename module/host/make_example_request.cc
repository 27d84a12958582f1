// make-example-request OUT: writes the bytes of the typical ranking request
// (example_request_bytes.h) to OUT.
#include <cstdio>
#include <fstream>
#include <string>

#include "module/testing/example_request_bytes.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-example-request OUT\n");
    return 2;
  }
  const std::string bytes = ranker::example::typicalRequestBytes();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "make-example-request: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
