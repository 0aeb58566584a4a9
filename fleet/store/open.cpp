// Where the store is, and which backend opens it.
#include <cstdlib>

#include "fleet/store/error.h"
#include "fleet/store/sql_store.h"
#include "fleet/store/store.h"

namespace fleet {

// A set, non-empty HMPC_FLEET_DB wins and is returned unchanged, so it may also be a PostgreSQL
// URI. Otherwise the file goes in the data folder: "/srv/data" gives "/srv/data/fleet.sqlite".
std::string DefaultLocation(const std::filesystem::path& dataFolder) {
  const char* configured = std::getenv("HMPC_FLEET_DB");
  if (configured != nullptr && *configured != '\0') return configured;
  if (dataFolder.empty())
    throw StoreError(kExitConfig,
                     "no store given, and neither XDG_DATA_HOME nor HOME says where it goes "
                     "(use --db or HMPC_FLEET_DB)");
  return (dataFolder / "fleet.sqlite").string();
}

std::unique_ptr<Store> Store::Open(const std::string& location) {
  if (location.empty()) throw StoreError(kExitConfig, "the store's location is empty");
  // Both URI spellings go to libpq; whatever else comes in is taken as a SQLite path.
  if (location.starts_with("postgresql://") || location.starts_with("postgres://"))
    return OpenSqlStore(sql::OpenPostgres(location), location);
  // "sqlite:" is seven characters, so "sqlite:/tmp/a.db" opens "/tmp/a.db".
  std::string path = location.starts_with("sqlite:") ? location.substr(7) : location;
  // Reached for a bare "sqlite:", which passed the first check.
  if (path.empty()) throw StoreError(kExitConfig, "the store's location names no file");
  return OpenSqlStore(sql::OpenSqlite(path), path);
}

}  // namespace fleet
