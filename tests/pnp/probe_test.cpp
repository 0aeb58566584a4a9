// The Plug and Play probe against the card model: the accesses it makes, the
// read-port places it tries, the numbers it hands out and the report lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>

#include "probes/pnp.h"
#include "probes/pnp_protocol.h"
#include "report/lines.h"
#include "tests/support/case_printer.h"
#include "tests/support/test_machine.h"
#include "virtualpc/pnp/isa_pnp.h"

namespace {

using testing_support::CaseName;
using testing_support::PrintTo;
using testing_support::TempFolder;
using testing_support::TestMachine;
using vpc::TraceEvent;

std::vector<std::string> StoredLines() {
  std::vector<std::string> lines;
  for (int i = 1; i <= hminfo::State().LineCount; ++i)
    lines.push_back(hminfo::State().ReportLines[i]);
  return lines;
}

// A legacy device answering reads at a port with a fixed byte.
class Legacy : public vpc::PortDevice {
 public:
  std::uint32_t PortIn(std::uint16_t, unsigned) override { return 0x7E; }
  void PortOut(std::uint16_t, std::uint32_t, unsigned) override {}
};

class PnpProbe : public ::testing::Test {
 protected:
  void Machine(const std::string& toml, const std::filesystem::path& folder = {}) {
    pc_.reset();  // the old machine stops being current before the new one starts
    pc_ = folder.empty() ? std::make_unique<TestMachine>(toml)
                         : std::make_unique<TestMachine>(toml, folder);
    hminfo::State().LineCount = 0;
    pc_->StartTrace();
  }
  // The three steps as the report flow calls them.
  std::vector<std::string> Enumerate(const std::string& toml) {
    Machine(toml);
    return RunSteps();
  }
  std::vector<std::string> RunSteps() {
    hminfo::FindReadPort();
    hminfo::CountCards();
    hminfo::ReportPnpCards();
    return StoredLines();
  }
  const std::vector<TraceEvent>& Events() { return (*pc_)->trace().Events(); }
  unsigned PausedMs(std::size_t from = 0) {
    unsigned total = 0;
    for (std::size_t i = from; i < Events().size(); ++i)
      if (Events()[i].kind == TraceEvent::Kind::kPause) total += Events()[i].value;
    return total;
  }
  // Resource-data register selections (ADDRESS written with 0x04).
  std::size_t ResourceReads(std::size_t from = 0) {
    std::size_t count = 0;
    for (std::size_t i = from; i < Events().size(); ++i) {
      const TraceEvent& e = Events()[i];
      if (e.kind == TraceEvent::Kind::kPortOut && e.port == 0x279 && e.value == 0x04) ++count;
    }
    return count;
  }
  vpc::PnpCards& Cards() { return *(*pc_)->pnpCards(); }

  std::unique_ptr<TestMachine> pc_;
};

std::vector<std::string> Repeat(std::vector<std::string> lines, std::size_t times) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), lines.begin(), lines.end());
  return out;
}

// One try of FindReadPort at a place where nothing answers.
std::vector<std::string> EmptyTry(const char* index, const char* port) {
  std::vector<std::string> lines = {"out 0279 b 02", "pause 1", "out 0A79 b 07", "pause 10",
                                    "out 0279 b 00", "pause 1", "out 0279 b 00", "pause 1"};
  char text[32];
  for (std::uint8_t byte : hminfo::InitiationKey()) {
    std::snprintf(text, sizeof text, "out 0279 b %02X", byte);
    lines.insert(lines.end(), {text, "pause 1"});
  }
  lines.insert(lines.end(),
               {"out 0279 b 03", "pause 1", "out 0A79 b 00", "pause 1", "out 0279 b 00", "pause 1",
                std::string("out 0A79 b ") + index, "pause 1", "out 0279 b 01", "pause 1"});
  std::vector<std::string> pair = {std::string("in  ") + port + " b FF", "pause 1"};
  std::vector<std::string> reads = Repeat(pair, 144);
  lines.insert(lines.end(), reads.begin(), reads.end());
  return lines;
}

TEST_F(PnpProbe, NoCardTriesTheSixteenPlacesAndReportsNone) {
  EXPECT_EQ(Enumerate(""), (std::vector<std::string>{" none"}));
  EXPECT_EQ(hminfo::State().PnpCardCount, 0);
  EXPECT_FALSE(hminfo::State().ReadPortFound);

  std::vector<std::string> trace = pc_->TraceLines();
  std::vector<std::string> expected;
  const char* places[][2] = {{"80", "0203"}, {"88", "0223"}, {"90", "0243"}, {"98", "0263"},
                             {"A0", "0283"}, {"A8", "02A3"}, {"B0", "02C3"}, {"B8", "02E3"},
                             {"C0", "0303"}, {"C8", "0323"}, {"D0", "0343"}, {"D8", "0363"},
                             {"E0", "0383"}, {"E8", "03A3"}, {"F0", "03C3"}, {"F8", "03E3"}};
  for (auto& place : places) {
    std::vector<std::string> one = EmptyTry(place[0], place[1]);
    expected.insert(expected.end(), one.begin(), one.end());
  }
  // CountCards touches no port and ReportPnpCards only adds " none".
  EXPECT_EQ(trace, expected);
  EXPECT_EQ(PausedMs(), 3104u);
}

TEST_F(PnpProbe, AnEmptyPlaceReadsNineZeroBytesWhoseCheckValueIsB5) {
  Machine("");
  hminfo::State().ReadPortIndex = 0x80;
  EXPECT_FALSE(hminfo::IsolateCard());
  EXPECT_EQ(hminfo::State().SerialId, (std::array<std::uint8_t, 9>{}));
  EXPECT_EQ(vpc::PnpSerialChecksum(std::array<std::uint8_t, 8>{}), 0xB5);
  // A card sending exactly those 64 zero bits with 0xB5 as its checksum is
  // accepted: the check value over them is 0xB5, and byte 9 of 0 never is.
  Machine("[[pnp_card]]\nserial_id = [0, 0, 0, 0, 0, 0, 0, 0, 0xB5]\n");
  EXPECT_TRUE(hminfo::FindReadPort());
  EXPECT_EQ(hminfo::State().SerialId, (std::array<std::uint8_t, 9>{0, 0, 0, 0, 0, 0, 0, 0, 0xB5}));
  hminfo::CountCards();
  hminfo::ReportPnpCards();
  EXPECT_EQ(StoredLines(),
            (std::vector<std::string>{" version 16, revision 1.0", "  Inbuilt devices:"}));
}

TEST_F(PnpProbe, AChecksumOfZeroIsNeverAccepted) {
  std::array<std::uint8_t, 8> bytes{};
  for (unsigned last = 0; last < 256; ++last) {
    bytes[7] = static_cast<std::uint8_t>(last);
    if (vpc::PnpSerialChecksum(bytes) == 0) break;
  }
  ASSERT_EQ(vpc::PnpSerialChecksum(bytes), 0);
  std::string id = "[0, 0, 0, 0, 0, 0, 0, " + std::to_string(bytes[7]) + ", 0]";
  EXPECT_EQ(Enumerate("[[pnp_card]]\nserial_id = " + id + "\n"),
            (std::vector<std::string>{" none"}));
}

TEST_F(PnpProbe, ACardIsFoundAtTheFirstPlace0x203) {
  Machine("[[pnp_card]]\nvendor = \"CTL0044\"\nserial = 0x12345678\n");
  EXPECT_TRUE(hminfo::FindReadPort());
  EXPECT_EQ(hminfo::State().ReadPortIndex, 0x80);
  EXPECT_EQ(hminfo::ReadDataPort(), 0x203);
  EXPECT_EQ(hminfo::State().SerialId, Cards().Image(0).serialId);
  // The read-back of the identifier under number 1, and the cards left
  // waiting for the key without a number.
  std::vector<std::string> trace = pc_->TraceLines();
  std::vector<std::string> firstByte = {"out 0279 b 05", "pause 1", "in  0203 b 01",
                                        "out 0279 b 04", "pause 1", "in  0203 b 0E",
                                        "pause 1"};
  auto at = std::search(trace.begin(), trace.end(), firstByte.begin(), firstByte.end());
  EXPECT_NE(at, trace.end());
  std::vector<std::string> tail = {"out 0279 b 02", "pause 1", "out 0A79 b 06", "pause 10"};
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), trace.end() - 4));
  EXPECT_EQ(Cards().State(0), vpc::PnpState::kWaitForKey);
  EXPECT_EQ(Cards().CardSelectNumber(0), 0);
}

// The values written to WRITE_DATA right after ADDRESS selected `reg`.
std::vector<std::uint32_t> RegisterWrites(const std::vector<TraceEvent>& events, std::uint8_t reg) {
  std::vector<std::uint32_t> values;
  bool selected = false;
  for (const TraceEvent& e : events) {
    if (e.kind != TraceEvent::Kind::kPortOut) continue;
    if (e.port == 0x279) selected = e.value == reg;
    if (e.port == 0xA79 && selected) values.push_back(e.value);
  }
  return values;
}

TEST_F(PnpProbe, EveryIsolationIsFollowedByACardNumberAndTheCardsAreWokenInTurn) {
  Enumerate("[[pnp_card]]\nvendor = \"CTL0044\"\n[[pnp_card]]\nvendor = \"USR3031\"\n");
  EXPECT_EQ(hminfo::State().PnpCardCount, 2);
  // Number 1 for the read-back while finding the port; then 1 and 2 for the
  // cards and 3 after the isolation that found nobody.
  EXPECT_EQ(RegisterWrites(Events(), 0x06), (std::vector<std::uint32_t>{1, 1, 2, 3}));
  EXPECT_EQ(RegisterWrites(Events(), 0x03), (std::vector<std::uint32_t>{0, 1, 0, 0, 0, 1, 2}));
  EXPECT_EQ(RegisterWrites(Events(), 0x02), (std::vector<std::uint32_t>{7, 2, 6, 7, 2, 2}));
  EXPECT_EQ(RegisterWrites(Events(), 0x00), (std::vector<std::uint32_t>{0x80, 0x80}));
}

TEST_F(PnpProbe, LegacyDevicesOnEveryOtherPlaceLeave0x3E3) {
  Machine("[[pnp_card]]\nvendor = \"CTL0044\"\nname = \"Card\"\n");
  Legacy legacy;
  for (std::uint16_t port = 0x203; port < 0x3E3; port += 0x20)
    (*pc_)->ports().Claim(port, port, &legacy);
  EXPECT_EQ(RunSteps(),
            (std::vector<std::string>{" Cardversion 16, revision 1.0", "  Inbuilt devices:"}));
  EXPECT_EQ(hminfo::State().ReadPortIndex, 0xF8);
  EXPECT_EQ(hminfo::ReadDataPort(), 0x3E3);
}

struct ReportCase {
  const char* name;
  const char* toml;
  std::vector<std::string> lines;
};

class PnpReport : public PnpProbe, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(PnpReport, GivesTheCardLines) { EXPECT_EQ(Enumerate(GetParam().toml), GetParam().lines); }

INSTANTIATE_TEST_SUITE_P(
    Cards, PnpReport,
    ::testing::Values(
        ReportCase{"version_and_three_devices",
                   "[[pnp_card]]\nvendor = \"CTL0044\"\nversion = [0x10, 0x20]\nname = \"Sound\"\n"
                   "[[pnp_card.device]]\nid = \"CTL0031\"\nname = \"Audio\"\n"
                   "[[pnp_card.device]]\nid = \"CTL7002\"\nname = \"Game\"\n"
                   "[[pnp_card.device]]\nid = \"CTL0022\"\nname = \"Synth\"\n",
                   {" Soundversion 32, revision 1.0", "  Inbuilt devices:  Audio, Game, Synth"}},
        ReportCase{"only_version_and_name",
                   "[[pnp_card]]\nvendor = \"USR3031\"\nname = \"Modem\"\n",
                   {" Modemversion 16, revision 1.0", "  Inbuilt devices:"}},
        ReportCase{"no_items_but_the_end_tag",
                   "[[pnp_card]]\nvendor = \"USR3031\"\nversion = []\n",
                   {" version , revision ", "  Inbuilt devices:"}},
        ReportCase{"two_cards_in_number_order",
                   "[[pnp_card]]\nvendor = \"USR3031\"\nname = \"Modem\"\n"
                   "[[pnp_card.device]]\nid = \"USR3031\"\nname = \"Port\"\n"
                   "[[pnp_card]]\nvendor = \"CTL0044\"\nversion = [0x10, 0x01]\nname = \"Sound\"\n",
                   // CTL0044 wins: byte 0 is 0x0E against USR's 0x56, bit 3 decides.
                   {" Soundversion 1, revision 1.0", "  Inbuilt devices:",
                    " Modemversion 16, "
                    "revision 1.0",
                    "  Inbuilt devices:  Port"}},
        ReportCase{"unicode_string_drops_the_country",
                   "[[pnp_card]]\nvendor = \"CTL0044\"\nresources = [0x0A, 0x21, 0x05, 0x83, 5, 0, "
                   "0x09, 0x04, 0x55, 0x6E, 0x69, 0x79, 0x00]\n",
                   {" Universion 5, revision 2.1", "  Inbuilt devices:"}},
        ReportCase{"other_items_are_skipped",
                   "[[pnp_card]]\nvendor = \"CTL0044\"\nresources = [0x0A, 0x10, 0x10, 0x81, 2, 0, "
                   "0x82, 0x82, 0x22, 0x20, 0x00, 0x47, 1, 0x20, 2, 0x20, 2, 1, 16, 0x82, 1, 0, "
                   "0x4E, 0x15, 1, 2, 3, 4, 0, 0x82, 1, 0, 0x44, 0x79, 0x00]\n",
                   {" Nversion 16, revision 1.0", "  Inbuilt devices:  D"}},
        ReportCase{
            "texts_beyond_eleven_are_dropped",
            "[[pnp_card]]\nvendor = \"CTL0044\"\nname = \"Big\"\n"
            "[[pnp_card.device]]\nid = \"CTL0001\"\nname = \"D1\"\n"
            "[[pnp_card.device]]\nid = \"CTL0002\"\nname = \"D2\"\n"
            "[[pnp_card.device]]\nid = \"CTL0003\"\nname = \"D3\"\n"
            "[[pnp_card.device]]\nid = \"CTL0004\"\nname = \"D4\"\n"
            "[[pnp_card.device]]\nid = \"CTL0005\"\nname = \"D5\"\n"
            "[[pnp_card.device]]\nid = \"CTL0006\"\nname = \"D6\"\n"
            "[[pnp_card.device]]\nid = \"CTL0007\"\nname = \"D7\"\n"
            "[[pnp_card.device]]\nid = \"CTL0008\"\nname = \"D8\"\n"
            "[[pnp_card.device]]\nid = \"CTL0009\"\nname = \"D9\"\n"
            "[[pnp_card.device]]\nid = \"CTL0010\"\nname = \"D10\"\n",
            {" Bigversion 16, revision 1.0", "  Inbuilt devices:  D1, D2, D3, D4, D5, D6, D7, D8"}},
        ReportCase{"wrong_checksum_is_not_a_card",
                   "[[pnp_card]]\nserial_id = [0x0E, 0x8C, 0, 0x44, 1, 2, 3, 4, 0x99]\n",
                   {" none"}},
        // Checksums 0x29 and 0xA8 would be right for these two identifiers.
        // Losing the isolation at bit 1 of byte 0, the broken card only ends
        // the count after the good one.
        ReportCase{"wrong_checksum_card_isolated_after_a_good_one",
                   "[[pnp_card]]\nserial_id = [0x0C, 0x8C, 0, 0x44, 1, 2, 3, 4, 0x99]\n"
                   "[[pnp_card]]\nvendor = \"CTL0044\"\nname = \"Good\"\n",
                   {" Goodversion 16, revision 1.0", "  Inbuilt devices:"}},
        // Winning at bit 0, it spoils every place tried: the good card is never
        // asked for its data.
        ReportCase{"wrong_checksum_card_isolated_first_hides_the_others",
                   "[[pnp_card]]\nserial_id = [0x0F, 0x8C, 0, 0x44, 1, 2, 3, 4, 0x99]\n"
                   "[[pnp_card]]\nvendor = \"CTL0044\"\nname = \"Good\"\n",
                   {" none"}},
        // The country code is cut to the item's length instead of the length
        // running below zero.
        ReportCase{"unicode_string_shorter_than_its_country_code",
                   "[[pnp_card]]\nvendor = \"CTL0044\"\nresources = [0x0A, 0x10, 0x10, 0x82, 1, 0, "
                   "0x4E, 0x83, 1, 0, 0x09, 0x82, 1, 0, 0x44, 0x79, 0x00]\n",
                   {" Nversion 16, revision 1.0", "  Inbuilt devices:  , D"}}),
    CaseName());

// Two cards whose serial identifiers differ in one bit only: whichever order
// they sit in, the one holding the 1 there wins the isolation, takes number 1
// and is reported first; the other wins the next round and takes number 2.
struct IsolationOrder {
  const char* name;
  std::uint32_t withOne, withZero;  // serial numbers
  bool oneSitsFirst;
};

class PnpIsolationOrder : public PnpProbe, public ::testing::WithParamInterface<IsolationOrder> {};

TEST_P(PnpIsolationOrder, BothCardsGetNumbersTheOneHoldingTheOneFirst) {
  const IsolationOrder& c = GetParam();
  auto card = [](std::uint32_t serial, const char* name) {
    return "[[pnp_card]]\nvendor = \"CTL0044\"\nserial = " + std::to_string(serial) +
           "\nname = \"" + name + "\"\n";
  };
  std::string one = card(c.withOne, "One"), zero = card(c.withZero, "Zero");
  EXPECT_EQ(Enumerate(c.oneSitsFirst ? one + zero : zero + one),
            (std::vector<std::string>{" Oneversion 16, revision 1.0", "  Inbuilt devices:",
                                      " Zeroversion 16, revision 1.0", "  Inbuilt devices:"}));
  EXPECT_EQ(hminfo::State().PnpCardCount, 2);
  std::size_t oneCard = c.oneSitsFirst ? 0 : 1;
  EXPECT_EQ(Cards().CardSelectNumber(oneCard), 1);
  EXPECT_EQ(Cards().CardSelectNumber(1 - oneCard), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, PnpIsolationOrder,
    ::testing::Values(
        // Bit 63, the last one before the checksum.
        IsolationOrder{"last_serial_bit_one_first", 0x80001234, 0x00001234, true},
        IsolationOrder{"last_serial_bit_zero_first", 0x80001234, 0x00001234, false},
        // Bit 32, the lowest bit of the serial number.
        IsolationOrder{"lowest_serial_bit_one_first", 0x00001235, 0x00001234, true},
        IsolationOrder{"lowest_serial_bit_zero_first", 0x00001235, 0x00001234, false}),
    CaseName());

TEST_F(PnpProbe, CardsKeepTheirNumbersAndTheFirstLongTextIsCut) {
  std::string name(300, 'x');
  EXPECT_EQ(Enumerate("[[pnp_card]]\nvendor = \"CTL0044\"\nname = \"" + name +
                      "\"\n[[pnp_card]]\nvendor = \"CTL0045\"\n"),
            (std::vector<std::string>{" version 16, revision 1.0", "  Inbuilt devices:",
                                      " " + std::string(77, 'x'), "  Inbuilt devices:"}));
  EXPECT_EQ(hminfo::State().PnpCardCount, 2);
  EXPECT_EQ(Cards().CardSelectNumber(0), 2);
  EXPECT_EQ(Cards().CardSelectNumber(1), 1);
}

TEST_F(PnpProbe, AStoredTextHoldsAtMost255Characters) {
  Machine("[[pnp_card]]\nvendor = \"CTL0044\"\nname = \"" + std::string(300, 'y') + "\"\n");
  RunSteps();
  EXPECT_EQ(hminfo::State().ResourceTexts[3], std::string(255, 'y'));
  EXPECT_EQ(hminfo::State().ResourceTextCount, 3u);
}

TEST_F(PnpProbe, ASlowCardIsWaitedForOneMillisecondAtATime) {
  EXPECT_EQ(Enumerate("[[pnp_card]]\nvendor = \"CTL0044\"\nstatus_delay = 2\nname = \"S\"\n"),
            (std::vector<std::string>{" Sversion 16, revision 1.0", "  Inbuilt devices:"}));
  std::vector<std::string> trace = pc_->TraceLines();
  std::vector<std::string> wait = {"out 0279 b 05", "pause 1",       "in  0203 b 00",
                                   "pause 1",       "in  0203 b 00", "pause 1",
                                   "in  0203 b 01", "out 0279 b 04", "pause 1"};
  EXPECT_NE(std::search(trace.begin(), trace.end(), wait.begin(), wait.end()), trace.end());
}

TEST_F(PnpProbe, ACardThatNeverAnswersEndsInBoundedTime) {
  EXPECT_EQ(Enumerate("[[pnp_card]]\nvendor = \"CTL0044\"\nnever_ready = true\n"),
            (std::vector<std::string>{" none"}));
  // Each place: isolated, then the read-back waits out the status bound, a
  // few times over.
  unsigned perTry = 194 + 2 + 11 + 34 + 2 + 1 + (hminfo::kStatusReadLimit - 1) + 11;
  EXPECT_EQ(PausedMs(), 16 * hminfo::kReadPortTries * perTry);
}

TEST_F(PnpProbe, ACardThatFallsSilentInTheReportIsCutShort) {
  Machine("[[pnp_card]]\nvendor = \"CTL0044\"\nname = \"Quiet\"\n");
  hminfo::FindReadPort();
  hminfo::CountCards();
  ASSERT_EQ(hminfo::State().PnpCardCount, 1);
  // Fails the card after enumeration: the report still ends, with what it got.
  Cards().Image(0).neverReady = true;
  hminfo::ReportPnpCards();
  EXPECT_EQ(StoredLines(),
            (std::vector<std::string>{" version , revision ", "  Inbuilt devices:"}));
}

TEST_F(PnpProbe, RandomResourceDataEndsWithinTheByteBound) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 random(seed);
    std::string bytes;
    for (int i = 0; i < 600; ++i) bytes += std::to_string(random() % 256) + ", ";
    std::string toml = "[[pnp_card]]\nvendor = \"CTL0044\"\nresources = [" + bytes + "]\n";
    std::vector<std::string> lines = Enumerate(toml);
    ASSERT_EQ(lines.size(), 2u) << "seed " << seed;
    EXPECT_EQ(lines[1].rfind("  Inbuilt devices:", 0), 0u) << "seed " << seed;
    EXPECT_LE(ResourceReads(), 9 + 9 + hminfo::kResourceByteLimit) << "seed " << seed;
    EXPECT_LE(hminfo::State().ResourceTextCount, hminfo::kResourceTextSlots);
  }
}

TEST_F(PnpProbe, OneMegabyteWithoutAnEndTagStopsAtTheByteBound) {
  TempFolder folder;
  std::string item = "\x84\x10";  // vendor-defined large items of 16 bytes, never an end
  item += std::string(1, '\0') + std::string(16, '\x5A');
  std::string data;
  while (data.size() < 1024 * 1024) data += item;
  folder.Write("resources.bin", data);
  Machine("[[pnp_card]]\nvendor = \"CTL0044\"\nresource_file = \"resources.bin\"\n", folder.path());
  EXPECT_EQ(RunSteps(), (std::vector<std::string>{" version , revision ", "  Inbuilt devices:"}));
  // 9 identifier bytes read back while finding the port, 9 again and the
  // bound's worth of resource bytes in the report.
  EXPECT_EQ(ResourceReads(), 9 + 9 + hminfo::kResourceByteLimit);
}

TEST_F(PnpProbe, ACardWithoutAnEndTagStopsAtTheByteBound) {
  EXPECT_EQ(Enumerate("[[pnp_card]]\nvendor = \"CTL0044\"\nname = \"Open\"\nend_tag = false\n")[0],
            " Openversion 16, revision 1.0");
  EXPECT_EQ(ResourceReads(), 9 + 9 + hminfo::kResourceByteLimit);
}

// The shipped profiles run through the three steps: the default machine's
// sound card wins the isolation over the modem (bit 3 of byte 0); the captured
// PCs have no ISA Plug and Play card (their guests' isapnp scans found none),
// so every place is tried and the section says " none".
struct ShippedMachine {
  const char* name;
  const char* folder;
  std::vector<std::string> lines;
};

class PnpShippedMachine : public ::testing::TestWithParam<ShippedMachine> {};

TEST_P(PnpShippedMachine, GivesItsCardLines) {
  auto machine =
      vpc::Machine::FromFolder(testing_support::SourceDir() / "machines" / GetParam().folder);
  vpc::CurrentMachineScope scope(*machine);
  machine->trace().Clear();
  machine->trace().SetRecording(true);
  hminfo::State().LineCount = 0;
  hminfo::FindReadPort();
  hminfo::CountCards();
  hminfo::ReportPnpCards();
  EXPECT_EQ(StoredLines(), GetParam().lines);
  bool cards = GetParam().lines != std::vector<std::string>{" none"};
  EXPECT_EQ(machine->pnpCards() != nullptr, cards);
  if (!cards) {
    unsigned paused = 0;
    for (const TraceEvent& e : machine->trace().Events())
      if (e.kind == TraceEvent::Kind::kPause) paused += e.value;
    EXPECT_EQ(paused, 3104u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, PnpShippedMachine,
    ::testing::Values(
        ShippedMachine{"default",
                       "default",
                       {" Creative Wave 64 Sound Cardversion 32, revision 1.0",
                        "  Inbuilt devices:  Audio Interface, Game Port, WaveTable Synthesizer",
                        " 56K Voice Faxmodem PnPversion 1, revision 1.0",
                        "  Inbuilt devices:  Voice Faxmodem"}},
        ShippedMachine{"pc_p2", "pc-p2", {" none"}}, ShippedMachine{"q35_p3", "q35-p3", {" none"}},
        ShippedMachine{"pc_486", "pc-486", {" none"}}),
    CaseName());

}  // namespace
