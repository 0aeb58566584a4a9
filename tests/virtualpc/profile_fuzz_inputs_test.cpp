// The profile fuzzer's seeds and the inputs it once failed on, replayed
// through the checks the fuzzer makes.
#include <gtest/gtest.h>

#include "fuzz/kept_inputs.h"
#include "fuzz/profile_entry.h"
#include "tests/support/test_machine.h"

namespace {

TEST(ProfileFuzzInputs, EveryKeptInputIsAssembledOrRefusedAsAProfileError) {
  testing_support::TempFolder scratch;
  auto inputs = hmpc_fuzz::KeptInputs(testing_support::SourceDir() / "fuzz", "profile");
  ASSERT_FALSE(inputs.empty());
  for (const auto& input : inputs) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(input.bytes.data());
    EXPECT_TRUE(hmpc_fuzz::ProfileOnce(scratch.path() / "profile", data, input.bytes.size()))
        << input.file;
  }
}

// The seeds are the shipped profiles, written back as the fuzzer writes
// them: each one assembles, so fuzzing starts from machines that work.
TEST(ProfileFuzzInputs, SeedsOfTheShippedProfilesAssemble) {
  testing_support::TempFolder scratch;
  for (const char* name : {"default", "pc-p2", "q35-p3", "pc-486"}) {
    std::string seed = testing_support::ReadHostFile(testing_support::SourceDir() / "fuzz" /
                                                     "corpus" / "profile" / name);
    ASSERT_FALSE(seed.empty()) << name;
    hmpc_fuzz::WriteProfile(scratch.path() / name, seed);
    EXPECT_NO_THROW(vpc::Machine::FromFolder(scratch.path() / name)) << name;
  }
}

// The seeds that nest past the reader's bound are refused at their line, so
// that fuzzing from them explores the refusal rather than a stack overflow.
TEST(ProfileFuzzInputs, DeepSeedsAreRefusedAtTheirLine) {
  testing_support::TempFolder scratch;
  struct Seed {
    const char* name;
    const char* refusal;
  };
  for (const Seed& seed :
       {Seed{"deep-key", ":4: a key or table header of more than 64 parts"},
        Seed{"deep-header", ":4: a key or table header of more than 64 parts"},
        Seed{"deep-arrays", ":1: arrays and tables nested more than 64 deep"},
        Seed{"deep-inline-tables", ":1: arrays and tables nested more than 64 deep"}}) {
    SCOPED_TRACE(seed.name);
    hmpc_fuzz::WriteProfile(scratch.path() / seed.name,
                            testing_support::ReadHostFile(testing_support::SourceDir() / "fuzz" /
                                                          "corpus" / "profile" / seed.name));
    try {
      vpc::Machine::FromFolder(scratch.path() / seed.name);
      ADD_FAILURE() << "profile accepted";
    } catch (const vpc::ProfileError& error) {
      EXPECT_EQ(std::string(error.what()),
                (scratch.path() / seed.name / "machine.toml").string() + seed.refusal);
    }
  }
}

// The markers split the input into files (the line feed before a marker is
// the marker's); names stay inside the folder.
TEST(ProfileFuzzInputs, MarkersMakeTameFilesAndFolders) {
  testing_support::TempFolder scratch;
  hmpc_fuzz::WriteProfile(scratch.path(),
                          "[rom]\nsystem = \"a.bin\"\n"
                          "#@file a.bin\nROM\n\n"
                          "#@file ../../x/./b c\nB\n"
                          "#@folder drive_c/sub\n"
                          "#@file /etc/passwd\n");
  EXPECT_EQ(testing_support::ReadHostFile(scratch.path() / "machine.toml"),
            "[rom]\nsystem = \"a.bin\"");
  EXPECT_EQ(testing_support::ReadHostFile(scratch.path() / "a.bin"), "ROM\n");
  EXPECT_EQ(testing_support::ReadHostFile(scratch.path() / "x" / "b_c"), "B");
  EXPECT_TRUE(std::filesystem::is_directory(scratch.path() / "drive_c" / "sub"));
  EXPECT_TRUE(std::filesystem::exists(scratch.path() / "etc" / "passwd"));
}

}  // namespace
