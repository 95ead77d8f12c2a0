// Rewriting one shown string (an operand of Tj, TJ, ' or ") so that codes a
// font cannot draw are no longer shown: blanked to a space, replaced, or
// removed. Each rewriter changes the string in place and answers whether
// it changed anything.
//
// Removing a code moves every later glyph left by the removed glyph's
// width. The rewriters that remove codes therefore report where: a caller
// that keeps the layout turns each report into a TJ adjustment of minus the
// removed code's width (in thousandths) at that byte offset of the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "folivane_objkit/object.hpp"
#include "pdf_manip/pdfa_fonts/type0_cmaps.hpp"

namespace pdf_manip::pdfa_fonts {

// One code taken out of a shown string: the byte offset in the rewritten
// string in front of which it stood, and the code with its length in bytes.
struct RemovedCode {
    std::size_t at = 0;
    std::uint32_t code = 0;
    std::uint8_t length = 1;

    friend bool operator==(const RemovedCode&, const RemovedCode&) = default;
};
using RemovedCodes = std::vector<RemovedCode>;

// Whether a simple-font string is written with two bytes per code (even
// length of at least 2 whose even-index bytes are all 0x00 or all 0xFF, or
// else whose odd-index bytes are), and where its code bytes are: 1 for the
// odd indices, 0 for the even ones.
std::optional<std::size_t> two_byte_code_offset(const Bytes& shown);

// Replaces a two-byte string by its code bytes. The test alone cannot tell
// such a string from a sound one (a one-glyph font with code 0 shows
// "00 00"; a WinAnsi string may end in "FF"), so callers collapse only fonts
// whose /FirstChar../LastChar and program show that the producer wrote two
// bytes per code.
bool collapse_two_byte_simple_codes(Bytes& shown);
// Collapses only with the evidence that the font's strings hold two bytes
// per code: its range lies below 128 and excludes the filler, and every
// code byte of the string lies within the range. Without it a one-glyph
// font's "00 00" or a text ending in "ÿ" would lose a glyph.
bool collapse_with_evidence(Bytes& shown, std::uint32_t first, std::uint32_t last);
// Sets the codes of the set to 32 (the length never changes).
bool fix_simple_text_string(Bytes& shown, const std::set<std::uint8_t>& blank);
// Keeps only codes first..last (and, collapsing or for one-byte strings,
// those of the keep set). `removed` receives the codes taken out.
bool fix_simple_text_string_out_of_range(Bytes& shown, std::uint8_t first, std::uint8_t last, bool collapse,
                                         const std::set<std::uint8_t>& keep, RemovedCodes* removed = nullptr);
// Control codes (0 to 31 but tab, line feed and carriage return) that the
// font does not draw set to 32.
bool strip_control_bytes(Bytes& shown, bool collapse, const std::set<std::uint8_t>& drawn);
// Big-endian two-byte codes: a code outside the valid set is replaced by
// `replacement` when `replace`, else removed; an odd last byte is dropped.
bool fix_cid_text_string(Bytes& shown, const std::set<std::uint16_t>& valid, bool replace, std::uint16_t replacement,
                         RemovedCodes* removed = nullptr);
// EUC-style codes (one byte 00-80, or two bytes A1-FF A1-FF): those whose
// CID, by the first range that holds the code, is not valid are removed,
// and so are bytes that start no code.
bool fix_cid_text_string_euc(Bytes& shown, const CmapCidRanges& ranges, const std::set<std::uint16_t>& valid_cids,
                             RemovedCodes* removed = nullptr);

}  // namespace pdf_manip::pdfa_fonts
