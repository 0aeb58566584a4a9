// The store over a SQL connection: the same statements for both backends.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "fleet/store/sql.h"
#include "fleet/store/store.h"

namespace fleet {

// Opens the store on `connection`, migrated to `schemaVersion` (default: the
// current one; an older one only for the tests of upgrades). `location` is
// what messages name.
std::unique_ptr<Store> OpenSqlStore(std::unique_ptr<sql::Connection> connection,
                                    const std::string& location,
                                    std::optional<int> schemaVersion = std::nullopt);

}  // namespace fleet
