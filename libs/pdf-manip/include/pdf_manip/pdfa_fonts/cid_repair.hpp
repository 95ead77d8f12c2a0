// The repairs of composite fonts: the codes a Type0 font may show (those
// that reach a glyph with an outline or a width, or white space by its
// ToUnicode map), the "cid_notdef" step that takes the others out of the
// page text, a /CIDSet that tells the CIDs the embedded
// program really has, and the /CIDToGIDMap a CIDFontType2 font must name.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"
#include "pdf_manip/pdfa_fonts/font_warnings.hpp"
#include "pdf_manip/pdfa_fonts/type0_cmaps.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::document::Document;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::ObjectId;

// CIDs 0 to n-1 as a CIDSet bit string (CID c is bit 0x80 >> c % 8 of byte
// c / 8); one byte 0x00 for none.
Bytes cidset_bitstream(std::uint16_t glyphs);

// Glyph ids a subsetter emptied, by the id of the program stream
// (/FontFile2 or /FontFile3) it rewrote: those glyphs are no longer in the
// program, whatever its glyph count says.
using EmptiedGlyphs = std::map<ObjectId, std::set<std::uint16_t>>;

// "cidset": each CIDFont with a descriptor gets a /CIDSet stating the CIDs
// its program has (a subset CIDFontType0 font: the CIDs of its charset, or
// its glyph ids when the program is name-keyed, since CIDs then select
// glyphs directly; a subset CIDFontType2 font, or one that had a /CIDSet,
// mapped by /Identity: its glyph ids; mapped by a /CIDToGIDMap stream: the
// CIDs it sends to a glyph of the program, glyph 0 among them), or loses the one it
// has when that cannot be stated (not a subset, no readable program or map,
// more horizontal metrics than glyphs). A subset by its /BaseFont or its descriptor's
// /FontName. The number of CIDFonts handled. Run again after
// subsetting with the glyphs it emptied.
std::uint64_t fix_cidset(Document& document, const EmptiedGlyphs* emptied = nullptr);

// "blank_cid_zero": an Identity-H font with a CFF program that draws its
// spaces with code 0 (white space by its ToUnicode map) gets a copy of
// glyph 0 under a new CID, an embedded CMap sending code 0 there (and every
// other code to itself), the new CID's width, ToUnicode entry and CIDSet
// bit; the text stays as it is. The number of Type0 fonts redirected.
std::uint64_t fix_blank_cid_zero(Document& document);

// "cidtogidmap": /CIDToGIDMap /Identity for every CIDFontType2 font that
// names none; the number of fonts given one.
std::uint64_t fix_missing_cidtogidmap(Document& document);

// What the text repair knows of one Type0 font.
struct CidTextRepair {
    // EUC-style CMaps: codes of one or two bytes read through these ranges.
    std::optional<CmapCidRanges> euc_ranges;
    // The codes that may stay: CIDs (also the two-byte codes) with EUC
    // ranges or a CMap read as CIDs; two-byte codes under a Unicode CMap.
    std::set<std::uint16_t> valid_codes;
    // Written in place of an invalid two-byte code (never with EUC ranges).
    std::optional<std::uint16_t> replacement;
    // The Unicode CMap's ranges, to find the CID (and its width) of a code.
    std::optional<CmapCidRanges> unicode_ranges;
};

// The record of a Type0 font, or none when the font is left alone: not a
// Type0 font, a CMap the program cannot read, no descendant or no program,
// or a program that is neither CFF nor an sfnt face (its text is then kept
// as it is rather than emptied).
std::optional<CidTextRepair> build_cid_text_repair(const Document& document,
                                                   const folivane_objkit::object::Dictionary& font, CMapFiles& files);

// "cid_notdef": in every page and form, the codes shown with a Type0 font
// that would reach CID 0, an unmapped CID or an empty glyph are replaced by
// the font's space code or removed, the glyphs after them kept in place by
// TJ numbers. Each content stream is written back only when one of its own
// strings changed; a stream another page shows with other fonts under the
// same names gets a copy of its own for this page. The number of streams
// written; one warning per font with the characters removed, one with
// those blanked.
std::uint64_t fix_cid_font_notdef(Document& document, FontWarnings warnings = {});

}  // namespace pdf_manip::pdfa_fonts
