/*
 * Wraps SQLite connections and prepared statements, and lets many threads share one database file.
 * A write passes through a queue: the first thread to find no commit under way takes the whole
 * queue and runs it on the single writer connection in one transaction, while the others sleep
 * until their job is marked done. A read instead borrows a connection from a pool and returns it
 * when its lease ends. Both prepare through the connection's own statement cache, which lends a
 * statement to one user at a time. Failures surface as DatabaseError carrying SQLite's code.
 */
#include "store/database.hpp"

#include <algorithm>
#include <mutex>
#include <thread>

#include "store/migrations.hpp"

namespace qb::store {

static void check(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK) throw DatabaseError(std::string(what) + ": " + sqlite3_errmsg(db), rc);
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  sqlite3_stmt* raw = nullptr;
  // The length is passed explicitly because a string_view need not end in a NUL.
  check(db, sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr),
        "prepare");
  stmt_.reset(raw);
}

void StatementRelease::operator()(sqlite3_stmt* s) const {
  if (cache)
    cache->give_back(s);
  else
    sqlite3_finalize(s);
}

StatementCache::~StatementCache() {
  for (auto& [sql, stmts] : idle_)
    for (auto* s : stmts) sqlite3_finalize(s);
}

Statement StatementCache::take(sqlite3* db, std::string_view sql) {
  {
    // The lock covers only the map, not the preparing below, so two threads that miss on the same
    // text each prepare their own statement, and both may later be kept.
    std::lock_guard lock(mutex_);
    auto it = idle_.find(sql);
    if (it != idle_.end() && !it->second.empty()) {
      auto* s = it->second.back();
      it->second.pop_back();
      return Statement(db, s, this);
    }
  }
  sqlite3_stmt* raw = nullptr;
  check(db,
        sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &raw, nullptr),
        "prepare");
  // Kept only when its text is the whole key (not so for empty SQL, or text after the first
  // statement), so that it is found again.
  bool keep = raw && std::string_view(sqlite3_sql(raw)) == sql;
  return Statement(db, raw, keep ? this : nullptr);
}

void StatementCache::give_back(sqlite3_stmt* stmt) {
  // Resetting ends the statement's part in its transaction (a half-read query holds it open).
  sqlite3_reset(stmt);
  // A reset alone keeps the old bindings, so the next user would inherit any parameter it did not
  // bind itself.
  sqlite3_clear_bindings(stmt);
  {
    std::lock_guard lock(mutex_);
    // This view points into the statement's own memory, so a new key must be a copy that outlives
    // it.
    std::string_view sql = sqlite3_sql(stmt);
    auto it = idle_.find(sql);
    // A full map still takes back texts it already knows; only a 513th distinct text is turned
    // away and finalized.
    if (it == idle_.end() && idle_.size() < kMaxTexts)
      it = idle_.emplace(std::string(sql), std::vector<sqlite3_stmt*>{}).first;
    if (it != idle_.end() && it->second.size() < kMaxIdlePerText) {
      it->second.push_back(stmt);
      return;
    }
  }
  sqlite3_finalize(stmt);
}

Statement& Statement::bind(int index, std::string_view value) {
  check(db_,
        sqlite3_bind_text(stmt_.get(), index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT),
        "bind");
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  check(db_, sqlite3_bind_int64(stmt_.get(), index, value), "bind");
  return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) {
  check(db_, sqlite3_bind_null(stmt_.get(), index), "bind");
  return *this;
}

Statement& Statement::bind(int index, Blob value) {
  check(db_,
        sqlite3_bind_blob(stmt_.get(), index, value.bytes.data(),
                          static_cast<int>(value.bytes.size()), SQLITE_TRANSIENT),
        "bind");
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The extended code tells kinds of failure apart, and its low byte is still the primary code: a
  // unique violation is 2067, and 2067 & 0xff = 19, SQLITE_CONSTRAINT.
  throw DatabaseError(std::string("step: ") + sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_.get());
  sqlite3_clear_bindings(stmt_.get());
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL;
}

std::string Statement::text(int column) const {
  // The text is fetched before its byte count, since fetching may convert the value and change its
  // length. SQL NULL comes out as an empty string; use optional_text to tell the two apart.
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), column));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), column)))
           : std::string();
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

std::string Statement::blob(int column) const {
  auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_.get(), column));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), column)))
           : std::string();
}

std::int64_t Statement::integer(int column) const {
  return sqlite3_column_int64(stmt_.get(), column);
}

// Once, before SQLite is first used. Without its memory statistics SQLite's allocations take no
// lock shared by all connections, which busy connections on several threads otherwise contend
// for.
static void configure_sqlite() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

Database Database::open(const std::filesystem::path& file) {
  configure_sqlite();
  sqlite3* raw = nullptr;
  int rc =
      sqlite3_open_v2(file.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  // Owned before the result is checked, because SQLite usually hands out a handle even when
  // opening fails, and that handle must be closed too.
  Database db(raw);
  if (rc != SQLITE_OK) {
    throw DatabaseError("cannot open database " + file.string() + ": " +
                            (raw ? sqlite3_errmsg(raw) : "out of memory"),
                        rc);
  }
  sqlite3_busy_timeout(raw, 5000);
  db.exec("PRAGMA journal_mode=WAL");
  db.exec("PRAGMA synchronous=NORMAL");
  // SQLite keeps this setting per connection, not in the file, so every connection has to turn it
  // on for the schema's cascades to work.
  db.exec("PRAGMA foreign_keys=ON");
  return db;
}

void Database::exec(const char* sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string message = err ? err : "unknown error";
    sqlite3_free(err);
    throw DatabaseError("exec: " + message, rc);
  }
}

int Database::user_version() {
  auto st = prepare("PRAGMA user_version");
  return st.step() ? static_cast<int>(st.integer(0)) : 0;
}

void Database::set_user_version(int version) {
  // PRAGMA takes no parameters; the value is a number of this program.
  exec(("PRAGMA user_version=" + std::to_string(version)).c_str());
}

Database Database::open_reader(const std::filesystem::path& file) {
  Database db = open(file);
  db.exec("PRAGMA query_only=ON");
  return db;
}

Store::Store(const std::filesystem::path& file, int readers) : writer_(Database::open(file)) {
  // Runs before the readers open, so they only ever see the finished schema.
  migrate(writer_);
  // hardware_concurrency may return 0 when unknown, which gives 4 readers; 16 processors give 16.
  if (readers <= 0) readers = std::max(4, static_cast<int>(std::thread::hardware_concurrency()));
  readers_.reserve(static_cast<std::size_t>(readers));
  for (int i = 0; i < readers; ++i) readers_.push_back(Database::open_reader(file));
  // These pointers refer to elements of readers_, which must not grow or be reordered from here
  // on.
  for (auto& reader : readers_) free_readers_.push_back(&reader);
}

void Store::commit(WriteJob& job) {
  std::unique_lock lock(queue_mutex_);
  queue_.push_back(&job);
  // A waiter wakes either because another thread finished its job or because it must lead the next
  // batch. If B and C queue while A commits, whichever wakes first commits both.
  committed_.wait(lock, [&] { return job.done || !committing_; });
  if (!job.done) {
    // This thread commits everything queued so far, its own write among it.
    committing_ = true;
    std::vector<WriteJob*> jobs;
    jobs.swap(queue_);
    // Released while the batch runs, so that other threads can queue writes for the next one.
    lock.unlock();
    run_together(jobs);
    lock.lock();
    // Set under the lock and as the last touch of the jobs: each lives on its caller's stack and
    // may vanish once that caller sees it done.
    for (auto* queued : jobs) queued->done = true;
    committing_ = false;
    lock.unlock();
    committed_.notify_all();
  }
  if (job.error) std::rethrow_exception(job.error);
}

void Store::run_together(const std::vector<WriteJob*>& jobs) {
  // Marks the writer as held by this thread, so a read or write nested in a callback reuses it.
  // Callbacks may run on a thread other than the one that called `write`, so they must not rely on
  // thread-local state.
  Hold hold(*this, &writer_);
  // A job that threw keeps its own error; the rest get the one that ended the batch.
  auto fail_all = [&](std::exception_ptr error) {
    for (auto* job : jobs)
      if (!job->error) job->error = error;
  };
  try {
    writer_.run("BEGIN IMMEDIATE");
    for (auto* job : jobs) {
      writer_.run("SAVEPOINT one_write");
      try {
        job->run(writer_);
      } catch (...) {
        job->error = std::current_exception();
        // Some failures (a full disk, say) end the whole transaction, and the writes before
        // this one with it; the catch below reports them all.
        if (!writer_.in_transaction()) throw;
        writer_.run("ROLLBACK TO one_write");
      }
      // Needed after a rollback as well, since ROLLBACK TO undoes the changes but leaves the
      // savepoint open.
      writer_.run("RELEASE one_write");
    }
    writer_.run("COMMIT");
  } catch (...) {
    fail_all(std::current_exception());
    if (writer_.in_transaction()) {
      try {
        writer_.run("ROLLBACK");
      } catch (...) {
      }
    }
  }
}

Store::ReaderLease::ReaderLease(Store& store) : store(store) {
  std::unique_lock lock(store.readers_mutex_);
  store.reader_freed_.wait(lock, [&] { return !store.free_readers_.empty(); });
  db = store.free_readers_.back();
  store.free_readers_.pop_back();
}

Store::ReaderLease::~ReaderLease() {
  {
    std::lock_guard lock(store.readers_mutex_);
    store.free_readers_.push_back(db);
  }
  // One returned connection can serve just one waiter, so waking one is enough.
  store.reader_freed_.notify_one();
}

}  // namespace qb::store
