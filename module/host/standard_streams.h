// The standard streams of a command-line host, kept in their places.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ranker::cli {

// A process started with a standard stream closed would hand that stream's
// number to the next file it opens, and what is meant for the stream would
// land in that file. So each closed one gets /dev/null in its place, opened
// the other way round: a read of standard input, or a write to standard
// output or error, fails with EBADF as it would have on the closed stream.
// Call it first in main, before anything is opened.
inline void keepClosedStandardStreamsClosed() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one: the streams below it are open.
    const int placeholder = ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (placeholder != fd && placeholder != -1) ::close(placeholder);
  }
}

}  // namespace ranker::cli
