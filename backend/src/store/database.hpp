#pragma once
// SQLite with RAII statements. Every value from outside reaches SQL as a bound parameter; the
// SQL text itself is always a constant of this program.

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qb::store {

class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }
  bool is_constraint() const { return (code_ & 0xff) == SQLITE_CONSTRAINT; }

 private:
  int code_;
};

// A blob parameter, to tell it apart from text.
struct Blob {
  std::string_view bytes;
};

class StatementCache;

// Gives a statement back to its cache, or finalizes one that has none.
struct StatementRelease {
  StatementCache* cache = nullptr;
  void operator()(sqlite3_stmt* s) const;
};

// A prepared statement. One taken from a connection's cache goes back to it, reset, when this
// ends; it must end before its connection does.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  Statement(sqlite3* db, sqlite3_stmt* stmt, StatementCache* cache)
      : db_(db), stmt_(stmt, {cache}) {}
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;

  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const std::string& value) {
    return bind(index, std::string_view(value));
  }
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, value ? 1 : 0); }
  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, Blob value);
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
  }

  // Binds the arguments to ?1, ?2, ... in order.
  template <class... Args>
  Statement& bind_all(const Args&... args) {
    int index = 1;
    (bind(index++, args), ...);
    return *this;
  }

  // Advances; true when a row is available.
  bool step();
  // Runs a statement that returns no rows.
  void run();
  void reset();

  bool is_null(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optional_text(int column) const;
  std::string blob(int column) const;
  std::int64_t integer(int column) const;

 private:
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, StatementRelease> stmt_;
};

// A connection's prepared statements not in use, by SQL text. Preparing is most of the cost of
// a small query (the parser and planner run each time), so statements are prepared once per
// connection and reused. SQL texts are constants of this program or built from a few of them,
// so the cache stays small; past its bounds, statements are simply finalized.
class StatementCache {
 public:
  StatementCache() = default;
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  ~StatementCache();

  // A statement for `sql`, reused or newly prepared.
  Statement take(sqlite3* db, std::string_view sql);
  // Takes back a statement of `take`, reset and with its parameters cleared.
  void give_back(sqlite3_stmt* stmt);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  static constexpr std::size_t kMaxTexts = 512;
  static constexpr std::size_t kMaxIdlePerText = 8;
  std::mutex mutex_;
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>, Hash, std::equal_to<>> idle_;
};

class Database {
 public:
  // Opens (creating when needed) a database file in WAL mode with foreign keys on.
  static Database open(const std::filesystem::path& file);
  // Opens an existing database file for reading only: statements that would change it fail.
  static Database open_reader(const std::filesystem::path& file);
  Database(Database&&) noexcept = default;
  Database& operator=(Database&&) noexcept = default;

  // A statement for `sql`, from this connection's cache.
  Statement prepare(std::string_view sql) { return cache_->take(db_.get(), sql); }
  // Runs constant SQL (schema, pragmas, several statements at once); never used with outside
  // input. For one statement run often (BEGIN, COMMIT), `prepare(sql).run()` reuses it.
  void exec(const char* sql);
  // Runs one statement that returns no rows, prepared once (BEGIN, COMMIT, SAVEPOINT).
  void run(std::string_view sql) { prepare(sql).run(); }
  std::int64_t changes() const { return sqlite3_changes(db_.get()); }
  bool in_transaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }

  int user_version();
  void set_user_version(int version);

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit Database(sqlite3* db) : db_(db), cache_(std::make_unique<StatementCache>()) {}
  std::unique_ptr<sqlite3, Closer> db_;
  // Declared after the connection, so that its statements are finalized before it closes.
  std::unique_ptr<StatementCache> cache_;
};

// The service's connections to one database file, shared by the worker threads.
//
// WAL lets readers run beside a writer, so there is one writer connection and a pool of
// read-only connections. `write` runs the callback in an IMMEDIATE transaction on the writer;
// its changes are committed when it returns and rolled back when it throws. Writes that arrive
// while another is being committed wait and are then run one after another and committed at
// once, by one of their threads: that keeps the writer busy instead of handing it from thread to
// thread, and every write still sees all the writes before it. `read`
// runs it in a read transaction on a free reader, so the callback sees one committed state
// throughout and never waits for a writer. A `read` or `write` called from inside another on the
// same thread reuses that one's connection and transaction (so a read inside a write sees what
// the write has done so far). Keep slow work (password hashing, JSON parsing and serialising)
// outside both, and above all outside `write`.
class Store {
 public:
  // `readers`: how many reads may run at once; 0 picks one per processor (at least 4).
  explicit Store(const std::filesystem::path& file, int readers = 0);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  template <class F>
  auto read(F&& f) {
    if (Database* held = held_connection()) return f(*held);
    ReaderLease lease(*this);
    Hold hold(*this, lease.db);
    return in_transaction(*lease.db, "BEGIN", f);
  }

  template <class F>
  auto write(F&& f) {
    if (Database* held = held_connection()) {
      if (held != &writer_) throw DatabaseError("write inside a read", SQLITE_MISUSE);
      return f(*held);
    }
    using Result = decltype(f(writer_));
    if constexpr (std::is_void_v<Result>) {
      WriteJob job([&](Database& db) { f(db); });
      commit(job);
    } else {
      std::optional<Result> result;
      WriteJob job([&](Database& db) { result.emplace(f(db)); });
      commit(job);
      return std::move(*result);
    }
  }

 private:
  // The connection this thread holds on this store, if it is inside a `read` or `write`.
  struct Hold {
    Hold(Store& store, Database* db) : store(&store), db(db), outer(innermost) { innermost = this; }
    ~Hold() { innermost = outer; }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    Store* store;
    Database* db;
    Hold* outer;
    static inline thread_local Hold* innermost = nullptr;
  };
  Database* held_connection() {
    for (Hold* h = Hold::innermost; h; h = h->outer)
      if (h->store == this) return h->db;
    return nullptr;
  }

  struct ReaderLease {
    explicit ReaderLease(Store& store);
    ~ReaderLease();
    ReaderLease(const ReaderLease&) = delete;
    ReaderLease& operator=(const ReaderLease&) = delete;
    Store& store;
    Database* db;
  };

  // One `write` waiting to be committed. Writes that queue up while another thread commits are
  // committed together, each in a savepoint of its own: one that throws is rolled back alone.
  struct WriteJob {
    explicit WriteJob(std::function<void(Database&)> run) : run(std::move(run)) {}
    std::function<void(Database&)> run;
    std::exception_ptr error;
    bool done = false;
  };
  // Queues `job`, and commits the queue when no other thread is committing. Rethrows what the
  // job threw, or what failed its commit.
  void commit(WriteJob& job);
  void run_together(const std::vector<WriteJob*>& jobs);

  template <class F>
  static auto in_transaction(Database& db, const char* begin, F& f) {
    db.run(begin);
    try {
      if constexpr (std::is_void_v<decltype(f(db))>) {
        f(db);
        db.run("COMMIT");
      } else {
        auto result = f(db);
        db.run("COMMIT");
        return result;
      }
    } catch (...) {
      try {
        db.run("ROLLBACK");
      } catch (...) {
      }
      throw;
    }
  }

  Database writer_;
  std::mutex queue_mutex_;
  std::condition_variable committed_;
  std::vector<WriteJob*> queue_;
  bool committing_ = false;
  std::mutex readers_mutex_;
  std::condition_variable reader_freed_;
  std::vector<Database> readers_;
  std::vector<Database*> free_readers_;
};

}  // namespace qb::store
