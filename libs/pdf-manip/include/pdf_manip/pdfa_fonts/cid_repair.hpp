// The repairs of CIDFonts: a /CIDSet that tells the CIDs the embedded
// program really has, and the /CIDToGIDMap a CIDFontType2 font must name.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"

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
// its program has (a subset CIDFontType0 font: the CIDs of its charset; a
// subset CIDFontType2 font, or one that had a /CIDSet, mapped by /Identity:
// its glyph ids), or loses the one it has when that cannot be stated (not
// a subset, no readable program, a /CIDToGIDMap stream, more horizontal
// metrics than glyphs). The number of CIDFonts handled. Run again after
// subsetting with the glyphs it emptied.
std::uint64_t fix_cidset(Document& document, const EmptiedGlyphs* emptied = nullptr);

// "cidtogidmap": /CIDToGIDMap /Identity for every CIDFontType2 font that
// names none; the number of fonts given one.
std::uint64_t fix_missing_cidtogidmap(Document& document);

}  // namespace pdf_manip::pdfa_fonts
