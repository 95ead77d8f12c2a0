// Font dictionaries made to agree with the program actually embedded: a
// TrueType program filed as CFF, a TrueType font carrying a CFF program,
// descriptor metrics that disagree with the program, and the two broken
// packed-decimal reals producers write into CFF DICTs.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include "folivane_objkit/document.hpp"

namespace pdf_manip::pdfa_fonts {

// The "mislabeled_truetype" step: descriptors whose /FontFile3 holds a
// TrueType program name it as /FontFile2, the stream loses its /Subtype, and
// CIDFonts over such a descriptor become /CIDFontType2. The number of
// descriptors found.
std::uint64_t fix_mislabeled_truetype_as_cff(folivane_objkit::document::Document& document);

// The "truetype_with_cff_program" step: /TrueType fonts whose only program
// is a /Type1C /FontFile3 become /Type1. The number of fonts found.
std::uint64_t fix_truetype_with_cff_program(folivane_objkit::document::Document& document);

// /Ascent, /Descent, /FontBBox and /CapHeight of descriptors over a TrueType
// or OpenType program, taken from the program where they are missing or not
// numbers (scaled to 1000 units, rounded half away from zero); a producer's
// numbers are kept. The number of descriptors changed.
std::uint64_t fix_font_descriptor_metrics(folivane_objkit::document::Document& document);

// The "cff_invalid_bcd" step: the two invalid packed-decimal reals of CFF
// DICT data replaced in /Type1C and /CIDFontType0C programs, before their
// CharStrings only. The number of programs patched.
std::uint64_t fix_cff_invalid_bcd(folivane_objkit::document::Document& document);

// The CharStrings offset the first Top DICT gives (capped at the program's
// length; the length itself when the operand is not a non-negative
// integer); none when the program cannot be read that far.
std::optional<std::size_t> cff_charstrings_offset(std::span<const std::uint8_t> program);

// The three sections of a Type 1 program in its plain form: the clear text
// through "eexec" and the white space after it, the encrypted section, and
// the trailer (the zeros before the last "cleartomark", at most 512 of them
// with the white space among them, and everything after). None for a PFB
// program, one without "eexec" or one with nothing after it.
struct Type1SectionLengths {
    std::size_t clear_text = 0;
    std::size_t encrypted = 0;
    std::size_t trailer = 0;
};
std::optional<Type1SectionLengths> type1_section_lengths(std::span<const std::uint8_t> program);

// The length entries of the programs descriptors embed: a /FontFile2 gets
// /Length1 equal to its decoded length where it is missing or differs; a
// /FontFile without /Subtype whose /Length1, /Length2 or /Length3 is missing
// or does not fit the program gets all three from `type1_section_lengths`.
// Programs that cannot be decoded in full are left alone. The number of
// programs changed.
std::uint64_t fix_font_file_lengths(folivane_objkit::document::Document& document);

// A /FontFile3 without /Subtype that holds a bare CFF program (first byte 1)
// gets /Type1C under a Type1 or MMType1 font, /CIDFontType0C under a
// CIDFontType0. The number of programs named.
std::uint64_t fix_font_file_subtypes(folivane_objkit::document::Document& document);

// PDF/A-1 knows no /FontFile3 /Subtype /OpenType. A program with CFF
// outlines is replaced by its "CFF " table, named /Type1C under a simple
// font and /CIDFontType0C under a CIDFontType0; its other tables carry
// nothing these fonts read. Programs that do not decode in full, have no
// "CFF " table with a version 1 header, or serve fonts of both kinds are left alone
// (glyf outlines move to /FontFile2 in another step). The number of
// programs unwrapped.
//
// The cmap and layout tables leave the document here, and form appearances
// place combining marks through them later: with `held`, each unwrapped
// stream's program is kept there (`hold_unwrapped`).
struct UnwrappedOpenType;
std::uint64_t unwrap_opentype_font_files(
    folivane_objkit::document::Document& document,
    std::map<folivane_objkit::object::ObjectId, UnwrappedOpenType>* held = nullptr);

// "cid_keyed_cff", at part 1: a CIDFontType0C program that is name-keyed is
// written again CID-keyed, each glyph under its glyph id (the CID readers
// took for it). PDF 1.4, on which PDF/A-1 rests, knows a CIDFont's CFF
// program as a CIDFont, CID-keyed; the name-keyed table of an OpenType
// program unwrapped at this part is one such. It runs after the ToUnicode
// maps, which read characters from the glyph names. A program a simple font
// also uses, one that does not decode whole or cannot be written so stays;
// the digest of a held program (`held`) follows its table. The number of
// programs written.
std::uint64_t key_cidfont_cff_programs(folivane_objkit::document::Document& document,
                                       std::map<folivane_objkit::object::ObjectId, UnwrappedOpenType>* held = nullptr);

// An OpenType program as kept once its CFF table stands alone: the program
// with that table emptied (the table is in the document) and a digest of the
// glyphs the table held (`cff_glyph_digest`).
struct UnwrappedOpenType {
    folivane_objkit::object::Bytes tables;
    std::uint64_t glyphs = 0;
};
// A digest of a bare CFF program's glyphs: their count and each one's
// charset entry (a CID, or its name's string id, the string index with
// them). None when the program does not parse.
std::optional<std::uint64_t> cff_glyph_digest(std::span<const std::uint8_t> cff);
// The OpenType program kept without its CFF table; none when it has none
// or the table does not parse.
std::optional<UnwrappedOpenType> hold_unwrapped(std::span<const std::uint8_t> opentype);
// The kept program whole again with `cff` as its CFF table, when `cff`
// holds the same glyphs as the table it was kept without (a later repair
// may have changed them, and the layout tables name glyphs by number).
std::optional<folivane_objkit::object::Bytes> with_cff_table(const UnwrappedOpenType& held,
                                                             std::span<const std::uint8_t> cff);

}  // namespace pdf_manip::pdfa_fonts
