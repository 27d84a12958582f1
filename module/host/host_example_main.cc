// The host example as a program, the one the documentation builds with a
// single compiler line:
//
//   my-host PLUGIN MODEL.drunelc REQUEST > RESPONSE
//
// It ranks the request file once with rankOnce (host_example.cc) and writes
// the serialized response to standard output; the log lines go to standard
// error, the platform logs' default. Exits 0 once the response is written,
// 2 on wrong arguments, 1 on any failure, with one line on standard error.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "module/host/host_example.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PLUGIN MODEL.drunelc REQUEST > RESPONSE\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[3], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read %s: %s\n", argv[0], argv[3], std::strerror(errno));
    return 1;
  }
  std::vector<std::uint8_t> request{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[3]);
    return 1;
  }
  try {
    const std::vector<std::uint8_t> response = example_host::rankOnce(argv[1], argv[2], "example-1", std::move(request));
    if (std::fwrite(response.data(), 1, response.size(), stdout) != response.size() || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "%s: cannot write the response: %s\n", argv[0], std::strerror(errno));
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
