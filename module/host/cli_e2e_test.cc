// autocomplete-rank end to end: the bundled example request and model, the
// options, the log file and the exit statuses; and make-example-request's.
#include <fcntl.h>
#include <link.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "autocomplete/ranking_exchange.pb.h"
#include "wire_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> readLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("autocomplete-rank-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path file(const std::string& name) const { return dir_ / name; }

  // Runs the program with the arguments (each quoted for the shell) in the
  // test's folder; returns its exit status, or -1 when a signal ended it.
  // Standard error goes to file("stderr") unless the redirection sends it
  // elsewhere.
  int run(const std::vector<std::string>& args, const std::string& redirect = "") const {
    return runProgram(AR_CLI_PATH, args, redirect);
  }
  int runProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& redirect = "") const {
    std::string command = "cd '" + dir_.string() + "' && '" + program + "'";
    for (const auto& a : args) command += " '" + a + "'";
    command += " 2>'" + file("stderr").string() + "' " + redirect;
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Ranks the example request with the arguments added; returns the response.
  kvz::autocomplete::KVZAutocompletePersonalizationResponse rank(std::vector<std::string> args) {
    std::vector<std::string> all = {"--request", AR_EXAMPLE_REQUEST, "--out", file("out").string(),
                                    "--log", file("log").string()};
    all.insert(all.end(), args.begin(), args.end());
    EXPECT_EQ(run(all), 0) << readFile(file("stderr"));
    kvz::autocomplete::KVZAutocompletePersonalizationResponse response;
    const std::string bytes = readFile(file("out"));
    EXPECT_TRUE(response.ParsePartialFromString(bytes));
    return response;
  }

  fs::path dir_;
};

constexpr const char* kEnable = "enableAutocompleteRankerModule=true";

TEST_F(CliTest, RanksTheExampleRequestWithTheExampleModel) {
  const auto response = rank({"--model", AR_EXAMPLE_MODEL_COMPILED, "--level", kEnable});
  EXPECT_EQ(response.status(), kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_SUCCESS);
  ASSERT_EQ(response.sections_size(), 3);
  int entries = 0;
  for (const auto& s : response.sections()) entries += s.entries_size();
  EXPECT_EQ(entries, 20);
  EXPECT_EQ(response.sections(0).entries_size(), 3);
  for (const auto& e : response.sections(2).entries()) EXPECT_TRUE(e.has_score());

  const auto lines = readLines(file("log"));
  ASSERT_GT(lines.size(), 12u);
  EXPECT_EQ(lines[0], "AutocompleteRanker debug: 🔄 Initialized AutocompleteRankerModule");
  EXPECT_EQ(lines[1], "AutocompleteRanker debug: 🔍 Starting autocomplete ranking process");
  EXPECT_EQ(lines[2],
            "AutocompleteRanker debug: ⚙️ Quorb Configuration: enableRankerModule=true, "
            "viewportFreshness=600.0, scoreDemotion=10.0, distanceThreshold=50000.0, "
            "ageThreshold=86400.0, serverScoreAdjustment=0.0, lengthThreshold=0.0");
  EXPECT_EQ(lines[3], "[XGBAutocompleteRanker] 🚀 Starting ranking process with parameters:");
  EXPECT_TRUE(std::regex_match(lines.back(), std::regex("AutocompleteRanker debug: 🏁 Ranking completed "
                                                        "successfully in [0-9]+\\.[0-9]{2} ms")));
  for (std::size_t i = 3; i + 1 < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with("[XGBAutocompleteRanker] ")) << lines[i];
  }

  // The source model, compiled in memory, ranks the same.
  const std::string compiledAnswer = readFile(file("out"));
  rank({"--model", AR_EXAMPLE_MODEL_SOURCE, "--level", kEnable});
  EXPECT_EQ(readFile(file("out")), compiledAnswer);
}

TEST_F(CliTest, WithoutModelTheAnswerIsStatusFiveAndTheLogIsShort) {
  rank({"--level", kEnable});
  EXPECT_EQ(readFile(file("out")), std::string("\x20\x05", 2));
  const auto lines = readLines(file("log"));
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[11], "[XGBAutocompleteRanker] ⏹️ No model available from KVZ. Disabling module");
}

TEST_F(CliTest, LevelsAndTheirNamespaces) {
  struct Case {
    std::vector<std::string> levels;
    int status;
  };
  const Case cases[] = {
      {{}, 5},
      {{"OTHER:enableAutocompleteRankerModule=true"}, 5},
      {{"ATLO_SRP_AUTOCOMPLETE:enableAutocompleteRankerModule=true"}, 1},
      {{kEnable, "lengthThreshold=6"}, 5},  // "coffee" is six bytes
      {{kEnable, "lengthThreshold=5.5"}, 1},
      {{kEnable, "enableAutocompleteRankerModule=false"}, 5},  // the last level wins
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--model", AR_EXAMPLE_MODEL_COMPILED};
    for (const auto& l : c.levels) {
      args.push_back("--level");
      args.push_back(l);
    }
    EXPECT_EQ(static_cast<int>(rank(args).status()), c.status) << ::testing::PrintToString(c.levels);
  }
}

// Ordinary levels are written plain whatever their digit count; only
// magnitudes below 1e-4 or from 1e16 on take an exponent.
TEST_F(CliTest, ConfigurationLineWritesOrdinaryLevelsPlain) {
  rank({"--level", kEnable, "--level", "viewportFreshnessThreshold=0.0005", "--level", "scoreDemotionFactor=12000000",
        "--level", "distanceThresholdForSuppression=100000", "--level", "ageThresholdForDistanceSuppression=1e16",
        "--level", "serverScoreAdjustment=0.00001", "--level", "lengthThreshold=123456789"});
  const auto lines = readLines(file("log"));
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines[2],
            "AutocompleteRanker debug: ⚙️ Quorb Configuration: enableRankerModule=true, "
            "viewportFreshness=0.0005, scoreDemotion=12000000.0, distanceThreshold=100000.0, "
            "ageThreshold=1e+16, serverScoreAdjustment=1e-05, lengthThreshold=123456789.0");
}

TEST_F(CliTest, MetadataEntries) {
  auto response = rank({"--model", AR_EXAMPLE_MODEL_COMPILED, "--level", kEnable,
                        "--meta", "MLModelVersionStringKey=s:first",
                        "--meta", "MLModelVersionStringKey=s:v=2:beta",
                        "--meta", "QuorbExperimentDeploymentID=n:-1",
                        "--meta", "QuorbRolloutDeploymentID=n:2.5",
                        "--meta", "QuorbTreatmentID=s:"});
  EXPECT_EQ(response.status(), kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_SUCCESS);
  EXPECT_EQ(response.model_metadata().model_version(), "v=2:beta");
  EXPECT_EQ(response.model_metadata().rollout_deployment_id(), "2.5");
  EXPECT_EQ(response.experiment_metadata().experiment_deployment_id(), 4294967295u);
  EXPECT_TRUE(response.experiment_metadata().has_treatment_id());
  EXPECT_FALSE(response.model_metadata().has_rollout_id());

  // A deployment id keeps the low 32 bits of the number given: the
  // experiment metadata (response field 2) holds field 2 = n mod 2^32.
  const struct {
    const char* number;
    const char* experimentMetadataHex;
  } deployments[] = {
      {"3000000000", "10 80 BC C1 96 0B"},
      {"4294967295", "10 FF FF FF FF 0F"},
      {"-1", "10 FF FF FF FF 0F"},
      {"4294967301", "10 05"},  // 2^32 + 5
      {"-2147483649", "10 FF FF FF FF 07"},
      // Another number is made an integer first, truncated toward zero and
      // saturated at the 64-bit limits; NaN is 0.
      {"12.7", "10 0C"},
      {"-0.5", "10 00"},
      {"9223372036854775808", "10 FF FF FF FF 0F"},  // 2^63
      {"1e400", "10 FF FF FF FF 0F"},
      {"-9223372036854775809", "10 00"},
      {"nan", "10 00"},
  };
  for (const auto& d : deployments) {
    response = rank({"--model", AR_EXAMPLE_MODEL_COMPILED, "--level", kEnable, "--meta",
                     std::string("QuorbExperimentDeploymentID=n:") + d.number});
    std::string bytes;
    ASSERT_TRUE(response.experiment_metadata().SerializePartialToString(&bytes));
    EXPECT_EQ(wire::ToHex(bytes), d.experimentMetadataHex) << d.number;
  }

  // A number where text is expected ends the request with status 4 alone.
  rank({"--model", AR_EXAMPLE_MODEL_COMPILED, "--level", kEnable, "--meta", "QuorbExperimentID=n:5"});
  EXPECT_EQ(readFile(file("out")), std::string("\x20\x04", 2));

  // No dictionary at all answers as an empty one.
  const std::string empty = (rank({"--model", AR_EXAMPLE_MODEL_COMPILED, "--level", kEnable}), readFile(file("out")));
  rank({"--model", AR_EXAMPLE_MODEL_COMPILED, "--level", kEnable, "--no-metadata"});
  EXPECT_EQ(readFile(file("out")), empty);
}

TEST_F(CliTest, RequestFromStandardInputAndOutputToStandardOutput) {
  ASSERT_EQ(run({"--request", "-", "--model", AR_EXAMPLE_MODEL_COMPILED, "--level", kEnable, "--log",
                 file("log").string()},
                "<'" + std::string(AR_EXAMPLE_REQUEST) + "' >'" + file("stdout").string() + "'"),
            0);
  rank({"--model", AR_EXAMPLE_MODEL_COMPILED, "--level", kEnable});
  EXPECT_EQ(readFile(file("stdout")), readFile(file("out")));
}

TEST_F(CliTest, LogFileIsTruncatedFirst) {
  writeFile(file("log"), std::string(10000, 'x') + "\n");
  rank({});
  EXPECT_EQ(readFile(file("log")).find('x'), std::string::npos);
}

TEST_F(CliTest, ExitStatuses) {
  writeFile(file("bad.drunel"), "{ not a model");
  writeFile(file("bad.drunelc"), "not compiled either");
  struct Case {
    std::vector<std::string> args;
    int exit;
  };
  const std::string request = AR_EXAMPLE_REQUEST;
  const Case cases[] = {
      {{}, 2},
      {{"--request"}, 2},
      {{"--request", request, "--frobnicate"}, 2},
      {{"--request", request, "--level", "noValue"}, 2},
      {{"--request", request, "--level", "f=maybe"}, 2},
      {{"--request", request, "--meta", "k=x:1"}, 2},
      {{"--request", request, "--meta", "k=n:twelve"}, 2},
      {{"--compile", file("bad.drunel").string()}, 2},
      {{"--compile", AR_EXAMPLE_MODEL_SOURCE, "--out", file("x").string(), "--request", request}, 2},
      {{"--request", file("missing.bin").string()}, 1},
      {{"--request", request, "--model", file("missing.drunelc").string()}, 1},
      {{"--request", request, "--model", file("bad.drunel").string()}, 1},
      {{"--request", request, "--model", file("bad.drunelc").string()}, 1},
      {{"--compile", file("bad.drunel").string(), "--out", file("x.drunelc").string()}, 1},
      {{"--request", request, "--log", (dir_ / "no" / "such" / "dir").string()}, 1},
      {{"--request", request, "--out", file("out").string()}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.args), c.exit) << ::testing::PrintToString(c.args);
    const std::string err = readFile(file("stderr"));
    if (c.exit == 1) {
      EXPECT_TRUE(err.starts_with("autocomplete-rank: ")) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line: " << err;
    }
    if (c.exit == 2) {
      EXPECT_NE(err.find("usage: autocomplete-rank"), std::string::npos) << err;
    }
  }
}

// Mistakes that would pass unnoticed are usage errors: exit 2 with a line
// that names the mistake, then the usage, and nothing ranked or written.
TEST_F(CliTest, RefusesMistakesThatWouldPassUnnoticed) {
  const std::string out = file("out").string();
  writeFile(file("out"), "before");
  fs::create_symlink(file("out"), file("link"));
  fs::create_hard_link(file("out"), file("hard"));
  const std::string sameFile = "the answer and the log would go to the same file: ";
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string redirect = "";
  };
  auto badValue = [](const std::string& level) {
    return Case{{"--level", level}, "--level value must be true, false or a finite decimal number: " + level};
  };
  const Case cases[] = {
      badValue("lengthThreshold=nan"),
      badValue("lengthThreshold=-nan"),
      badValue("lengthThreshold=inf"),
      badValue("lengthThreshold=0x10"),
      badValue("lengthThreshold=1e400"),
      badValue("lengthThreshold=-1e400"),
      badValue("lengthThreshold= 5"),
      badValue("lengthThreshold=5 "),
      badValue("lengthThreshold=1e"),
      badValue("lengthThreshold=."),
      badValue("lengthThreshold=1.2.3"),
      badValue("lengthThreshold=--5"),
      badValue("lengthThreshold=5f"),
      badValue("enableAutocompleteRankerModule=True"),
      {{"--level", "a:b:c=1"}, "--level needs [NAMESPACE:]FACTOR=VALUE with one colon at most: a:b:c=1"},
      {{"--out", out, "--log", out}, sameFile + out},
      {{"--out", out, "--log", dir_.string() + "/./out"}, sameFile + out + " and " + dir_.string() + "/./out"},
      {{"--out", "new", "--log", "./new"}, sameFile + "new and ./new"},  // relative to the test's folder
      {{"--out", file("link").string(), "--log", out}, sameFile + file("link").string() + " and " + out},
      {{"--out", out, "--log", file("hard").string()}, sameFile + out + " and " + file("hard").string()},
      {{"--out", "-", "--log", "-"}, sameFile + "standard output"},
      {{"--log", "-"}, sameFile + "standard output", ">'" + file("stdout").string() + "'"},
      {{"--log", "/dev/stdout"}, sameFile + "standard output and /dev/stdout", ">'" + out + "'"},
      {{"--no-metadata", "--meta", "k=s:v"}, "--no-metadata and --meta exclude each other"},
      {{"--meta", "k=s:v", "--no-metadata"}, "--no-metadata and --meta exclude each other"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--request", AR_EXAMPLE_REQUEST, "--model", AR_EXAMPLE_MODEL_COMPILED};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto lacks = [&](const char* option) { return std::find(c.args.begin(), c.args.end(), option) == c.args.end(); };
    if (lacks("--out") && c.redirect.empty()) args.insert(args.end(), {"--out", out});
    if (lacks("--log")) args.insert(args.end(), {"--log", file("log").string()});
    EXPECT_EQ(run(args, c.redirect), 2) << ::testing::PrintToString(c.args);
    const std::string err = readFile(file("stderr"));
    EXPECT_TRUE(err.starts_with("autocomplete-rank: " + c.message + "\nusage: autocomplete-rank")) << err;
    if (c.redirect.empty()) {
      EXPECT_EQ(readFile(file("out")), "before") << ::testing::PrintToString(c.args);
    }
    writeFile(file("out"), "before");
  }
  EXPECT_FALSE(fs::exists(file("new")));
}

// A level's value is true, false or a finite decimal number, with or
// without a sign, a point or an exponent; a device may take both the answer
// and the log.
TEST_F(CliTest, AcceptedLevelValuesAndOutputs) {
  const struct {
    const char* value;
    const char* configured;
  } values[] = {
      {"600", "600.0"},  {"-3", "-3.0"},    {"+2", "2.0"},     {"0.0005", "0.0005"}, {".5", "0.5"},
      {"5.", "5.0"},     {"1e-05", "1e-05"}, {"1E3", "1000.0"}, {"1e+16", "1e+16"},   {"-0", "-0.0"},
  };
  for (const auto& v : values) {
    rank({"--level", kEnable, "--level", std::string("serverScoreAdjustment=") + v.value});
    const auto lines = readLines(file("log"));
    ASSERT_GT(lines.size(), 2u);
    EXPECT_NE(lines[2].find(std::string(", serverScoreAdjustment=") + v.configured + ","), std::string::npos)
        << v.value << ": " << lines[2];
  }
  EXPECT_EQ(run({"--request", AR_EXAMPLE_REQUEST, "--out", "/dev/null", "--log", "/dev/null"}), 0)
      << readFile(file("stderr"));
}

// A level in the module's namespace for a factor the module never reads
// is named in a warning, and the run goes on; the seven it reads, and
// levels of other namespaces, pass without a word.
TEST_F(CliTest, UnreadFactorOfTheModuleNamespaceIsAWarning) {
  rank({"--model", AR_EXAMPLE_MODEL_COMPILED, "--level", kEnable});
  const std::string answer = readFile(file("out"));
  const std::string warning = "autocomplete-rank: warning: the module reads no factor ";
  const struct {
    std::vector<std::string> levels;
    std::string stderrText;
  } cases[] = {
      {{"distanceThreshold=70000"}, warning + "distanceThreshold of ATLO_SRP_AUTOCOMPLETE\n"},
      {{"ATLO_SRP_AUTOCOMPLETE:viewportFreshness=5", "enableautocompleterankermodule=true"},
       warning + "viewportFreshness of ATLO_SRP_AUTOCOMPLETE\n" + warning +
           "enableautocompleterankermodule of ATLO_SRP_AUTOCOMPLETE\n"},
      {{"OTHER:distanceThreshold=70000", "OTHER:x=1"}, ""},
      {{"viewportFreshnessThreshold=600", "scoreDemotionFactor=10", "distanceThresholdForSuppression=50000",
        "ageThresholdForDistanceSuppression=86400", "serverScoreAdjustment=0",
        "ATLO_SRP_AUTOCOMPLETE:lengthThreshold=0"},
       ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--model", AR_EXAMPLE_MODEL_COMPILED, "--level", kEnable};
    for (const auto& l : c.levels) args.insert(args.end(), {"--level", l});
    rank(args);
    EXPECT_EQ(readFile(file("stderr")), c.stderrText) << ::testing::PrintToString(c.levels);
    EXPECT_TRUE(readFile(file("out")) == answer) << ::testing::PrintToString(c.levels);
  }
}

// "-" for --out or --log means standard output, as it means standard input
// for --request.
TEST_F(CliTest, DashMeansStandardOutput) {
  const std::vector<std::string> ranked = {"--request", AR_EXAMPLE_REQUEST, "--model", AR_EXAMPLE_MODEL_COMPILED,
                                           "--level", kEnable};
  rank({"--model", AR_EXAMPLE_MODEL_COMPILED, "--level", kEnable});
  const std::string answer = readFile(file("out"));
  const auto logLines = readLines(file("log"));
  const std::string toStdout = ">'" + file("stdout").string() + "'";

  std::vector<std::string> args = ranked;
  args.insert(args.end(), {"--out", "-", "--log", file("log").string()});
  EXPECT_EQ(run(args, toStdout), 0) << readFile(file("stderr"));
  EXPECT_TRUE(readFile(file("stdout")) == answer);
  EXPECT_FALSE(fs::exists(file("-")));

  args = ranked;
  args.insert(args.end(), {"--log", "-", "--out", file("answer").string()});
  EXPECT_EQ(run(args, toStdout), 0) << readFile(file("stderr"));
  EXPECT_TRUE(readFile(file("answer")) == answer);
  const auto lines = readLines(file("stdout"));
  ASSERT_EQ(lines.size(), logLines.size());
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i], logLines[i]);  // the last one is timed
  EXPECT_FALSE(fs::exists(file("-")));
}

TEST_F(CliTest, HelpGoesToStandardOutputAndExitsZero) {
  const std::vector<std::string> cases[] = {
      {"--help"},
      {"-h"},
      {"--request", AR_EXAMPLE_REQUEST, "--help", "--out", file("out").string()},  // nothing is ranked
  };
  for (const auto& args : cases) {
    EXPECT_EQ(run(args, ">'" + file("stdout").string() + "'"), 0) << ::testing::PrintToString(args);
    const std::string usage = readFile(file("stdout"));
    EXPECT_TRUE(usage.starts_with("usage: autocomplete-rank --request FILE")) << usage;
    EXPECT_NE(usage.find("-h, --help"), std::string::npos) << usage;
    EXPECT_EQ(readFile(file("stderr")), "");
    EXPECT_FALSE(fs::exists(file("out")));
  }
}

// Every failure to read or write exits 1 with one line on standard error
// that names the file and says why.
TEST_F(CliTest, FailuresToReadOrWriteSayWhy) {
  fs::create_directories(file("dir"));
  const std::string request = AR_EXAMPLE_REQUEST;
  const std::string out = file("out").string();
  const std::string log = file("log").string();
  const std::string dir = file("dir").string();
  struct Case {
    std::vector<std::string> args;
    std::string redirect;
    std::string message;
  };
  const Case cases[] = {
      {{"--request", file("missing.bin").string(), "--out", out}, "",
       "cannot read " + file("missing.bin").string() + ": No such file or directory"},
      {{"--request", dir, "--out", out}, "", "cannot read " + dir + ": Is a directory"},
      {{"--request", request, "--log", file("no/such/dir").string()}, "",
       "cannot write " + file("no/such/dir").string() + ": No such file or directory"},
      {{"--request", request, "--log", log, "--out", dir}, "", "cannot write " + dir + ": Is a directory"},
      // The answer is small enough to sit in the stream's buffer: only
      // flushing and closing it find the full device.
      {{"--request", request, "--log", log, "--out", "/dev/full"}, "", "cannot write /dev/full: No space left on device"},
      {{"--request", request, "--log", log}, ">/dev/full",
       "cannot write the response to standard output: No space left on device"},
      {{"--help"}, ">/dev/full", "cannot write the usage to standard output: No space left on device"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.args, c.redirect), 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(readFile(file("stderr")), "autocomplete-rank: " + c.message + "\n");
  }
}

// A log file that cannot be written fails the run, but only once the answer
// is out: the answer is written as ever, then the exit is 1 with the log's
// reason.
TEST_F(CliTest, UnwritableLogFailsAfterTheAnswerIsWritten) {
  const std::vector<std::string> ranked = {"--model", AR_EXAMPLE_MODEL_COMPILED, "--level", kEnable};
  rank(ranked);
  const std::string answer = readFile(file("out"));
  ASSERT_FALSE(answer.empty());
  const struct {
    std::vector<std::string> output;
    std::string redirect;
    std::string answerFile;
  } cases[] = {
      {{"--out", file("answer").string()}, "", "answer"},
      {{}, ">'" + file("stdout").string() + "'", "stdout"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--request", AR_EXAMPLE_REQUEST, "--log", "/dev/full"};
    args.insert(args.end(), ranked.begin(), ranked.end());
    args.insert(args.end(), c.output.begin(), c.output.end());
    EXPECT_EQ(run(args, c.redirect), 1) << c.answerFile;
    EXPECT_EQ(readFile(file("stderr")), "autocomplete-rank: cannot write /dev/full: No space left on device\n");
    EXPECT_EQ(readFile(file(c.answerFile)), answer) << c.answerFile;
  }
}

// The host loads the plug-in beside it: a copy of the host without one, or
// beside a file that is no library, exits 1 with one line and no answer.
TEST_F(CliTest, PluginThatCannotBeLoadedExitsOne) {
  fs::create_directories(file("bin"));
  const fs::path host = file("bin") / "autocomplete-rank";
  fs::copy_file(AR_CLI_PATH, host);
  const std::string plugin = (file("bin") / "libautocomplete_ranker_plugin.so").string();
  for (const bool present : {false, true}) {
    if (present) writeFile(plugin, "not a library");
    EXPECT_EQ(runProgram(host.string(), {"--request", AR_EXAMPLE_REQUEST, "--out", file("answer").string()}), 1);
    const std::string err = readFile(file("stderr"));
    EXPECT_TRUE(err.starts_with("autocomplete-rank: cannot load bundle " + plugin + ": ")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(fs::exists(file("answer")));
  }
}

// A log that cannot be opened ends the run before the request is read: exit
// 1 with one line, and no answer at all.
TEST_F(CliTest, UnopenableLogEndsTheRunBeforeAnyAnswer) {
  fs::create_directories(file("dir"));
  const struct {
    std::string log;
    std::string reason;
  } cases[] = {
      {file("dir").string(), "Is a directory"},
      {file("no/such/dir").string(), "No such file or directory"},
  };
  for (const auto& c : cases) {
    const std::string message = "autocomplete-rank: cannot write " + c.log + ": " + c.reason + "\n";
    EXPECT_EQ(run({"--request", AR_EXAMPLE_REQUEST, "--log", c.log, "--out", file("answer").string()}), 1) << c.log;
    EXPECT_EQ(readFile(file("stderr")), message);
    EXPECT_FALSE(fs::exists(file("answer"))) << c.log;
    EXPECT_EQ(run({"--request", AR_EXAMPLE_REQUEST, "--log", c.log}, ">'" + file("stdout").string() + "'"), 1);
    EXPECT_EQ(readFile(file("stderr")), message);
    EXPECT_EQ(readFile(file("stdout")), "") << c.log;
  }
}

// A pipe whose reader is gone: every write to it fails with EPIPE, and
// raises SIGPIPE. Returns the writing end, which children inherit.
int pipeWithoutReader() {
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  ::close(ends[0]);
  return ends[1];
}

// A closed pipe never kills the run. A log or an answer that cannot be
// written exits 1 with one line naming it (after the answer when only the
// log failed); standard error, the default log, goes unchecked.
TEST_F(CliTest, PipesWithoutReaderFailTheRunWithoutKillingIt) {
  ::signal(SIGPIPE, SIG_DFL);  // the disposition a shell starts the program with
  const std::vector<std::string> ranked = {"--request", AR_EXAMPLE_REQUEST, "--model", AR_EXAMPLE_MODEL_COMPILED,
                                           "--level", kEnable};
  rank({"--model", AR_EXAMPLE_MODEL_COMPILED, "--level", kEnable});
  const std::string answer = readFile(file("out"));
  ASSERT_FALSE(answer.empty());
  const int closedPipe = pipeWithoutReader();
  ASSERT_GE(closedPipe, 0);
  const std::string pipePath = "/dev/fd/" + std::to_string(closedPipe);
  const struct {
    std::vector<std::string> args;
    std::string redirect;
    int exit;
    std::string stderrText;
    bool answerWritten;
  } cases[] = {
      {{"--log", pipePath, "--out", file("answer").string()}, "", 1,
       "autocomplete-rank: cannot write " + pipePath + ": Broken pipe\n", true},
      {{"--log", file("log").string()}, ">&" + std::to_string(closedPipe), 1,
       "autocomplete-rank: cannot write the response to standard output: Broken pipe\n", false},
      {{"--log", "-", "--out", file("answer").string()}, ">&" + std::to_string(closedPipe), 1,
       "autocomplete-rank: cannot write the log to standard output: Broken pipe\n", true},
      {{"--out", file("answer").string()}, "2>&" + std::to_string(closedPipe), 0, "", true},
  };
  for (const auto& c : cases) {
    fs::remove(file("answer"));
    std::vector<std::string> args = ranked;
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(run(args, c.redirect), c.exit) << ::testing::PrintToString(c.args) << c.redirect;
    EXPECT_EQ(readFile(file("stderr")), c.stderrText) << ::testing::PrintToString(c.args) << c.redirect;
    if (c.answerWritten) {
      EXPECT_TRUE(readFile(file("answer")) == answer)
          << readFile(file("answer")).size() << " bytes written: " << ::testing::PrintToString(c.args);
    }
  }
  ::close(closedPipe);
}

// The example request grown to `size` bytes by one unknown field (number
// 1000, length-delimited) of zeros, which the ranking leaves aside.
void writePaddedRequest(const fs::path& path, std::uintmax_t size) {
  std::string bytes = readFile(AR_EXAMPLE_REQUEST);
  bytes += "\xC2\x3E";  // the key of field 1000, wire type 2
  const std::uintmax_t length = size - bytes.size() - 4;  // after a four-byte varint length
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((length >> (7 * i) & 0x7f) | (i < 3 ? 0x80 : 0));
  writeFile(path, bytes);
  fs::resize_file(path, size);
}

// A request may hold 64 MiB; a larger input, a file or an endless device
// or pipe, exits 1 with one line instead of exhausting the memory.
TEST_F(CliTest, RequestSizeLimit) {
  constexpr std::uintmax_t kLimit = std::uintmax_t{64} << 20;
  const std::string tooLarge = ": a request holds at most 67108864 bytes";
  writePaddedRequest(file("at"), kLimit);
  writePaddedRequest(file("over"), kLimit + 1);
  const std::vector<std::string> ranked = {"--model", AR_EXAMPLE_MODEL_COMPILED, "--level", kEnable,
                                           "--out", file("out").string(), "--log", file("log").string()};
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), ranked.begin(), ranked.end());
    return args;
  };

  // Read whole, the request at the limit ranks as the example does.
  ASSERT_EQ(run(with({"--request", AR_EXAMPLE_REQUEST})), 0) << readFile(file("stderr"));
  const std::string exampleAnswer = readFile(file("out"));
  EXPECT_EQ(run(with({"--request", file("at").string()})), 0) << readFile(file("stderr"));
  EXPECT_EQ(readFile(file("out")), exampleAnswer);

  const struct {
    std::vector<std::string> args;
    std::string redirect;
    std::string message;
  } refused[] = {
      {with({"--request", file("over").string()}), "", "cannot read " + file("over").string() + tooLarge},
      {with({"--request", "/dev/zero"}), "", "cannot read /dev/zero" + tooLarge},
      {with({"--request", "-"}), "</dev/zero", "cannot read standard input" + tooLarge},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(run(c.args, c.redirect), 1) << c.message;
    EXPECT_EQ(readFile(file("stderr")), "autocomplete-rank: " + c.message + "\n");
  }
}

// A compile that cannot write names the file it could not write and says
// why; a source that does not compile is still the model refused. "-" writes
// the compiled model to standard output.
TEST_F(CliTest, CompileFailuresNameWhatFailed) {
  fs::create_directories(file("dir"));
  writeFile(file("bad.drunel"), "{ not a model");
  const struct {
    std::string source;
    std::string out;
    std::string message;  // the start of the line
  } cases[] = {
      {AR_EXAMPLE_MODEL_SOURCE, file("no/such/x.drunelc").string(),
       "cannot write " + file("no/such/x.drunelc").string() + ": No such file or directory\n"},
      {AR_EXAMPLE_MODEL_SOURCE, "/dev/full", "cannot write /dev/full: No space left on device\n"},
      {AR_EXAMPLE_MODEL_SOURCE, file("dir").string(), "cannot write " + file("dir").string() + ": Is a directory\n"},
      {file("bad.drunel").string(), file("x.drunelc").string(), "model " + file("bad.drunel").string() + " refused: "},
      {file("missing.drunel").string(), file("x.drunelc").string(),
       "model " + file("missing.drunel").string() + " refused: "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run({"--compile", c.source, "--out", c.out}), 1) << c.out;
    const std::string err = readFile(file("stderr"));
    EXPECT_TRUE(err.starts_with("autocomplete-rank: " + c.message)) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  EXPECT_FALSE(fs::exists(file("x.drunelc")));

  ASSERT_EQ(run({"--compile", AR_EXAMPLE_MODEL_SOURCE, "--out", file("model.drunelc").string()}), 0);
  EXPECT_EQ(run({"--compile", AR_EXAMPLE_MODEL_SOURCE, "--out", "-"}, ">'" + file("stdout").string() + "'"), 0)
      << readFile(file("stderr"));
  EXPECT_TRUE(readFile(file("stdout")) == readFile(file("model.drunelc")));
  EXPECT_FALSE(fs::exists(file("-")));
}

TEST_F(CliTest, CompiledModelRanksLikeItsSource) {
  ASSERT_EQ(run({"--compile", AR_EXAMPLE_MODEL_SOURCE, "--out", file("model.drunelc").string()}), 0)
      << readFile(file("stderr"));
  rank({"--model", file("model.drunelc").string(), "--level", kEnable});
  const std::string fromCompiled = readFile(file("out"));
  rank({"--model", AR_EXAMPLE_MODEL_SOURCE, "--level", kEnable});
  EXPECT_EQ(readFile(file("out")), fromCompiled);
}

// The files a run reads (the request, the model, the source it compiles,
// standard input for "--request -") as copies in the test's folder, so that
// a run that wrote over one of them is seen.
class CliInputsTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    request_ = readFile(AR_EXAMPLE_REQUEST);
    compiled_ = readFile(AR_EXAMPLE_MODEL_COMPILED);
    source_ = readFile(AR_EXAMPLE_MODEL_SOURCE);
    ASSERT_FALSE(request_.empty() || compiled_.empty() || source_.empty());
    restore();
  }
  void restore() {
    writeFile(file("R"), request_);
    writeFile(file("M.drunelc"), compiled_);
    writeFile(file("S.drunel"), source_);
  }
  // Whether each input holds what it held before the run.
  void expectInputsIntact(const std::string& what) {
    EXPECT_TRUE(readFile(file("R")) == request_) << what << ": the request was written";
    EXPECT_TRUE(readFile(file("M.drunelc")) == compiled_) << what << ": the model was written";
    EXPECT_TRUE(readFile(file("S.drunel")) == source_) << what << ": the source was written";
  }

  std::string request_, compiled_, source_;
};

// An output that names a file the run reads, however it is named (another
// spelling, a link, a dangling link, a standard stream), is refused before
// anything is opened: exit 2 with one line naming both, then the usage, and
// every input as it was.
TEST_F(CliInputsTest, AnOutputNamingAnInputIsRefused) {
  fs::create_symlink(file("M.drunelc"), file("link-to-M"));
  fs::create_symlink(file("R"), file("link-to-R"));
  const std::string R = file("R").string(), M = file("M.drunelc").string(), S = file("S.drunel").string();
  const std::string model = AR_EXAMPLE_MODEL_COMPILED;
  struct Case {
    std::vector<std::string> args;
    std::string redirect;
    std::string message;
  };
  const Case cases[] = {
      {{"--request", R, "--log", R}, "", "--log " + R + " would overwrite the file of --request " + R},
      {{"--request", R, "--model", M, "--log", M}, "", "--log " + M + " would overwrite the file of --model " + M},
      {{"--request", R, "--out", "./R"}, "", "--out ./R would overwrite the file of --request " + R},
      {{"--request", R, "--model", M, "--out", "link-to-M"}, "",
       "--out link-to-M would overwrite the file of --model " + M},
      {{"--request", "link-to-R", "--log", "./R"}, "", "--log ./R would overwrite the file of --request link-to-R"},
      {{"--compile", S, "--out", S}, "", "--out " + S + " would overwrite the file of --compile " + S},
      {{"--request", "-", "--out", R}, "<'" + R + "'",
       "--out " + R + " would overwrite the file of --request - (standard input)"},
      {{"--request", R}, ">>'" + R + "'", "standard output (the answer) would overwrite the file of --request " + R},
      {{"--request", R, "--model", M, "--out", "/dev/null", "--log", "-"}, ">>'" + M + "'",
       "standard output (the log) would overwrite the file of --model " + M},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.args, c.redirect), 2) << ::testing::PrintToString(c.args) << c.redirect;
    const std::string err = readFile(file("stderr"));
    EXPECT_TRUE(err.starts_with("autocomplete-rank: " + c.message + "\nusage: autocomplete-rank")) << err;
    expectInputsIntact(::testing::PrintToString(c.args) + c.redirect);
    restore();
  }

  // Standard error as the default log on the model: nothing is written,
  // the refusal included.
  EXPECT_EQ(run({"--request", R, "--model", M, "--out", file("out").string()}, "2>>'" + M + "'"), 2);
  EXPECT_TRUE(readFile(file("M.drunelc")) == compiled_) << "the model was written";
  EXPECT_FALSE(fs::exists(file("out")));
}

// Standard error takes every message (usage mistakes, refusals, warnings,
// failures, the default log): when it is the file of an input, the run
// writes nothing anywhere and exits 2, in every mode.
TEST_F(CliInputsTest, StandardErrorNeverWritesIntoAnInput) {
  fs::create_symlink(file("M.drunelc"), file("link-to-M"));
  const std::string R = file("R").string(), M = file("M.drunelc").string(), S = file("S.drunel").string();
  const std::string O = file("O").string(), L = file("L").string();
  const struct {
    std::vector<std::string> args;
    std::string redirect;
  } cases[] = {
      {{"--request", R, "--model", M, "--out", O}, "2>>'" + M + "'"},
      {{"--request", R, "--model", M, "--level", kEnable, "--level", "typoFactor=1", "--out", O, "--log", L},
       "2>>'" + R + "'"},
      {{"--request", R, "--model", M, "--bogus"}, "2>>'" + R + "'"},
      {{"--request", R, "--bogus", "--model", M}, "2>>'" + M + "'"},
      {{"--compile", S, "--out", file("missing/C").string()}, "2>>'" + S + "'"},
      {{"--compile", S, "--out", O}, "2>>'" + S + "'"},
      {{"--request", file("missing.bin").string(), "--model", M, "--out", O}, "2>>'" + M + "'"},
      {{"--request", "-", "--out", O, "--log", L}, "<'" + R + "' 2>>'" + R + "'"},
      {{"--request", R, "--model", "link-to-M", "--out", O, "--log", L}, "2>>'" + M + "'"},
  };
  for (const auto& c : cases) {
    const std::string what = ::testing::PrintToString(c.args) + " " + c.redirect;
    EXPECT_EQ(run(c.args, c.redirect), 2) << what;
    expectInputsIntact(what);
    for (const char* name : {"O", "L", "stderr"}) {
      EXPECT_TRUE(readFile(file(name)).empty()) << what << ": " << name << " was written";
    }
    restore();
  }
}

// The path of the loaded library whose file name starts with `prefix`, from
// the dynamic linker's list; empty when none is loaded.
std::string loadedLibrary(const std::string& prefix) {
  struct Search {
    std::string prefix, path;
  } search{prefix, {}};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto& s = *static_cast<Search*>(data);
        if (info->dlpi_name != nullptr && fs::path(info->dlpi_name).filename().string().starts_with(s.prefix)) {
          s.path = info->dlpi_name;
        }
        return 0;
      },
      &search);
  return search.path;
}

// The program's own files are read by every run: the libraries it loaded
// (the platform library, the system's), and the plug-in with the libraries
// it needs. Writing over a loaded library destroys it and can crash the
// run; each is refused like any other input. The program itself the system
// keeps: it refuses to write a running program.
TEST_F(CliInputsTest, TheProgramsOwnFilesAreInputsToo) {
  fs::create_directories(file("bin"));
  const fs::path host = file("bin") / "autocomplete-rank";
  const fs::path plugin = file("bin") / "libautocomplete_ranker_plugin.so";
  const fs::path platform = file("bin") / "libar_platform.so";
  // The plug-in's protobuf library, which the host itself does not link.
  const std::string protobufLibrary = loadedLibrary("libprotobuf-lite.so");
  ASSERT_FALSE(protobufLibrary.empty());
  const fs::path protobuf = file("bin") / fs::path(protobufLibrary).filename();
  const fs::path built = fs::path(AR_CLI_PATH).parent_path();
  for (const fs::path& copy : {host, plugin, platform}) fs::copy_file(built / copy.filename(), copy);
  fs::copy_file(protobufLibrary, protobuf);
  const fs::path copies[] = {host, plugin, platform, protobuf};
  std::vector<std::string> before;
  for (const fs::path& copy : copies) before.push_back(readFile(copy));
  const struct {
    fs::path out;
    std::string label;  // empty: not refused, but never written either
  } cases[] = {
      {plugin, "the plug-in"},
      {platform, "the platform library"},
      {protobuf, "the library"},
      {host, ""},
  };
  for (const auto& c : cases) {
    for (const bool compiling : {false, true}) {
      // A compile loads no plug-in, nor what the plug-in needs.
      if (compiling && (c.out == plugin || c.out == protobuf)) continue;
      // The copies of the libraries are the ones the copied host loads.
      std::vector<std::string> args = {"LD_LIBRARY_PATH=" + file("bin").string(), host.string()};
      if (compiling) {
        args.insert(args.end(), {"--compile", AR_EXAMPLE_MODEL_SOURCE, "--out", c.out.string()});
      } else {
        args.insert(args.end(), {"--request", file("R").string(), "--out", c.out.string(), "--log", "/dev/null"});
      }
      const std::string what = c.out.string() + (compiling ? " (compiling)" : "");
      const std::string err = [&] {
        EXPECT_EQ(runProgram("env", args), c.label.empty() ? 1 : 2) << what;
        return readFile(file("stderr"));
      }();
      if (c.label.empty()) {
        EXPECT_EQ(err, "autocomplete-rank: cannot write " + c.out.string() + ": Text file busy\n") << what;
      } else {
        EXPECT_TRUE(err.starts_with("autocomplete-rank: --out " + c.out.string() + " would overwrite the file of " +
                                    c.label + " "))
            << err;
      }
      for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_TRUE(readFile(copies[i]) == before[i]) << what << ": " << copies[i] << " was written";
      }
    }
  }
}

// The answer and the log in one file by a way the plain comparison of names
// misses: a dangling link to the answer's file, standard error as the default
// log. Refused, with nothing created or written.
TEST_F(CliInputsTest, AnswerAndLogInOneFileByAnotherWay) {
  const std::string T = file("T").string();
  fs::create_symlink(file("T"), file("L"));
  EXPECT_EQ(run({"--request", AR_EXAMPLE_REQUEST, "--out", T, "--log", file("L").string()}), 2);
  EXPECT_TRUE(readFile(file("stderr")).starts_with("autocomplete-rank: the answer and the log would go to the same "
                                                   "file: " + T + " and " + file("L").string() + "\n"))
      << readFile(file("stderr"));
  EXPECT_FALSE(fs::exists(file("T")));

  writeFile(file("E"), "before\n");
  EXPECT_EQ(run({"--request", AR_EXAMPLE_REQUEST, "--out", file("E").string()}, "2>>'" + file("E").string() + "'"),
            2);
  EXPECT_TRUE(readFile(file("E")).starts_with("before\nautocomplete-rank: the answer and the log would go to the "
                                              "same file: " + file("E").string() + " and standard error\n"))
      << readFile(file("E"));
  expectInputsIntact("standard error as the answer's file");
}

// A closed standard stream never lends its number to a file the run opens:
// the answer meant for a closed standard output fails to be written, and
// never lands in the log.
TEST_F(CliInputsTest, ClosedStandardStreamsKeepTheirPlace) {
  const std::vector<std::string> ranked = {"--request", file("R").string(), "--model", file("M.drunelc").string(),
                                           "--level", kEnable};
  rank({"--model", AR_EXAMPLE_MODEL_COMPILED, "--level", kEnable});
  const std::string answer = readFile(file("out"));
  auto onlyLogLines = [&](const fs::path& log) {
    const auto lines = readLines(log);
    EXPECT_FALSE(lines.empty());
    for (const auto& line : lines) {
      EXPECT_TRUE(line.starts_with("AutocompleteRanker debug: ") || line.starts_with("[XGBAutocompleteRanker] "))
          << line;
    }
  };

  std::vector<std::string> args = ranked;
  args.insert(args.end(), {"--log", file("Y").string()});
  EXPECT_EQ(run(args, ">&-"), 1);
  EXPECT_EQ(readFile(file("stderr")),
            "autocomplete-rank: cannot write the response to standard output: Bad file descriptor\n");
  onlyLogLines(file("Y"));

  args = ranked;
  args.insert(args.end(), {"--out", file("F").string(), "--log", file("Y").string()});
  EXPECT_EQ(run(args, ">&-"), 0) << readFile(file("stderr"));
  EXPECT_TRUE(readFile(file("F")) == answer);
  onlyLogLines(file("Y"));

  EXPECT_EQ(run({"--request", "-", "--log", file("Y").string(), "--out", file("F").string()}, "<&-"), 1);
  EXPECT_EQ(readFile(file("stderr")), "autocomplete-rank: cannot read standard input: Bad file descriptor\n");
  EXPECT_TRUE(readFile(file("Y")).empty());
  expectInputsIntact("closed streams");
}

// One socket as standard input and output, as a peer that writes the
// request in and reads the answer back: no file is both read and written,
// and the run answers as it answers from files.
TEST_F(CliInputsTest, OneSocketForTheRequestAndTheAnswer) {
  const std::vector<std::string> options = {"--model", file("M.drunelc").string(), "--level", kEnable};
  std::vector<std::string> fromFiles = {"--request", file("R").string(), "--out", file("F").string(), "--log",
                                        "/dev/null"};
  fromFiles.insert(fromFiles.end(), options.begin(), options.end());
  ASSERT_EQ(run(fromFiles), 0) << readFile(file("stderr"));

  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  std::vector<std::string> args = {AR_CLI_PATH, "--request", "-", "--log", "/dev/null"};
  args.insert(args.end(), options.begin(), options.end());
  const std::string errors = file("stderr").string();
  const pid_t child = ::fork();
  if (child == 0) {
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(pair[1], STDIN_FILENO);
    ::dup2(pair[1], STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::alarm(60);  // only a hang ends it
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pair[1]);
  const std::string request = readFile(file("R"));
  ASSERT_EQ(::write(pair[0], request.data(), request.size()), static_cast<ssize_t>(request.size()));
  ::shutdown(pair[0], SHUT_WR);
  std::string answer;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pair[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, got);
  ::close(pair[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(file("stderr"));
  EXPECT_TRUE(answer == readFile(file("F"))) << answer.size() << " bytes";
}

// A compile reads no file of /proc: without /proc (a mount namespace of its
// own) it writes the bytes any compile writes.
TEST_F(CliInputsTest, ACompileNeedsNoProc) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' runtimes read /proc";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "the sanitizers' runtimes read /proc";
#endif
#endif
  if (std::system("unshare --mount --propagation private true 2>/dev/null") != 0) {
    GTEST_SKIP() << "no mount namespace can be made here";
  }
  ASSERT_EQ(run({"--compile", file("S.drunel").string(), "--out", file("C1").string()}), 0);
  EXPECT_EQ(runProgram("unshare", {"--mount", "--propagation", "private", "sh", "-c",
                                   "umount -l /proc && test ! -e /proc/self && exec \"$0\" \"$@\"", AR_CLI_PATH,
                                   "--compile", file("S.drunel").string(), "--out", file("C2").string()}),
            0)
      << readFile(file("stderr"));
  EXPECT_TRUE(readFile(file("C2")) == readFile(file("C1")));
}

// A name that reaches a closed standard stream fails as the stream does,
// instead of opening its placeholder anew and losing what it was given.
TEST_F(CliInputsTest, AClosedStreamsOtherNamesAreClosedToo) {
  const std::string R = file("R").string(), M = file("M.drunelc").string();
  const std::string F = file("F").string(), Y = file("Y").string();
  const struct {
    std::vector<std::string> args;
    std::string redirect;
    std::string message;  // on standard error, when it is open
  } cases[] = {
      {{"--request", R, "--model", M, "--level", kEnable, "--out", "/dev/stdout", "--log", Y}, ">&-",
       "cannot write /dev/stdout: Bad file descriptor"},
      {{"--request", R, "--out", "/proc/self/fd/1", "--log", Y}, ">&-",
       "cannot write /proc/self/fd/1: Bad file descriptor"},
      {{"--request", R, "--out", F, "--log", "/dev/stderr"}, "2>&-", ""},
      {{"--request", R, "--out", F, "--log", "/dev/fd/2"}, "2>&-", ""},
      {{"--request", "/dev/stdin", "--out", F, "--log", Y}, "<&-", "cannot read /dev/stdin: Bad file descriptor"},
      {{"--request", R, "--model", "/dev/fd/0", "--out", F, "--log", Y}, "<&-",
       "model /dev/fd/0 refused: cannot read it: Bad file descriptor"},
      {{"--compile", "/dev/stdin", "--out", F}, "<&-", "model /dev/stdin refused: cannot read it: Bad file descriptor"},
      {{"--compile", file("S.drunel").string(), "--out", "/dev/stdout"}, ">&-",
       "cannot write /dev/stdout: Bad file descriptor"},
  };
  for (const auto& c : cases) {
    const std::string what = ::testing::PrintToString(c.args) + " " + c.redirect;
    EXPECT_EQ(run(c.args, c.redirect), 1) << what;
    EXPECT_EQ(readFile(file("stderr")), c.message.empty() ? "" : "autocomplete-rank: " + c.message + "\n") << what;
    EXPECT_TRUE(readFile(F).empty()) << what;
    fs::remove(F);
  }
  expectInputsIntact("closed streams' other names");

  EXPECT_EQ(runProgram(AR_MAKE_EXAMPLE_REQUEST_PATH, {"/dev/stdout"}, ">&-"), 1);
  EXPECT_EQ(readFile(file("stderr")), "make-example-request: cannot write /dev/stdout: Bad file descriptor\n");
}

// Each option that names one file is given once, with a name: twice, or
// an empty name, is a usage error found before anything is read or ranked.
TEST_F(CliInputsTest, SingleOptionsOnceAndWithAName) {
  const std::string R = file("R").string(), M = file("M.drunelc").string(), S = file("S.drunel").string();
  const std::string log = file("log").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--request", R, "--request", R}, "--request given twice"},
      {{"--request", R, "--model", M, "--model", M}, "--model given twice"},
      {{"--request", R, "--out", file("A").string(), "--out", file("B").string()}, "--out given twice"},
      {{"--request", R, "--log", log, "--log", file("log2").string()}, "--log given twice"},
      {{"--compile", S, "--compile", S, "--out", file("A").string()}, "--compile given twice"},
      {{"--request", "", "--log", log}, "--request needs a file name, not an empty one"},
      {{"--request", R, "--model", "", "--log", log}, "--model needs a file name, not an empty one"},
      {{"--request", R, "--out", "", "--log", log}, "--out needs a file name, not an empty one"},
      {{"--request", R, "--log", ""}, "--log needs a file name, not an empty one"},
      {{"--compile", "", "--out", file("A").string()}, "--compile needs a file name, not an empty one"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.args), 2) << ::testing::PrintToString(c.args);
    const std::string err = readFile(file("stderr"));
    EXPECT_TRUE(err.starts_with("autocomplete-rank: " + c.message + "\nusage: autocomplete-rank")) << err;
    for (const char* name : {"A", "B", "log", "log2"}) EXPECT_FALSE(fs::exists(file(name))) << name;
  }
  expectInputsIntact("options given twice");
}

// A model that cannot be read is named once, with the system's reason; a
// source that is no model is named once too.
TEST_F(CliInputsTest, AnUnreadableModelSaysWhy) {
  fs::create_directories(file("dir"));
  writeFile(file("bad.drunel"), "{ not a model");
  const std::string missing = file("missing.drunel").string(), dir = file("dir").string();
  const std::string bad = file("bad.drunel").string();
  const struct {
    std::vector<std::string> args;
    std::string path;
    std::string message;
  } cases[] = {
      {{"--model", missing}, missing, "model " + missing + " refused: cannot read it: No such file or directory\n"},
      {{"--model", file("missing.drunelc").string()}, file("missing.drunelc").string(),
       "model " + file("missing.drunelc").string() + " refused: cannot read it: No such file or directory\n"},
      {{"--model", dir}, dir, "model " + dir + " refused: cannot read it: Is a directory\n"},
      {{"--compile", missing}, missing, "model " + missing + " refused: cannot read it: No such file or directory\n"},
      {{"--model", bad}, bad, "model " + bad + " refused: Invalid model source: not JSON"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    if (args[0] == "--model") args.insert(args.begin(), {"--request", file("R").string()});
    args.insert(args.end(), {"--out", file("out").string()});
    EXPECT_EQ(run(args), 1) << ::testing::PrintToString(args);
    const std::string err = readFile(file("stderr"));
    EXPECT_TRUE(err.starts_with("autocomplete-rank: " + c.message)) << err;
    std::size_t mentions = 0;
    for (auto at = err.find(c.path); at != std::string::npos; at = err.find(c.path, at + 1)) ++mentions;
    EXPECT_EQ(mentions, 1u) << err;
  }
}

TEST_F(CliInputsTest, LevelNamesWhatIsMissing) {
  const struct {
    std::string level;
    std::string message;
  } cases[] = {
      {":x=1", "--level needs a namespace before the colon: :x=1"},
      {"NS:=1", "--level needs a factor name: NS:=1"},
      {"=1", "--level needs a factor name: =1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run({"--request", file("R").string(), "--level", c.level}), 2) << c.level;
    EXPECT_TRUE(readFile(file("stderr")).starts_with("autocomplete-rank: " + c.message + "\n"))
        << readFile(file("stderr"));
  }
}

// make-example-request writes the example request to the one file it is
// given, prints its usage for --help and refuses every other option.
TEST_F(CliTest, MakeExampleRequestTakesOneFileOrHelp) {
  ::signal(SIGPIPE, SIG_DFL);  // the disposition a shell starts the program with
  EXPECT_EQ(runProgram(AR_MAKE_EXAMPLE_REQUEST_PATH, {file("request.bin").string()}), 0) << readFile(file("stderr"));
  EXPECT_TRUE(readFile(file("request.bin")) == readFile(AR_EXAMPLE_REQUEST));

  const int closedPipe = pipeWithoutReader();
  ASSERT_GE(closedPipe, 0);
  const std::string pipePath = "/dev/fd/" + std::to_string(closedPipe);
  const struct {
    std::vector<std::string> args;
    int exit;
    std::string stdoutStart;
    std::string stderrStart;
  } cases[] = {
      {{"--help"}, 0, "usage: make-example-request OUT", ""},
      {{"-h"}, 0, "usage: make-example-request OUT", ""},
      {{"--frobnicate"}, 2, "", "make-example-request: unknown option: --frobnicate\nusage: make-example-request OUT"},
      {{"--frobnicate", "--help"}, 2, "",
       "make-example-request: unknown option: --frobnicate\nusage: make-example-request OUT"},
      {{"-"}, 2, "", "make-example-request: unknown option: -\nusage: make-example-request OUT"},
      {{}, 2, "", "make-example-request: needs the file OUT to write\nusage: make-example-request OUT"},
      {{"a", "b"}, 2, "", "make-example-request: takes one file OUT, not 2: a b\nusage: make-example-request OUT"},
      {{pipePath}, 1, "", "make-example-request: cannot write " + pipePath + ": Broken pipe\n"},
      {{"/dev/full"}, 1, "", "make-example-request: cannot write /dev/full: No space left on device\n"},
      {{file("missing/request.bin").string()}, 1, "",
       "make-example-request: cannot write " + file("missing/request.bin").string() + ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runProgram(AR_MAKE_EXAMPLE_REQUEST_PATH, c.args, ">'" + file("stdout").string() + "'"), c.exit)
        << ::testing::PrintToString(c.args);
    const std::string out = readFile(file("stdout"));
    const std::string err = readFile(file("stderr"));
    EXPECT_TRUE(c.stdoutStart.empty() ? out.empty() : out.starts_with(c.stdoutStart)) << out;
    EXPECT_TRUE(c.stderrStart.empty() ? err.empty() : err.starts_with(c.stderrStart)) << err;
    // No file is made under an option's name or after a usage error.
    for (const auto& a : c.args) EXPECT_TRUE(a.starts_with('/') || !fs::exists(file(a))) << a << " was written";
  }
  // A usage that cannot be written says why.
  EXPECT_EQ(runProgram(AR_MAKE_EXAMPLE_REQUEST_PATH, {"--help"}, ">&" + std::to_string(closedPipe)), 1);
  EXPECT_EQ(readFile(file("stderr")), "make-example-request: cannot write the usage to standard output: Broken pipe\n");
  ::close(closedPipe);
}

}  // namespace
