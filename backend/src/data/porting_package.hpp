#pragma once
// A ZIP archive made in memory with libzip: the private review package of a porting order.

#include <string>
#include <utility>
#include <vector>

namespace qb::data {

struct ZipEntry {
  std::string name;  // path inside the archive
  std::string bytes;
};

// The archive's bytes; entries are stored in the order given, compressed with deflate.
std::string zip_archive(const std::vector<ZipEntry>& entries);

// A name safe to use inside the archive: path separators, control characters and leading dots
// replaced, never empty.
std::string archive_name(const std::string& name);

}  // namespace qb::data
