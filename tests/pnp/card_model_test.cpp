// The ISA Plug and Play card model driven through the raw ports, checked
// against the public ISA Plug and Play protocol: initiation key, card states,
// serial isolation, card select numbers, resource data and the status bit.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ports.h"
#include "probes/pnp_protocol.h"
#include "tests/support/case_printer.h"
#include "tests/support/test_machine.h"
#include "virtualpc/pnp/isa_pnp.h"

namespace {

using testing_support::CaseName;
using testing_support::PrintTo;
using testing_support::TestMachine;
using vpc::PnpState;

// The initiation key as the ISA Plug and Play specification prints it.
constexpr std::uint8_t kPublishedKey[32] = {
    0x6A, 0xB5, 0xDA, 0xED, 0xF6, 0xFB, 0x7D, 0xBE, 0xDF, 0x6F, 0x37, 0x1B, 0x0D, 0x86, 0xC3, 0x61,
    0xB0, 0x58, 0x2C, 0x16, 0x8B, 0x45, 0xA2, 0xD1, 0xE8, 0x74, 0x3A, 0x9D, 0xCE, 0xE7, 0x73, 0x39};

// READ_DATA is placed by writing bits 9 to 2 of its port to register 0x00, and the two low bits
// are fixed at 1. The 0x80 here must stay the value StartIsolation writes there, or the reads
// below go to a port no card decodes.
constexpr std::uint16_t kReadData = 0x80 * 4 + 3;  // 0x203

// The register number stays latched in the cards, so one call can serve many data reads. The same
// port also takes the initiation key, byte by byte.
void Address(std::uint8_t reg) { PortOutByte(0x279, reg); }
// The address must go out first: 0xA79 carries only the value, and the cards apply it to the
// register addressed last.
void Write(std::uint8_t reg, std::uint8_t value) {
  Address(reg);
  PortOutByte(0xA79, value);
}
// Gives 0xFF when no card drives the bus, so a caller cannot tell a sleeping card from a data byte
// of 0xFF.
std::uint8_t Read(std::uint8_t reg, std::uint16_t port = kReadData) {
  Address(reg);
  return PortInByte(port);
}
// The two zero writes start the cards' key matching from its beginning, whatever was written to
// ADDRESS before. The 32 bytes must then follow with no other ADDRESS write between them.
void SendKey() {
  Address(0x00);
  Address(0x00);
  for (std::uint8_t byte : kPublishedKey) Address(byte);
}
// Key, wake the cards without a number, place READ_DATA at 0x203.
void StartIsolation() {
  // The order matters: the key takes the cards from wait-for-key to sleep, Wake[0] takes those
  // without a number on to isolation, and only in isolation do they accept a place for READ_DATA.
  SendKey();
  Write(0x03, 0x00);
  Write(0x00, 0x80);
}
// One bit of serial isolation: 1 when the pair reads 0x55, 0xAA.
bool IsolationBit() {
  // The reads are two statements because their order counts: the first must give 0x55 and the
  // second 0xAA. A floating bus gives 0xFF twice and so counts as 0.
  std::uint8_t first = PortInByte(kReadData);
  std::uint8_t second = PortInByte(kReadData);
  return first == 0x55 && second == 0xAA;
}
// Runs all 72 pairs and packs the bits low bit first, so bit 35 lands in byte 4 as 0x08. The cards
// must already be in isolation. Afterwards only the winner is still there, waiting for its number
// through register 0x06. The ninth byte, the checksum, is returned as read and not verified.
std::array<std::uint8_t, 9> IsolateSerialId() {
  std::array<std::uint8_t, 9> id{};
  // Addressed once for the whole run: each pair of reads moves the cards on to their next bit by
  // itself.
  Address(0x01);
  for (unsigned bit = 0; bit < 72; ++bit)
    if (IsolationBit()) id[bit / 8] = static_cast<std::uint8_t>(id[bit / 8] | 1u << (bit % 8));
  return id;
}

// Only for machines whose profile has at least one card, since pnpCards() is null without any and
// is dereferenced here unchecked.
vpc::PnpCards& Cards(TestMachine& pc) { return *pc->pnpCards(); }

// Two cards with different identifiers, for tests that need both to react alike to the same port
// writes.
const char* const kTwoCards = R"(
[[pnp_card]]
vendor = "CTL0044"
serial = 0x00001234
name = "First"
[[pnp_card]]
vendor = "USR3031"
serial = 7
name = "Second"
)";

// The value is compared before it is stepped, so the start value itself has to be the first key
// byte, 0x6A, and one step from it has to give 0xB5. The probe builds its own copy of the key,
// which is held to the same table.
TEST(PnpKey, IsThePublishedSequenceInBothTheModelAndTheProbe) {
  std::uint8_t value = vpc::kPnpKeyStart;
  std::array<std::uint8_t, 32> probeKey = hminfo::InitiationKey();
  for (unsigned i = 0; i < 32; ++i) {
    EXPECT_EQ(value, kPublishedKey[i]) << "byte " << i;
    EXPECT_EQ(probeKey[i], kPublishedKey[i]) << "byte " << i;
    value = vpc::PnpLfsrStep(value);
  }
}

// The writes go out exactly as listed, without the two zeros SendKey would add, so each case
// decides for itself what precedes the key.
struct KeyCase {
  const char* name;
  std::vector<std::uint8_t> writes;  // to ADDRESS
  PnpState expected;
};

std::vector<std::uint8_t> Key() { return {std::begin(kPublishedKey), std::end(kPublishedKey)}; }
std::vector<std::uint8_t> Join(std::vector<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
// The length may be at most 32, the size of the key; it is not checked.
std::vector<std::uint8_t> KeyPrefix(std::size_t length) {
  return {std::begin(kPublishedKey), std::begin(kPublishedKey) + length};
}
// Flips the lowest bit of one byte, so position 10 sends 0x36 in place of 0x37. The position must
// be below 32.
std::vector<std::uint8_t> KeyWithWrongByte(std::size_t at) {
  std::vector<std::uint8_t> key = Key();
  key[at] ^= 0x01;
  return key;
}

class PnpKeyMatch : public ::testing::TestWithParam<KeyCase> {};

// ADDRESS writes reach every card at once, so both cards must end in the same state.
TEST_P(PnpKeyMatch, WakesCardsFromWaitForKeyOnlyOnTheWholeKey) {
  TestMachine pc(kTwoCards);
  for (std::uint8_t byte : GetParam().writes) Address(byte);
  EXPECT_EQ(Cards(pc).State(0), GetParam().expected);
  EXPECT_EQ(Cards(pc).State(1), GetParam().expected);
}

// In the last case but one, the 0 arrives where the seventeenth key byte, 0xB0, is due. That
// breaks the half match, and the full key after it has to be matched from its first byte.
INSTANTIATE_TEST_SUITE_P(
    Sequences, PnpKeyMatch,
    ::testing::Values(
        KeyCase{"whole_key", Join({{0, 0}, Key()}), PnpState::kSleep},
        KeyCase{"without_leading_zeros", Key(), PnpState::kSleep},
        KeyCase{"last_byte_missing", Join({{0, 0}, KeyPrefix(31)}), PnpState::kWaitForKey},
        KeyCase{"wrong_byte_in_the_middle", Join({{0, 0}, KeyWithWrongByte(10)}),
                PnpState::kWaitForKey},
        KeyCase{"wrong_last_byte", Join({{0, 0}, KeyWithWrongByte(31)}), PnpState::kWaitForKey},
        // A wrong byte starts the match over; the whole key after it still counts.
        KeyCase{"key_after_a_broken_one", Join({KeyWithWrongByte(20), Key()}), PnpState::kSleep},
        KeyCase{"half_key_then_whole_key", Join({KeyPrefix(16), {0}, Key()}), PnpState::kSleep},
        KeyCase{"nothing", {}, PnpState::kWaitForKey}),
    CaseName());

TEST(PnpPorts, NoCardsClaimNothing) {
  TestMachine pc("");
  EXPECT_EQ(pc->pnpCards(), nullptr);
  EXPECT_EQ(pc->ports().Owner(0x279), nullptr);
  EXPECT_EQ(pc->ports().Owner(0xA79), nullptr);
}

TEST(PnpPorts, ReadDataIsDecodedOnlyWhileACardIsOutOfWaitForKey) {
  TestMachine pc(kTwoCards);
  vpc::PnpCards* cards = &Cards(pc);
  EXPECT_EQ(pc->ports().Owner(0x279), cards);
  EXPECT_EQ(pc->ports().Owner(0xA79), cards);
  Write(0x00, 0x80);  // cards in wait-for-key ignore it
  // Port 0 stands for a READ_DATA that has not been placed yet.
  EXPECT_EQ(Cards(pc).ReadDataPort(0), 0);
  EXPECT_EQ(pc->ports().Owner(kReadData), nullptr);

  StartIsolation();
  EXPECT_EQ(Cards(pc).ReadDataPort(0), kReadData);
  EXPECT_EQ(pc->ports().Owner(kReadData), cards);
  Write(0x00, 0xF8);  // moved: the old place floats again
  EXPECT_EQ(pc->ports().Owner(kReadData), nullptr);
  // The new place follows from the value written: 0xF8 * 4 + 3 = 0x3E3. The card accepts the move
  // because it is still in isolation.
  EXPECT_EQ(pc->ports().Owner(0x3E3), cards);

  Write(0x02, 0x02);  // back to wait for key
  EXPECT_EQ(pc->ports().Owner(0x3E3), nullptr);
  EXPECT_EQ(PortInByte(0x3E3), 0xFF);
  EXPECT_EQ(PortInByte(0x279), 0xFF);  // ADDRESS cannot be read
}

// Two cards whose serial identifiers differ in one bit only: the card with
// the 1 there wins the isolation and takes number 1 whichever order they sit
// in; the other drops to sleep right after that bit and wins the next round.
struct IsolationPair {
  // The serial number fills identifier bytes 4 to 7, low byte first, so its bit n is identifier
  // bit 32 + n. Serials 0x00001234 and 0x80001234 differ in bit 31, which gives 63; 0x00001234 and
  // 0x00001235 differ in bit 0, which gives 32.
  const char* name;
  std::uint32_t loserSerial, winnerSerial;
  unsigned differingBit;  // bit of the 72-bit identifier, byte 0 bit 0 first
};

class PnpIsolation : public ::testing::TestWithParam<IsolationPair> {};

TEST_P(PnpIsolation, TheCardHoldingTheOneWinsAndBothGetNumbers) {
  const IsolationPair& c = GetParam();
  // The loser is listed first, so a model that simply favoured the first card would fail here.
  TestMachine pc(
      "[[pnp_card]]\nvendor = \"CTL0044\"\nserial = " + std::to_string(c.loserSerial) +
      "\n[[pnp_card]]\nvendor = \"CTL0044\"\nserial = " + std::to_string(c.winnerSerial) + "\n");
  vpc::PnpCards& cards = Cards(pc);
  StartIsolation();
  Address(0x01);
  std::array<std::uint8_t, 9> id{};
  // The isolation is run by hand instead of through IsolateSerialId, so that the loser's state can
  // be checked before each pair, up to and including the one that decides.
  for (unsigned bit = 0; bit < 72; ++bit) {
    EXPECT_EQ(cards.State(0), PnpState::kIsolation) << "before bit " << bit;
    if (IsolationBit()) id[bit / 8] = static_cast<std::uint8_t>(id[bit / 8] | 1u << (bit % 8));
    if (bit == c.differingBit) break;
  }
  EXPECT_EQ(cards.State(0), PnpState::kSleep);
  EXPECT_EQ(cards.State(1), PnpState::kIsolation);
  // The remaining bits continue from where the loop stopped. Addressing register 0x01 again is not
  // needed, and the winner alone now supplies the bits.
  for (unsigned bit = c.differingBit + 1; bit < 72; ++bit)
    if (IsolationBit()) id[bit / 8] = static_cast<std::uint8_t>(id[bit / 8] | 1u << (bit % 8));
  EXPECT_EQ(id, cards.Image(1).serialId);
  // The number goes to the card still in isolation; the loser is asleep and does not take it.
  Write(0x06, 1);
  EXPECT_EQ(cards.State(1), PnpState::kConfig);

  Write(0x03, 0x00);  // wakes the card still without a number
  EXPECT_EQ(cards.State(1), PnpState::kSleep);
  // With the winner numbered and asleep, the former loser is alone on the bus and its whole
  // identifier comes through.
  EXPECT_EQ(IsolateSerialId(), cards.Image(0).serialId);
  Write(0x06, 2);

  Write(0x03, 0x00);  // nobody is left: the bus floats, every bit reads 0
  EXPECT_EQ(IsolateSerialId(), (std::array<std::uint8_t, 9>{}));
  EXPECT_EQ(cards.CardSelectNumber(0), 2);
  EXPECT_EQ(cards.CardSelectNumber(1), 1);
  Write(0x03, 2);
  EXPECT_EQ(Read(0x06), 2);  // the card select number reads back in configuration state
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, PnpIsolation,
    ::testing::Values(IsolationPair{"last_serial_bit", 0x00001234, 0x80001234, 63},
                      IsolationPair{"first_serial_bit", 0x00001234, 0x00001235, 32}),
    CaseName());

// The value is written to the control register 0x02: bit 0 resets, bit 1 returns the card to
// wait-for-key and bit 2 clears its number. The state and number are those expected afterwards,
// starting from configuration with number 5.
struct ControlCase {
  const char* name;
  std::uint8_t value;
  PnpState state;
  std::uint8_t csn;
};

class PnpConfigControl : public ::testing::TestWithParam<ControlCase> {};

TEST_P(PnpConfigControl, ResetsStateAndNumberAsTheBitsSay) {
  TestMachine pc("[[pnp_card]]\nvendor = \"CTL0044\"\n");
  StartIsolation();
  // A card in isolation takes a number at once, so the 72 pairs of reads can be skipped when there
  // is no second card to compete with.
  Write(0x06, 5);
  ASSERT_EQ(Cards(pc).State(0), PnpState::kConfig);
  Write(0x02, GetParam().value);
  EXPECT_EQ(Cards(pc).State(0), GetParam().state);
  EXPECT_EQ(Cards(pc).CardSelectNumber(0), GetParam().csn);
  // A card in wait-for-key hears none of it.
  Write(0x02, 0x04);
  // The case that shows something is wait_for_key, where the number must still be 5 after the
  // second write asked for it to be cleared. Cards left in configuration do obey that write, so
  // they are not checked.
  if (GetParam().state == PnpState::kWaitForKey) {
    EXPECT_EQ(Cards(pc).CardSelectNumber(0), GetParam().csn);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bits, PnpConfigControl,
    ::testing::Values(ControlCase{"reset_keeps_number", 1, PnpState::kConfig, 5},
                      ControlCase{"wait_for_key", 2, PnpState::kWaitForKey, 5},
                      ControlCase{"reset_number", 4, PnpState::kConfig, 0},
                      ControlCase{"wait_for_key_and_reset_number", 6, PnpState::kWaitForKey, 0},
                      ControlCase{"all_three", 7, PnpState::kWaitForKey, 0}),
    CaseName());

// The card states and which commands each one hears, from a single card just
// woken by the key (sleep, no card select number).
struct Step {
  // One register write, done through Write in the order listed.
  std::uint8_t reg, value;
};
// Only the register is compared, so no step can use 0xFF as a real register number.
constexpr Step kKeyAgain{0xFF, 0};  // not a register: the initiation key again

// The last three fields are what the card must show after all steps. A read port of 0 means it was
// never placed; 0x90 places it at 0x90 * 4 + 3 = 0x243.
struct TransitionCase {
  const char* name;
  std::vector<Step> steps;
  PnpState state;
  std::uint8_t csn;
  std::uint16_t readPort;
};

class PnpTransitions : public ::testing::TestWithParam<TransitionCase> {};

TEST_P(PnpTransitions, FollowTheCardStateMachine) {
  TestMachine pc("[[pnp_card]]\nvendor = \"CTL0044\"\n");
  // Only the key is sent, not StartIsolation, so the card starts asleep and READ_DATA is unplaced
  // until a step places it.
  SendKey();
  ASSERT_EQ(Cards(pc).State(0), PnpState::kSleep);
  for (const Step& step : GetParam().steps) {
    if (step.reg == kKeyAgain.reg) {
      SendKey();
    } else {
      Write(step.reg, step.value);
    }
  }
  EXPECT_EQ(Cards(pc).State(0), GetParam().state);
  EXPECT_EQ(Cards(pc).CardSelectNumber(0), GetParam().csn);
  EXPECT_EQ(Cards(pc).ReadDataPort(0), GetParam().readPort);
}

// In read_port_kept_through_reset_and_key, 0x90 is taken in isolation, control value 7 sends the
// card back to wait-for-key, and the key brings it to sleep. There 0xA0, which would mean 0x283,
// is ignored, and Wake[0] isolates the card with 0x243 still in place.
INSTANTIATE_TEST_SUITE_P(
    Commands, PnpTransitions,
    ::testing::Values(
        TransitionCase{
            "wake_zero_isolates_a_card_without_number", {{3, 0}}, PnpState::kIsolation, 0, 0},
        TransitionCase{"wake_other_number_leaves_it_asleep", {{3, 1}}, PnpState::kSleep, 0, 0},
        TransitionCase{"number_while_asleep_is_not_taken", {{6, 4}}, PnpState::kSleep, 0, 0},
        TransitionCase{"read_port_while_asleep_is_not_taken", {{0, 0x90}}, PnpState::kSleep, 0, 0},
        TransitionCase{
            "read_port_placed_in_isolation", {{3, 0}, {0, 0x90}}, PnpState::kIsolation, 0, 0x243},
        TransitionCase{
            "wake_other_number_ends_isolation", {{3, 0}, {3, 1}}, PnpState::kSleep, 0, 0},
        TransitionCase{"number_ends_isolation", {{3, 0}, {6, 3}}, PnpState::kConfig, 3, 0},
        TransitionCase{"number_in_configuration_is_not_taken",
                       {{3, 0}, {6, 3}, {6, 5}},
                       PnpState::kConfig,
                       3,
                       0},
        TransitionCase{
            "own_number_keeps_configuration", {{3, 0}, {6, 3}, {3, 3}}, PnpState::kConfig, 3, 0},
        TransitionCase{"wake_zero_sends_a_numbered_card_to_sleep",
                       {{3, 0}, {6, 3}, {3, 0}},
                       PnpState::kSleep,
                       3,
                       0},
        TransitionCase{"own_number_wakes_into_configuration",
                       {{3, 0}, {6, 3}, {3, 0}, {3, 3}},
                       PnpState::kConfig,
                       3,
                       0},
        TransitionCase{"wait_for_key_hears_no_wake", {{2, 2}, {3, 0}}, PnpState::kWaitForKey, 0, 0},
        // The place stays through a reset; moving it needs the isolation state.
        TransitionCase{"read_port_kept_through_reset_and_key",
                       {{3, 0}, {0, 0x90}, {2, 7}, kKeyAgain, {0, 0xA0}, {3, 0}},
                       PnpState::kIsolation,
                       0,
                       0x243},
        TransitionCase{"number_kept_through_wait_for_key_and_key",
                       {{3, 0}, {6, 3}, {2, 2}, kKeyAgain},
                       PnpState::kSleep,
                       3,
                       0}),
    CaseName());

TEST(PnpWake, OtherNumbersSendTheCardToSleepAndItsOwnRewindsItsData) {
  TestMachine pc("[[pnp_card]]\nvendor = \"CTL0044\"\nserial = 0x12345678\n");
  StartIsolation();
  IsolateSerialId();
  Write(0x06, 1);
  // Register 0x04 hands out the card's data one byte per read, beginning with the serial
  // identifier: 0x0E, 0x8C are the packed letters CTL.
  EXPECT_EQ(Read(0x04), 0x0E);
  EXPECT_EQ(Read(0x04), 0x8C);
  Write(0x03, 2);
  EXPECT_EQ(Cards(pc).State(0), PnpState::kSleep);
  EXPECT_EQ(Read(0x04), 0xFF);  // asleep: nobody drives the bus
  Write(0x03, 1);
  EXPECT_EQ(Cards(pc).State(0), PnpState::kConfig);
  // Waking the card by its own number starts the data over, so the first byte comes again and not
  // the third.
  EXPECT_EQ(Read(0x04), 0x0E);
}

TEST(PnpResourceData, SerialIdentifierThenResourcesThenErasedBytes) {
  TestMachine pc(
      "[[pnp_card]]\nvendor = \"CTL0044\"\nserial = 0x12345678\nresources = [0x0A, 0x10, 0x20, "
      "0x79, 0x4D]\n");
  StartIsolation();
  IsolateSerialId();
  Write(0x06, 1);
  std::vector<std::uint8_t> got;
  // Sixteen reads cover the 9 identifier bytes, the 5 resource bytes and 2 more past the end,
  // which must read 0xFF. Bit 0 of register 0x05 says that the next byte is ready and is polled
  // before each one.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(Read(0x05) & 0x01, 0x01);
    got.push_back(Read(0x04));
  }
  // The serial number 0x12345678 comes low byte first, followed by the checksum 0xD7. The five
  // resource bytes add up to 0x100, so their low byte is zero as the end tag requires.
  std::vector<std::uint8_t> expected = {0x0E, 0x8C, 0x00, 0x44, 0x78, 0x56, 0x34, 0x12,
                                        0xD7, 0x0A, 0x10, 0x20, 0x79, 0x4D, 0xFF, 0xFF};
  EXPECT_EQ(got, expected);
}

TEST(PnpResourceData, StatusBitComesUpAfterTheCardsDelayOrNever) {
  TestMachine pc(
      "[[pnp_card]]\nvendor = \"CTL0044\"\nstatus_delay = 3\n"
      "[[pnp_card]]\nvendor = \"CTL0045\"\nnever_ready = true\n");
  StartIsolation();
  // CTL0045 wins: its identifier has a 1 in bit 24 where CTL0044 has a 0.
  EXPECT_EQ(IsolateSerialId(), Cards(pc).Image(1).serialId);
  // The winner is the second card in the profile, so number 2 goes to index 1, and index 0 gets
  // number 1 in the next round.
  Write(0x06, 2);
  Write(0x03, 0);
  IsolateSerialId();
  Write(0x06, 1);

  std::vector<std::uint8_t> status;
  for (int i = 0; i < 4; ++i) status.push_back(Read(0x05));
  // A delay of 3 means three polls that read 0, with the fourth reading 1.
  EXPECT_EQ(status, (std::vector<std::uint8_t>{0, 0, 0, 1}));
  EXPECT_EQ(Read(0x04), 0x0E);
  EXPECT_EQ(Read(0x05), 0x00);  // the next byte takes its time again

  Write(0x03, 2);
  // Wake[2] put the first card to sleep, so these zeros come from the card that is never ready.
  // Fifty polls are far beyond the other card's delay of 3.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(Read(0x05), 0x00);
  EXPECT_EQ(Read(0x04), 0xFF);
}

// A legacy device decoding the same port as READ_DATA.
class LegacyDevice : public vpc::PortDevice {
 public:
  // Answers every read with the same value, so whatever else appears on the bus must come from the
  // cards.
  explicit LegacyDevice(std::uint8_t value) : value_(value) {}
  std::uint32_t PortIn(std::uint16_t, unsigned) override {
    ++reads;
    return value_;
  }
  void PortOut(std::uint16_t, std::uint32_t, unsigned) override { ++writes; }
  int reads = 0, writes = 0;

 private:
  std::uint8_t value_;
};

TEST(PnpPorts, ALegacyDeviceOnReadDataMixesIntoTheBusAndGetsItsPortBack) {
  TestMachine pc("[[pnp_card]]\nvendor = \"CTL0044\"\n");
  LegacyDevice joystick(0xF0);
  // The claim is made before READ_DATA is placed, so the cards have to take over a port that
  // already has an owner.
  pc->ports().Claim(kReadData, kReadData, &joystick);
  StartIsolation();
  EXPECT_EQ(pc->ports().Owner(kReadData), &Cards(pc));
  // Every pair reads 0xF5 0xFA or 0xF0 0xF0: no bit looks like a card's 1.
  EXPECT_EQ(IsolateSerialId(), (std::array<std::uint8_t, 9>{}));
  // 72 bits at two reads each: the device is still read every time, although the cards now own the
  // port.
  EXPECT_EQ(joystick.reads, 144);
  Write(0x02, 0x02);
  EXPECT_EQ(pc->ports().Owner(kReadData), &joystick);
  EXPECT_EQ(PortInByte(kReadData), 0xF0);
}

// Each letter becomes five bits, with A as 1. CTL is 3, 20, 12, or 00011 10100 01100, which behind
// a leading zero bit makes 0x0E, 0x8C. The four hex digits follow as two bytes. Lower case is
// accepted; a wrong length, a digit among the letters or a non-hex digit is refused.
TEST(PnpProfile, CompressesEisaIdentifiers) {
  struct Case {
    const char* text;
    bool valid;
    std::array<std::uint8_t, 4> id;
  };
  const Case cases[] = {{"CTL0044", true, {0x0E, 0x8C, 0x00, 0x44}},
                        {"PNP0C02", true, {0x41, 0xD0, 0x0C, 0x02}},
                        {"usr3031", true, {0x56, 0x72, 0x30, 0x31}},
                        {"CT0044", false, {}},
                        {"CTL00G4", false, {}},
                        {"C1L0044", false, {}},
                        {"CTL00445", false, {}}};
  for (const Case& c : cases) {
    std::array<std::uint8_t, 4> id{};
    EXPECT_EQ(vpc::CompressEisaId(c.text, id), c.valid) << c.text;
    // The output is compared only for valid text; what a refused one leaves in it is not tested.
    if (c.valid) {
      EXPECT_EQ(id, c.id) << c.text;
    }
  }
}

TEST(PnpProfile, BuildsResourceDataFromFieldsWithAZeroSumEndTag) {
  TestMachine pc(R"(
[[pnp_card]]
vendor = "CTL0044"
serial = 0x12345678
version = [0x10, 0x20]
name = "AB"
items = [0x31, 0x00]
[[pnp_card.device]]
id = "CTL0031"
name = "C"
compatible = ["PNPB003"]
items = [0x22, 0x20, 0x00]
)");
  const vpc::PnpCardImage& card = Cards(pc).Image(0);
  // The checksum is computed with the model's own function, so this shows only that it is stored
  // in the ninth byte. Its value for this same identifier, 0xD7, is pinned by the resource data
  // test above.
  EXPECT_EQ(card.serialId, (std::array<std::uint8_t, 9>{
                               0x0E, 0x8C, 0x00, 0x44, 0x78, 0x56, 0x34, 0x12,
                               vpc::PnpSerialChecksum(std::span(card.serialId.data(), 8))}));
  // In the short items the low three bits of the tag give the length: 0x15 is followed by 5 bytes,
  // the four of the identifier and a flag byte, and 0x1C by 4. The long item 0x82 carries a
  // two-byte length, low byte first. Card-level items must come before the device, because what
  // follows a device tag belongs to that device.
  std::vector<std::uint8_t> expected = {0x0A, 0x10, 0x20,  // version 1.0, vendor version 0x20
                                        0x82, 0x02, 0x00, 'A',  'B',  // card identifier string
                                        0x31, 0x00,                   // card-level item as given
                                        0x15, 0x0E, 0x8C, 0x00, 0x31,
                                        0x00,                          // logical device CTL0031
                                        0x82, 0x01, 0x00, 'C',         // its identifier string
                                        0x1C, 0x41, 0xD0, 0xB0, 0x03,  // compatible PNPB003
                                        0x22, 0x20, 0x00,              // its IRQ item as given
                                        0x79};                         // end tag, checksum follows
  // The extra byte is the checksum. The 29 bytes listed add up to 0x5B3, so it has to be 0x4D to
  // bring the sum to 0x600, which is zero in eight bits.
  ASSERT_EQ(card.resources.size(), expected.size() + 1);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), card.resources.begin()));
  std::uint8_t sum = 0;
  for (std::uint8_t byte : card.resources) sum = static_cast<std::uint8_t>(sum + byte);
  EXPECT_EQ(sum, 0);
}

TEST(PnpProfile, SerialIdentifierFromAFile) {
  testing_support::TempFolder folder;
  // The length is passed explicitly because the data holds zero bytes, at which a plain C string
  // would end.
  folder.Write("card.id", std::string("\x0E\x8C\x00\x44\x12\x34\x56\x78\x00", 9));
  folder.Write("short.id", std::string("\x0E\x8C\x00", 3));
  TestMachine pc("[[pnp_card]]\nserial_id_file = \"card.id\"\n", folder.path());
  EXPECT_EQ(Cards(pc).Image(0).serialId,
            (std::array<std::uint8_t, 9>{0x0E, 0x8C, 0x00, 0x44, 0x12, 0x34, 0x56, 0x78, 0x00}));
  // Refused are a file shorter than 9 bytes, a file that does not exist, and a file given together
  // with either of the other two ways to state the identity.
  for (const char* wrong : {"serial_id_file = \"short.id\"\n", "serial_id_file = \"none.id\"\n",
                            "serial_id_file = \"card.id\"\nvendor = \"CTL0044\"\n",
                            "serial_id_file = \"card.id\"\nserial_id = [1,2,3,4,5,6,7,8,9]\n"})
    EXPECT_THROW(TestMachine(std::string("[[pnp_card]]\n") + wrong, folder.path()),
                 vpc::ProfileError)
        << wrong;
}

TEST(PnpProfile, RawFormsAndFaultsAreTakenAsGiven) {
  testing_support::TempFolder folder;
  folder.Write("res.bin", std::string("\x0A\x10\x10", 3));
  // The first card keeps a zero checksum and resource data without an end tag, neither corrected
  // nor completed. On the second, an empty version drops the version item and end_tag = false
  // drops the end tag, which leaves no resource data at all.
  TestMachine pc(R"(
[[pnp_card]]
serial_id = [1, 2, 3, 4, 5, 6, 7, 8, 0]
resource_file = "res.bin"
[[pnp_card]]
vendor = "CTL0044"
end_tag = false
version = []
)",
                 folder.path());
  EXPECT_EQ(Cards(pc).Image(0).serialId, (std::array<std::uint8_t, 9>{1, 2, 3, 4, 5, 6, 7, 8, 0}));
  EXPECT_EQ(Cards(pc).Image(0).resources, (std::vector<std::uint8_t>{0x0A, 0x10, 0x10}));
  EXPECT_TRUE(Cards(pc).Image(1).resources.empty());
  // No serial number given: all ones, as on cards that carry none.
  EXPECT_EQ(Cards(pc).Image(1).serialId[4], 0xFF);
  EXPECT_EQ(Cards(pc).Image(1).serialId[7], 0xFF);
}

// Only the end of the error text is compared, so whatever stands before the key path is left open.
struct BadCard {
  const char* name;
  const char* toml;
  const char* message;  // the end of the error text
};

class PnpProfileErrors : public ::testing::TestWithParam<BadCard> {};

TEST_P(PnpProfileErrors, AreRefusedWithTheKey) {
  try {
    // Building the machine is what must throw; reaching the next line means that the faulty
    // profile was accepted.
    TestMachine pc(GetParam().toml);
    FAIL() << "profile accepted";
  } catch (const vpc::ProfileError& error) {
    std::string text = error.what();
    std::string message = GetParam().message;
    // Without this check a text shorter than the message would make the subtraction below wrap
    // around, and substr would throw instead of reporting the mismatch.
    ASSERT_GE(text.size(), message.size()) << text;
    EXPECT_EQ(text.substr(text.size() - message.size()), message) << text;
  }
}

// Paths in the messages count from zero and name the nested table too, as in
// pnp_card[0].device[0].id. Each profile holds a single fault, so the message does not depend on
// the order in which keys are checked.
INSTANTIATE_TEST_SUITE_P(
    Table, PnpProfileErrors,
    ::testing::Values(
        BadCard{"bad_vendor", "[[pnp_card]]\nvendor = \"CTL44\"\n",
                "pnp_card[0].vendor: \"CTL44\" is not an EISA identifier such as \"CTL0044\""},
        BadCard{"no_identity", "[[pnp_card]]\nname = \"x\"\n",
                "pnp_card[0].vendor: a card needs vendor (such as \"CTL0044\") or serial_id"},
        BadCard{"both_identities",
                "[[pnp_card]]\nvendor = \"CTL0044\"\nserial_id = [1,2,3,4,5,6,7,8,9]\n",
                "pnp_card[0].serial_id: give either serial_id or vendor and serial, not both"},
        BadCard{"short_serial_id", "[[pnp_card]]\nserial_id = [1,2,3]\n",
                "pnp_card[0].serial_id: a serial identifier holds 9 bytes"},
        BadCard{"raw_and_fields",
                "[[pnp_card]]\nvendor = \"CTL0044\"\nresources = [0x79, 0x87]\n"
                "name = \"x\"\n",
                "pnp_card[0].resources: give raw resource data or the fields it is built from, "
                "not both"},
        BadCard{"version_of_three", "[[pnp_card]]\nvendor = \"CTL0044\"\nversion = [1, 2, 3]\n",
                "pnp_card[0].version: expected [specification version, vendor version] or []"},
        BadCard{"device_without_id",
                "[[pnp_card]]\nvendor = \"CTL0044\"\n[[pnp_card.device]]\nname = \"x\"\n",
                "pnp_card[0].device[0].id: a logical device needs its identifier, such as "
                "\"CTL0031\""},
        BadCard{"unknown_key", "[[pnp_card]]\nvendor = \"CTL0044\"\ncolour = 1\n",
                "pnp_card[0].colour: unknown key"}),
    CaseName());

}  // namespace
