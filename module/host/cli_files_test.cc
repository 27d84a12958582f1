// The file checks and the standard streams of the command-line hosts, on
// temporary files: which names are one file, what a run is refused, and the
// placeholders of closed standard streams.
#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "module/host/file_checks.h"
#include "module/host/standard_streams.h"

namespace {

namespace fs = std::filesystem;
using ranker::cli::ClosedStandardStreams;
using ranker::cli::refuseOutputsOverwritingInputs;
using ranker::cli::RunFile;
using ranker::cli::RunFiles;
using ranker::cli::sameFile;

// Every test works in a folder of its own, which is the working folder, so
// that names can be written as a user writes them ("./a", "dir//a").
class CliFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("cli-files-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "dir");
    fs::current_path(dir_);
    make("a");
    make("dir/a");
  }
  void TearDown() override {
    fs::current_path(home_);
    fs::remove_all(dir_);
  }
  static void make(const std::string& name) { std::ofstream(name) << "bytes of " << name; }
  static RunFile named(const std::string& path) { return RunFile::named("--x", path); }

  fs::path home_, dir_;
};

// Puts `file` in the place of a standard stream for the object's lifetime.
class StreamInPlace {
 public:
  StreamInPlace(int stream, int file) : stream_(stream), saved_(::dup(stream)) { ::dup2(file, stream); }
  ~StreamInPlace() {
    ::dup2(saved_, stream_);
    ::close(saved_);
  }

 private:
  int stream_, saved_;
};

TEST_F(CliFilesTest, NamesOfOneRegularFile) {
  fs::create_hard_link("a", "hard");
  fs::create_symlink("a", "soft");
  fs::create_symlink("soft", "soft-to-soft");
  fs::create_symlink(dir_ / "a", "absolute");
  fs::create_symlink("../a", "dir/up");
  const struct {
    std::string first, second;
    bool same;
  } cases[] = {
      {"a", "a", true},
      {"a", "./a", true},
      {"dir//a", "dir/a", true},
      {"a", (dir_ / "a").string(), true},
      {"a", "hard", true},
      {"a", "soft", true},
      {"a", "soft-to-soft", true},
      {"hard", "absolute", true},
      {"a", "dir/up", true},
      {"a", "dir/a", false},  // the same name in another folder
      {"a", "dir", false},
      {"dir", "dir", false},  // a folder keeps no bytes a write could destroy
      {"a", "not-made", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sameFile(named(c.first), named(c.second)), c.same) << c.first << " and " << c.second;
    EXPECT_EQ(sameFile(named(c.second), named(c.first)), c.same) << c.second << " and " << c.first;
  }
}

// Names not yet made are one file when they would be made at one place:
// links are followed, dangling ones too, from the folder of each link.
TEST_F(CliFilesTest, NamesOfOneFileNotYetMade) {
  fs::create_symlink("new", "dangling");
  fs::create_symlink("dangling", "dangling-to-dangling");
  fs::create_symlink("x", "dir/dangling");  // dir/x
  fs::create_symlink("missing/x", "into-missing");
  fs::create_symlink("loop", "loop");
  const struct {
    std::string first, second;
    bool same;
  } cases[] = {
      {"new", "new", true},
      {"new", "./new", true},
      {"new", "dir/../new", true},
      {"dangling", "new", true},
      {"dangling-to-dangling", "./new", true},
      {"dir/dangling", "dir//x", true},
      {"dir/dangling", "x", false},
      {"new", "dir/new", false},
      {"new", "other", false},
      {"into-missing", "missing/x", false},  // no folder to make it in
      {"loop", "loop", false},
      {"new/", "new/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sameFile(named(c.first), named(c.second)), c.same) << c.first << " and " << c.second;
    EXPECT_EQ(sameFile(named(c.second), named(c.first)), c.same) << c.second << " and " << c.first;
  }
}

// A working folder whose absolute path is longer than PATH_MAX: the names
// are compared without ever making them absolute.
TEST_F(CliFilesTest, AFolderDeeperThanPathMax) {
  const std::string part(200, 'd');
  std::size_t depth = dir_.string().size();
  while (depth <= PATH_MAX) {
    ASSERT_EQ(::mkdir(part.c_str(), 0700), 0) << std::strerror(errno);
    ASSERT_EQ(::chdir(part.c_str()), 0) << std::strerror(errno);
    depth += part.size() + 1;
  }
  ASSERT_EQ(::symlink("target", "link"), 0);
  ASSERT_EQ(::symlink("file", "to-file"), 0);
  make("file");
  EXPECT_TRUE(sameFile(named("link"), named("target")));
  EXPECT_TRUE(sameFile(named("link"), named("./target")));
  EXPECT_FALSE(sameFile(named("link"), named("other")));
  EXPECT_TRUE(sameFile(named("to-file"), named("./file")));
  EXPECT_FALSE(sameFile(named("to-file"), named("link")));
}

// Pipes, sockets, FIFOs and character devices keep no bytes that a write
// could destroy: they are never one file with anything, themselves included.
TEST_F(CliFilesTest, NoStreamOrDeviceIsOneFile) {
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "socket");
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  for (const char* name : {"fifo", "socket", "/dev/null"}) {
    EXPECT_FALSE(sameFile(named(name), named(name))) << name;
  }
  ::close(listening);

  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  {
    StreamInPlace in(STDIN_FILENO, pair[0]), out(STDOUT_FILENO, pair[0]);
    const bool same = sameFile(RunFile::standardStream(STDIN_FILENO, "in"), RunFile::standardStream(STDOUT_FILENO, "out"));
    EXPECT_FALSE(same);
  }
  ::close(pair[0]);
  ::close(pair[1]);
}

// A standard stream that is a regular file is that file by every name:
// its own, /dev/stdout, /proc/self/fd/N.
TEST_F(CliFilesTest, AStandardStreamThatIsARegularFile) {
  const int file = ::open("a", O_WRONLY | O_APPEND);
  ASSERT_GE(file, 0);
  std::vector<std::pair<std::string, bool>> seen;
  {
    StreamInPlace out(STDOUT_FILENO, file);
    const RunFile standardOutput = RunFile::standardStream(STDOUT_FILENO, "standard output");
    for (const char* name : {"a", "./a", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "dir/a"}) {
      seen.emplace_back(name, sameFile(standardOutput, named(name)));
    }
  }
  ::close(file);
  const std::vector<std::pair<std::string, bool>> expected = {
      {"a", true}, {"./a", true}, {"/dev/stdout", true}, {"/dev/fd/1", true}, {"/proc/self/fd/1", true},
      {"dir/a", false}};
  EXPECT_EQ(seen, expected);
}

// The checks and their order: standard error first, then the answer
// against the log, then each output against each input.
TEST_F(CliFilesTest, WhatARunIsRefused) {
  fs::create_symlink("T", "link-to-T");
  const RunFile request = RunFile::named("--request", "a");
  const RunFile model = RunFile::named("--model", "dir/a");
  const RunFile standardOutput = RunFile::standardStream(STDOUT_FILENO, "standard output (the answer)");
  const struct {
    std::string what;
    std::optional<RunFile> answer, log;
    std::optional<std::string> message;
  } cases[] = {
      {"two new files", RunFile::named("--out", "O"), RunFile::named("--log", "L"), std::nullopt},
      {"the answer over the request", RunFile::named("--out", "./a"), std::nullopt,
       "--out ./a would overwrite the file of --request a"},
      {"the log over the model", RunFile::named("--out", "O"), RunFile::named("--log", "dir//a"),
       "--log dir//a would overwrite the file of --model dir/a"},
      {"one new file by a dangling link", RunFile::named("--out", "T"), RunFile::named("--log", "link-to-T"),
       "the answer and the log would go to the same file: T and link-to-T"},
      {"one new file by two spellings", RunFile::named("--out", "O"), RunFile::named("--log", "./O"),
       "the answer and the log would go to the same file: O and ./O"},
      {"the log over the request, where the answer and the log also meet", RunFile::named("--out", "a"),
       RunFile::named("--log", "a"), "the answer and the log would go to the same file: a"},
      {"both on standard output", standardOutput, RunFile::standardStream(STDOUT_FILENO, "standard output (the log)"),
       "the answer and the log would go to the same file: standard output"},
      {"no answer, no log", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    RunFiles files{{request, model}, c.answer, c.log};
    const auto refusal = refuseOutputsOverwritingInputs(files);
    ASSERT_EQ(refusal.has_value(), c.message.has_value()) << c.what;
    if (refusal) {
      EXPECT_EQ(refusal->message, *c.message) << c.what;
    }
  }
}

// Standard error takes every message, so it is an output in every run:
// when it is the file of an input the refusal has no message (nothing may
// be written), whatever else is wrong; when it is any other file, the other
// checks speak.
TEST_F(CliFilesTest, StandardErrorIsAnOutputOfEveryRun) {
  const int file = ::open("dir/a", O_WRONLY | O_APPEND);
  ASSERT_GE(file, 0);
  std::optional<ranker::cli::Refusal> asInput, asInputWithMore, asOtherFile, asAnswer;
  {
    StreamInPlace error(STDERR_FILENO, file);
    const RunFile standardError = RunFile::standardStream(STDERR_FILENO, "standard error (the log)");
    asInput = refuseOutputsOverwritingInputs({{RunFile::named("--model", "dir/a")}, std::nullopt, std::nullopt});
    asInputWithMore = refuseOutputsOverwritingInputs(
        {{RunFile::named("--request", "a"), RunFile::named("--model", "./dir/a")}, RunFile::named("--out", "a"),
         standardError});
    asOtherFile = refuseOutputsOverwritingInputs({{RunFile::named("--request", "a")}, std::nullopt, std::nullopt});
    asAnswer = refuseOutputsOverwritingInputs({{RunFile::named("--request", "a")}, RunFile::named("--out", "dir/a"),
                                               standardError});
  }
  ::close(file);
  ASSERT_TRUE(asInput.has_value());
  EXPECT_EQ(asInput->message, "");
  ASSERT_TRUE(asInputWithMore.has_value());
  EXPECT_EQ(asInputWithMore->message, "");
  EXPECT_FALSE(asOtherFile.has_value());
  ASSERT_TRUE(asAnswer.has_value());
  EXPECT_EQ(asAnswer->message, "the answer and the log would go to the same file: dir/a and standard error");
}

// One standard input and output on one socket (a peer writes the request in
// and reads the answer back) is no file the run both reads and writes.
TEST_F(CliFilesTest, OneSocketForStandardInputAndOutput) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::optional<ranker::cli::Refusal> refusal;
  {
    StreamInPlace in(STDIN_FILENO, pair[1]), out(STDOUT_FILENO, pair[1]);
    refusal = refuseOutputsOverwritingInputs(
        {{RunFile::standardStream(STDIN_FILENO, "--request - (standard input)")},
         RunFile::standardStream(STDOUT_FILENO, "standard output (the answer)"), RunFile::named("--log", "/dev/null")});
  }
  ::close(pair[0]);
  ::close(pair[1]);
  EXPECT_FALSE(refusal.has_value()) << refusal->message;
}

// In a child process: closes the streams named, keeps them closed, and
// reports on a pipe each thing that is not as it should be.
std::string closedStreamsFaults(std::vector<int> streams) {
  int report[2];
  if (::pipe(report) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    const int out = ::fcntl(report[1], F_DUPFD_CLOEXEC, 10);  // above every standard stream
    auto fault = [out](const std::string& what) { (void)!::write(out, (what + "\n").data(), what.size() + 1); };
    struct stat before[3];
    bool open[3];
    for (int fd = 0; fd <= 2; ++fd) open[fd] = ::fstat(fd, &before[fd]) == 0;
    for (const int fd : streams) ::close(fd);
    const auto closed = ClosedStandardStreams::keepClosed();
    char byte = 'x';
    for (int fd = 0; fd <= 2; ++fd) {
      const bool wasClosed = std::find(streams.begin(), streams.end(), fd) != streams.end();
      const std::string n = std::to_string(fd);
      for (const std::string& name : {"/dev/fd/" + n, "/proc/self/fd/" + n}) {
        if (closed.reachedBy(name.c_str()) != wasClosed) fault(name + " reached: " + (wasClosed ? "no" : "yes"));
      }
      struct stat now;
      if (::fstat(fd, &now) != 0) {
        fault("stream " + n + " has no file");
        continue;
      }
      if (!wasClosed) {
        if (open[fd] && (now.st_dev != before[fd].st_dev || now.st_ino != before[fd].st_ino)) {
          fault("stream " + n + " was replaced");
        }
        continue;
      }
      errno = 0;
      const ssize_t used = fd == 0 ? ::read(fd, &byte, 1) : ::write(fd, &byte, 1);
      if (used != -1 || errno != EBADF) fault("stream " + n + " can be used: " + std::to_string(used));
      errno = 0;
      if (ranker::cli::openFile(closed, ("/dev/fd/" + n).c_str(), fd == 0 ? "rb" : "wb") != nullptr || errno != EBADF) {
        fault("/dev/fd/" + n + " opens");
      }
    }
    // A file opened now takes a number above the standard streams.
    const int next = ::open("/dev/null", O_RDONLY);
    if (next <= 2) fault("a file opened as stream " + std::to_string(next));
    if (closed.reachedBy("/dev/null")) fault("/dev/null reached");
    ::_exit(0);
  }
  ::close(report[1]);
  std::string faults;
  char buffer[512];
  for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;) faults.append(buffer, got);
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) faults += "the child failed\n";
  return faults;
}

TEST(ClosedStandardStreams, StayClosedByEveryName) {
  const std::vector<std::vector<int>> cases = {{}, {0}, {1}, {2}, {0, 1}, {0, 2}, {1, 2}, {0, 1, 2}};
  for (const auto& streams : cases) {
    EXPECT_EQ(closedStreamsFaults(streams), "") << ::testing::PrintToString(streams);
  }
}

}  // namespace
