/*
 * Checks that port accesses on a virtual PC reach the device claiming the port, cost virtual time
 * and leave the right text in the trace. Accesses made through the bus are recorded as events,
 * FormatTraceEvent turns an event into one line, and the trace file folds a run of equal lines
 * into a count. Later tests leave the machine out and hand events straight to a trace or to the
 * formatter. A file's text is compared only after its trace is closed or destroyed, because the
 * count of a run is known only when the run ends.
 */
#include "virtualpc/core/port_bus.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "tests/support/test_machine.h"

namespace {

using testing_support::TestMachine;

// A device that remembers the last write and answers reads with it.
class Latch : public vpc::PortDevice {
 public:
  // Returns the whole 32-bit value whatever the width, so any narrowing a test sees was done by
  // the bus.
  std::uint32_t PortIn(std::uint16_t, unsigned) override { return value; }
  void PortOut(std::uint16_t port, std::uint32_t v, unsigned width) override {
    value = v;
    lastPort = port;
    lastWidth = width;
  }
  std::uint32_t value = 0x12345678;
  std::uint16_t lastPort = 0;
  unsigned lastWidth = 0;
};

TEST(PortBus, UnclaimedPortFloatsHighAtEveryWidth) {
  TestMachine pc;
  auto& ports = pc->ports();
  EXPECT_EQ(ports.In(0x1234, 1), 0xFFu);
  EXPECT_EQ(ports.In(0x1234, 2), 0xFFFFu);
  EXPECT_EQ(ports.In(0x1234, 4), 0xFFFFFFFFu);
  ports.Out(0x1234, 0, 1);  // vanishes
  EXPECT_EQ(ports.In(0x1234, 1), 0xFFu);
}

TEST(PortBus, ClaimedPortsReachTheDeviceWithWidthAndMask) {
  TestMachine pc;
  Latch latch;
  // The range includes both ends: 0x303 still answers and 0x304 floats. The bus gets a plain
  // pointer, so the latch must live as long as accesses can reach it.
  pc->ports().Claim(0x300, 0x303, &latch);
  EXPECT_EQ(pc->ports().In(0x300, 1), 0x78u);
  // The port's offset within the claim does not shift the value: two bytes at 0x302 are the low
  // half of 0x12345678, not the high one.
  EXPECT_EQ(pc->ports().In(0x302, 2), 0x5678u);
  // The first port alone decides who answers. Four bytes from 0x303 run past the claim, yet the
  // latch serves them all.
  EXPECT_EQ(pc->ports().In(0x303, 4), 0x12345678u);
  // The value is cut to the width before the device sees it: 0xABCDEF written as two bytes arrives
  // as 0xCDEF.
  pc->ports().Out(0x301, 0xABCDEF, 2);
  EXPECT_EQ(latch.value, 0xCDEFu);
  EXPECT_EQ(latch.lastPort, 0x301);
  EXPECT_EQ(latch.lastWidth, 2u);
  EXPECT_EQ(pc->ports().In(0x304, 1), 0xFFu);  // outside the claim
  pc->ports().Release(0x300, 0x303);
  EXPECT_EQ(pc->ports().In(0x300, 1), 0xFFu);
}

TEST(PortBus, EveryAccessCostsOneMicrosecondOfVirtualTime) {
  TestMachine pc;
  auto start = pc->clock().Now();
  for (int i = 0; i < 1000; ++i) pc->ports().In(0x80, 1);
  // The clock counts nanoseconds, so 1000 reads at 1000 ns each make 1,000,000. An unclaimed port
  // would cost the same.
  EXPECT_EQ(pc->clock().Now() - start, 1000u * 1000u);
}

TEST(Trace, RecordsPortsPausesAndInterruptsInOrder) {
  TestMachine pc;
  pc.StartTrace();
  pc->ports().Out(0x70, 0x10, 1);
  pc->ports().In(0x71, 1);
  pc->ports().In(0xCFC, 4);
  pc->Pause(2);
  Registers regs;
  regs.SetAx(0x1234);
  pc->Interrupt(0x77, regs);  // no model: carry set, registers kept
  auto lines = pc.TraceLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "out 0070 b 10");
  EXPECT_EQ(lines[1], "in  0071 b 00");
  EXPECT_EQ(lines[2], "in  0CFC d FFFFFFFF");
  EXPECT_EQ(lines[3], "pause 2");
  // Only the ends and the returned eax are compared, which leaves the other registers free to
  // change without breaking this test.
  EXPECT_EQ(lines[4].substr(0, 7), "int 77 ");
  EXPECT_NE(lines[4].find("-> eax=00001234"), std::string::npos);
  EXPECT_EQ(lines[4].substr(lines[4].size() - 3), " cy");
}

// The trace file of `reads` reads of one port and one of another.
std::string FoldedTrace(int reads) {
  testing_support::TempFolder folder;
  auto file = folder.path() / "trace.txt";
  {
    TestMachine pc;
    EXPECT_TRUE(pc->trace().OpenFile(file.string(), false));
    for (int i = 0; i < reads; ++i) pc->ports().In(0x1F7, 1);
    // A different line ends the run, so the fold count has to come out before it.
    pc->ports().In(0x1F6, 1);
    // The result is checked because a failed write may show only when the file is closed.
    EXPECT_TRUE(pc->trace().CloseFile());
  }
  return testing_support::ReadHostFile(file);
}

TEST(Trace, FileFoldsRepeatedLines) {
  EXPECT_EQ(FoldedTrace(5), "in  01F7 b FF\n  (the line above 4 more times)\nin  01F6 b FF\n");
  EXPECT_EQ(FoldedTrace(2), "in  01F7 b FF\n  (the line above 1 more time)\nin  01F6 b FF\n");
  EXPECT_EQ(FoldedTrace(1), "in  01F7 b FF\nin  01F6 b FF\n");
}

TEST(Trace, SaysWhenTheFileCannotBeWritten) {
  testing_support::TempFolder folder;
  TestMachine pc;
  EXPECT_FALSE(pc->trace().OpenFile(folder.path().string(), false));
  EXPECT_EQ(pc->trace().Error(), EISDIR);
  EXPECT_FALSE(pc->trace().OpenFile((folder.path() / "none" / "t.txt").string(), false));
  EXPECT_EQ(pc->trace().Error(), ENOENT);
  // This device opens normally but fails every write with ENOSPC, so the error can appear only
  // once the text is pushed out. It must then still be there after the close.
  ASSERT_TRUE(pc->trace().OpenFile("/dev/full", true));
  pc->ports().In(0x1F7, 1);
  EXPECT_FALSE(pc->trace().Flush());
  EXPECT_FALSE(pc->trace().CloseFile());
  EXPECT_EQ(pc->trace().Error(), ENOSPC);
}

// Folding compares what the lines print: registers a line does not show
// (DS, ES) do not keep two interrupts apart; a flush ends a run.
TEST(Trace, FileFoldsWhatPrintsTheSame) {
  testing_support::TempFolder folder;
  auto file = folder.path() / "trace.txt";
  {
    vpc::Trace trace;
    ASSERT_TRUE(trace.OpenFile(file.string(), false));
    vpc::TraceEvent call;
    call.kind = vpc::TraceEvent::Kind::kInterrupt;
    call.port = 0x1A;
    call.in.eax = call.out.eax = 0xB109;
    // Three calls that differ in ds and time alone print one line and "2 more times".
    for (std::uint16_t ds = 0; ds < 3; ++ds) {
      call.in.ds = ds;
      call.time = ds;
      trace.Record(call);
    }
    call.out.carry = true;
    trace.Record(call);
    trace.Note(0, "a");
    trace.Note(1, "a");
    // Without this flush the third note would join the run and the file would say "2 more times"
    // after a single "# a".
    trace.Flush();
    trace.Note(2, "a");
    vpc::TraceEvent read;
    read.kind = vpc::TraceEvent::Kind::kPortIn;
    read.width = 1;
    read.port = 0x1F7;
    read.value = 0xFF;
    trace.Record(read);
    // A run joins an equal line before it: one recorded read plus three here give "3 more times".
    trace.RecordRun(read, 3, 1000);
    read.width = 2;
    read.value = 0xFFFF;
    trace.RecordRun(read, 1, 1000);
    // A run of no reads must leave no line and no fold count.
    trace.RecordRun(read, 0, 1000);
  }
  std::string regs =
      " eax=0000B109 ebx=00000000 ecx=00000000 edx=00000000 esi=00000000 edi=00000000";
  EXPECT_EQ(testing_support::ReadHostFile(file),
            "int 1A" + regs + " nc ->" + regs + " nc\n" +
                "  (the line above 2 more times)\n"
                "int 1A" +
                regs + " nc ->" + regs + " cy\n" +
                "# a\n  (the line above 1 more time)\n# a\n"
                "in  01F7 b FF\n  (the line above 3 more times)\nin  01F7 w FFFF\n");
}

}  // namespace

// Every digit in every place, the widths' own digit counts and a value that
// does not fit its width (printed whole), in each kind of line.
TEST(Trace, LinesShowEveryHexDigitInItsPlace) {
  using Kind = vpc::TraceEvent::Kind;
  // Builds a port event from its parts and returns its line.
  auto port = [](Kind kind, std::uint16_t number, std::uint8_t width, std::uint32_t value) {
    vpc::TraceEvent e;
    e.kind = kind;
    e.port = number;
    e.width = width;
    e.value = value;
    return vpc::FormatTraceEvent(e);
  };
  EXPECT_EQ(port(Kind::kPortIn, 0x1F7, 1, 0x0A), "in  01F7 b 0A");
  EXPECT_EQ(port(Kind::kPortOut, 0xCFC, 2, 0xBEEF), "out 0CFC w BEEF");
  EXPECT_EQ(port(Kind::kPortIn, 0xFEDC, 4, 0x01234567), "in  FEDC d 01234567");
  EXPECT_EQ(port(Kind::kPortOut, 0x80, 4, 0x89ABCDEF), "out 0080 d 89ABCDEF");
  // The width sets the least number of digits and does not mask: a byte pads to two, but 0x1234
  // keeps all four.
  EXPECT_EQ(port(Kind::kPortIn, 0x0, 1, 0x1234), "in  0000 b 1234");
  EXPECT_EQ(port(Kind::kPortOut, 0x60, 1, 0), "out 0060 b 00");

  vpc::TraceEvent pause;
  pause.kind = Kind::kPause;
  // The largest 32-bit value; printed as a signed number it would come out as -1.
  pause.value = 4294967295u;
  EXPECT_EQ(vpc::FormatTraceEvent(pause), "pause 4294967295");

  vpc::TraceEvent call;
  call.kind = Kind::kInterrupt;
  call.port = 0x5;
  call.in.eax = 0x01234567;
  call.in.ebx = 0x89ABCDEF;
  call.in.ecx = 0xFEDCBA98;
  call.in.edx = 0x76543210;
  call.in.esi = 0xF0E1D2C3;
  call.in.edi = 0xB4A59687;
  call.out = call.in;
  // Only edi and carry differ from the input, so a formatter that printed one register set twice
  // would be caught.
  call.out.edi = 0xFFFFFFFF;
  call.out.carry = true;
  EXPECT_EQ(vpc::FormatTraceEvent(call),
            "int 05 eax=01234567 ebx=89ABCDEF ecx=FEDCBA98 edx=76543210 esi=F0E1D2C3 "
            "edi=B4A59687 nc -> eax=01234567 ebx=89ABCDEF ecx=FEDCBA98 edx=76543210 "
            "esi=F0E1D2C3 edi=FFFFFFFF cy");
}
