/*
 * Lays out the letter of authorization from top to bottom on A4 pages and returns it as PDF bytes.
 * Cairo hands its output to a callback that collects it in a string, while Writer keeps the
 * current height on the page and starts a new page when the next piece would not fit. Headings,
 * fields and signature labels are all drawn by the same paragraph method with one shared Pango
 * layout. The drawing objects must be gone before the surface is released, because releasing it
 * writes the end of the document.
 */
#include "data/porting_letter.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "util/clock.hpp"

namespace qb::data {

using nlohmann::json;

namespace {

constexpr double kPageWidth = 595.0;  // A4 in points
constexpr double kPageHeight = 842.0;
constexpr double kMargin = 56.0;

// These deleters let unique_ptr release the C objects on every way out, including an exception.
struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct LayoutFree {
  void operator()(PangoLayout* l) const { g_object_unref(l); }
};
struct FontFree {
  void operator()(PangoFontDescription* f) const { pango_font_description_free(f); }
};

// Cairo calls this repeatedly with the next piece of the document. The closure is the output
// string, which must outlive the surface because pieces still arrive while the surface is being
// destroyed.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Writes text downwards from the current line, starting a new page when it would not fit.
class Writer {
 public:
  explicit Writer(cairo_t* cr) : cr_(cr), layout_(pango_cairo_create_layout(cr)) {
    // Lines wrap at 595 - 2 * 56 = 483 points, converted to Pango's own units.
    pango_layout_set_width(layout_.get(), pango_units_from_double(kPageWidth - 2 * kMargin));
    // Breaks inside a word when the word alone is too wide, so a long account number without
    // spaces stays within the margins.
    pango_layout_set_wrap(layout_.get(), PANGO_WRAP_WORD_CHAR);
  }

  void paragraph(const std::string& text, double size, bool bold = false, double after = 6) {
    std::unique_ptr<PangoFontDescription, FontFree> font(pango_font_description_new());
    pango_font_description_set_family(font.get(), "Sans");
    // An absolute size is in device units, which are points on a PDF surface, so the font size
    // does not depend on a screen resolution.
    pango_font_description_set_absolute_size(font.get(), size * PANGO_SCALE);
    pango_font_description_set_weight(font.get(), bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout_.get(), font.get());
    pango_layout_set_text(layout_.get(), text.c_str(), -1);
    int width = 0;
    int height = 0;
    // The height covers all wrapped lines, so it can only be asked for after the font and text are
    // set.
    pango_layout_get_size(layout_.get(), &width, &height);
    double h = pango_units_to_double(height);
    // Text has to end by 842 - 56 = 786. At y_ = 780 a text 12 points high would reach 792, so it
    // goes to the top of a new page at 56. The test is made for the whole paragraph, which is not
    // split between pages.
    if (y_ + h > kPageHeight - kMargin) {
      cairo_show_page(cr_);
      y_ = kMargin;
    }
    cairo_move_to(cr_, kMargin, y_);
    pango_cairo_show_layout(cr_, layout_.get());
    y_ += h + after;
  }

  void field(const std::string& label, const std::string& value) {
    paragraph(label + ": " + (value.empty() ? std::string("(not given)") : value), 10.5, false, 3);
  }

  void rule(const std::string& label) {
    // Reserves 40 points before drawing: 24 of space to write in, 4 below the line and 12 towards
    // the label, so that line and label stay on one page.
    if (y_ + 40 > kPageHeight - kMargin) {
      cairo_show_page(cr_);
      y_ = kMargin;
    }
    y_ += 24;
    cairo_set_line_width(cr_, 0.8);
    cairo_move_to(cr_, kMargin, y_);
    cairo_line_to(cr_, kMargin + 260, y_);
    cairo_stroke(cr_);
    y_ += 4;
    paragraph(label, 9.5, false, 4);
  }

 private:
  cairo_t* cr_;
  std::unique_ptr<PangoLayout, LayoutFree> layout_;
  double y_ = kMargin;
};

std::string text_of(const json& form, const char* name) { return form.value(name, ""); }

}  // namespace

std::string authorization_letter_pdf(const LetterFacts& facts) {
  std::string out;
  std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
      cairo_pdf_surface_create_for_stream(append, &out, kPageWidth, kPageHeight));
  // Cairo reports a failed creation through the status of the object it returns, not through a
  // null pointer.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("could not create the authorization PDF");
  }
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE,
                                 "Letter of authorization");
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR,
                                 "Quorbell local service");
  {
    // Declared in an inner block so that the writer's layout goes first, then this context, and
    // both before the surface is reset below.
    std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), 0, 0, 0);
    Writer w(cr.get());
    const auto& form = facts.form;
    w.paragraph("Letter of authorization", 20, true, 4);
    w.paragraph("Number porting request · order " + facts.order_id, 10, false, 2);
    w.paragraph("Prepared on " + iso8601(facts.prepared_at).substr(0, 10) +
                    " by the local Quorbell service (a simulation on this machine: nothing is "
                    "sent to a carrier from this letter).",
                9, false, 14);

    w.paragraph("Account", 13, true);
    w.field("Account holder", text_of(form, "holderName"));
    w.field("Business name", text_of(form, "businessName"));
    w.field("Authorized person's role", text_of(form, "authorizedRole"));
    w.field("Service address", text_of(form, "address"));
    w.field("City", text_of(form, "city"));
    w.field("State / region", text_of(form, "region"));
    w.field("Postcode", text_of(form, "postcode"));
    w.field("Current carrier", text_of(form, "carrier"));
    w.field("Account number", text_of(form, "accountNumber"));
    w.field("Billing number", text_of(form, "billingNumber"));
    // An empty paragraph serves as a spacer: the height of one 6-point line plus the default gap
    // of 6.
    w.paragraph("", 6);

    w.paragraph("Numbers to transfer", 13, true);
    w.field("Business number", facts.business_number);
    w.field("Line type",
            form.value("lineType", "single") == "multi" ? "Multi-line / PBX" : "Single line");
    std::string associated;
    // Relies on the form having passed porting_form_error, which admits only texts in this list.
    for (const auto& n : form.value("associatedNumbers", json::array())) {
      if (!associated.empty()) associated += ", ";
      associated += n.get<std::string>();
    }
    w.field("Associated numbers", associated);
    auto start = text_of(form, "rangeStart");
    auto end = text_of(form, "rangeEnd");
    // With both ends empty the value is empty too, and field prints it as "(not given)".
    w.field("Range", start.empty() && end.empty() ? "" : start + " to " + end);
    w.field("Partial port", form.value("partialPort", false) ? "Yes" : "No");
    w.paragraph("", 6);

    w.paragraph("Authorization", 13, true);
    w.paragraph(
        "I, the account holder named above or a person authorized to act for the account holder, "
        "authorize the transfer of the numbers listed above from the current carrier to the "
        "Quorbell service and its telephony provider, and authorize them to act on my behalf to "
        "arrange the transfer. I understand that services tied to these numbers at the current "
        "carrier may end when the transfer completes, and I will keep existing service active "
        "until then.",
        10.5, false, 8);
    w.rule("Signature of the authorized account holder");
    w.rule("Printed name");
    w.rule("Date");
  }
  surface.reset();  // finishes the document into `out`
  return out;
}

}  // namespace qb::data
