// The scan of each shipped profile, full and terse, byte for byte against the
// reviewed output in expected/: every header, register decode, base address
// and ROM size, bridge window, capability block, dump row and terse column
// that the profiles' functions give, with the DOS line ends and the 0xBA
// column character as the program writes them.
//
// HMPC_UPDATE_EXPECTED=1 rewrites the expected files instead; review the
// difference before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>

#include "tests/pcidump/talvik_run.h"

namespace {

namespace fs = std::filesystem;

struct Scan {
  const char* profile;
  bool terse;
};
void PrintTo(const Scan& scan, std::ostream* os) {
  *os << scan.profile << (scan.terse ? " -t *" : " *");
}

// The first line (CR LF ended) where the two outputs part, for the message.
std::string FirstDifference(const std::string& got, const std::string& want) {
  std::size_t at = 0, line = 1;
  while (at < got.size() && at < want.size() && got[at] == want[at])
    if (got[at++] == '\n') ++line;
  const std::size_t lineEnd = at == 0 ? std::string::npos : got.rfind('\n', at - 1);
  const std::size_t from = lineEnd == std::string::npos ? 0 : lineEnd + 1;
  auto lineAt = [from](const std::string& text) {
    return from < text.size() ? text.substr(from, text.find('\n', from) - from) : "(end)";
  };
  return "line " + std::to_string(line) + "\n   got: " + lineAt(got) + "\n  want: " + lineAt(want);
}

class ProfileScan : public testing::TestWithParam<Scan> {};

TEST_P(ProfileScan, MatchesTheReviewedOutput) {
  const Scan& scan = GetParam();
  pci_fixture::ProfileRun talvik(scan.profile);
  const auto run = scan.terse ? talvik.Run({"-t", "*"}) : talvik.Run({"*"});
  EXPECT_EQ(run.code, 0);
  // The database beside the program loads: only the opening line on the
  // error stream.
  EXPECT_EQ(run.err, std::string(47, ' ') + "\n");

  const fs::path expected = testing_support::SourceDir() / "tests" / "pcidump" / "expected" /
                            (std::string(scan.profile) + (scan.terse ? "-terse" : "") + ".txt");
  if (const char* update = std::getenv("HMPC_UPDATE_EXPECTED"); update && *update == '1') {
    std::ofstream(expected, std::ios::binary | std::ios::trunc) << run.outBytes;
    GTEST_SKIP() << "wrote " << expected;
  }
  ASSERT_TRUE(fs::exists(expected)) << expected;
  const std::string want = testing_support::ReadHostFile(expected);
  EXPECT_TRUE(run.outBytes == want) << expected << ": " << FirstDifference(run.outBytes, want);
}

INSTANTIATE_TEST_SUITE_P(Profiles, ProfileScan,
                         testing::Values(Scan{"default", false}, Scan{"default", true},
                                         Scan{"pc-486", false}, Scan{"pc-486", true},
                                         Scan{"pc-p2", false}, Scan{"pc-p2", true},
                                         Scan{"q35-p3", false}, Scan{"q35-p3", true}),
                         [](const auto& test) {
                           std::string name = test.param.profile;
                           std::erase(name, '-');
                           return name + (test.param.terse ? "Terse" : "Full");
                         });

}  // namespace
