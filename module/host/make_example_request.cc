// make-example-request OUT: writes the bytes of the typical ranking request
// (example_request_bytes.h) to OUT.
//
// Exit status: 0 when OUT was written, and after --help; 2 on a usage error
// (no OUT, more than one, or an option other than --help before any --help),
// with a line naming the mistake; 1 when OUT, or the usage, could not be
// written.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "module/host/checked_write.h"
#include "module/host/standard_streams.h"
#include "module/testing/example_request_bytes.h"

namespace {

constexpr const char kUsage[] =
    "usage: make-example-request OUT\n"
    "       make-example-request --help\n"
    "\n"
    "Writes the bytes of the bundled example ranking request to the file OUT (a name that\n"
    "starts with '-' is an option: write ./-name).\n"
    "  -h, --help  print this text to standard output and exit\n";

int usageError(const std::string& message) {
  std::fprintf(stderr, "make-example-request: %s\n%s", message.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // A pipe without reader fails the write, which is reported, instead of
  // ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  const auto closed = ranker::cli::ClosedStandardStreams::keepClosed();
  // The first option decides, as the ranking host's do: --help prints the
  // usage whatever follows it, any other option is a usage error.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      errno = 0;
      if (std::fputs(kUsage, stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "make-example-request: cannot write the usage to standard output: %s\n",
                     std::strerror(errno != 0 ? errno : EIO));
        return 1;
      }
      return 0;
    }
    if (arg.starts_with('-')) return usageError("unknown option: " + std::string(arg));
  }
  if (argc < 2) return usageError("needs the file OUT to write");
  if (argc > 2) {
    std::string names;
    for (int i = 1; i < argc; ++i) names += (i > 1 ? " " : "") + std::string(argv[i]);
    return usageError("takes one file OUT, not " + std::to_string(argc - 1) + ": " + names);
  }
  const std::string bytes = ranker::example::typicalRequestBytes();
  std::FILE* out = ranker::cli::openFile(closed, argv[1], "wb");
  const int error = out == nullptr ? (errno != 0 ? errno : EIO)
                                   : ranker::cli::writeFlushAndClose(out, bytes.data(), bytes.size());
  if (error != 0) {
    std::fprintf(stderr, "make-example-request: cannot write %s: %s\n", argv[1], std::strerror(error));
    return 1;
  }
  return 0;
}
