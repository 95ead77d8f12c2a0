// Packs hand-written XDP text into PDF files in the shapes readers meet: the
// /AcroForm /XFA entry as one XDP stream, or as an array of name and stream
// pairs (a preamble with the root's start tag, one pair per packet, a
// postamble with its end tag), and a damaged file whose catalog is gone.
//
// The packing knows nothing of the code under test: the array pieces are cut
// at the element positions Expat reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_test/pdf_builder.hpp"

namespace folivane_test {

enum class XfaShape {
    Stream,          // /XFA is one stream with the whole text
    Array,           // /XFA is [(preamble) s (template) s ... (postamble) s]
    DamagedCatalog,  // the stream form with the catalog object missing
};

// The first page of a dynamic form: the short "please wait" text that
// dynamic XFA documents show in viewers that do not render XFA.
inline constexpr std::string_view PLEASE_WAIT_CONTENT =
    "BT /F1 12 Tf 72 720 Td (Please wait...) Tj 0 -16 Td "
    "(This form needs a viewer that renders XFA forms.) Tj ET\n";

struct XfaPdfOptions {
    XfaPdfOptions(XfaShape shape_ = XfaShape::Stream, bool flate_ = false) : shape(shape_), flate(flate_) {}

    XfaShape shape = XfaShape::Stream;
    // The stream or streams FlateDecode-compressed.
    bool flate = false;
    // /NeedsRendering true in the catalog, as dynamic forms carry it.
    bool needs_rendering = false;
    // The first page's content stream (Helvetica is its font /F1).
    std::string page_content;
    // The AcroForm's /DR names that Helvetica as /Helv, as form programs
    // write a default form font. The pdf.js peer measures XFA text only with
    // fonts from there: without one it fails on every caption without a
    // reserve and every growable (minH) field or draw.
    bool form_font = true;
    // AcroForm text fields on the first page beside the XFA form, as hybrid
    // forms carry them: each a merged field and widget with its full name
    // ("form1[0].a[0]") and rectangle, no value and no appearance.
    struct AcroFormTextField {
        std::string name;
        double x = 0, y = 0, width = 0, height = 0;
    };
    std::vector<AcroFormTextField> acroform_text_fields;
    // AcroForm buttons beside them, all off: a check box (one state) is a
    // merged field and widget; a radio group is a field whose kids are
    // widgets, one per state, side by side from the rectangle. Each state
    // has a filled-box appearance, Off an empty one.
    struct AcroFormButton {
        std::string name;
        double x = 0, y = 0, width = 0, height = 0;
        std::vector<std::string> states;
        bool radio = false;
    };
    std::vector<AcroFormButton> acroform_buttons;
    // AcroForm list boxes beside them (a merged field and widget, nothing
    // chosen, no appearance), offering (export, display) pairs; `multi`
    // lets the user choose several.
    struct AcroFormList {
        std::string name;
        double x = 0, y = 0, width = 0, height = 0;
        std::vector<std::pair<std::string, std::string>> options;
        bool multi = false;
    };
    std::vector<AcroFormList> acroform_lists;
};

struct XfaPdf {
    std::string bytes;
    // The object holding the XDP stream (stream and damaged shapes).
    std::uint32_t xdp_object = 0;
    // The array's pairs: name and the object number of its stream.
    std::vector<std::pair<std::string, std::uint32_t>> pairs;
};

// The top-level pieces of an XDP text as the array form stores them:
// ("preamble", prolog and the root's start tag), one (local name, element
// text) per child element of the root, ("postamble", the root's end tag).
// Empty when the text is not well-formed.
std::vector<std::pair<std::string, std::string>> xdp_pieces(std::string_view xdp);

XfaPdf xfa_pdf(std::string_view xdp, const XfaPdfOptions& options = {});

// An XDP of one letter-size page area and `rows` text fields of 40pt each
// ("Row 0", "Row 1", ...) flowing top to bottom: with enough rows the layout
// adds pages the file does not store.
std::string xdp_of_rows(int rows);

// A one-page document whose AcroForm's /XFA is `xfa_value` as written (for
// arrays and streams a test builds itself in `b`).
std::string xfa_document(PdfBuilder& b, std::string_view xfa_value, const XfaPdfOptions& options = {});

}  // namespace folivane_test
