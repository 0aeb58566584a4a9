// The store's SQL on SQLite: one file in WAL mode (readers and one writer at
// once), foreign keys on, and a busy timeout with retries so that writers
// that meet wait their turn instead of failing with "database is locked".
#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "fleet/store/error.h"
#include "fleet/store/sql.h"
#include "fleet/store/sqlite_checkpointer.h"

namespace fleet::sql {
namespace {

// How long a statement waits for another writer before it gives up.
constexpr int kBusyTimeoutMs = 60000;

class SqliteConnection : public Connection {
 public:
  explicit SqliteConnection(const std::string& path) : path_(path) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw StoreError(kExitCantCreate, path + ": cannot open the store: " + message);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    Script(
        "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL; "
        "PRAGMA cache_size=-32000");
    // In place of SQLite's automatic checkpoint (which is a WAL hook too).
    sqlite3_wal_hook(
        db_,
        [](void* self, sqlite3* db, const char*, int pages) {
          static_cast<SqliteConnection*>(self)->checkpointer_.Committed(db, pages);
          return SQLITE_OK;
        },
        this);
  }

  ~SqliteConnection() override {
    // Its connection closed first: the writer's is then the last, whose
    // close checkpoints what is left and removes the WAL file, as always.
    checkpointer_.Stop();
    for (auto& [text, prepared] : statements_) sqlite3_finalize(prepared.statement);
    sqlite3_close(db_);
  }
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  Dialect dialect() const override { return Dialect::kSqlite; }

  std::vector<Row> Query(std::string_view text, std::span<const Value> values) override {
    std::vector<Row> rows;
    Each(text, values, [&rows](Row& row) { rows.push_back(row); });
    return rows;
  }

  void Each(std::string_view text, std::span<const Value> values,
            const std::function<void(Row&)>& each) override {
    Statement& prepared = Prepared(text);
    sqlite3_stmt* statement = prepared.statement;
    Bind(prepared, values);
    // The statement is reset however this ends, a throw of `each` too.
    struct Reset {
      sqlite3_stmt* statement;
      ~Reset() {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
      }
    } reset{statement};
    Row row;
    int columns = sqlite3_column_count(statement);
    row.Resize(static_cast<std::size_t>(columns));
    bool given = false;  // a row went to `each`: the statement cannot simply run again
    auto waited = std::chrono::steady_clock::now();
    for (;;) {
      int status = sqlite3_step(statement);
      if (status == SQLITE_DONE) break;
      if (status != SQLITE_ROW) {
        sqlite3_reset(statement);
        if (MayRetry(status, waited) && !given) continue;
        Fail(status, "a statement");
      }
      for (int column = 0; column < columns; ++column) {
        auto at = static_cast<std::size_t>(column);
        // The column's value, asked once for its type and its bytes (this
        // connection is used by one thread at a time).
        sqlite3_value* value = sqlite3_column_value(statement, column);
        int type = sqlite3_value_type(value);
        if (type == SQLITE_NULL) {
          row.SetNull(at);
        } else if (type == SQLITE_INTEGER) {  // written here: SQLite's own text of it costs more
          char digits[24];
          auto end = std::to_chars(digits, digits + sizeof digits, sqlite3_value_int64(value)).ptr;
          row.Set(at, std::string_view(digits, static_cast<std::size_t>(end - digits)));
        } else {
          const void* data = sqlite3_value_blob(value);
          int size = sqlite3_value_bytes(value);
          row.Set(at,
                  std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size)));
        }
      }
      given = true;
      each(row);
    }
  }

  void Script(std::string_view statements) override {
    std::string text(statements);
    char* error = nullptr;
    auto waited = std::chrono::steady_clock::now();
    int status = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
    while (MayRetry(status, waited)) {
      sqlite3_free(error);
      error = nullptr;
      status = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
    }
    if (status != SQLITE_OK) {
      std::string message = error != nullptr ? error : sqlite3_errstr(status);
      sqlite3_free(error);
      throw StoreError(kExitIoError, path_ + ": " + message);
    }
  }

  // BEGIN IMMEDIATE waits through the busy timeout; a writer that still
  // finds the lock taken after it (a very long add elsewhere) tries again
  // rather than report the lock to the user.
  void BeginWrite() override {
    for (;;) {
      int status = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      if (status == SQLITE_OK) return;
      if ((status & 0xff) != SQLITE_BUSY) Fail(status, "BEGIN");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  void Commit() override { Script("COMMIT"); }
  void Rollback() override { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

  std::string ByteOrder(std::string_view column) const override { return std::string(column); }

 private:
  // SQLite answers "busy" at once, without its busy handler, where waiting
  // could deadlock: a change of journal mode while another process opens
  // the store, a read that meets a writer's checkpoint. Outside a
  // transaction the statement can simply run again after a moment; until
  // the busy timeout has passed, it does.
  bool MayRetry(int status, std::chrono::steady_clock::time_point since) {
    int primary = status & 0xff;
    if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || sqlite3_get_autocommit(db_) == 0)
      return false;
    if (std::chrono::steady_clock::now() - since > std::chrono::milliseconds(kBusyTimeoutMs))
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
  }

  // A statement prepared once and kept (an add runs the same dozen), with
  // the index SQLite gave each of $1, $2, ... (0 where it is not used).
  struct Statement {
    sqlite3_stmt* statement = nullptr;
    std::vector<int> indexes;
  };

  Statement& Prepared(std::string_view text) {
    auto found = statements_.find(text);
    if (found != statements_.end()) return found->second;
    Statement prepared;
    int status = sqlite3_prepare_v3(db_, text.data(), static_cast<int>(text.size()),
                                    SQLITE_PREPARE_PERSISTENT, &prepared.statement, nullptr);
    if (status != SQLITE_OK) Fail(status, "preparing a statement");
    int count = sqlite3_bind_parameter_count(prepared.statement);
    for (int n = 1; n <= count; ++n) {
      std::string name = "$" + std::to_string(n);
      prepared.indexes.push_back(sqlite3_bind_parameter_index(prepared.statement, name.c_str()));
    }
    return statements_.emplace(std::string(text), std::move(prepared)).first->second;
  }

  // $1, $2, ... are named parameters to SQLite: bound by their names.
  void Bind(const Statement& prepared, std::span<const Value> values) {
    sqlite3_stmt* statement = prepared.statement;
    for (std::size_t i = 0; i < values.size(); ++i) {
      int index = i < prepared.indexes.size() ? prepared.indexes[i] : 0;
      if (index == 0) continue;  // a value the statement does not use
      int status = std::visit(
          [&](const auto& value) -> int {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
              return sqlite3_bind_null(statement, index);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
              return sqlite3_bind_int64(statement, index, value);
            } else if constexpr (std::is_same_v<T, std::string>) {
              return sqlite3_bind_text64(statement, index, value.data(), value.size(),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
            } else {
              return sqlite3_bind_blob64(statement, index, value.data.data(), value.data.size(),
                                         SQLITE_TRANSIENT);
            }
          },
          values[i]);
      if (status != SQLITE_OK) Fail(status, "binding a value");
    }
  }

  [[noreturn]] void Fail(int status, const char* what) {
    std::string message = sqlite3_errmsg(db_);
    if (message == "not an error") message = sqlite3_errstr(status);
    throw StoreError(kExitIoError, path_ + ": " + what + ": " + message);
  }

  std::string path_;
  Checkpointer checkpointer_{path_};
  sqlite3* db_ = nullptr;
  ByStatement<Statement> statements_;
};

}  // namespace

std::unique_ptr<Connection> OpenSqlite(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
      throw StoreError(kExitCantCreate,
                       folder.string() + ": cannot make the store's folder: " + error.message());
  }
  return std::make_unique<SqliteConnection>(path);
}

}  // namespace fleet::sql
