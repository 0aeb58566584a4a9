// The store's SQL on PostgreSQL through libpq: every value sent as a bound
// parameter (bytes in binary form), results as text.
#include <libpq-fe.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "fleet/store/error.h"
#include "fleet/store/sql.h"

namespace fleet::sql {
namespace {

// The key of the advisory lock that writers of one store take in turn.
constexpr const char* kWriterLock = "SELECT pg_advisory_xact_lock(7246001)";

// Lets Result release a libpq result on each way out of a scope, including when Check throws.
struct ResultFree {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// Owns one libpq connection. Query goes through Prepared and binds its values; Script sends plain
// text and serves the transaction calls. Both hand their result to Check, which turns a failure
// into a StoreError.
class PostgresConnection : public Connection {
 public:
  explicit PostgresConnection(const std::string& uri) : connection_(PQconnectdb(uri.c_str())) {
    if (connection_ == nullptr || PQstatus(connection_) != CONNECTION_OK) {
      std::string message = connection_ != nullptr ? PQerrorMessage(connection_) : "out of memory";
      // The destructor does not run for a constructor that throws, so the handle is closed here,
      // after its message has been copied out.
      PQfinish(connection_);
      connection_ = nullptr;
      throw StoreError(kExitUnavailable, "cannot reach the PostgreSQL store: " + OneLine(message));
    }
    // Keeps the server from sending notices, which libpq would print to stderr by default.
    Script("SET client_min_messages = warning");
  }
  ~PostgresConnection() override { PQfinish(connection_); }
  // A copy would close the same handle a second time.
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  Dialect dialect() const override { return Dialect::kPostgres; }

  std::vector<Row> Query(std::string_view statement, std::span<const Value> values) override {
    // Sized up front and never grown: pointers refers into these strings, and a reallocation could
    // move short texts held inside the string objects.
    std::vector<std::string> texts(values.size());
    std::vector<const char*> pointers(values.size(), nullptr);
    std::vector<int> lengths(values.size(), 0);
    std::vector<int> formats(values.size(), 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const Value& value = values[i];
      // The pointer stays nullptr, which is how libpq is told of a NULL; an empty string gets a
      // real pointer and length 0.
      if (std::holds_alternative<std::nullptr_t>(value)) continue;
      if (const auto* number = std::get_if<std::int64_t>(&value)) {
        texts[i] = std::to_string(*number);
      } else if (const auto* text = std::get_if<std::string>(&value)) {
        texts[i] = *text;
      } else {
        texts[i] = std::get<Bytes>(value).data;
        // Format 1 means binary, where libpq takes the size from lengths, so zero bytes in the
        // data survive. Text parameters are read up to their terminator.
        formats[i] = 1;
      }
      pointers[i] = texts[i].data();
      lengths[i] = static_cast<int>(texts[i].size());
    }
    const std::string& name = Prepared(statement, static_cast<int>(values.size()));
    // The last argument, 0, asks for results as text, which is why bytea columns have to be
    // unescaped below.
    Result result(PQexecPrepared(connection_, name.c_str(), static_cast<int>(values.size()),
                                 pointers.data(), lengths.data(), formats.data(), 0));
    Check(result.get());
    std::vector<Row> rows;
    int count = PQntuples(result.get());
    int columns = PQnfields(result.get());
    rows.reserve(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
      std::vector<std::optional<std::string>> row;
      row.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        // Tested first because PQgetvalue gives an empty string for NULL, which would look like
        // empty text.
        if (PQgetisnull(result.get(), r, c)) {
          row.emplace_back();
        } else if (PQftype(result.get(), c) == kByteaType) {
          std::size_t size = 0;
          // libpq allocates the decoded buffer, so it is copied into the row and then released
          // with PQfreemem.
          unsigned char* bytes = PQunescapeBytea(
              reinterpret_cast<const unsigned char*>(PQgetvalue(result.get(), r, c)), &size);
          if (bytes == nullptr) throw StoreError(kExitIoError, "PostgreSQL: out of memory");
          row.emplace_back(std::string(reinterpret_cast<const char*>(bytes), size));
          PQfreemem(bytes);
        } else {
          row.emplace_back(std::string(PQgetvalue(result.get(), r, c),
                                       static_cast<std::size_t>(PQgetlength(result.get(), r, c))));
        }
      }
      rows.emplace_back(std::move(row));
    }
    return rows;
  }

  // Statements are prepared on the server once for the connection and run
  // by name: an add runs the same dozen, and the server parses and plans
  // each once instead of at every run.
  const std::string& Prepared(std::string_view statement, int parameters) {
    auto found = prepared_.find(statement);
    if (found != prepared_.end()) return found->second;
    // Entries are never removed, so the map's size gives a fresh name: with two kept, the next is
    // "hmpc_3".
    std::string name = "hmpc_" + std::to_string(prepared_.size() + 1);
    std::string text(statement);
    Result result(PQprepare(connection_, name.c_str(), text.c_str(), parameters, nullptr));
    Check(result.get());
    // Stored only after Check passes, so a statement that failed to prepare is tried again next
    // time. The returned reference outlives later insertions, since unordered_map does not move
    // its elements.
    return prepared_.emplace(std::move(text), std::move(name)).first->second;
  }

  void Script(std::string_view statements) override {
    // PQexec needs a terminated string, which a string_view does not promise.
    std::string text(statements);
    Result result(PQexec(connection_, text.c_str()));
    Check(result.get());
  }

  void BeginWrite() override {
    Script("BEGIN");
    // The lock belongs to the transaction, so it must follow BEGIN; COMMIT or ROLLBACK releases
    // it.
    Script(kWriterLock);
  }
  void Commit() override { Script("COMMIT"); }
  // The result is not checked: InWriteTransaction calls this while handling an exception, and a
  // throw here would replace the original error.
  void Rollback() override { Result result(PQexec(connection_, "ROLLBACK")); }

  std::string ByteOrder(std::string_view column) const override {
    return std::string(column) + " COLLATE \"C\"";
  }

 private:
  static constexpr Oid kByteaType = 17;

  // libpq messages end in a newline and may span lines; "a\nb\n" becomes "a b".
  static std::string OneLine(std::string message) {
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
      message.pop_back();
    for (char& c : message)
      if (c == '\n') c = ' ';
    return message;
  }

  // A null result, as when libpq runs out of memory, has the status PGRES_FATAL_ERROR and so
  // throws too.
  void Check(PGresult* result) {
    ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
    // A lost connection is reported as unavailable, a statement refused on a live one as an I/O
    // error.
    int code = PQstatus(connection_) == CONNECTION_OK ? kExitIoError : kExitUnavailable;
    throw StoreError(code, "PostgreSQL: " + OneLine(PQresultErrorMessage(result)));
  }

  PGconn* connection_;
  ByStatement<std::string> prepared_;  // the name of each statement prepared
};

}  // namespace

std::unique_ptr<Connection> OpenPostgres(const std::string& uri) {
  return std::make_unique<PostgresConnection>(uri);
}

}  // namespace fleet::sql
