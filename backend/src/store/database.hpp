#pragma once
// SQLite with RAII statements. Every value from outside reaches SQL as a bound parameter; the
// SQL text itself is always a constant of this program.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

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

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;

  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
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
  struct Finalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
};

class Database {
 public:
  // Opens (creating when needed) a database file in WAL mode with foreign keys on.
  static Database open(const std::filesystem::path& file);
  Database(Database&&) noexcept = default;
  Database& operator=(Database&&) noexcept = default;

  Statement prepare(std::string_view sql) { return Statement(db_.get(), sql); }
  // Runs constant SQL (schema, pragmas); never used with outside input.
  void exec(const char* sql);
  std::int64_t changes() const { return sqlite3_changes(db_.get()); }

  int user_version();
  void set_user_version(int version);

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit Database(sqlite3* db) : db_(db) {}
  std::unique_ptr<sqlite3, Closer> db_;
};

// The one connection of the service, shared by the worker threads. `read` and `write` hold the
// lock for the whole callback; `write` wraps it in an IMMEDIATE transaction that is rolled back
// when the callback throws. Keep slow work (password hashing) outside both.
class Store {
 public:
  explicit Store(const std::filesystem::path& file);

  template <class F>
  auto read(F&& f) {
    std::lock_guard lock(mutex_);
    return f(db_);
  }

  template <class F>
  auto write(F&& f) {
    std::lock_guard lock(mutex_);
    db_.exec("BEGIN IMMEDIATE");
    try {
      if constexpr (std::is_void_v<decltype(f(db_))>) {
        f(db_);
        db_.exec("COMMIT");
      } else {
        auto result = f(db_);
        db_.exec("COMMIT");
        return result;
      }
    } catch (...) {
      try {
        db_.exec("ROLLBACK");
      } catch (...) {
      }
      throw;
    }
  }

 private:
  std::mutex mutex_;
  Database db_;
};

}  // namespace qb::store
