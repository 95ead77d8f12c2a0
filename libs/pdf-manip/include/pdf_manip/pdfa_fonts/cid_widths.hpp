// The widths CIDFonts declare (/DW and /W) kept in agreement with their
// embedded programs: one /W writer, one reader and checker, the repairs from
// TrueType and CFF programs and the two font steps "tt_cid_widths" and
// "cff_widths" (the latter also after subsetting, "cid_widths_after_subset").
//
// Widths are text-space thousandths as signed 64-bit integers, rounded half
// away from zero. Every choice among equally frequent widths goes to the
// smallest, so two runs over one file write the same /DW.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cff_parser/cff.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"
#include "pdf_font/cid_metrics.hpp"
#include "pdf_manip/pdfa_fonts/font_warnings.hpp"
#include "pdf_manip/pdfa_fonts/widths_by_code.hpp"

namespace pdf_manip::pdfa_fonts {

// (CID, width); lists are sorted by CID with no CID twice.
using CidWidth = std::pair<std::uint16_t, std::int64_t>;

// /W elements in the c [w1 ... wn] form only: pairs of the default width are
// left out except inside a run they would split, and a run holds at most
// 8,191 widths.
folivane_objkit::object::Array build_cid_w_array(std::span<const CidWidth> widths, std::int64_t default_width);

// Whether the font's declared widths give every pair its width within one
// unit (/DW counts only as an integer, else 1000). False for an id that
// names no dictionary; true for an empty list.
bool check_cid_widths_match(const folivane_objkit::document::Document& document,
                            folivane_objkit::object::ObjectId cid_font, std::span<const CidWidth> widths);

// The widths a CIDFont's /W gives, CID by CID up to 65,535 (the one /W
// reader's rules, `pdf_font::cid_metrics`).
std::map<std::uint32_t, double> declared_cid_widths(const folivane_objkit::document::Document& document,
                                                    const folivane_objkit::object::Dictionary& cid_font);

// One CID's entry of a CIDFont's /W2: its vertical advance w1y and the
// position vector (vx, vy) from its glyph's horizontal origin to its
// vertical one, each none where the entry is not a number.
using DeclaredVerticalMetric = pdf_font::cid_metrics::VerticalMetric;
// The entries a CIDFont's /W2 gives, CID by CID up to 65,535, for each CID
// whose w1y is a number.
std::map<std::uint32_t, DeclaredVerticalMetric> declared_vertical_metrics(
    const folivane_objkit::document::Document& document, const folivane_objkit::object::Dictionary& cid_font);

// The most frequent width, the smallest among equals; 1000 for none.
std::int64_t most_frequent_width(std::span<const std::int64_t> widths);

// Copies of /DW and /W, to tell afterwards whether a repair changed them;
// none when the id names no dictionary.
struct CidWidthState {
    std::optional<folivane_objkit::object::Object> dw;
    std::optional<folivane_objkit::object::Object> w;
    friend bool operator==(const CidWidthState&, const CidWidthState&) = default;
};
std::optional<CidWidthState> capture_cid_width_state(const folivane_objkit::document::Document& document,
                                                     folivane_objkit::object::ObjectId cid_font);

// Whether the font's encoding CMap can produce a CID (a Type0 font's
// code-to-CID map answers it).
using CidReach = std::function<bool(std::uint32_t)>;

enum class RestateOutcome : std::uint8_t { Unchanged = 0, Restated = 1, CannotRestate = 2 };

// The values of the font's /W set to the program's widths, its runs and
// their forms kept. CannotRestate without a usable /W, or where a run names
// a CID the program lacks that `reach` (when given) says the font cannot show.
// With `exact` (the program's advances unrounded), a declared value within a
// unit of its CID's advance stays.
RestateOutcome restate_declared_cid_widths(folivane_objkit::document::Document& document,
                                           folivane_objkit::object::ObjectId cid_font, const CidReach* reach,
                                           const std::map<std::uint16_t, std::int64_t>& program_widths,
                                           const std::map<std::uint16_t, double>* exact = nullptr);

// /DW and /W of a CIDFont that has just received a TrueType program, from its
// /CIDToGIDMap stream; without one, /DW is glyph 0's advance and /W goes.
void update_cid_widths(folivane_objkit::document::Document& document, folivane_objkit::object::ObjectId cid_font,
                       const WidthFace& face, double scale);

// /DW and /W from a CFF program's charstring widths, grouped by CID; false
// when nothing was written (no widths, no dictionary, or a new /DW more than
// 500 times the declared one).
bool fix_cid_widths_from_cff(folivane_objkit::document::Document& document, folivane_objkit::object::ObjectId cid_font,
                             const cff_parser::cff::Table& program);

// The "tt_cid_widths" step: the declared widths of every CIDFontType2 font
// with an embedded program restated or rebuilt from the program. A program
// that stores no advances keeps the declared widths, with a warning in
// `warnings` when given. The number of fonts changed.
std::uint64_t fix_truetype_cid_widths(folivane_objkit::document::Document& document, FontWarnings warnings = {});

// The "cff_widths" step: every CIDFontType0 font with a CFF program (bare or
// inside OpenType) gets /DW and /W from it, each font once. The number written.
std::uint64_t fix_cff_widths(folivane_objkit::document::Document& document);

}  // namespace pdf_manip::pdfa_fonts
