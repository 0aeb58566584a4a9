// The trace file a run starts is written over the one a run before left,
// and ends where this run's lines end: shorter or longer than the old one,
// across whole buffers, and with a child appending after a hand-off.
#include "virtualpc/core/trace_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>

#include "tests/support/test_machine.h"
#include "virtualpc/core/signals.h"

namespace {

namespace fs = std::filesystem;

// `lines` numbered lines of `width` characters each, the newline included.
std::string Lines(int lines, std::size_t width, char fill) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    std::string line = std::to_string(i) + ' ';
    line.resize(width - 1, fill);
    text += line + '\n';
  }
  return text;
}

// Writes `text` through Room and Advance, a line at a time, as the trace
// writes its lines.
void PutInPlace(vpc::TraceFile& file, const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at) + 1;
    text.copy(file.Room(), end - at, at);
    file.Advance(end - at);
    at = end;
  }
}

struct OverCase {
  const char* name;
  std::size_t oldBytes;  // what the file held before
  int lines;             // of 100 characters written now
};

class TraceFileOver : public testing::TestWithParam<OverCase> {};

TEST_P(TraceFileOver, HoldsOnlyWhatThisRunWrote) {
  testing_support::TempFolder folder;
  const fs::path path = folder.path() / "trace.txt";
  std::ofstream(path, std::ios::binary) << std::string(GetParam().oldBytes, 'x');
  const std::string text = Lines(GetParam().lines, 100, '.');
  {
    vpc::TraceFile file;
    ASSERT_TRUE(file.Open(path.string(), false));
    PutInPlace(file, text);
    EXPECT_TRUE(file.Close());
  }
  EXPECT_EQ(testing_support::ReadHostFile(path), text);
}

INSTANTIATE_TEST_SUITE_P(Cases, TraceFileOver,
                         testing::Values(OverCase{"NoOldFile", 0, 20},
                                         OverCase{"LongerOldFile", 1 << 20, 20},
                                         OverCase{"ShorterOldFile", 500, 20},
                                         OverCase{"SeveralBuffersOverALongerOne", 3 << 20, 8000},
                                         OverCase{"SeveralBuffersOverAShorterOne", 1000, 8000},
                                         OverCase{"NothingWrittenOverAnOldFile", 4096, 0}),
                         [](const auto& test) { return std::string(test.param.name); });

// A child opens the file to append once the parent handed it off; the
// parent's later lines follow the child's.
TEST(TraceFile, AChildAppendsAfterTheHandOff) {
  testing_support::TempFolder folder;
  const fs::path path = folder.path() / "trace.txt";
  std::ofstream(path, std::ios::binary) << std::string(1 << 20, 'x');
  const std::string before = Lines(3000, 90, 'p'), child = Lines(5, 50, 'c'),
                    after = Lines(4, 70, 'a');
  vpc::TraceFile parent;
  ASSERT_TRUE(parent.Open(path.string(), false));
  PutInPlace(parent, before);
  ASSERT_TRUE(parent.HandOff());
  {
    vpc::TraceFile appending;
    ASSERT_TRUE(appending.Open(path.string(), true));
    appending.Put(child);
    EXPECT_TRUE(appending.Close());
  }
  parent.Put(after);
  EXPECT_TRUE(parent.Close());
  EXPECT_EQ(testing_support::ReadHostFile(path), before + child + after);
}

// A device takes the lines as they come: nothing to cut off, no error.
TEST(TraceFile, ADeviceIsWrittenAsAStream) {
  vpc::TraceFile file;
  ASSERT_TRUE(file.Open("/dev/null", false));
  file.Put(Lines(10, 40, 'd'));
  EXPECT_TRUE(file.HandOff());
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(file.Error(), 0);
}

}  // namespace

// A run ended at once by a second stop signal never gets to close its
// trace: the file is still cut off where its written lines end.
TEST(TraceFileOverOld, IsCutOffWhenTwoStopSignalsEndTheRun) {
  testing_support::TempFolder folder;
  const fs::path path = folder.path() / "trace.txt";
  std::ofstream(path, std::ios::binary) << std::string(1 << 20, 'x');
  const std::string text = Lines(50, 100, '.');
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    vpc::StopSignalScope stops;
    vpc::TraceFile file;
    if (!file.Open(path.string(), false)) ::_exit(2);
    PutInPlace(file, text);
    if (!file.Flush()) ::_exit(2);
    ::raise(SIGINT);  // noted
    ::raise(SIGINT);  // ends the process after the cleanups
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_EQ(testing_support::ReadHostFile(path), text);
}
