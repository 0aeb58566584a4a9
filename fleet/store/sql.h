// The little the store asks of a SQL database, so that one store serves
// SQLite and PostgreSQL: statements with $1, $2, ... placeholders and their
// values bound (never written into the text), rows of text values back, and
// transactions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace fleet::sql {

// A value to bind: NULL, a number, text, or bytes (a BLOB / bytea).
struct Bytes {
  std::string data;
};
using Value = std::variant<std::nullptr_t, std::int64_t, std::string, Bytes>;

// One row: each column as text (numbers in decimal, bytes as they are),
// nullopt for NULL.
class Row {
 public:
  Row() = default;
  explicit Row(std::vector<std::optional<std::string>> columns) : columns_(std::move(columns)) {}
  bool IsNull(std::size_t column) const { return !columns_.at(column).has_value(); }
  const std::string& Text(std::size_t column) const;  // "" for NULL
  std::int64_t Integer(std::size_t column) const;     // 0 for NULL
  std::size_t size() const { return columns_.size(); }

  // Filling a row kept from one row of a result to the next: the texts'
  // buffers are used again.
  void Resize(std::size_t columns) { columns_.resize(columns); }
  void SetNull(std::size_t column) { columns_.at(column).reset(); }
  void Set(std::size_t column, std::string_view text) {
    std::optional<std::string>& value = columns_.at(column);
    if (value)
      value->assign(text);
    else
      value.emplace(text);
  }

 private:
  std::vector<std::optional<std::string>> columns_;
};

// What a connection keeps for each statement text it ran (its prepared
// statement), found by the text without a copy of it.
struct StatementTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};
template <typename Kept>
using ByStatement = std::unordered_map<std::string, Kept, StatementTextHash, std::equal_to<>>;

enum class Dialect { kSqlite, kPostgres };

class Connection {
 public:
  virtual ~Connection() = default;
  virtual Dialect dialect() const = 0;

  // Runs one statement with its values bound; its rows (none for a
  // statement that returns none). Throws StoreError.
  virtual std::vector<Row> Query(std::string_view statement,
                                 std::span<const Value> values = {}) = 0;
  // Runs one statement and gives each of its rows to `each` as it comes,
  // keeping none (the one Row is filled again for the next).
  virtual void Each(std::string_view statement, std::span<const Value> values,
                    const std::function<void(Row&)>& each) {
    for (Row& row : Query(statement, values)) each(row);
  }
  // Runs statements separated by ';' with no values (the schema files).
  virtual void Script(std::string_view statements) = 0;

  // A transaction that writes: SQLite takes the write lock at once (BEGIN
  // IMMEDIATE), so two writers never deadlock on upgrading their locks;
  // PostgreSQL takes the store's advisory lock, so adds run one at a time.
  virtual void BeginWrite() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;

  // The text of an ORDER BY on a text column in byte order, whatever the
  // database's collation.
  virtual std::string ByteOrder(std::string_view column) const = 0;
};

// SQLite at `path` (the folder must exist), made with its parent folder
// when missing.
std::unique_ptr<Connection> OpenSqlite(const std::string& path);
// PostgreSQL at a libpq connection URI.
std::unique_ptr<Connection> OpenPostgres(const std::string& uri);

// Runs `body` in a write transaction: committed when it returns, rolled
// back when it throws (and the exception passed on).
template <typename Body>
auto InWriteTransaction(Connection& connection, Body&& body) {
  connection.BeginWrite();
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      connection.Commit();
    } else {
      auto result = body();
      connection.Commit();
      return result;
    }
  } catch (...) {
    connection.Rollback();
    throw;
  }
}

}  // namespace fleet::sql
