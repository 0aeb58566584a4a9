// The capture of the machine the tests run on, replayed: every PCI function
// of segment 0 with its IDs, the processor's vendor text, the serial ports
// the kernel found. Whatever this machine lacks (DMI, /dev/mem, ATA) the
// profile must run without.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <regex>
#include <sstream>

#include "capture/capture.h"
#include "tests/e2e/whole_report.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadHostFile;
using testing_support::TempFolder;

// All five numbers are plain values parsed from hexadecimal text; `device` is the slot on the bus,
// while `id` is the device ID paired with `vendor`.
struct Function {
  unsigned bus, device, function, vendor, id;
};

// Segment 0 as `lspci -n -D` lists it, or sysfs where lspci is missing.
std::vector<Function> SegmentZero() {
  std::vector<Function> functions;
  auto lspci = testing_support::RunCommand("lspci -n -D 2>/dev/null");
  // An empty listing counts as a failure too, so an lspci that runs but prints nothing still gets
  // the sysfs reading below.
  if (lspci.exitCode == 0 && !lspci.output.empty()) {
    std::istringstream lines(lspci.output);
    std::string line;
    while (std::getline(lines, line)) {
      Function f;
      unsigned domain, cls;
      // A line "0000:00:1f.2 0106: 8086:2922 (rev 02)" fills all seven fields: bus 0, device 31,
      // function 2, vendor 0x8086, id 0x2922. Fewer than seven means the line is no function
      // entry; a domain other than 0 is a different segment. The class is read only to get past
      // it.
      if (std::sscanf(line.c_str(), "%x:%x:%x.%x %x: %x:%x", &domain, &f.bus, &f.device,
                      &f.function, &cls, &f.vendor, &f.id) == 7 &&
          domain == 0)
        functions.push_back(f);
    }
    return functions;
  }
  for (const auto& entry : fs::directory_iterator("/sys/bus/pci/devices")) {
    Function f;
    unsigned domain;
    // The folder names carry the address alone ("0000:00:1f.2"), hence four fields; the IDs come
    // from files inside.
    if (std::sscanf(entry.path().filename().c_str(), "%x:%x:%x.%x", &domain, &f.bus, &f.device,
                    &f.function) != 4 ||
        domain != 0)
      continue;
    // The files hold text such as "0x8086" and a newline; stoul in base 16 accepts the prefix and
    // stops at the newline.
    f.vendor = std::stoul(ReadHostFile(entry.path() / "vendor"), nullptr, 16);
    f.id = std::stoul(ReadHostFile(entry.path() / "device"), nullptr, 16);
    functions.push_back(f);
  }
  return functions;
}

// The standard serial bases /proc/ioports shows claimed, in COM order.
std::vector<unsigned> SerialPorts() {
  std::string ioports = ReadHostFile("/proc/ioports");
  std::vector<unsigned> found;
  for (unsigned base : {0x3F8u, 0x2F8u, 0x3E8u, 0x2E8u}) {
    char start[8];
    // Base 0x3F8 gives "03f8-", the lower-case start of a range such as "03f8-03ff : serial". The
    // dash keeps it from matching the end of a range.
    std::snprintf(start, sizeof start, "%04x-", base);
    std::istringstream lines(ioports);
    std::string line;
    while (std::getline(lines, line))
      if (line.find(start) != std::string::npos && line.find(": serial") != std::string::npos) {
        found.push_back(base);
        // One match per base is enough: nested ranges can repeat the same start, and a port must
        // be counted once.
        break;
      }
  }
  return found;
}

// Returns the value of the first line that starts with `field`, without the spaces after its
// colon; on a machine with several processors that is the first one listed. Gives an empty string
// when no line has the field, which the caller takes as nothing to compare.
std::string CpuinfoField(const std::string& field) {
  std::istringstream lines(ReadHostFile("/proc/cpuinfo"));
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind(field, 0) == 0) {
      std::string value = line.substr(line.find(':') + 1);
      value.erase(0, value.find_first_not_of(' '));
      return value;
    }
  return "";
}

// Captures the running machine once for the whole suite, since every test reads the same profile.
// The exit code and messages are kept in statics, and each test checks the code itself, so a
// failed capture is reported with its messages. Tests must leave Profile() unchanged.
class ThisMachine : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new TempFolder;
    std::ostringstream out, err;
    exitCode_ = capture::RunCaptureCommand({(scratch_->path() / "host").string()}, out, err);
    messages_ = err.str();
  }
  static void TearDownTestSuite() { delete scratch_; }
  static fs::path Profile() { return scratch_->path() / "host"; }

  static TempFolder* scratch_;
  static int exitCode_;
  static std::string messages_;
};
TempFolder* ThisMachine::scratch_ = nullptr;
int ThisMachine::exitCode_ = -1;
std::string ThisMachine::messages_;

TEST_F(ThisMachine, CapturesARunnableProfile) {
  EXPECT_EQ(exitCode_, 0) << messages_;
  EXPECT_TRUE(fs::exists(Profile() / "machine.toml")) << messages_;
  // Every source it could not read is said, and left as a comment.
  std::string toml = ReadHostFile(Profile() / "machine.toml");
  std::istringstream lines(messages_);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind("hmpc capture: not captured: ", 0) == 0) {
      EXPECT_NE(toml.find("Not captured"), std::string::npos) << line;
    }
}

// The same PC gives the same profile: a second capture (into a folder of
// the same name) holds the same files, byte for byte.
TEST_F(ThisMachine, GivesTheSameProfileTwice) {
  ASSERT_EQ(exitCode_, 0) << messages_;
  std::ostringstream out, err;
  const fs::path again = scratch_->path() / "again/host";
  ASSERT_EQ(capture::RunCaptureCommand({again.string()}, out, err), 0) << err.str();
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(Profile()))
    files.push_back(fs::relative(entry.path(), Profile()));
  // Equal counts, with folders included on both sides, show that the second capture has no extra
  // entries; the loop below then looks up each file of the first.
  EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::recursive_directory_iterator(again), {})),
            files.size());
  for (const fs::path& file : files) {
    if (fs::is_directory(Profile() / file)) continue;
    ASSERT_TRUE(fs::exists(again / file)) << file;
    EXPECT_TRUE(ReadHostFile(Profile() / file) == ReadHostFile(again / file)) << file;
  }
}

TEST_F(ThisMachine, ShowsEveryPciFunctionWithItsIds) {
  ASSERT_EQ(exitCode_, 0) << messages_;
  const std::vector<Function> functions = SegmentZero();
  if (functions.empty()) GTEST_SKIP() << "this machine shows no PCI function";
  for (const Function& f : functions) {
    char command[512], vendor[32], device[32];
    // The address goes to hmtalvik in decimal, so 00:1f.2 becomes " 0 31 2", while the IDs are
    // looked for as four upper-case hexadecimal digits.
    std::snprintf(command, sizeof command, " %u %u %u </dev/null", f.bus, f.device, f.function);
    auto run = testing_support::RunCommand(
        "HMPC_MACHINE=" + testing_support::Quoted(Profile()) + " " +
        testing_support::Quoted(fs::path(HMPC_BIN_DIR) / "hmtalvik") + command);
    std::snprintf(vendor, sizeof vendor, "Vendor:\t%04X", f.vendor);
    std::snprintf(device, sizeof device, "Device:\t%04X", f.id);
    EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.output;
    EXPECT_NE(run.output.find(vendor), std::string::npos) << command << "\n" << run.output;
    EXPECT_NE(run.output.find(device), std::string::npos) << command << "\n" << run.output;
  }
}

TEST_F(ThisMachine, ReportsTheProcessorVendorAndTheSerialPorts) {
  ASSERT_EQ(exitCode_, 0) << messages_;
  auto report = whole_report::RunReportOn(Profile());
  ASSERT_EQ(report.exitCode, 0) << report.output;
  const std::string vendor = CpuinfoField("vendor_id");
  std::smatch cpu;
  // The report's lines end in "\r\n", so the pattern stops before the "\r" and the match is the
  // bare line.
  ASSERT_TRUE(std::regex_search(report.file, cpu, std::regex("CPU: [^\r]*"))) << report.file;
  // Some processors' cpuinfo has no vendor_id line; then only the presence of the CPU line is
  // checked.
  if (!vendor.empty()) {
    EXPECT_NE(cpu.str().find("\"" + vendor + "\""), std::string::npos) << cpu.str();
  }

  std::vector<unsigned> serial = SerialPorts();
  std::string expected = "Serial Ports: " + std::to_string(serial.size());
  for (std::size_t i = 0; i < serial.size(); ++i) {
    char entry[40];
    // Numbers count the ports found, not fixed COM names: 0x3F8 and 0x2F8 give "Serial Ports: 2
    // (1:03F8h, 2:02F8h)", and 0x2F8 alone gives "1 (1:02F8h)". With no port the line ends at "0",
    // without parentheses.
    std::snprintf(entry, sizeof entry, "%s%zu:%04Xh", i ? ", " : " (", i + 1, serial[i]);
    expected += entry;
  }
  if (!serial.empty()) expected += ")";
  std::smatch line;
  ASSERT_TRUE(std::regex_search(report.file, line, std::regex("Serial Ports: [^\r]*")))
      << report.file;
  EXPECT_EQ(line.str(), expected) << report.file;
}

}  // namespace
