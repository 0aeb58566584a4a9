// Real data: Debian's public PCI ID list merged into the shipped TALVIK.DAT
// with "-m", then loaded as the program loads it. Skipped where the list is
// not installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "merge_test_support.h"
#include "pci_ids_list.h"
#include "pcinames/database.h"
#include "tests/pcidump/talvik_run.h"

namespace {

namespace fs = std::filesystem;

std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

TEST(PciIdsMerge, EveryListedNameIsFoundAndTheShippedNamesWin) {
  auto list = pci_ids::AsTavrinsList();
  if (!list) GTEST_SKIP() << pci_ids::kPciIdsFile << " is not installed";
  const std::string shippedText =
      testing_support::ReadHostFile(testing_support::SourceDir() / "data/dos/TALVIK.DAT");

  pci_fixture::Talvik talvik({}, "", "", shippedText);
  fs::create_directories(talvik.pci().folder() / "C/NEW");
  talvik.Write("NEW/PCI.LST", *list);
  talvik.dos().SetCurrentDirectory("C:\\");
  auto run = talvik.Run({"-m", "C:\\NEW\\PCI.LST"});
  ASSERT_EQ(run.code, 0) << run.err;

  // The merged file: in order, one section per vendor, one line per device.
  const std::string merged = WithoutCarriageReturns(
      testing_support::ReadHostFile(talvik.pci().folder() / "C/TOOLS/TALVIK.DAT"));
  auto sections = talvik::merge_testing::ReadSections(merged);
  EXPECT_TRUE(talvik::merge_testing::StrictlyAscending(sections));

  // Loaded as the program loads it, with the shipped names first.
  talvik::ClearNameDatabase();
  ASSERT_TRUE(talvik::LoadNameDatabase());
  const pci_ids::Names shipped = pci_ids::ListedNames(shippedText);
  const pci_ids::Names listed = pci_ids::ListedNames(*list);
  ASSERT_GT(listed.size(), 15000u);  // about 2 300 vendors and 17 000 devices
  std::size_t checked = 0, shippedWins = 0;
  for (const pci_ids::Names* names : {&listed, &shipped}) {
    for (const auto& [id, name] : *names) {
      auto [vendor, device] = id;
      if (vendor == 0x0000 || vendor == 0xFFFF || device == 0xFFFF) continue;  // never named
      auto known = shipped.find(id);
      std::string expected = known != shipped.end() ? known->second : name.substr(0, 50);
      if (known != shipped.end() && names == &listed && expected != name.substr(0, 50))
        ++shippedWins;
      const char* found = device < 0 ? talvik::LookupVendorName(static_cast<std::uint16_t>(vendor))
                                     : talvik::LookupDeviceName(static_cast<std::uint16_t>(vendor),
                                                                static_cast<std::uint16_t>(device));
      ASSERT_EQ(found, expected) << std::hex << vendor << " " << device;
      ++checked;
    }
  }
  // Nothing lost, nothing doubled: the sections and devices of both lists.
  std::set<std::pair<unsigned, long>> all;
  for (const pci_ids::Names* names : {&listed, &shipped})
    for (const auto& [id, name] : *names)
      if (id.second != 0xFFFF) all.insert(id);
  std::size_t vendors = 0, devices = 0;
  for (const auto& id : all) (id.second < 0 ? vendors : devices)++;
  std::size_t mergedDevices = 0;
  for (const auto& section : sections) mergedDevices += section.devices.size();
  EXPECT_EQ(sections.size(), vendors);
  EXPECT_EQ(mergedDevices, devices);
  EXPECT_GT(shippedWins, 0u);  // the two lists name some IDs differently
  EXPECT_GT(checked, listed.size() - 10);
  talvik::ClearNameDatabase();
}

}  // namespace
