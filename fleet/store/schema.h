// The store's schema: one SQL file per version (fleet/store/schema/), run
// in order on open inside one transaction each.
#pragma once

#include <optional>
#include <string>

#include "fleet/store/sql.h"

namespace fleet {

// The version this program writes: the number of schema files.
int CurrentSchemaVersion();

// Brings the store up to `target` (default: the current version): a new
// store gets every file, an older one the files after its version. Throws
// StoreError(78) for a store of a newer version than this program knows,
// naming both. Returns the version the store is at.
int Migrate(sql::Connection& connection, const std::string& location,
            std::optional<int> target = std::nullopt);

}  // namespace fleet
