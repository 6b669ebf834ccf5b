#include "store/database.hpp"

#include <algorithm>
#include <thread>

#include "store/migrations.hpp"

namespace qb::store {

static void check(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK) throw DatabaseError(std::string(what) + ": " + sqlite3_errmsg(db), rc);
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  sqlite3_stmt* raw = nullptr;
  check(db, sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr),
        "prepare");
  stmt_.reset(raw);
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

Database Database::open(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  int rc =
      sqlite3_open_v2(file.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  Database db(raw);
  if (rc != SQLITE_OK) {
    throw DatabaseError("cannot open database " + file.string() + ": " +
                            (raw ? sqlite3_errmsg(raw) : "out of memory"),
                        rc);
  }
  sqlite3_busy_timeout(raw, 5000);
  db.exec("PRAGMA journal_mode=WAL");
  db.exec("PRAGMA synchronous=NORMAL");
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
  migrate(writer_);
  if (readers <= 0) readers = std::max(4, static_cast<int>(std::thread::hardware_concurrency()));
  readers_.reserve(static_cast<std::size_t>(readers));
  for (int i = 0; i < readers; ++i) readers_.push_back(Database::open_reader(file));
  for (auto& reader : readers_) free_readers_.push_back(&reader);
}

void Store::commit(WriteJob& job) {
  std::unique_lock lock(queue_mutex_);
  queue_.push_back(&job);
  committed_.wait(lock, [&] { return job.done || !committing_; });
  if (!job.done) {
    // This thread commits everything queued so far, its own write among it.
    committing_ = true;
    std::vector<WriteJob*> jobs;
    jobs.swap(queue_);
    lock.unlock();
    run_together(jobs);
    lock.lock();
    for (auto* queued : jobs) queued->done = true;
    committing_ = false;
    lock.unlock();
    committed_.notify_all();
  }
  if (job.error) std::rethrow_exception(job.error);
}

void Store::run_together(const std::vector<WriteJob*>& jobs) {
  Hold hold(*this, &writer_);
  auto fail_all = [&](std::exception_ptr error) {
    for (auto* job : jobs)
      if (!job->error) job->error = error;
  };
  try {
    writer_.exec("BEGIN IMMEDIATE");
    for (auto* job : jobs) {
      writer_.exec("SAVEPOINT one_write");
      try {
        job->run(writer_);
      } catch (...) {
        job->error = std::current_exception();
        // Some failures (a full disk, say) end the whole transaction, and the writes before
        // this one with it; the catch below reports them all.
        if (!writer_.in_transaction()) throw;
        writer_.exec("ROLLBACK TO one_write");
      }
      writer_.exec("RELEASE one_write");
    }
    writer_.exec("COMMIT");
  } catch (...) {
    fail_all(std::current_exception());
    if (writer_.in_transaction()) {
      try {
        writer_.exec("ROLLBACK");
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
  store.reader_freed_.notify_one();
}

}  // namespace qb::store
