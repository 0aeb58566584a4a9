// Block reads of real-mode memory: the same bytes as reading one at a time,
// with the offset wrapping inside the segment.
#include <gtest/gtest.h>

#include <vector>

#include "platform/memory.h"
#include "tests/support/case_printer.h"
#include "tests/support/test_machine.h"

namespace {

using testing_support::PrintTo;
using testing_support::TestMachine;

struct BlockCase {
  const char* name;
  std::uint16_t segment;
  std::uint16_t offset;
  std::size_t length;
};

class ReadMemoryBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(ReadMemoryBlockTest, GivesWhatByteReadsGive) {
  const BlockCase& c = GetParam();
  TestMachine pc;
  // Each byte differs from its neighbours and from its wrapped twins.
  for (std::uint32_t address = 0; address < vpc::MemoryMap::kSize; ++address)
    pc->memory().Write8(address, static_cast<std::uint8_t>(address * 7 + (address >> 16)));
  std::vector<std::uint8_t> block(c.length + 2, 0xA5);
  ReadMemoryBlock(c.segment, c.offset, c.length, block.data() + 1);
  for (std::size_t k = 0; k < c.length; ++k)
    ASSERT_EQ(block[k + 1], ReadMemoryByte(c.segment, static_cast<std::uint16_t>(c.offset + k)))
        << "byte " << k;
  EXPECT_EQ(block.front(), 0xA5);  // nothing written outside the block
  EXPECT_EQ(block.back(), 0xA5);
}

const BlockCase kBlockCases[] = {
    {"InsideTheSegment", 0xF000, 0x1234, 300},
    {"UpToTheSegmentEnd", 0xF000, 0xFF00, 0x100},
    {"WrapsToTheSegmentStart", 0xF000, 0xFFF0, 0x40},
    {"WholeSegment", 0xC000, 0, 0x10000},
    {"MoreThanTheSegmentWrapsAgain", 0x1234, 0x8000, 0x18000},
    {"AboveTheFirstMegabyte", 0xFFFF, 0xFFF8, 0x20},
    {"Nothing", 0xF000, 0xFFFF, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReadMemoryBlockTest, ::testing::ValuesIn(kBlockCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
