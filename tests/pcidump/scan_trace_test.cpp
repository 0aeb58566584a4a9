// Scans of a sparse two-bus machine through each access method, held to the
// digests in traces/scan.txt: every port access and BIOS call in its order
// with its registers and the virtual time at it, the HMPC_TRACE file text
// and the program's output. Answering the scan faster must leave all three
// as they were.
//
// HMPC_UPDATE_EXPECTED=1 rewrites the digests instead; only a change to what
// the program or the machine does may do so.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/pcidump/talvik_run.h"

namespace {

namespace fs = std::filesystem;
using pci_fixture::Space;

// FNV-1a, 64 bits: a digest that shows any change of one byte.
class Digest {
 public:
  void Add(std::string_view text) {
    for (const char c : text) value_ = (value_ ^ static_cast<unsigned char>(c)) * kPrime;
  }
  std::string Hex() const {
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value_));
    return text;
  }

 private:
  static constexpr std::uint64_t kPrime = 0x100000001B3ull;
  std::uint64_t value_ = 0xCBF29CE484222325ull;
};

// Bus 0: the host bridge, a two-function device, a lone function high up and
// the bridge to bus 1, which holds one function among 31 empty devices.
std::vector<Space> SparseSpaces() {
  Space bridge("00:1e.0", 0x8086, 0x244E, 0x060400A1, 0x01);
  bridge.Byte(0x18, 0x00).Byte(0x19, 0x01).Byte(0x1A, 0x01);    // primary, secondary, subordinate
  bridge.Word(0x06, 0x0010).Byte(0x34, 0x50).Byte(0x50, 0x0D);  // a capability list
  return {Space("00:00.0", 0x8086, 0x1237, 0x06000002),
          Space("00:07.0", 0x8086, 0x7000, 0x06010000, 0x80),
          Space("00:07.3", 0x1234, 0x0001, 0x06800001),
          Space("00:11.0", 0x10EC, 0x8139, 0x02000010).Word(0x2C, 0x10EC).Word(0x2E, 0x8139),
          bridge,
          Space("01:05.0", 0x5333, 0x8811, 0x03000054).Byte(0x3C, 0x0B).Byte(0x3D, 0x01)};
}

struct ScanCase {
  const char* name;
  std::vector<std::string> args;
};
void PrintTo(const ScanCase& scan, std::ostream* os) { *os << scan.name; }

const ScanCase kCases[] = {
    {"bios-full", {"*"}},
    {"bios-terse", {"-t", "*"}},
    {"bios-verbose", {"-v", "*"}},
    {"bios-one", {"0", "7", "3"}},
    {"bios-absent", {"1", "9", "0"}},
    {"mechanism1-full", {"-b1", "*"}},
    {"mechanism1-terse", {"-t", "-b1", "*"}},
    {"mechanism2-full", {"-b2", "*"}},
    {"mechanism2-terse", {"-t", "-b2", "*"}},
};

const fs::path kDigestFile =
    testing_support::SourceDir() / "tests" / "pcidump" / "traces" / "scan.txt";

// "name events last-time event-digest file-digest output-digest" a line.
std::map<std::string, std::string> ReadDigests() {
  std::map<std::string, std::string> digests;
  std::ifstream in(kDigestFile);
  for (std::string line; std::getline(in, line);)
    if (const std::size_t space = line.find(' '); space != std::string::npos)
      digests[line.substr(0, space)] = line.substr(space + 1);
  return digests;
}

class ScanTrace : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanTrace, EveryAccessItsTimeAndTheFileAsBefore) {
  const ScanCase& scan = GetParam();
  pci_fixture::Talvik talvik(SparseSpaces(), "mechanisms = [1, 2]");
  vpc::Trace& trace = talvik.pci().machine().trace();
  testing_support::TempFolder folder;
  const fs::path file = folder.path() / "trace.txt";
  ASSERT_TRUE(trace.OpenFile(file.string(), false));
  trace.SetRecording(true);
  const pci_fixture::TalvikRun run = talvik.Run(scan.args);
  ASSERT_TRUE(trace.CloseFile());
  EXPECT_EQ(run.code, 0);

  Digest events;
  for (const vpc::TraceEvent& e : trace.Events()) {
    events.Add(vpc::FormatTraceEvent(e));
    events.Add(" @" + std::to_string(e.time) + "\n");
  }
  Digest text, output;
  text.Add(testing_support::ReadHostFile(file));
  output.Add(run.outBytes);
  std::ostringstream got;
  got << trace.Events().size() << ' ' << (trace.Events().empty() ? 0 : trace.Events().back().time)
      << ' ' << events.Hex() << ' ' << text.Hex() << ' ' << output.Hex();

  if (const char* update = std::getenv("HMPC_UPDATE_EXPECTED"); update && *update == '1') {
    std::map<std::string, std::string> digests = ReadDigests();
    digests[scan.name] = got.str();
    fs::create_directories(kDigestFile.parent_path());
    std::ofstream out(kDigestFile, std::ios::trunc);
    for (const auto& [name, line] : digests) out << name << ' ' << line << '\n';
    GTEST_SKIP() << "wrote " << kDigestFile;
  }
  const std::map<std::string, std::string> digests = ReadDigests();
  ASSERT_TRUE(digests.contains(scan.name)) << kDigestFile << " has no line for " << scan.name;
  EXPECT_EQ(got.str(), digests.at(scan.name))
      << "(events, last time, event digest, file digest, output digest)";
}

INSTANTIATE_TEST_SUITE_P(Sparse, ScanTrace, testing::ValuesIn(kCases), [](const auto& test) {
  std::string name = test.param.name;
  std::erase(name, '-');
  return name;
});

}  // namespace
