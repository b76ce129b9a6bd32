// SQLite behind the adapter. Connections keep the file's journal mode: the rollback journal
// (DELETE) that --init makes, under which a closed database is exactly one file, or WAL where the
// owner has set it, the one mode a file keeps across connections. Either keeps the file whole
// whenever a run is killed.
#include "store/database.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cassert>
#include <cerrno>
#include <system_error>

#include "base/ascii.h"

namespace movrel {
namespace {

// Long enough to outlast the owner's short edits in another program; a lock held longer than
// this is reported as such rather than waited for without end.
constexpr int kBusyTimeoutMs = 10000;

std::string JoinColumns(const std::vector<std::string>& columns, std::string_view item) {
  std::string joined;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += item.empty() ? std::string_view(columns[i]) : item;
  }
  return joined;
}

// The engine's words for the connection's last failure; a lock that outlasted the busy timeout is
// said plainly, as SQLite's "database is locked" names neither the file nor the reason.
std::string EngineMessage(sqlite3* db, const std::string& file_name) {
  if (db == nullptr) return "not open";
  if ((sqlite3_errcode(db) & 0xff) == SQLITE_BUSY) {
    return "another program holds the database (" + file_name + " is locked)";
  }
  return sqlite3_errmsg(db);
}

// A statement as a message quotes it: whole when short, else its beginning up to a space. A
// multi-row insert runs to kilobytes of placeholders that tell the reader nothing.
constexpr size_t kShownStatementBytes = 100;
constexpr size_t kStatementBeginningBytes = 80;

std::string ShownStatement(std::string_view sql) {
  if (sql.size() <= kShownStatementBytes) return std::string(sql);
  size_t cut = sql.rfind(' ', kStatementBeginningBytes);
  if (cut == std::string_view::npos || cut == 0) {
    cut = kStatementBeginningBytes;
    while (cut > 0 && (static_cast<unsigned char>(sql[cut]) & 0xc0) == 0x80) --cut;
  }
  return std::string(sql.substr(0, cut)) + " ...";
}

// SQLite finds the journal of an interrupted write by the name the file was opened with. A file
// with several names (hard links) may be opened through one while a journal waits beside
// another: the write would build on half-written pages, and the journal later played back over
// it. A symbolic link has no such trouble, as SQLite follows it to the file's own name.
void RefuseSeveralNames(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || status.st_nlink <= 1) return;
  throw Error(ErrorKind::kDatabaseLinked, path.filename().string(),
              "has " + std::to_string(status.st_nlink) +
                  " hard links, so it is not opened: SQLite looks for an interrupted run's"
                  " journal only beside the name in use, and a run through another name could"
                  " damage the store. Keep one name and make the others symbolic links to it"
                  " (ln -s)");
}

}  // namespace

// ---- Statement ----

Statement::Statement(Database& db, std::string_view sql) : db_(db), sql_(sql) {
  if (sqlite3_prepare_v2(db_.handle(), sql_.data(), static_cast<int>(sql_.size()), &stmt_,
                         nullptr) != SQLITE_OK) {
    throw db_.Failure(sql_);
  }
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), sql_(std::move(other.sql_)) {
  other.stmt_ = nullptr;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::Fail() const { throw db_.Failure(sql_); }

void Statement::Bind(int index, const BoundValue& value) { BindValue(index, value, true); }

void Statement::BindBorrowed(std::initializer_list<BoundValue> values) {
  int index = 1;
  for (const BoundValue& value : values) BindValue(index++, value, false);
}

void Statement::BindValue(int index, const BoundValue& value, bool copy) {
  int rc = SQLITE_OK;
  if (std::holds_alternative<std::nullptr_t>(value)) {
    rc = sqlite3_bind_null(stmt_, index);
  } else if (const int64_t* number = std::get_if<int64_t>(&value)) {
    rc = sqlite3_bind_int64(stmt_, index, *number);
  } else {
    std::string_view text = std::get<std::string_view>(value);
    // A zero-length text must stay text, not become a null: give SQLite a valid pointer.
    rc = sqlite3_bind_text(stmt_, index, text.empty() ? "" : text.data(),
                           static_cast<int>(text.size()), copy ? SQLITE_TRANSIENT : SQLITE_STATIC);
  }
  if (rc != SQLITE_OK) Fail();
}

void Statement::Bind(std::initializer_list<BoundValue> values) {
  int index = 1;
  for (const BoundValue& value : values) Bind(index++, value);
}

bool Statement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Fail();
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

void Statement::ResetKeepingBindings() { sqlite3_reset(stmt_); }

int Statement::ColumnCount() const { return sqlite3_column_count(stmt_); }

int Statement::ColumnIndex(std::string_view name) const {
  for (int i = 0; i < ColumnCount(); ++i) {
    if (EqualsIgnoringAsciiCase(sqlite3_column_name(stmt_, i), name)) return i;
  }
  return -1;
}

bool Statement::IsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

ColumnType Statement::Type(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      return ColumnType::kInteger;
    case SQLITE_FLOAT:
      return ColumnType::kReal;
    case SQLITE_TEXT:
      return ColumnType::kText;
    case SQLITE_BLOB:
      return ColumnType::kBlob;
    default:
      return ColumnType::kNull;
  }
}

std::string_view Statement::Text(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  if (text == nullptr) return {};
  return {reinterpret_cast<const char*>(text),
          static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}

std::optional<std::string_view> Statement::StoredText(int column) const {
  const void* bytes = sqlite3_column_blob(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  if (bytes == nullptr) {
    // Also what an empty text or blob reads as.
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return std::string_view();
  }
  return std::string_view(static_cast<const char*>(bytes), static_cast<size_t>(size));
}

int64_t Statement::Integer(int column) const { return sqlite3_column_int64(stmt_, column); }

// ---- Database ----

Database::Database(sqlite3* db, std::filesystem::path path) : db_(db), path_(std::move(path)) {}

Database::Database(Database&& other) noexcept : db_(other.db_), path_(std::move(other.path_)) {
  other.db_ = nullptr;
}

Database::~Database() { sqlite3_close_v2(db_); }

// A connection is only ever used by one thread, so SQLite's own locking is pure cost: without the
// connection mutex and the memory statistics every call gets markedly cheaper.
void ConfigureLibraryOnce() {
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)configured;
}

Database Database::OpenWithFlags(const std::filesystem::path& path, int flags) {
  ConfigureLibraryOnce();
  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &handle, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  Database db(handle, path);
  if (rc != SQLITE_OK) {
    throw Error(ErrorKind::kDatabase, db.file_name(),
                handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
  }
  sqlite3_extended_result_codes(handle, 1);
  return db;
}

Database Database::Open(const std::filesystem::path& path, int cache_kibibytes) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    throw Error(ErrorKind::kDatabaseMissing, path.filename().string(),
                "no such file (create an empty one with movrel-cli --init)");
  }
  RefuseSeveralNames(path);
  Database db = OpenWithFlags(path, SQLITE_OPEN_READWRITE);
  db.Configure(cache_kibibytes);
  if (sqlite3_db_readonly(db.db_, "main") == 1) {
    throw Error(ErrorKind::kDatabase, db.file_name(), "the file cannot be written");
  }
  return db;
}

Database Database::OpenReader(const Database& db, int cache_kibibytes) {
  // The name SQLite resolved when it opened the file.
  const char* name = sqlite3_db_filename(db.db_, "main");
  const std::filesystem::path path = name != nullptr && *name != '\0' ? name : db.path_;
  Database reader = OpenWithFlags(path, SQLITE_OPEN_READONLY);
  reader.Execute("PRAGMA cache_size=-" + std::to_string(cache_kibibytes));
  return reader;
}

Database Database::Create(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    throw Error(ErrorKind::kFileWrite, path.filename().string(),
                "already exists; it is left as it is");
  }
  Database db = OpenWithFlags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  db.Configure(kRunCacheKibibytes);
  return db;
}

void Database::Configure(int cache_kibibytes) {
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // Asking the journal mode reads the file header, so a file that is not a database fails here,
  // at open. It changes nothing: a WAL file stays one.
  Execute("PRAGMA journal_mode");
  Execute("PRAGMA cache_size=-" + std::to_string(cache_kibibytes));
}

void Database::Execute(std::string_view sql) {
  std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    sqlite3_free(message);
    std::string detail = EngineMessage(db_, file_name());
    throw Error(ErrorKind::kDatabase, file_name(), detail, ShownStatement(text));
  }
}

int64_t Database::QueryInteger(std::string_view sql, std::initializer_list<BoundValue> params) {
  Statement statement(*this, sql);
  statement.Bind(params);
  return statement.Step() ? statement.Integer(0) : 0;
}

int64_t Database::Changes() const { return sqlite3_changes64(db_); }

void Database::Close() {
  if (db_ == nullptr) return;
  if (sqlite3_close(db_) != SQLITE_OK) {
    throw Error(ErrorKind::kDatabase, file_name(), EngineMessage(db_, file_name()));
  }
  db_ = nullptr;
}

Error Database::Failure(std::string_view sql) const {
  return Error(ErrorKind::kDatabase, file_name(), EngineMessage(db_, file_name()),
               ShownStatement(sql));
}

// ---- RecordSet ----

RecordSet::RecordSet(Database& db, std::string_view sql, std::initializer_list<BoundValue> params)
    : statement_(db, sql) {
  statement_.Bind(params);
  eof_ = !statement_.Step();
}

void RecordSet::MoveNext() {
  assert(!eof_);
  eof_ = !statement_.Step();
}

int RecordSet::Column(std::string_view name) const {
  int index = statement_.ColumnIndex(name);
  if (index < 0) {
    throw Error(ErrorKind::kDatabase, "", "no column " + std::string(name) + " in the result",
                ShownStatement(statement_.sql()));
  }
  return index;
}

// ---- RowAppender ----

RowAppender::RowAppender(Database& db, std::string_view table,
                         const std::vector<std::string>& columns)
    : statement_(db, "insert into " + std::string(table) + " (" + JoinColumns(columns, "") +
                         ") values (" + JoinColumns(columns, "?") + ")") {}

void RowAppender::Store() {
  statement_.Step();
  statement_.Reset();
}

// ---- Transaction ----

Transaction::Transaction(Database& db) : db_(db) { db_.Execute("begin"); }

Transaction::~Transaction() {
  if (open_) sqlite3_exec(db_.handle(), "rollback", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
  db_.Execute("commit");
  open_ = false;
}

// ---- SmallerCache ----

SmallerCache::SmallerCache(Database& db, int kibibytes)
    : db_(db), before_(db.QueryInteger("PRAGMA cache_size")) {
  db_.Execute("PRAGMA cache_size=-" + std::to_string(kibibytes));
}

// Setting the cache size cannot fail on an open connection; a destructor must not throw.
SmallerCache::~SmallerCache() {
  const std::string restore = "PRAGMA cache_size=" + std::to_string(before_);
  sqlite3_exec(db_.handle(), restore.c_str(), nullptr, nullptr, nullptr);
}

}  // namespace movrel
