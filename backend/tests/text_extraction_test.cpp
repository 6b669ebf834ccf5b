// Reading the text of stored documents, each kind the service reads and the ones it refuses.

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include "data/text_extraction.hpp"

namespace qb::test {
namespace {

using data::extract_text;

// A one-page PDF with `line` on it, drawn with cairo.
std::string pdf_with(const std::string& line) {
  // An empty line still yields a complete document, only without any text, which the case for a
  // PDF without text relies on.
  std::string out;
  // Cairo takes a plain function pointer, so the lambda may not capture anything and gets the
  // output string through closure. Cairo may call it many times, so each piece is appended.
  auto write = [](void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write, &out, 300, 200);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 14);
  // The origin is the top left corner, so the text starts 20 points in and its baseline lies 50
  // points down the 300 by 200 page.
  cairo_move_to(cr, 20, 50);
  cairo_show_text(cr, line.c_str());
  cairo_destroy(cr);
  // Finishing the surface writes out the rest of the document, so out is complete only after this
  // call.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return out;
}

// When fails is true, text holds the exact error message instead of the extracted text.
struct Case {
  const char* name;
  const char* extension;
  std::string bytes;
  std::string text;  // expected text, or a part of it for PDF
  bool fails = false;
};

TEST(TextExtraction, ReadsEachKindAndRefusesWhatDoesNotReadAsItsType) {
  // In the CSV case the quoted comma stays inside its cell, the doubled quote in "9""0" becomes
  // 9"0, cells are joined with " | " and CRLF becomes a plain newline. The TSV case gains a final
  // newline that its input lacks. In the XML case the comment disappears, &amp; is decoded, and
  // the tags inside CDATA stay as text.
  const std::vector<Case> cases = {
      {"plain text without its byte-order mark", "txt", "\xEF\xBB\xBFOpen at 9\n", "Open at 9\n"},
      {"Markdown as written", "md", "# Prices\n\n- Tap: $90\n", "# Prices\n\n- Tap: $90\n"},
      {"CSV rows with a quoted comma and quote", "csv",
       "item,price\n\"Tap, kitchen\",\"9\"\"0\"\r\n", "item | price\nTap, kitchen | 9\"0\n"},
      {"TSV rows", "tsv", "day\thours\nMon\t9-5", "day | hours\nMon | 9-5\n"},
      {"JSON kept as text", "json", "{\"open\": \"9\"}", "{\"open\": \"9\"}"},
      {"JSON lines", "jsonl", "{\"a\":1}\n\n{\"b\":2}\n", "{\"a\":1}\n\n{\"b\":2}\n"},
      {"XML character data with entities and CDATA", "xml",
       "<?xml version=\"1.0\"?><menu><item>Tap &amp; sink</item><!-- x "
       "--><note><![CDATA[<b>9</b>]]></note></menu>",
       "Tap & sink\n<b>9</b>\n"},
      {"YAML as written", "yaml", "open: 9\nclosed: Sunday\n", "open: 9\nclosed: Sunday\n"},
      {"a PDF's text", "pdf", pdf_with("Opening hours 9 to 5"), "Opening hours 9 to 5"},
      {"broken JSON", "json", "{\"open\": ", "This file is not valid JSON.", true},
      {"a broken JSON line", "ndjson", "{}\n{nope}\n", "This file is not valid JSON lines.", true},
      {"unbalanced XML", "xml", "<a><b></a>", "This file is not well-formed XML.", true},
      {"an unclosed quoted CSV cell", "csv", "a,\"b\n",
       "This table has a quoted cell that never ends.", true},
      {"Latin-1 bytes in a text file", "txt", "caf\xE9", "This file is not UTF-8 text.", true},
      {"a PDF that is not one", "pdf", "%PDF-1.4 not really", "This PDF could not be read.", true},
      {"a PDF without text", "pdf", pdf_with(""), "No text was found in this PDF.", true},
      {"a format not read here", "docx", "PK\x03\x04", "Text cannot be read from .docx files yet.",
       true},
  };
  for (const auto& c : cases) {
    auto result = extract_text(c.extension, c.bytes);
    // A refusal must give both an error and an empty text, so no partly read document gets
    // through.
    if (c.fails) {
      ASSERT_TRUE(result.error.has_value()) << c.name;
      EXPECT_EQ(*result.error, c.text) << c.name;
      EXPECT_EQ(result.text, "") << c.name;
    } else if (std::string(c.extension) == "pdf") {
      EXPECT_FALSE(result.error.has_value()) << c.name << ": " << result.error.value_or("");
      // A PDF is searched for the line and not compared whole, because extraction can add spacing
      // around it.
      EXPECT_NE(result.text.find(c.text), std::string::npos) << c.name << ": " << result.text;
    } else {
      EXPECT_FALSE(result.error.has_value()) << c.name << ": " << result.error.value_or("");
      EXPECT_EQ(result.text, c.text) << c.name;
    }
  }
}

TEST(TextExtraction, LongTextIsCutAtACharacterBoundary) {
  // The first ü starts on the last byte that fits and ends one byte past the limit. Cutting at the
  // limit would split it, so the whole character goes and kMaxExtractedBytes - 1 bytes remain.
  std::string bytes(data::kMaxExtractedBytes - 1, 'a');
  bytes += "\xC3\xBC\xC3\xBC";  // "üü" across the limit
  auto result = extract_text("txt", bytes);
  ASSERT_FALSE(result.error.has_value());
  EXPECT_EQ(result.text.size(), data::kMaxExtractedBytes - 1);
}

}  // namespace
}  // namespace qb::test
