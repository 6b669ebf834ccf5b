/*
 * Keeps JSON objects in memory, one for each open store, and lets the page read, change and save
 * them through numeric handles. A load turns a relative path into a file below the data directory,
 * reuses the open handle if there is one, and otherwise reads the file and puts the store in the
 * shared resource table. Later calls carry that handle; one helper finds the store and runs the
 * operation. Operations that change the content end in a common step that saves if the store was
 * loaded that way.
 */
#include "services/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "bridge/args.hpp"
#include "bridge/router.hpp"
#include "services/file_io.hpp"
#include "services/unique_fd.hpp"

namespace qb::services {
namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kDirMode = 0700;

using bridge::Args;
using bridge::Call;
using bridge::Outcome;
using bridge::Reply;

}  // namespace

Store::Store(std::filesystem::path file, nlohmann::json defaults, bool auto_save)
    : file_(std::move(file)),
      defaults_(std::move(defaults)),
      data_(defaults_),
      auto_save_(auto_save) {}

// Parses into a local value and replaces `data_` only after the last check, so a failure keeps
// unsaved changes while a success discards them. File content is not merged with the defaults: a
// default key absent from the file is absent afterwards.
Result<void> Store::reload() {
  const std::string name = file_.filename().string();
  UniqueFd fd(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) {
      data_ = defaults_;
      return {};
    }
    return fail(errno_message("cannot read the store file " + name));
  }
  auto text = read_all(fd.get());
  if (!text) return fail("cannot read the store file " + name + ": " + text.error());
  // With exceptions off, bad input gives a discarded value instead of a throw. An empty file ends
  // here too, since empty text is not JSON.
  auto parsed = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return fail("the store file " + name + " is not valid JSON");
  if (!parsed.is_object()) return fail("the store file " + name + " does not hold a JSON object");
  data_ = std::move(parsed);
  return {};
}

Result<void> Store::save() const {
  // The `replace` handler writes U+FFFD for invalid UTF-8 in a string; the default handler would
  // throw out of the save.
  auto written = write_file_atomically(
      file_, data_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace), kFileMode,
      kDirMode);
  if (!written)
    return fail("cannot save the store file " + file_.filename().string() + ": " + written.error());
  return {};
}

// Adds the key or overwrites its value. `data_` must be an object here: the load operation passes
// object defaults and `reload` refuses other content.
void Store::set(const std::string& key, nlohmann::json value) { data_[key] = std::move(value); }

// An empty optional means the key is absent; a stored null comes back as a JSON null inside the
// optional.
std::optional<nlohmann::json> Store::get(const std::string& key) const {
  auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return *it;
}

bool Store::has(const std::string& key) const { return data_.contains(key); }

bool Store::erase(const std::string& key) { return data_.erase(key) > 0; }

// Drops the defaults as well: with defaults {"a":1}, clearing leaves {} while `reset` brings back
// {"a":1}.
void Store::clear() { data_ = nlohmann::json::object(); }

void Store::reset() { data_ = defaults_; }

StoreService::StoreService(std::filesystem::path data_dir, ResourceTable& resources)
    : data_dir_(std::move(data_dir)), resources_(resources) {}

// Maps "sub/a.json" to that path below the data directory. The result is also the key in `open_`,
// so `find` and `load` must both go through here.
Result<std::filesystem::path> StoreService::file_for(const std::string& path) const {
  const std::filesystem::path p(path);
  if (path.empty() || p.is_absolute() || !p.has_filename()) {
    return fail("invalid store path: " + path);
  }
  // Refusing ".." keeps the joined path from climbing out of the data directory; refusing "."
  // keeps "./a.json" from becoming a second key for "a.json".
  for (const auto& part : p) {
    if (part == ".." || part == ".") return fail("invalid store path: " + path);
  }
  // The system's file calls stop at the first NUL, so the opened name would be shorter than the
  // one used as the key.
  if (path.find('\0') != std::string::npos) return fail("invalid store path");
  return data_dir_ / p;
}

std::optional<std::uint32_t> StoreService::find(const std::string& path) const {
  auto file = file_for(path);
  if (!file) return std::nullopt;
  auto it = open_.find(*file);
  // Closing a handle does not touch `open_`, so an entry may name a closed id; the table decides
  // whether it still counts.
  if (it == open_.end() || !resources_.contains(it->second)) return std::nullopt;
  return it->second;
}

Result<std::uint32_t> StoreService::load(const std::string& path, const nlohmann::json& defaults,
                                         bool auto_save) {
  // An open store wins: the defaults and save setting of this call are then ignored and the file
  // is not read again.
  if (auto rid = find(path)) return *rid;
  auto file = file_for(path);
  if (!file) return fail(file.error());
  auto store = std::make_shared<Store>(*file, defaults, auto_save);
  // The handle is created after a successful read, so a failed load leaves neither a table entry
  // nor a path entry.
  if (auto loaded = store->reload(); !loaded) return fail(loaded.error());
  const std::uint32_t rid = resources_.add(std::move(store));
  // Assigning matters when the path was opened and closed before: a plain insert would keep the
  // old, closed id.
  open_.insert_or_assign(std::move(*file), rid);
  return rid;
}

std::shared_ptr<Store> StoreService::store(std::uint64_t rid) const {
  // Gives null for a closed id and also for an open handle of another kind, such as a file,
  // because the table checks the type.
  return resources_.get<Store>(rid);
}

namespace {

// Registers an operation on an open store: reads `rid` (and whatever `body` reads), finds the
// store and runs `body`, which answers the value of the call.
template <class Body>
void on_store(bridge::Router& router, std::string command, StoreService& stores, Body body) {
  // `body` is copied into the handler, but `stores` is held by reference and must outlive the
  // router's use.
  router.add(std::move(command), [&stores, body](const Call& call, Reply reply) {
    Args in(call);
    const auto rid = in.unsigned_integer("rid");
    // Covers `rid` alone; a body that reads more arguments has to test `in` again before it
    // touches the store.
    if (!in) return reply(Outcome::failure(in.error()));
    auto store = stores.store(rid);
    if (!store) return reply(Outcome::failure("unknown store handle " + std::to_string(rid)));
    reply(body(in, *store));
  });
}

// Answers `value` after a change, writing the file first when the store saves on every change.
Outcome changed(Store& store, nlohmann::json value = nullptr) {
  if (store.auto_save()) {
    // A failed save fails the call, but the change stays in memory and a later save can still
    // write it.
    if (auto saved = store.save(); !saved) return Outcome::failure(saved.error());
  }
  return Outcome::success(std::move(value));
}

}  // namespace

void register_store(bridge::Router& router, StoreService& stores) {
  router.add("plugin:store|load", [&stores](const Call& call, Reply reply) {
    Args in(call);
    const auto path = in.string("path");
    const auto options = in.optional_object("options");
    bridge::Fields fields(in, "options", options);
    nlohmann::json defaults = fields.value("defaults");
    if (!defaults.is_null() && !defaults.is_object()) {
      in.invalid("options", "defaults: " + bridge::invalid_type_reason(defaults, "a map"));
    }
    // An absent or null `defaults` becomes {}, which keeps the store's content an object.
    if (defaults.is_null()) defaults = nlohmann::json::object();
    // autoSave is a boolean or a debounce delay in milliseconds; either way a set value means
    // "write after every change" here.
    const nlohmann::json auto_save = fields.value("autoSave");
    if (!auto_save.is_null() && !auto_save.is_boolean() && !auto_save.is_number()) {
      in.invalid("options", "autoSave: " + bridge::invalid_type_reason(auto_save, "a boolean"));
    }
    if (!in) return reply(Outcome::failure(in.error()));
    // true and any number, 0 included, turn saving on; false or no value leaves writing to `save`.
    const bool save_each = auto_save.is_boolean() ? auto_save.get<bool>() : auto_save.is_number();
    auto rid = stores.load(path, defaults, save_each);
    if (!rid) return reply(Outcome::failure(rid.error()));
    reply(Outcome::success(*rid));
  });

  router.add("plugin:store|get_store", [&stores](const Call& call, Reply reply) {
    Args in(call);
    const auto path = in.string("path");
    if (!in) return reply(Outcome::failure(in.error()));
    auto rid = stores.find(path);
    reply(Outcome::success(rid ? nlohmann::json(*rid) : nlohmann::json()));
  });

  on_store(router, "plugin:store|set", stores, [](Args& in, Store& store) {
    const auto key = in.string("key");
    auto value = in.value("value");
    if (!in) return Outcome::failure(in.error());
    store.set(key, std::move(value));
    return changed(store);
  });

  on_store(router, "plugin:store|get", stores, [](Args& in, Store& store) {
    const auto key = in.string("key");
    if (!in) return Outcome::failure(in.error());
    auto value = store.get(key);
    // Answers [value, exists], so the page can tell a missing key, [null, false], from a stored
    // null, [null, true].
    return Outcome::success(nlohmann::json::array({value.value_or(nullptr), value.has_value()}));
  });

  on_store(router, "plugin:store|has", stores, [](Args& in, Store& store) {
    const auto key = in.string("key");
    if (!in) return Outcome::failure(in.error());
    return Outcome::success(store.has(key));
  });

  on_store(router, "plugin:store|delete", stores, [](Args& in, Store& store) {
    const auto key = in.string("key");
    if (!in) return Outcome::failure(in.error());
    const bool existed = store.erase(key);
    // Deleting an absent key changes nothing, so it answers false without writing the file.
    return existed ? changed(store, true) : Outcome::success(false);
  });

  on_store(router, "plugin:store|clear", stores, [](Args&, Store& store) {
    store.clear();
    return changed(store);
  });

  on_store(router, "plugin:store|reset", stores, [](Args&, Store& store) {
    store.reset();
    return changed(store);
  });

  // The default JSON object type keeps its keys sorted, so `keys`, `values` and `entries` list the
  // same content in matching order.
  on_store(router, "plugin:store|keys", stores, [](Args&, Store& store) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& [key, value] : store.content().items()) out.push_back(key);
    return Outcome::success(std::move(out));
  });

  on_store(router, "plugin:store|values", stores, [](Args&, Store& store) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& value : store.content()) out.push_back(value);
    return Outcome::success(std::move(out));
  });

  on_store(router, "plugin:store|entries", stores, [](Args&, Store& store) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& [key, value] : store.content().items()) {
      out.push_back(nlohmann::json::array({key, value}));
    }
    return Outcome::success(std::move(out));
  });

  on_store(router, "plugin:store|length", stores,
           [](Args&, Store& store) { return Outcome::success(store.content().size()); });

  on_store(router, "plugin:store|reload", stores, [](Args&, Store& store) {
    auto loaded = store.reload();
    return loaded ? Outcome::success() : Outcome::failure(loaded.error());
  });

  on_store(router, "plugin:store|save", stores, [](Args&, Store& store) {
    auto saved = store.save();
    return saved ? Outcome::success() : Outcome::failure(saved.error());
  });
}

}  // namespace qb::services
