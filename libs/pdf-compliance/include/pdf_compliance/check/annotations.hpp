// Rules on the annotations of the pages: the types a level permits, the
// /F flags, and the appearance dictionaries. Each walks every annotation of
// every page in order and records an annotation's issues before the next
// one's, at "page {}".
//
// The rules take the level, not only the part: 4f and 4e permit
// FileAttachment annotations, 4e 3D (whose /3DD stream must then be U3D or
// PRC) and RichMedia. A constant opacity /CA is required in part 1 only;
// later parts judge opacity as transparency. An annotation whose /Rect has
// zero width and height is not shown and needs no appearance, nor does a
// Projection annotation in part 4.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_compliance/report.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// The annotation dictionaries of every page, in page order, as the rules
// read /Annots (ending at the first element that is not a dictionary),
// each with its /Subtype, which nearly every rule asks, and its /A. Reading them is
// most of these rules' work, so a run reads them once for all of its
// action and annotation rules; each rule also has a form that reads them
// itself.
struct PageAnnotation {
    pdf_syntax::object::Dict dict;
    // The /Subtype name's bytes; none when /Subtype is not a name.
    std::optional<std::string> subtype;
    // The /A dictionary, which both action walks read.
    std::optional<pdf_syntax::object::Dict> action;
    // /F as an integer, and whether /AA is present: read with the rest while
    // the dictionary is at hand, so the rules that ask only these do not
    // reach every annotation dictionary again.
    std::optional<std::int32_t> flags;
    bool has_aa = false;
    // The /S name of /A, which the shallow action walk judges alone.
    std::optional<std::string> action_type;
    // Whether /CA is present (part 1 judges its value).
    bool has_ca = false;
    bool is(std::string_view type) const { return subtype && *subtype == type; }
};
using PageAnnotations = std::vector<std::vector<PageAnnotation>>;
PageAnnotations read_page_annotations(const pdf_syntax::pdf::Pdf& pdf);

// The annotation types ISO 32000-2 defines, the table part 4 compares with.
inline constexpr std::array<std::string_view, 28> ISO_32000_2_ANNOTATION_TYPES = {
    "Text",        "Link",      "FreeText",       "Line",     "Square",    "Circle",     "Polygon",
    "PolyLine",    "Highlight", "Underline",      "Squiggly", "StrikeOut", "Stamp",      "Caret",
    "Ink",         "Popup",     "FileAttachment", "Sound",    "Movie",     "Screen",     "Widget",
    "PrinterMark", "TrapNet",   "Watermark",      "3D",       "Redact",    "Projection", "RichMedia",
};

// Types forbidden at the level, and in part 4 types ISO 32000-2 does not
// define.
// A /Rect of four numbers with x1 = x2 and y1 = y2: the annotation is not
// shown and needs no appearance.
bool annotation_zero_sized(const pdf_syntax::object::Dict& annot);

void check_annotation_subtypes_deep(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level,
                                    std::vector<ComplianceIssue>& issues);
// Print set and Hidden, Invisible, NoView, ToggleNoView clear; /F present
// on every annotation but a Popup.
void check_annotation_flags(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, std::vector<ComplianceIssue>& issues);
// From part 2 on, widgets with Hidden and Print; then, before part 4, a
// catalog /AA.
void check_annotation_flags_deep(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                 std::vector<ComplianceIssue>& issues);
// A normal appearance of the right kind and no other appearance, and in
// part 1 an opacity of 1.0.
void check_annotation_appearance(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                 std::vector<ComplianceIssue>& issues);

// The run's own part-1 type rule (step 12): every annotation whose
// /Subtype is a name outside the sixteen types PDF/A-1 permits, "6.5.2".
void check_annotation_types_pdfa1(const PageAnnotations& annotations, std::vector<ComplianceIssue>& issues);

// The same rules over annotations already read.
void check_annotation_subtypes_deep(const PageAnnotations& annotations, PdfALevel level,
                                    std::vector<ComplianceIssue>& issues);
void check_annotation_flags(const PageAnnotations& annotations, std::uint8_t part,
                            std::vector<ComplianceIssue>& issues);
void check_annotation_flags_deep(const pdf_syntax::pdf::Pdf& pdf, const PageAnnotations& annotations, std::uint8_t part,
                                 std::vector<ComplianceIssue>& issues);
void check_annotation_appearance(const PageAnnotations& annotations, std::uint8_t part,
                                 std::vector<ComplianceIssue>& issues);

}  // namespace pdf_compliance::check
