// Writing a whole file through a stdio stream, for the command-line hosts,
// with the reason of the first failure.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>

namespace ranker::cli {

// Writes the bytes to the stream, flushes it and closes it: the flush and
// the close report what the buffered write could not. Returns 0, or the
// error number of the first failure (EIO when the library left none).
inline int writeFlushAndClose(std::FILE* out, const void* data, std::size_t size) {
  int error = 0;
  auto check = [&error](bool ok) {
    if (!ok && error == 0) error = errno != 0 ? errno : EIO;
    errno = 0;
  };
  errno = 0;
  check(std::fwrite(data, 1, size, out) == size);
  check(std::fflush(out) == 0);
  check(std::fclose(out) == 0);
  return error;
}

}  // namespace ranker::cli
