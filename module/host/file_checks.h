// Whether a command-line run would write over a file it reads, told before
// any file is opened.
//
//   RunFiles files;
//   files.inputs.push_back(RunFile::named("--request", "R"));
//   files.answer = RunFile::named("--out", "./R");
//   if (auto refusal = refuseOutputsOverwritingInputs(files)) ...  // "--out ./R would overwrite ..."
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ranker::cli {

// A file a run reads or writes: a name, or a standard stream.
struct RunFile {
  std::string label;  // how a message names it: "--out ./R", "standard error (the log)"
  std::string path;   // the name given; empty for a standard stream
  int stream = -1;    // STDIN_FILENO, STDOUT_FILENO or STDERR_FILENO; -1 for a name

  // Labelled "OPTION PATH".
  static RunFile named(std::string_view option, std::string path);
  static RunFile standardStream(int stream, std::string label);
};

// Whether the two are one file that a write through either could destroy:
// both regular files with the same device and inode, or neither made yet and
// both to be made at one place, the same last name in the same folder (told
// by its device and inode, so at any depth), links followed, dangling ones
// too. Pipes, sockets, FIFOs, devices and folders are never one file with
// anything.
bool sameFile(const RunFile& a, const RunFile& b);

// The files of one run.
struct RunFiles {
  std::vector<RunFile> inputs;
  std::optional<RunFile> answer;
  std::optional<RunFile> log;  // standard error when it is the default log
};

struct Refusal {
  // The line that names the mistake. Empty when standard error is itself a
  // file the run reads: then nothing may be written anywhere, and the exit
  // status is the one answer.
  std::string message;
};

// Refuses, in this order: standard error (always an output, since it takes
// every message) when it is the file of an input; the answer and the log on
// one stream or in one file, where each would overwrite the other; an output
// that is the file of an input. Looks at each file once.
std::optional<Refusal> refuseOutputsOverwritingInputs(const RunFiles& files);

}  // namespace ranker::cli
