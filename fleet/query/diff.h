// What changed between two records of one PC: items added, removed and
// changed, section by section (a card taken out, a disk replaced, memory
// doubled, a BIOS update).
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "fleet/query/results.h"

namespace fleet::query {

// Sections are matched by kind (and a PCI list by its category, a drive by
// its number); the report's date and line numbers are not changes. A list
// (devices, applications, partitions) is compared item by item, an item
// that stays under its name but differs is "changed".
std::vector<Change> DiffRecords(const nlohmann::json& from, const nlohmann::json& to);

}  // namespace fleet::query
