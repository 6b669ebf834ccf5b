#pragma once
// Handles (`rid`) the interface holds on native objects: open stores, open files, line readers.
// One table for all of them, so that `plugin:resources|close` can close any handle.

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace qb::bridge {
class Router;
}

namespace qb::services {

class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  // Ids start at 1 and are never reused during a run.
  std::uint32_t add(std::shared_ptr<Resource> resource);

  // The resource under `rid` if it exists and is a T.
  template <class T>
  std::shared_ptr<T> get(std::uint64_t rid) const {
    auto it = items_.find(rid);
    return it == items_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
  }

  bool contains(std::uint64_t rid) const { return items_.contains(rid); }
  bool close(std::uint64_t rid) { return items_.erase(rid) > 0; }
  std::size_t size() const { return items_.size(); }

 private:
  std::unordered_map<std::uint64_t, std::shared_ptr<Resource>> items_;
  std::uint32_t next_ = 1;
};

// plugin:resources|close
void register_resources(bridge::Router& router, ResourceTable& resources);

}  // namespace qb::services
