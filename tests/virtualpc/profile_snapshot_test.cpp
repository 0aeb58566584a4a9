// The run's binary copy of a profile: the programs a run starts assemble
// their machine from it, so it must give back every value, type and line of
// the TOML it came from, refuse a damaged copy, and win over a machine.toml
// that changed after the run began.
#include "virtualpc/core/profile_snapshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/test_machine.h"
#include "virtualpc/core/profile.h"

namespace {

using testing_support::RunCommand;
using testing_support::TempFolder;

constexpr const char* kValues = R"(title = "mixed"
[numbers]
small = -3
big = 0x7fffffffffffffff
ratio = 2.5
whole = 4
flag = true
when = 1999-12-31
names = ["a", "b c"]
list = [1, 2, 3]

[[cards]]
id = 1
[[cards]]
id = 2
inline = { deep = { deeper = "yes" } }
)";

std::unique_ptr<vpc::Profile> RoundTrip(const vpc::Profile& profile,
                                        const std::filesystem::path& folder) {
  std::string bytes = vpc::EncodeProfileTree(profile.Tree());
  return vpc::Profile::FromTree(vpc::DecodeProfileTree(bytes, "copy"), folder);
}

// The message `read` fails with on `profile`, or "accepted".
std::string FailureOf(vpc::Profile& profile, const std::function<void(vpc::ProfileTable&)>& read) {
  vpc::ProfileTable root = profile.Root();
  try {
    read(root);
  } catch (const vpc::ProfileError& error) {
    return error.what();
  }
  return "accepted";
}

TEST(ProfileSnapshot, GivesBackEveryValueAndItsType) {
  TempFolder folder;
  auto original = vpc::Profile::FromText(kValues, folder.path());
  auto copy = RoundTrip(*original, folder.path());
  for (vpc::Profile* profile : {original.get(), copy.get()}) {
    vpc::ProfileTable root = profile->Root();
    EXPECT_EQ(root.String("title"), "mixed");
    vpc::ProfileTable numbers = *root.Table("numbers");
    EXPECT_EQ(numbers.Int("small", -10, 10), -3);
    EXPECT_EQ(numbers.Int("big", 0, INT64_MAX), INT64_MAX);
    EXPECT_EQ(numbers.Float("ratio", 0, 10), 2.5);
    EXPECT_EQ(numbers.Float("whole", 0, 10), 4.0);
    EXPECT_EQ(numbers.Bool("flag"), true);
    EXPECT_EQ(numbers.StringArray("names"), (std::vector<std::string>{"a", "b c"}));
    EXPECT_EQ(numbers.IntArray("list", 0, 9), (std::vector<std::int64_t>{1, 2, 3}));
    std::vector<vpc::ProfileTable> cards = root.TableArray("cards");
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[1].Int("id", 0, 9), 2);
    EXPECT_EQ(cards[1].Table("inline")->Table("deep")->String("deeper"), "yes");
    EXPECT_EQ(cards[1].Path(), "cards[1]");
  }
  // The copy of a copy is the same bytes: nothing is lost or added.
  EXPECT_EQ(vpc::EncodeProfileTree(copy->Tree()), vpc::EncodeProfileTree(original->Tree()));
}

TEST(ProfileSnapshot, RefusesAsTheTomlDidWithTheSameLines) {
  TempFolder folder;
  auto original = vpc::Profile::FromText(kValues, folder.path());
  auto copy = RoundTrip(*original, folder.path());
  const std::vector<std::function<void(vpc::ProfileTable&)>> reads = {
      [](vpc::ProfileTable& root) { root.Int("title", 0, 1); },
      [](vpc::ProfileTable& root) { root.Table("numbers")->Int("small", 0, 5); },
      [](vpc::ProfileTable& root) { root.Table("numbers")->Int("when", 0, 5); },
      [](vpc::ProfileTable& root) {
        root.Choice("title", {"plain", "fancy"});
      },
      [](vpc::ProfileTable& root) { root.Table("numbers")->Fail("absent", "needed"); },
      [](vpc::ProfileTable& root) { root.Table("numbers")->IntArray("names", 0, 5); },
      [](vpc::ProfileTable& root) { root.TableArray("cards")[1].Bool("id"); },
      [](vpc::ProfileTable& root) { root.Table("title"); },
  };
  for (std::size_t i = 0; i < reads.size(); ++i)
    EXPECT_EQ(FailureOf(*copy, reads[i]), FailureOf(*original, reads[i])) << "read " << i;
  EXPECT_EQ(FailureOf(*copy, reads[1]), (folder.path() / "machine.toml").string() +
                                            ":3: numbers.small: value -3 is outside 0 to 5");

  // The first key no model read is named the same way too (on profiles
  // nothing has read yet).
  original = vpc::Profile::FromText(kValues, folder.path());
  copy = RoundTrip(*original, folder.path());
  auto firstUnread = [](vpc::Profile& profile) {
    profile.Root().String("title");
    try {
      profile.CheckAllKeysUsed();
    } catch (const vpc::ProfileError& error) {
      return std::string(error.what());
    }
    return std::string("all read");
  };
  EXPECT_EQ(firstUnread(*copy), firstUnread(*original));
  EXPECT_NE(firstUnread(*copy).find(":12: cards: unknown key"), std::string::npos)
      << firstUnread(*copy);
}

TEST(ProfileSnapshot, AShippedMachineAssemblesFromItsCopy) {
  for (const char* name : {"default", "pc-486", "pc-p2", "q35-p3"}) {
    std::filesystem::path folder = testing_support::SourceDir() / "machines" / name;
    auto original = vpc::Profile::Load(folder);
    std::string bytes = vpc::EncodeProfileTree(original->Tree());
    // Every key is read again from the copy, or the machine would refuse it.
    vpc::Machine machine(RoundTrip(*original, folder));
    EXPECT_EQ(vpc::EncodeProfileTree(machine.profile().Tree()), bytes) << name;
  }
}

TEST(ProfileSnapshot, ADamagedCopyIsRefusedWhereverItEnds) {
  TempFolder folder;
  auto profile = vpc::Profile::FromText(kValues, folder.path());
  const std::string bytes = vpc::EncodeProfileTree(profile->Tree());
  for (std::size_t length = 0; length < bytes.size(); ++length)
    EXPECT_THROW(vpc::DecodeProfileTree(bytes.substr(0, length), "copy"), vpc::ProfileError)
        << "cut at " << length;
  EXPECT_THROW(vpc::DecodeProfileTree(bytes + "x", "copy"), vpc::ProfileError);
  std::string wrongKind = bytes;
  wrongKind[bytes.find('\n') + 1] = 9;
  EXPECT_THROW(vpc::DecodeProfileTree(wrongKind, "copy"), vpc::ProfileError);
  // A count larger than the bytes that follow it reserves nothing.
  std::string hugeCount = bytes;
  std::size_t count = bytes.find('\n') + 1 + 1 + 4;
  for (std::size_t i = 0; i < 4; ++i) hugeCount[count + i] = '\xff';
  try {
    vpc::DecodeProfileTree(hugeCount, "x/machine.toml");
    FAIL() << "accepted";
  } catch (const vpc::ProfileError& error) {
    EXPECT_EQ(std::string(error.what()),
              "x/machine.toml: the run's copy of the machine profile is damaged");
  }
}

// A program started by a run takes the run's copy, not the machine.toml it
// would find now; a copy outside the run's folder is never taken.
TEST(ProfileSnapshot, AChildSeesTheRunsCopyNotTheChangedFile) {
  TempFolder run, changed;
  ASSERT_EQ(::chmod(run.path().c_str(), 0700), 0);
  std::filesystem::path q35 = testing_support::SourceDir() / "machines" / "q35-p3";
  for (const auto& entry : std::filesystem::directory_iterator(q35))
    std::filesystem::copy(entry.path(), changed.path() / entry.path().filename(),
                          std::filesystem::copy_options::recursive);
  std::string copy = vpc::EncodeProfileTree(vpc::Profile::Load(changed.path())->Tree());
  std::filesystem::path inside = run.Write("profile-1", copy);
  std::filesystem::path outside = changed.Write("profile-1", copy);
  changed.Write("machine.toml", "[memory]\nextended_kb = -4\n");

  std::string dumper = (testing_support::DosDir() / "TALVIK" / "HMTALVIK.EXE").string();
  auto expected = RunCommand("HMPC_MACHINE=" + q35.string() + " " + dumper + " -t '*'");
  ASSERT_EQ(expected.exitCode, 0) << expected.output;
  auto child = [&](const std::filesystem::path& snapshot) {
    return RunCommand("HMPC_CHILD=1 HMPC_RUN=" + run.path().string() +
                      " HMPC_PROFILE_SNAPSHOT=" + snapshot.string() +
                      " HMPC_MACHINE=" + changed.path().string() + " " + dumper + " -t '*'");
  };
  auto fromCopy = child(inside);
  EXPECT_EQ(fromCopy.exitCode, 0);
  EXPECT_EQ(fromCopy.output, expected.output);
  auto fromFile = child(outside);
  EXPECT_EQ(fromFile.exitCode, vpc::kProfileErrorExit);
  EXPECT_NE(fromFile.output.find("memory.extended_kb: value -4 is outside"), std::string::npos)
      << fromFile.output;
}

}  // namespace
