// The adapter over SQLite: an open database file, prepared statements with bound parameters,
// the three kinds of record set the stages use, and transactions. Every SQLite failure leaves
// this layer as an Error carrying sqlite3_errmsg and the statement.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace movrel {

// A value bound to a statement parameter.
using BoundValue = std::variant<std::nullptr_t, int64_t, std::string_view>;

class Database;

// The type of a value a query returns.
enum class ColumnType { kInteger, kReal, kText, kBlob, kNull };

// One prepared statement. Bind, step, read columns, reset for the next use.
class Statement {
 public:
  Statement(Database& db, std::string_view sql);
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // Binds parameter `index` (1-based).
  void Bind(int index, const BoundValue& value);
  void Bind(std::initializer_list<BoundValue> values);
  // Binds without copying: every text must stay valid until the statement is reset. For the
  // per-row statements of million-row stages, where the copy is a fifth of the cost.
  void BindBorrowed(std::initializer_list<BoundValue> values);
  void BindBorrowed(int index, const BoundValue& value) { BindValue(index, value, false); }

  // Runs the statement to its next row; false once it is done.
  bool Step();
  // Readies the statement for another run, its parameters cleared.
  void Reset();
  // The same with the parameters left as bound, for a caller that binds every one of them again
  // before the next Step: clearing thousands of them per run is not free.
  void ResetKeepingBindings();

  int ColumnCount() const;
  // The column named `name` (ignoring ASCII case), or -1.
  int ColumnIndex(std::string_view name) const;
  bool IsNull(int column) const;
  ColumnType Type(int column) const;
  // The column as text; a null reads as empty text. Valid until the next Step or Reset.
  std::string_view Text(int column) const;
  // The column as text, or nothing for a null, without the copy SQLite makes to end a text with
  // a zero: the stored bytes of a text or blob, the text of a number. For a UTF-8 database only,
  // where it is what Text reads; the per-row reads of million-row passes.
  std::optional<std::string_view> StoredText(int column) const;
  int64_t Integer(int column) const;

  const std::string& sql() const { return sql_; }

 private:
  [[noreturn]] void Fail() const;
  void BindValue(int index, const BoundValue& value, bool copy);

  Database& db_;
  sqlite3_stmt* stmt_ = nullptr;
  std::string sql_;
};

// Page cache sizes. A run's stages stream through the store in key order, so a small cache
// loses no speed and keeps the process small; a connection that only scans the file or
// compacts it needs even less. The merge gives part of the run's cache to its host tallies
// (merge/host_figures.h), which spare it far more work per host than the pages would.
inline constexpr int kRunCacheKibibytes = 8 * 1024;
inline constexpr int kScanCacheKibibytes = 2 * 1024;
inline constexpr int kMergeCacheKibibytes = 5 * 1024;

class Database {
 public:
  // Opens an existing database file for reading and writing, with a page cache of
  // `cache_kibibytes`; never creates one. Fails with kDatabaseMissing when the file is not there
  // and kDatabase when it is not a usable SQLite database or cannot be written. A file with more
  // than one hard link fails with kDatabaseLinked before anything of it is read or written.
  static Database Open(const std::filesystem::path& path, int cache_kibibytes = kRunCacheKibibytes);
  // Creates a new, empty database file; fails if anything exists at `path`.
  static Database Create(const std::filesystem::path& path);
  // A second connection to the file `db` has open, that only reads, for another thread. It never
  // waits for a lock: while `db` holds one that keeps readers out, its reads fail at once.
  static Database OpenReader(const Database& db, int cache_kibibytes);

  Database(Database&& other) noexcept;
  Database& operator=(Database&&) = delete;
  ~Database();

  // Runs one or more statements that return no rows.
  void Execute(std::string_view sql);
  // Runs a query that yields one integer (count(*) and the like).
  int64_t QueryInteger(std::string_view sql, std::initializer_list<BoundValue> params = {});
  // The rows that the last insert, update or delete changed.
  int64_t Changes() const;
  // Closes the connection; later use fails. Reports a failing close.
  void Close();

  const std::filesystem::path& path() const { return path_; }
  std::string file_name() const { return path_.filename().string(); }
  sqlite3* handle() const { return db_; }

  // An Error for the connection's last failure, naming `sql`.
  Error Failure(std::string_view sql) const;

 private:
  Database(sqlite3* db, std::filesystem::path path);
  // Opened, without the busy timeout and cache that Configure sets.
  static Database OpenWithFlags(const std::filesystem::path& path, int flags);
  void Configure(int cache_kibibytes);

  sqlite3* db_ = nullptr;
  std::filesystem::path path_;
};

// A read-only record set: a query that stands on its first row when opened.
class RecordSet {
 public:
  RecordSet(Database& db, std::string_view sql, std::initializer_list<BoundValue> params = {});

  bool Eof() const { return eof_; }
  void MoveNext();

  int Column(std::string_view name) const;  // throws when the query has no such column
  bool IsNull(int column) const { return statement_.IsNull(column); }
  std::string_view Text(int column) const { return statement_.Text(column); }
  int64_t Integer(int column) const { return statement_.Integer(column); }
  std::string_view Text(std::string_view name) const { return Text(Column(name)); }
  int64_t Integer(std::string_view name) const { return Integer(Column(name)); }
  bool IsNull(std::string_view name) const { return IsNull(Column(name)); }

 private:
  Statement statement_;
  bool eof_ = false;
};

// An append-only record set: adds rows to one table, setting the named columns.
class RowAppender {
 public:
  RowAppender(Database& db, std::string_view table, const std::vector<std::string>& columns);

  // Sets the value of column `index` (in the order given to the constructor) of the new row.
  void Set(int index, const BoundValue& value) { statement_.Bind(index + 1, value); }
  // The same without a copy: a text must stay valid until Store returns.
  void SetBorrowed(int index, const BoundValue& value) {
    statement_.BindBorrowed(index + 1, value);
  }
  // Stores the new row.
  void Store();

 private:
  Statement statement_;
};

// A transaction that rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(Database& db);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  void Commit();

 private:
  Database& db_;
  bool open_ = true;
};

// The connection's page cache at `kibibytes` while this lives, and as it was again after. SQLite's
// sorter (CREATE INDEX, GROUP BY or ORDER BY without an index to follow) keeps up to the cache's
// size of rows in memory beside the cache itself before it spills to temporary files; a statement
// that sorts many rows within a smaller cache needs about half the memory, at the price of a few
// more passes over its temporary files.
class SmallerCache {
 public:
  SmallerCache(Database& db, int kibibytes);
  SmallerCache(const SmallerCache&) = delete;
  SmallerCache& operator=(const SmallerCache&) = delete;
  ~SmallerCache();

 private:
  Database& db_;
  int64_t before_;
};

}  // namespace movrel
