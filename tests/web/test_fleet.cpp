#include "tests/web/test_fleet.h"

#include <stdexcept>

#include "fleet/record/record.h"
#include "fleet/store/store.h"
#include "tests/support/private_postgres.h"

namespace web_testing {
namespace {

std::string Expected(const std::string& name) {
  return testing_support::ReadHostFile(testing_support::SourceDir() / "tests" / "e2e" / "expected" /
                                       name);
}

// `text` with its first `from` replaced by `to`; the change must be there.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("the report has no '" + from + "'");
  return text.replace(at, from.size(), to);
}

}  // namespace

std::string DefaultReport() { return Expected("default.txt"); }

std::string BackendUnavailable(const std::string& backend) {
  return backend == "postgresql" ? testing_support::PrivatePostgres::Unavailable() : "";
}

TestFleet::TestFleet(const std::string& backend)
    : location_(backend == "postgresql" ? testing_support::PrivatePostgres::Shared().NewDatabase()
                                        : (folder_.path() / "fleet.sqlite").string()) {
  for (const char* name : {"default.txt", "no-smbios.txt", "pc-486.txt", "pc-p2.txt", "q35-p3.txt"})
    Add(name, Expected(name));
  std::string second = Replaced(DefaultReport(), "Memory Size: 128 Mb", "Memory Size: 256 Mb");
  second = Replaced(second, "Communications:\r\n " + std::string(kRemovedCard) + "\r\n",
                    "Communications:\r\n none\r\n");
  Add("default-run2.txt", second);
  // Code page 437 box graphics and a control character in the board's
  // name; markup in the serial (so in the PC's name), a card and an
  // application.
  std::string hostile =
      Replaced(DefaultReport(), "Serial: NC98-114052", std::string("Serial: ") + kHostileSerial);
  hostile = Replaced(hostile, "Nordlake Computer Corp. NL-P298\r\n",
                     "Nordlake \xC9\xCD\xBB\xB0\xB1\xB2 \x01 Corp.\r\n");
  hostile = Replaced(hostile, " Realtek RTL8139 Fast Ethernet", std::string(" ") + kHostileCard);
  hostile = Replaced(hostile, "Applications: Acrobat Reader,",
                     std::string("Applications: ") + kHostileApp + ",");
  Add("hostile.txt", hostile);
}

void TestFleet::Add(const std::string& file, const std::string& bytes) {
  auto store = fleet::Store::Open(location());
  fleet::AddRequest request;
  request.raw = bytes;
  request.record = fleet::ParseReport(bytes, file);
  request.source = file;
  store->Add(request);
}

}  // namespace web_testing
