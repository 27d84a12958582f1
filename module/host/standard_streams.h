// The standard streams of a command-line host, kept in their places.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdio>
#include <optional>
#include <utility>

namespace ranker::cli {

// The standard streams that the process was started with closed. A closed
// stream would hand its number to the next file the process opens, and what
// is meant for the stream would land in that file. So each one gets a
// placeholder in its place: one end of a pipe of its own, the end that the
// stream cannot use (the write end for standard input, the read end for
// standard output and error), so that reading or writing the stream fails
// with EBADF as on the closed stream. Every other name of the stream
// (/dev/stdout, /dev/fd/1, /proc/self/fd/1) reaches that pipe, and is told
// by it.
class ClosedStandardStreams {
 public:
  // Puts the placeholders in place. Call it first in main, before anything
  // is opened.
  static ClosedStandardStreams keepClosed();

  // Whether the name reaches one of the closed streams.
  bool reachedBy(const char* path) const;

 private:
  std::array<std::optional<std::pair<dev_t, ino_t>>, 3> placeholders_;
};

// fopen, except that a name that reaches a closed standard stream fails as
// the stream does: null, with errno EBADF. Opening it would reach the
// placeholder's pipe, which either end may leave waiting forever.
std::FILE* openFile(const ClosedStandardStreams& closed, const char* path, const char* mode);

}  // namespace ranker::cli
