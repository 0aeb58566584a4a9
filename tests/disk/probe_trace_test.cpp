// The ATAPI probe of every position on shipped profiles, traced to a file,
// with the floating channels' busy waits answered in runs and, for the
// comparison, read by read (a floating port that does not say it is steady):
// the trace files are the same bytes and the runs take the same virtual time.
#include <gtest/gtest.h>

#include <string>

#include "probes/atapi.h"
#include "report/state.h"
#include "tests/support/test_machine.h"
#include "virtualpc/core/port_bus.h"

namespace {

using testing_support::TempFolder;
using testing_support::TestMachine;

constexpr std::uint16_t kChannels[] = {0x1F0, 0x170, 0x1E8, 0x168};

// A port that floats as an unclaimed one does but answers each read itself.
class ReadByRead : public vpc::PortDevice {
 public:
  std::uint32_t PortIn(std::uint16_t, unsigned width) override { return vpc::WidthMask(width); }
  void PortOut(std::uint16_t, std::uint32_t, unsigned) override {}
};

struct TracedProbe {
  std::string file;
  std::uint64_t end = 0;
};

TracedProbe ProbeAllPositions(const std::string& profile, bool readByRead) {
  const auto folder = testing_support::SourceDir() / "machines" / profile;
  TempFolder scratch;
  const auto file = scratch.path() / "trace.txt";
  TracedProbe traced;
  {
    TestMachine pc(testing_support::ReadHostFile(folder / "machine.toml"), folder);
    ReadByRead floating;
    if (readByRead)
      for (std::uint16_t base : kChannels)
        for (std::uint16_t port = base; port <= base + 7; ++port)
          if (pc->ports().Owner(port) == nullptr) pc->ports().Claim(port, port, &floating);
    hminfo::ResetReportState();
    EXPECT_TRUE(pc->trace().OpenFile(file.string(), false));
    for (std::uint16_t base : kChannels)
      for (int device = 0; device < 2; ++device) hminfo::ReportAtapiDevice(base, device);
    pc->trace().CloseFile();
    traced.end = pc->clock().Now();
  }
  traced.file = testing_support::ReadHostFile(file);
  return traced;
}

class ProbeTrace : public testing::TestWithParam<std::string> {};

TEST_P(ProbeTrace, BusyWaitsInRunsWriteTheSameFileAsReadByRead) {
  const TracedProbe runs = ProbeAllPositions(GetParam(), false);
  const TracedProbe reads = ProbeAllPositions(GetParam(), true);
  EXPECT_EQ(runs.end, reads.end);
  EXPECT_GT(runs.file.size(), 0u);
  EXPECT_TRUE(runs.file == reads.file)
      << "the files differ: " << runs.file.size() << " and " << reads.file.size() << " bytes";
}

// The captured ICH9 PC floats on all four channels; the Pentium II has its
// CD-ROM at the secondary master.
INSTANTIATE_TEST_SUITE_P(Shipped, ProbeTrace, testing::Values("q35-p3", "pc-p2"),
                         [](const auto& test) {
                           std::string name = test.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
