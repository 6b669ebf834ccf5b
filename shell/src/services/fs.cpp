/*
 * Carries out the file commands of the interface: listing, reading, writing, creating, and reading
 * line by line. A command first turns its path argument into a canonical path through `target`,
 * which asks the scope, and only then touches the disk with that path. Commands that span several
 * calls, `open` with `write` and the line reader with its next call, store an object in the
 * resource table and hand out its rid; those later calls work on the stored descriptor without a
 * new path check. Argument errors collect in `Args`, which must be tested before the values are
 * used.
 */
#include "services/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <memory>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "bridge/args.hpp"
#include "bridge/router.hpp"
#include "services/encoding.hpp"
#include "services/file_io.hpp"
#include "services/unique_fd.hpp"

namespace qb::services {
namespace {

using bridge::Args;
using bridge::Call;
using bridge::Fields;
using bridge::Outcome;
using bridge::Reply;
namespace fs = std::filesystem;

constexpr mode_t kDefaultFileMode = 0666;  // before the umask
constexpr mode_t kDefaultDirMode = 0777;

// Keeps an opened descriptor in the resource table between calls: `open` adds it and `write` looks
// it up by rid.
class FileHandle : public Resource {
 public:
  explicit FileHandle(UniqueFd fd) : fd_(std::move(fd)) {}
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

// Reads a file in chunks and cuts lines out of a buffer that survives between calls. For "a\r\nb"
// the first call takes "a" and leaves "b" buffered, the second meets the end of the file and
// returns "b", and the third returns nullopt.
class LineReader : public Resource {
 public:
  explicit LineReader(UniqueFd fd) : fd_(std::move(fd)) {}

  // The next line without its end-of-line, or nullopt at the end of the file.
  Result<std::optional<std::string>> next() {
    for (;;) {
      std::size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) return take(nl, nl + 1);
      // After the end of the file, whatever is left is a last line without a newline. An empty
      // buffer means done, so a file ending in "\n" gives no extra empty line.
      if (eof_) {
        if (buffer_.empty()) return std::optional<std::string>();
        return take(buffer_.size(), buffer_.size());
      }
      char chunk[16 * 1024];
      ssize_t n = ::read(fd_.get(), chunk, sizeof chunk);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(errno_message("read failed"));
      }
      if (n == 0) eof_ = true;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  // `end` is the length of the line and `consumed` also counts its newline. The UTF-8 repair runs
  // on the whole line, so a character split between two chunks is not damaged.
  std::optional<std::string> take(std::size_t end, std::size_t consumed) {
    std::string line = buffer_.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    buffer_.erase(0, consumed);
    return to_valid_utf8(line);
  }

  UniqueFd fd_;
  std::string buffer_;
  bool eof_ = false;
};

// HTTP header names ignore case, so "RID" finds "rid"; the comparison also requires equal lengths.
// The casts keep `tolower` defined for bytes above 127. The result points into `call`, so it must
// not outlive it.
const std::string* find_header(const Call& call, std::string_view name) {
  for (const auto& [key, value] : call.headers) {
    if (std::equal(key.begin(), key.end(), name.begin(), name.end(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return &value;
    }
  }
  return nullptr;
}

// A byte argument: an array of numbers 0..255, or a string taken as its UTF-8 bytes.
std::optional<std::string> bytes_from_json(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (!v.is_array()) return std::nullopt;
  std::string out;
  out.reserve(v.size());
  for (const auto& b : v) {
    // Floats fail the integer test, so 3.0 is refused although its value would fit.
    if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255) {
      return std::nullopt;
    }
    out.push_back(static_cast<char>(b.get<std::int64_t>()));
  }
  return out;
}

nlohmann::json bytes_to_json(std::string_view bytes) {
  nlohmann::json out = nlohmann::json::array();
  out.get_ref<nlohmann::json::array_t&>().reserve(bytes.size());
  // Iterating as unsigned char makes byte 0xFF the number 255 and not -1.
  for (unsigned char c : bytes) out.push_back(c);
  return out;
}

// One instance serves all the commands. Its context holds references, so the directories, the
// scope and the resource table must outlive it.
class FsService {
 public:
  explicit FsService(FsContext c) : c_(std::move(c)) {}

  // The canonical, in-scope path named by `raw` and the `baseDir` of `options`.
  Result<fs::path> target(Args& in, const std::string& raw, const nlohmann::json& options) {
    Fields fields(in, "options", options);
    const auto base = fields.unsigned_integer("baseDir");
    if (!in) return fail(in.error());
    auto decoded = path_from_file_url(raw);
    if (!decoded) return fail("not a local file path: " + raw);
    fs::path p(*decoded);
    if (base) {
      auto dir = resolve_base_directory(c_.dirs, *base);
      if (!dir) return fail(dir.error());
      // Joining an absolute path with operator/ would discard the base: "/base" / "/etc" is
      // "/etc". A file URL decodes to an absolute path, so it cannot be combined with baseDir
      // either.
      if (p.is_absolute()) return fail("path must be relative to baseDir: " + raw);
      p = *dir / p;
    }
    // The check comes last, on the joined path. Callers must open the canonical path returned here
    // and not the raw text, or they would act on something other than what was checked.
    return c_.scope.check(p);
  }

  // Reads `path` and `options`, then the target: the common start of the path operations.
  Result<fs::path> path_arg(Args& in, nlohmann::json* options_out = nullptr) {
    const auto path = in.string("path");
    auto options = in.optional_object("options");
    if (!in) return fail(in.error());
    auto t = target(in, path, options);
    // The options are moved out only after `target` has read baseDir from them.
    if (options_out != nullptr) *options_out = std::move(options);
    return t;
  }

  Outcome exists(Args& in) {
    auto p = path_arg(in);
    if (!p) return Outcome::failure(p.error());
    struct stat st {};
    // Any `lstat` error counts as false, but a path the scope refuses is a failure and not false.
    return Outcome::success(::lstat(p->c_str(), &st) == 0);
  }

  Outcome mkdir(Args& in) {
    nlohmann::json options;
    auto p = path_arg(in, &options);
    if (!p) return Outcome::failure(p.error());
    Fields fields(in, "options", options);
    const bool recursive = fields.boolean("recursive").value_or(false);
    // The mask keeps the permission bits and drops file-type bits: 0100755 becomes 0755. The umask
    // still applies.
    const auto mode =
        static_cast<mode_t>(fields.unsigned_integer("mode").value_or(kDefaultDirMode) & 07777);
    if (!in) return Outcome::failure(in.error());
    // The recursive form succeeds when the directory already exists, while the plain call below
    // fails with EEXIST.
    if (recursive) {
      auto made = create_directories(*p, mode);
      return made ? Outcome::success() : Outcome::failure(made.error());
    }
    if (::mkdir(p->c_str(), mode) != 0) {
      return Outcome::failure(errno_message("cannot create " + p->string()));
    }
    return Outcome::success();
  }

  Outcome open(Args& in) {
    nlohmann::json options;
    auto p = path_arg(in, &options);
    if (!p) return Outcome::failure(p.error());
    Fields f(in, "options", options);
    const bool write = f.boolean("write").value_or(false);
    const bool append = f.boolean("append").value_or(false);
    const bool truncate = f.boolean("truncate").value_or(false);
    const bool create = f.boolean("create").value_or(false);
    const bool create_new = f.boolean("createNew").value_or(false);
    // Reading is the default only when neither write nor append is asked for: {} opens read-only,
    // {write: true} write-only, and {read: true, append: true} read-write.
    const bool read = f.boolean("read").value_or(!write && !append);
    const auto mode =
        static_cast<mode_t>(f.unsigned_integer("mode").value_or(kDefaultFileMode) & 07777);
    if (!in) return Outcome::failure(in.error());

    const bool writes = write || append;
    if (!read && !writes) return Outcome::failure("open needs read, write or append");
    // POSIX leaves O_TRUNC with a read-only open unspecified, so such a combination is refused
    // before any flags are built.
    if ((create || create_new || truncate) && !writes) {
      return Outcome::failure("create and truncate need write or append");
    }
    // Links were already resolved in the canonical path, so a symbolic link found as the last
    // component now makes the open fail instead of being followed.
    int flags = O_CLOEXEC | O_NOFOLLOW;
    flags |= read && writes ? O_RDWR : (writes ? O_WRONLY : O_RDONLY);
    if (append) flags |= O_APPEND;
    if (truncate) flags |= O_TRUNC;
    if (create) flags |= O_CREAT;
    // O_EXCL makes the open fail when the file already exists, even if `create` is set as well.
    if (create_new) flags |= O_CREAT | O_EXCL;
    UniqueFd fd(::open(p->c_str(), flags, mode));
    if (!fd) return Outcome::failure(errno_message("cannot open " + p->string()));
    return Outcome::success(c_.resources.add(std::make_shared<FileHandle>(std::move(fd))));
  }

  Outcome read_dir(Args& in) {
    auto p = path_arg(in);
    if (!p) return Outcome::failure(p.error());
    // The deleter closes the directory stream on every way out.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(p->c_str()), ::closedir);
    if (!dir) return Outcome::failure(errno_message("cannot read the folder " + p->string()));
    std::vector<nlohmann::json> entries;
    while (dirent* e = ::readdir(dir.get())) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      // The entry is examined relative to the open directory and without following links, so a
      // link to a folder reports isSymlink and not isDirectory. An entry that cannot be examined,
      // for example because it was just deleted, is left out.
      if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      entries.push_back({{"name", to_valid_utf8(name)},
                         {"isDirectory", S_ISDIR(st.st_mode)},
                         {"isFile", S_ISREG(st.st_mode)},
                         {"isSymlink", S_ISLNK(st.st_mode)}});
    }
    // `readdir` promises no order, so the names are sorted by their bytes, which puts "B" before
    // "a".
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a["name"] < b["name"]; });
    return Outcome::success(nlohmann::json(std::move(entries)));
  }

  Result<std::string> read_whole(const fs::path& p) {
    UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return fail(errno_message("cannot open " + p.string()));
    return read_all(fd.get());
  }

  Outcome read_file(Args& in) {
    auto p = path_arg(in);
    if (!p) return Outcome::failure(p.error());
    auto bytes = read_whole(*p);
    if (!bytes) return Outcome::failure(bytes.error());
    return Outcome::success(bytes_to_json(*bytes));
  }

  Outcome read_text_file(Args& in) {
    auto p = path_arg(in);
    if (!p) return Outcome::failure(p.error());
    auto bytes = read_whole(*p);
    if (!bytes) return Outcome::failure(bytes.error());
    // Invalid bytes are replaced because a JSON string must be valid UTF-8; `read_file` returns
    // the exact bytes.
    return Outcome::success(to_valid_utf8(*bytes));
  }

  Outcome read_text_file_lines(Args& in) {
    auto p = path_arg(in);
    if (!p) return Outcome::failure(p.error());
    UniqueFd fd(::open(p->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return Outcome::failure(errno_message("cannot open " + p->string()));
    // The reader keeps its own descriptor and offset, so successive calls with this rid continue
    // where the last one stopped.
    return Outcome::success(c_.resources.add(std::make_shared<LineReader>(std::move(fd))));
  }

  Outcome read_text_file_lines_next(Args& in) {
    const auto rid = in.unsigned_integer("rid");
    if (!in) return Outcome::failure(in.error());
    auto reader = c_.resources.get<LineReader>(rid);
    if (!reader) return Outcome::failure("unknown line reader " + std::to_string(rid));
    auto line = reader->next();
    if (!line) return Outcome::failure(line.error());
    // The end has its own reply, [null, true], after the last line was sent with false. The reader
    // is closed at that point, so the page need not do it; a read error leaves it in the table.
    if (!line->has_value()) {
      c_.resources.close(rid);
      return Outcome::success(nlohmann::json::array({nullptr, true}));
    }
    return Outcome::success(nlohmann::json::array({std::move(**line), false}));
  }

  // Takes the bytes either from the raw body, when a "rid" header is present, or from the JSON
  // arguments. Both ways end with the same rid and data, so the code after the branch is shared.
  Outcome write(Args& in) {
    const Call& call = in.call();
    std::uint64_t rid = 0;
    std::string data;
    if (const std::string* header = find_header(call, "rid")) {
      auto [end, ec] = std::from_chars(header->data(), header->data() + header->size(), rid);
      // The whole header must be digits: "12x" stops early, "-1" does not parse as unsigned, and a
      // number beyond 64 bits sets `ec`.
      if (header->empty() || ec != std::errc() || end != header->data() + header->size()) {
        return Outcome::failure(
            bridge::invalid_args_message(call.command, "rid", "not an unsigned integer"));
      }
      data = call.body;
    } else {
      rid = in.unsigned_integer("rid");
      const auto raw = in.value("data");
      if (!in) return Outcome::failure(in.error());
      auto bytes = bytes_from_json(raw);
      if (!bytes) {
        return Outcome::failure(bridge::invalid_args_message(
            call.command, "data", bridge::invalid_type_reason(raw, "a sequence of bytes")));
      }
      data = std::move(*bytes);
    }
    auto file = c_.resources.get<FileHandle>(rid);
    if (!file) return Outcome::failure("unknown file handle " + std::to_string(rid));
    if (auto w = write_all(file->fd(), data); !w) return Outcome::failure(w.error());
    // `write_all` succeeds only once everything is written, so the full size is the count.
    return Outcome::success(data.size());
  }

  // As in `write`, the presence of a header, here "path", selects the raw-body form. Both forms
  // fill path, options and data, and then go through the same scope check and open.
  Outcome write_file(Args& in) {
    const Call& call = in.call();
    std::string path;
    nlohmann::json options = nlohmann::json::object();
    std::string data;
    if (const std::string* header = find_header(call, "path")) {
      auto decoded = percent_decode(*header);
      if (!decoded) {
        return Outcome::failure(
            bridge::invalid_args_message(call.command, "path", "malformed percent-encoding"));
      }
      path = std::move(*decoded);
      if (const std::string* opts = find_header(call, "options"); opts && !opts->empty()) {
        // Parsing with exceptions off yields a discarded value on bad text. Plain JSON is tried
        // first, then its percent-decoded form, so both {"append":true} and
        // %7B%22append%22%3Atrue%7D work.
        options = nlohmann::json::parse(*opts, nullptr, false);
        if (options.is_discarded()) {
          auto decoded_opts = percent_decode(*opts);
          options = decoded_opts ? nlohmann::json::parse(*decoded_opts, nullptr, false)
                                 : nlohmann::json(nlohmann::json::value_t::discarded);
        }
        // The header text "null" counts as no options.
        if (options.is_null()) options = nlohmann::json::object();
        if (options.is_discarded() || !options.is_object()) {
          return Outcome::failure(
              bridge::invalid_args_message(call.command, "options", "expected a JSON object"));
        }
      }
      data = call.body;
    } else {
      path = in.string("path");
      const auto raw = in.value("data");
      options = in.optional_object("options");
      if (!in) return Outcome::failure(in.error());
      auto bytes = bytes_from_json(raw);
      if (!bytes) {
        return Outcome::failure(bridge::invalid_args_message(
            call.command, "data", bridge::invalid_type_reason(raw, "a sequence of bytes")));
      }
      data = std::move(*bytes);
    }

    auto p = target(in, path, options);
    if (!p) return Outcome::failure(p.error());
    Fields f(in, "options", options);
    const bool append = f.boolean("append").value_or(false);
    // Unlike in `open`, creating is the default here; {create: false} requires the file to exist.
    const bool create = f.boolean("create").value_or(true);
    const bool create_new = f.boolean("createNew").value_or(false);
    const auto mode =
        static_cast<mode_t>(f.unsigned_integer("mode").value_or(kDefaultFileMode) & 07777);
    if (!in) return Outcome::failure(in.error());

    // Existing content is cut off unless appending. `mode` matters only when the open creates the
    // file; an existing file keeps its permissions.
    int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC);
    if (create) flags |= O_CREAT;
    if (create_new) flags |= O_CREAT | O_EXCL;
    UniqueFd fd(::open(p->c_str(), flags, mode));
    if (!fd) return Outcome::failure(errno_message("cannot write " + p->string()));
    if (auto w = write_all(fd.get(), data); !w) return Outcome::failure(w.error());
    // Syncing and closing are both checked because a write error may surface only then, after
    // `write` itself reported success.
    if (::fsync(fd.get()) != 0 || !fd.close()) {
      return Outcome::failure(errno_message("cannot write " + p->string()));
    }
    return Outcome::success();
  }

 private:
  FsContext c_;
};

}  // namespace

void register_fs(bridge::Router& router, FsContext context) {
  // Each handler holds a share of the service, which therefore lives as long as the handlers do.
  // The references taken by `add` are used only during this function.
  auto service = std::make_shared<FsService>(std::move(context));
  auto add = [&router, &service](std::string op, Outcome (FsService::*member)(Args&)) {
    router.add("plugin:fs|" + op, [service, member](const Call& call, Reply reply) {
      Args in(call);
      reply(((*service).*member)(in));
    });
  };
  add("exists", &FsService::exists);
  add("mkdir", &FsService::mkdir);
  add("open", &FsService::open);
  add("read_dir", &FsService::read_dir);
  add("read_file", &FsService::read_file);
  add("read_text_file", &FsService::read_text_file);
  add("read_text_file_lines", &FsService::read_text_file_lines);
  add("read_text_file_lines_next", &FsService::read_text_file_lines_next);
  add("write", &FsService::write);
  add("write_file", &FsService::write_file);
}

}  // namespace qb::services
