/*
 * Builds a ZIP archive wholly in memory and turns arbitrary names into ones fit for its entries.
 * The archive is written into a libzip buffer; closing it finishes the ZIP there, and the bytes
 * are read back from that same buffer. A failing libzip step ends in an exception, not a partial
 * archive. zip_archive takes entry names as given, so cleaning them with archive_name is a
 * separate step before it.
 */
#include "data/porting_package.hpp"

#include <zip.h>

#include <memory>
#include <stdexcept>

namespace qb::data {

namespace {

struct SourceFree {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string("could not build the review package: ") + what);
}

}  // namespace

std::string zip_archive(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  std::unique_ptr<zip_source_t, SourceFree> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
  zip_error_fini(&error);
  if (!buffer) fail("no buffer");
  zip_source_keep(buffer.get());  // the archive releases its reference on close; ours stays
  zip_error_init(&error);
  zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(buffer.get());  // the reference zip_open_from_source did not take
    fail("cannot open");
  }
  for (const auto& entry : entries) {
    // The bytes live in `entries` until zip_close, so libzip need not copy them.
    zip_source_t* data = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    if (!data) {
      zip_discard(archive);
      fail("no entry source");
    }
    // With the overwrite flag, a second entry of the same name replaces the first instead of
    // failing. On success the archive owns the source; only after a failure must it be freed here.
    if (zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(data);
      zip_discard(archive);
      fail("cannot add an entry");
    }
  }
  // A failed close leaves the archive open, so it still has to be discarded.
  if (zip_close(archive) < 0) {
    zip_discard(archive);
    fail("cannot finish");
  }
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(buffer.get(), &stat) < 0 || zip_source_open(buffer.get()) < 0) fail("stat");
  std::string out(static_cast<std::size_t>(stat.size), '\0');
  auto read = zip_source_read(buffer.get(), out.data(), stat.size);
  zip_source_close(buffer.get());
  if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) fail("read");
  return out;
}

// Bytes from 0x80 up pass through, so UTF-8 names survive; "../a.pdf" becomes "_._a.pdf".
std::string archive_name(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    out.push_back(
        c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':' ? '_' : static_cast<char>(c));
  }
  while (!out.empty() && out.front() == '.') out.front() = '_';
  return out.empty() ? std::string("document") : out;
}

}  // namespace qb::data
