/*
 * Turns a file's bytes into capped text or an error sentence, choosing the path by extension. PDFs
 * go straight to poppler; the other handled types must first pass as UTF-8 without NUL bytes. JSON
 * is only checked and keeps its own layout, while tables and XML are rewritten as lines. The
 * table, XML and JSON lines helpers report bad input as nullopt or false, which extract_text turns
 * into a message. The cap comes last, so these checks see the whole file, not a cut one.
 */
#include "data/text_extraction.hpp"

#include <poppler-document.h>
#include <poppler-page.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

namespace qb::data {

namespace {

// Decodes each character to its code point, since correct lead and continuation bits alone do not
// make valid UTF-8. For C3 A9 the length is 2, the lead byte keeps 0x03, and (0x03 << 6) | 0x29
// gives 0xE9.
bool valid_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80           ? 1
                    : (c >> 5) == 0x6  ? 2
                    : (c >> 4) == 0xE  ? 3
                    : (c >> 3) == 0x1E ? 4
                                       : 0;
    // Lead bytes C0 and C1 could only encode values below 0x80 in two bytes; refusing them here is
    // why the range check below needs no two-byte case.
    if (n == 0 || i + n > s.size() || (n == 2 && c < 0xC2)) return false;
    std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses values written in more bytes than they need, values past the last code point, and
    // surrogates.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n;
  }
  return true;
}

// Cuts to at most `limit` bytes without splitting a character.
std::string capped(std::string text) {
  if (text.size() <= kMaxExtractedBytes) return text;
  // text[cut] is the first byte to be dropped. If it continues a character, the cut moves back to
  // that character's lead byte: a three-byte character starting at 19999 is dropped whole, leaving
  // 19999 bytes.
  std::size_t cut = kMaxExtractedBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

Extraction failed(std::string message) { return {"", std::move(message)}; }

// Rows of a delimited file as "cell | cell | cell" lines; quoted cells may hold the delimiter,
// doubled quotes and line breaks.
std::optional<std::string> delimited(const std::string& s, char delimiter) {
  std::string out, cell;
  std::vector<std::string> row;
  bool quoted = false;
  auto end_row = [&] {
    row.push_back(cell);
    cell.clear();
    // A blank line gives one empty cell and is left out, but a row of empty cells such as ",," is
    // kept.
    bool blank = row.size() == 1 && row[0].empty();
    if (!blank) {
      for (std::size_t i = 0; i < row.size(); ++i) out += (i ? " | " : "") + row[i];
      out += '\n';
    }
    row.clear();
  };
  // A quote opens a quoted cell only while the cell is empty; elsewhere it is ordinary text. The
  // row a,"x ""y"", z" comes out as: a | x "y", z
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quoted) {
      if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        // Line breaks inside a cell become spaces, so a row stays on one output line.
        cell += c == '\n' || c == '\r' ? ' ' : c;
      }
    } else if (c == '"' && cell.empty()) {
      quoted = true;
    } else if (c == delimiter) {
      row.push_back(cell);
      cell.clear();
    } else if (c == '\n') {
      end_row();
    } else if (c != '\r') {
      cell += c;
    }
  }
  if (quoted) return std::nullopt;
  // The last row may lack a line break, so what is left over is written here.
  if (!cell.empty() || !row.empty()) end_row();
  return out;
}

// The character data of an XML document, one text run a line. Refuses unbalanced markup.
std::optional<std::string> xml_text(const std::string& s) {
  std::string out, run;
  std::vector<std::string> open;
  auto flush = [&] {
    std::string trimmed;
    bool space = false;
    // Each run of whitespace shrinks to one space, added only once another character follows, so
    // both ends come out trimmed.
    for (char c : run) {
      if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
        space = !trimmed.empty();
      } else {
        if (space) trimmed += ' ';
        trimmed += c;
        space = false;
      }
    }
    if (!trimmed.empty()) out += trimmed + '\n';
    run.clear();
  };
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '<') {
      if (s[i] == '&') {
        // Only these five references are decoded; others, numeric ones included, stay as written.
        // Stepping past the whole reference keeps a decoded '<' from being read as markup.
        static const std::pair<const char*, char> entities[] = {
            {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
        bool done = false;
        for (auto [name, ch] : entities) {
          if (s.compare(i, std::char_traits<char>::length(name), name) == 0) {
            run += ch;
            i += std::char_traits<char>::length(name);
            done = true;
            break;
          }
        }
        if (done) continue;
      }
      run += s[i++];
      continue;
    }
    flush();
    // This must come before the general "<!" case, which would skip the content. The section is
    // copied without decoding references and forms its own line.
    if (s.compare(i, 9, "<![CDATA[") == 0) {
      auto end = s.find("]]>", i);
      if (end == std::string::npos) return std::nullopt;
      run = s.substr(i + 9, end - i - 9);
      flush();
      i = end + 3;
      continue;
    }
    const char* closer = s.compare(i, 4, "<!--") == 0 ? "-->" : ">";
    auto end = s.find(closer, i);
    if (end == std::string::npos) return std::nullopt;
    auto tag = s.substr(i + 1, end - i - 1);
    i = end + std::char_traits<char>::length(closer);
    if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
    if (tag.back() == '/') continue;
    auto name_end = tag.find_first_of(" \t\r\n/");
    // `open` is a stack of element names without attributes: an end tag must match the innermost
    // open one, so <a><b></a> is refused.
    if (tag[0] == '/') {
      auto name = tag.substr(1, tag.find_first_of(" \t\r\n", 1) - 1);
      if (open.empty() || open.back() != name) return std::nullopt;
      open.pop_back();
    } else {
      open.push_back(tag.substr(0, name_end));
    }
  }
  flush();
  if (!open.empty()) return std::nullopt;
  return out;
}

bool valid_json_lines(const std::string& s) {
  std::size_t start = 0;
  // The bound includes s.size(): after a final line break, start equals the size and the empty
  // rest passes as a blank line.
  while (start <= s.size()) {
    auto end = s.find('\n', start);
    auto line = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (line.find_first_not_of(" \t\r") != std::string::npos && !nlohmann::json::accept(line))
      return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

Extraction pdf_text(const std::string& bytes) {
  // Poppler reads from this buffer without copying it, so it must outlive the document; being
  // declared first, it is destroyed last.
  std::vector<char> data(bytes.begin(), bytes.end());
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
  if (!doc) return failed("This PDF could not be read.");
  if (doc->is_locked()) return failed("This PDF is protected with a password.");
  std::string out;
  // Stops once the text exceeds the cap, since later pages could not change the result.
  for (int i = 0; i < doc->pages() && out.size() <= kMaxExtractedBytes; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    auto utf8 = page->text().to_utf8();
    std::string text(utf8.begin(), utf8.end());
    if (!text.empty()) out += text + "\n";
  }
  if (out.find_first_not_of(" \t\r\n\f") == std::string::npos) {
    return failed("No text was found in this PDF.");
  }
  return {capped(out), std::nullopt};
}

}  // namespace

Extraction extract_text(const std::string& extension, const std::string& bytes) {
  if (extension == "pdf") return pdf_text(bytes);
  static const std::set<std::string> plain = {"txt",  "md",  "mdx",  "log", "tex",
                                              "toml", "sql", "yaml", "yml"};
  static const std::set<std::string> handled = {"csv", "tsv", "json", "jsonl", "ndjson", "xml"};
  if (!plain.count(extension) && !handled.count(extension)) {
    return failed("Text cannot be read from ." + extension + " files yet.");
  }
  // A byte order mark left in place would become part of the first table cell and keep a quote
  // there from opening.
  auto text = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
  if (!valid_utf8(text)) return failed("This file is not UTF-8 text.");
  // NUL is valid UTF-8, so it needs its own check.
  if (text.find('\0') != std::string::npos) return failed("This file is not UTF-8 text.");
  if (extension == "json" && !nlohmann::json::accept(text))
    return failed("This file is not valid JSON.");
  if ((extension == "jsonl" || extension == "ndjson") && !valid_json_lines(text)) {
    return failed("This file is not valid JSON lines.");
  }
  if (extension == "csv" || extension == "tsv") {
    auto rows = delimited(text, extension == "csv" ? ',' : '\t');
    if (!rows) return failed("This table has a quoted cell that never ends.");
    return {capped(*rows), std::nullopt};
  }
  if (extension == "xml") {
    auto runs = xml_text(text);
    if (!runs) return failed("This file is not well-formed XML.");
    return {capped(*runs), std::nullopt};
  }
  return {capped(text), std::nullopt};
}

}  // namespace qb::data
