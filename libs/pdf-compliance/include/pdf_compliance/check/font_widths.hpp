// The PDF/A rule that declared glyph widths (/Widths, /W, /DW, /MissingWidth)
// agree with the advances of the embedded font programs: simple fonts with
// TrueType, CFF and Type 1 programs, Type 3 fonts, and the CIDFontType0 and
// CIDFontType2 descendants of composite fonts; and that a code a TrueType
// font (and at part 1 a Type 1 or CFF font) shows has a glyph in its program.
//
// Only what is drawn is judged: a font visit whose font the page does not
// show (in a rendering mode other than 3) is passed over, since widths that
// nothing draws with cannot make rendering differ.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "pdf_compliance/check/page_tokens.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_font/cid_metrics.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// The CIDs of a CID font's /W. The list form (c [w1 w2 ...]) is kept CID by
// CID with its widths; the range form (c1 c2 w) as ranges, so that a range
// over the whole 32-bit CID space costs no memory. Only the list form's
// widths are ever compared; ranges matter for membership, count and extent.
struct CidWidthMap {
    std::map<std::uint32_t, std::int32_t> explicit_widths;
    // Disjoint, ascending, inclusive; empty unless ranges were asked for.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;

    bool contains(std::uint32_t cid) const;
    // The number of distinct CIDs.
    std::uint64_t size() const;
    std::optional<std::uint32_t> smallest() const;
    std::optional<std::uint32_t> largest() const;
};

// The elements of a /W or /W2 array for the one reader of both
// (`pdf_font::cid_metrics`); elements written as references are neither
// numbers nor arrays here.
std::vector<pdf_font::cid_metrics::Entry> cid_metric_entries(const pdf_syntax::object::Array& w);

// /W read with its range entries (`include_ranges`) or with the list form
// alone, by that reader. Never fails.
CidWidthMap parse_cidfont_w_array(const pdf_syntax::object::Array& w, bool include_ranges);

// What one call did, for benchmarks: how many font programs were decoded and
// parsed (each at most once per call, keyed by its stream).
struct FontProgramWidthsStats {
    std::size_t programs_parsed = 0;
    // Codes and CIDs whose program width was compared with a declared one
    // (Type 1 fonts not counted).
    std::size_t codes_compared = 0;
};

// The rule (rule tags "6.3.5-fw" and "6.2.11.4.1", location "page N").
// With `shared`, page content is tokenized through the run's cache (see
// page_tokens.hpp).
void check_font_program_widths(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues,
                               FontProgramWidthsStats* stats = nullptr, PageTokens* shared = nullptr);
// The same for a part of PDF/A. At part 1 each code a page shows with a
// Type 1 or name-keyed CFF font, in its content or in the drawn appearance
// of one of its annotations, must also name a glyph its program has, by
// the glyph names PDFBox Preflight gives the standard encodings (rule tag
// "6.2.11.4.1", as a TrueType font's absent glyph).
void check_font_program_widths(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, std::vector<ComplianceIssue>& issues,
                               FontProgramWidthsStats* stats = nullptr, PageTokens* shared = nullptr);

}  // namespace pdf_compliance::check
