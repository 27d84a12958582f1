#include "module/host/standard_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ranker::cli {

ClosedStandardStreams ClosedStandardStreams::keepClosed() {
  ClosedStandardStreams closed;
  // In order, so that each pipe's ends take this number and numbers above it
  // (the streams below are open), never a stream still to be looked at that
  // is open.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) continue;
    const int kept = fd == STDIN_FILENO ? ends[1] : ends[0];
    const bool placed = kept == fd || ::dup3(kept, fd, O_CLOEXEC) == fd;
    for (const int end : ends) {
      if (end != fd || !placed) ::close(end);  // not placed: the stream stays closed, as it came
    }
    if (!placed) continue;
    struct stat info;
    if (::fstat(fd, &info) == 0) closed.placeholders_[fd] = std::pair(info.st_dev, info.st_ino);
  }
  return closed;
}

bool ClosedStandardStreams::reachedBy(const char* path) const {
  const bool anyClosed = placeholders_[0] || placeholders_[1] || placeholders_[2];
  struct stat info;
  if (!anyClosed || ::stat(path, &info) != 0) return false;
  for (const auto& placeholder : placeholders_) {
    if (placeholder && placeholder->first == info.st_dev && placeholder->second == info.st_ino) return true;
  }
  return false;
}

std::FILE* openFile(const ClosedStandardStreams& closed, const char* path, const char* mode) {
  if (closed.reachedBy(path)) {
    errno = EBADF;
    return nullptr;
  }
  return std::fopen(path, mode);
}

}  // namespace ranker::cli
