#pragma once
// Reads the text of uploaded documents off the request threads, one file at a time: a document
// is "queued" until then, and afterwards "ready" (its knowledge item holds the text) or
// "failed" with the reason. Files still queued when the service stopped are read again at start.

#include <boost/asio/thread_pool.hpp>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "data/document_store.hpp"
#include "data/file_store.hpp"

namespace qb::data {

// Adds (or refreshes) the "File" knowledge item of an uploaded document in `memories`.
void record_file_knowledge(DocumentStore& documents, const std::string& user_id,
                           const FileRecord& file, const std::string& content);

class FileProcessor {
 public:
  FileProcessor(FileStore& files, DocumentStore& documents)
      : files_(files), documents_(documents) {}
  ~FileProcessor();
  FileProcessor(const FileProcessor&) = delete;
  FileProcessor& operator=(const FileProcessor&) = delete;

  void submit(const std::string& user_id, const std::string& file_id);
  // Submits every file left queued.
  void resume();
  // Development control: while held, submitted files wait; releasing submits them in order.
  void hold(bool held);
  // Waits until no file is waiting (tests).
  void wait_idle();

 private:
  FileStore& files_;
  DocumentStore& documents_;
  std::mutex mutex_;
  std::condition_variable idle_;
  int pending_ = 0;
  bool held_ = false;
  std::vector<std::pair<std::string, std::string>> waiting_;
  boost::asio::thread_pool pool_{1};

  void process(const std::string& user_id, const std::string& file_id);
};

}  // namespace qb::data
