// The merge fuzzer's seed inputs and the inputs it once failed on, replayed
// through the checks the fuzzer makes.
#include <gtest/gtest.h>

#include "fuzz/fuzz_entries.h"
#include "fuzz/kept_inputs.h"
#include "tests/support/test_machine.h"
#include "virtualpc/dos/dos.h"

namespace {

TEST(MergeFuzzInputs, EveryKeptInputHoldsTheInvariants) {
  testing_support::TestMachine machine;
  machine->dos().CaptureOutput();
  auto inputs = hmpc_fuzz::KeptInputs(testing_support::SourceDir() / "fuzz", "merge");
  ASSERT_FALSE(inputs.empty());
  for (const auto& input : inputs) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(input.bytes.data());
    EXPECT_TRUE(hmpc_fuzz::MergeOnce(data, input.bytes.size())) << input.file;
  }
}

}  // namespace
