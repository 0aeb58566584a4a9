/*
 * Reads a row's text columns back as strings or integers; a column index out of range throws from
 * at().
 */
#include "fleet/store/sql.h"

#include <charconv>

#include "fleet/store/error.h"

namespace fleet::sql {

const std::string& Row::Text(std::size_t column) const {
  // Static, so the reference returned for NULL stays valid.
  static const std::string kEmpty;
  const std::optional<std::string>& value = columns_.at(column);
  return value ? *value : kEmpty;
}

std::int64_t Row::Integer(std::size_t column) const {
  const std::optional<std::string>& value = columns_.at(column);
  if (!value || value->empty()) return 0;
  std::int64_t number = 0;
  auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
  // The whole text must be a number: "12x" stops early and throws.
  if (error != std::errc() || end != value->data() + value->size())
    throw StoreError(kExitIoError, "the store holds \"" + *value + "\" where a number belongs");
  return number;
}

}  // namespace fleet::sql
