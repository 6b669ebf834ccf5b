/*
 * Turns each message into a mail file in one folder and later rebuilds a JSON list from those
 * files alone. The writer puts the kind and both links into headers of their own, and the reader
 * picks them up again by the same header names, so the two must change together. Nothing about
 * past messages is held in memory: the object keeps the folder path and a counter, and messages
 * from earlier runs are listed too.
 */
#include "sim/outbox.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "util/clock.hpp"
#include "util/crypto.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace qb::sim {

namespace fs = std::filesystem;

Outbox::Outbox(fs::path dir) : dir_(std::move(dir)) {
  fs::create_directories(dir_);
  // Replaces the mode even when the folder already existed, so wider rights from before do not
  // stay.
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
}

// RFC 2047 encoded word for header text that is not plain ASCII.
static std::string header_text(const std::string& value) {
  std::string clean = text::strip_controls(value);
  // A quote or backslash also forces the encoded form, because write() sets the name between
  // quotes and a bare quote would end it early.
  bool ascii = std::all_of(clean.begin(), clean.end(),
                           [](unsigned char c) { return c < 0x80 && c != '"' && c != '\\'; });
  if (ascii) return clean;
  return "=?UTF-8?B?" + crypto::base64_encode(clean) + "?=";
}

fs::path Outbox::write(const MailMessage& m, std::int64_t now) {
  // The atomic increment gives concurrent calls different numbers. It starts again at 1 with a new
  // Outbox, so the time and the random part must keep names apart between runs.
  unsigned seq = ++sequence_;
  // The time comes first because list() sorts by file name. Messages with an equal time fall in
  // the order of their random part.
  std::string id = compact_timestamp(now) + "-" + crypto::hex_encode(crypto::random_bytes(4)) +
                   "-" + std::to_string(seq);
  fs::path file = dir_ / (id + "-" + m.kind + ".eml");
  std::string to = text::strip_controls(m.to_email);
  std::string name = header_text(m.to_name);

  std::string eml;
  eml += "From: Quorbell (local service) <no-reply@quorbell.localhost>\r\n";
  eml += "To: " + (name.empty() ? "" : "\"" + name + "\" ") + "<" + to + ">\r\n";
  eml += "Subject: " + header_text(m.subject) + "\r\n";
  eml += "Date: " + rfc2822(now) + "\r\n";
  eml += "Message-ID: <" + id + "@quorbell.localhost>\r\n";
  eml += "MIME-Version: 1.0\r\n";
  eml += "Content-Type: text/plain; charset=utf-8\r\n";
  eml += "Content-Transfer-Encoding: 8bit\r\n";
  eml += "X-Quorbell-Kind: " + text::strip_controls(m.kind) + "\r\n";
  eml += "X-Quorbell-Deep-Link: " + text::strip_controls(m.deep_link) + "\r\n";
  eml += "X-Quorbell-Web-Link: " + text::strip_controls(m.web_link) + "\r\n";
  eml += "\r\n";
  for (char c : m.body) {
    if (c == '\n')
      eml += "\r\n";
    else
      eml.push_back(c);
  }

  // O_EXCL makes an existing name an error instead of overwriting that message, and the mode given
  // at creation leaves no moment with wider access.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write to the mail outbox " + dir_.string());
  std::size_t written = 0;
  // write() may take fewer bytes than asked for, so each round goes on from the offset reached.
  while (written < eml.size()) {
    auto n = ::write(fd, eml.data() + written, eml.size() - written);
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write to the mail outbox " + dir_.string());
    }
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // The links carry credentials, so the log names only the file.
  log::info("mail \"" + m.kind + "\" to " + to + " written to " + file.string());
  return file;
}

nlohmann::json Outbox::list(const std::string& to_filter) const {
  std::vector<fs::path> files;
  std::error_code ec;
  // With the error code a missing or unreadable folder gives an empty list instead of an exception
  // here.
  for (const auto& entry : fs::directory_iterator(dir_, ec)) {
    if (entry.is_regular_file() && entry.path().extension() == ".eml")
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  auto messages = nlohmann::json::array();
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    nlohmann::json m = {{"id", file.filename().string()}, {"file", file.string()}};
    std::string to_address;
    while (std::getline(in, line)) {
      // Lines end in CRLF but getline removes only the LF. Without this the blank line after the
      // headers would read as "\r" and the loop would run on into the body.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) break;
      // Splitting at the first colon keeps the colons inside times and links.
      auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = text::to_lower(line.substr(0, colon));
      std::string value = text::trim(line.substr(colon + 1));
      if (name == "to") {
        m["to"] = value;
        auto lt = value.rfind('<'), gt = value.rfind('>');
        to_address = lt != std::string::npos && gt > lt ? value.substr(lt + 1, gt - lt - 1) : value;
      } else if (name == "subject")
        m["subject"] = value;
      else if (name == "date")
        m["date"] = value;
      else if (name == "x-quorbell-kind")
        m["kind"] = value;
      else if (name == "x-quorbell-deep-link")
        m["deepLink"] = value;
      else if (name == "x-quorbell-web-link")
        m["webLink"] = value;
    }
    // The stream now stands just past the blank line, so the rest is the body, still with its CRLF
    // ends.
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    m["text"] = rest;
    m["toAddress"] = to_address;
    if (!to_filter.empty() && !text::iequals(to_address, to_filter)) continue;
    messages.push_back(std::move(m));
  }
  return messages;
}

}  // namespace qb::sim
