// The run state record: a reset gives every part the value of a program
// start, those of the probes included.
#include "report/state.h"

#include <gtest/gtest.h>

namespace {

using namespace hminfo;

TEST(RunState, ResetGivesEveryPartItsValueAtProgramStart) {
  // The reference stays good across the reset, which changes the one shared record in place, so
  // the same name serves before and after.
  HminfoState& state = State();
  // Each value set here differs from the one expected after the reset; otherwise its check could
  // not fail.
  state.ReportLines[1] = "line";
  state.LineCount = 1;
  state.CardIdTable[0] = {"10EC8139", "Net"};
  state.CardIdCount = 1;
  state.PciDeviceList[0] = {" Net", "0200"};
  state.PciDeviceCount = 1;
  state.ReadName = state.WriteName = "C:\\PCI.TXT";
  state.AnyRomHit = true;
  state.CpuInfo.family = 6;
  state.CpuInfo.vendor = "GenuineIntel";
  state.IdentifyBuffer[27] = 0x4142;
  state.IdeDriveCount = 2;
  state.BiosGeometry.cylinders[0] = 1024;
  state.AtapiFound = true;
  state.ScsiDevices[0].Identity = "IBM";
  // Zero would be a real index into ScsiDevices, so it has to differ from the start value, -1.
  state.ScsiIndex = 0;
  state.ReadPortIndex = 0x98;
  state.ReadPortFound = true;
  state.SerialId[8] = 0x6A;
  state.PnpCardCount = 1;
  state.ResourceTexts[1] = "card";
  state.ResourceTextCount = 1;
  state.ApplicationLine = "Applications: Word, ";
  state.IexploreSeen = 1;

  ResetReportState();

  EXPECT_EQ(state.ReportLines[1], "");
  EXPECT_EQ(state.LineCount, 0);
  EXPECT_EQ(state.CardIdTable[0].Id, "");
  EXPECT_EQ(state.CardIdCount, 0);
  EXPECT_EQ(state.PciDeviceList[0].Text, "");
  EXPECT_EQ(state.PciDeviceCount, 0);
  EXPECT_EQ(state.ReadName, "");
  EXPECT_EQ(state.WriteName, "");
  EXPECT_FALSE(state.AnyRomHit);
  EXPECT_EQ(state.CpuInfo.family, 0);
  // The vendor starts as twelve blanks, not as an empty string; twelve is the length of a CPUID
  // vendor text such as "GenuineIntel".
  EXPECT_EQ(state.CpuInfo.vendor, std::string(12, ' '));
  EXPECT_EQ(state.IdentifyBuffer[27], 0);
  EXPECT_EQ(state.IdeDriveCount, 0);
  EXPECT_EQ(state.BiosGeometry.cylinders[0], 0);
  EXPECT_FALSE(state.AtapiFound);
  EXPECT_EQ(state.ScsiDevices[0].Identity, "");
  EXPECT_EQ(state.ScsiIndex, -1);
  // This index starts at a constant of its own and not at 0.
  EXPECT_EQ(state.ReadPortIndex, kFirstReadPortIndex);
  EXPECT_FALSE(state.ReadPortFound);
  EXPECT_EQ(state.SerialId[8], 0);
  EXPECT_EQ(state.PnpCardCount, 0);
  EXPECT_EQ(state.ResourceTexts[1], "");
  EXPECT_EQ(state.ResourceTextCount, 0u);
  EXPECT_EQ(state.ApplicationLine, "");
  EXPECT_EQ(state.IexploreSeen, 0);
  // No file was opened above, so these two checks show that the reset leaves both pointers null.
  EXPECT_EQ(state.InFile, nullptr);
  EXPECT_EQ(state.OutFile, nullptr);
}

}  // namespace
