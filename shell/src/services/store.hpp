#pragma once
// The key-value store: JSON objects kept in files of the application's data directory, opened
// by the interface through handles. Changes stay in memory until `save` (or, with the load
// option `autoSave`, are written after every change).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "result.hpp"
#include "services/resources.hpp"

namespace qb::bridge {
class Router;
}

namespace qb::services {

class Store : public Resource {
 public:
  // A store backed by `file`; nothing is read until `reload`.
  Store(std::filesystem::path file, nlohmann::json defaults, bool auto_save);

  // Reads the file. A missing file gives the defaults; an unreadable file, or one that does
  // not hold a JSON object, is an error and leaves the content as it was.
  Result<void> reload();
  // Writes the content atomically, mode 0600, creating the directory (mode 0700) if needed.
  Result<void> save() const;

  void set(const std::string& key, nlohmann::json value);
  std::optional<nlohmann::json> get(const std::string& key) const;
  bool has(const std::string& key) const;
  bool erase(const std::string& key);
  void clear();
  // Back to the defaults given at load time.
  void reset();
  const nlohmann::json& content() const { return data_; }
  bool auto_save() const { return auto_save_; }
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  nlohmann::json defaults_;
  nlohmann::json data_;
  bool auto_save_;
};

class StoreService {
 public:
  StoreService(std::filesystem::path data_dir, ResourceTable& resources);

  // The handle of the store at `path` (relative to the data directory), loading it if no
  // handle is open. `options` may carry `defaults` (an object) and `autoSave`.
  Result<std::uint32_t> load(const std::string& path, const nlohmann::json& defaults,
                             bool auto_save);
  // The open handle of the store at `path`, if any.
  std::optional<std::uint32_t> find(const std::string& path) const;
  std::shared_ptr<Store> store(std::uint64_t rid) const;

 private:
  Result<std::filesystem::path> file_for(const std::string& path) const;

  std::filesystem::path data_dir_;
  ResourceTable& resources_;
  std::map<std::filesystem::path, std::uint32_t> open_;
};

void register_store(bridge::Router& router, StoreService& stores);

}  // namespace qb::services
