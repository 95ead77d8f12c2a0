// Byte-level editing of bare CFF programs (/FontFile3 of /Type1C or
// /CIDFontType0C): readers of the INDEX, DICT and charset structures and of
// DICT operands, the Private DICT's width defaults, where the Top DICT's
// charset and CharStrings operands lie, and writers of INDEXes, format-0
// charsets and Type 2 charstring integers. Everything a rewrite does not
// mean to change stays byte for byte as it was.
//
// Pure functions: no state, the input never changed (except by
// `patch_operand_in_place`, which writes into the buffer it is given);
// failure is an absent result. Every offset sum is overflow-checked, and a
// negative operand used as an offset or size is refused where it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cff_parser/cff_parser.hpp"

namespace pdf_manip::cff_append {

using Bytes = std::vector<std::uint8_t>;

// One DICT entry: its operand bytes as they stand, and its operator bytes
// (two when the first is 12).
struct DictEntry {
    Bytes operands;
    Bytes op;
};

// The items of one INDEX and the position just past its last data byte.
struct Index {
    std::vector<Bytes> items;
    std::size_t end = 0;
};

// Where one DICT entry's operand bytes lie in the program.
struct OperandSpan {
    std::size_t start = 0;
    std::size_t len = 0;
};

struct TopDictSpans {
    OperandSpan charset;
    OperandSpan charstrings;
    std::size_t charset_offset = 0;
    std::size_t charstrings_offset = 0;
};

// The entries of one DICT; none for a reserved byte, a cut number or an
// unterminated real. Operands no operator closes are dropped.
std::optional<std::vector<DictEntry>> parse_dict(std::span<const std::uint8_t> dict);
// The INDEX at `pos`; none when any part lies outside the program or its
// offsets run backward.
std::optional<Index> parse_index(std::span<const std::uint8_t> program, std::size_t pos);
// The charset at `pos` for `glyphs` glyphs (string ids or CIDs of glyphs 1
// to n-1); none for the predefined charsets (pos below 3) and any fault.
std::optional<std::vector<std::uint16_t>> parse_charset(std::span<const std::uint8_t> program, std::size_t pos,
                                                        std::size_t glyphs);
// Format 0: the byte 0, then each value big-endian.
Bytes write_charset(std::span<const std::uint16_t> glyphs);
// (nominalWidthX, defaultWidthX) of the first Top DICT's Private DICT; (0, 0)
// without a Private entry.
std::optional<std::pair<std::int32_t, std::int32_t>> private_widths(std::span<const std::uint8_t> program);
// The charset and CharStrings operands of a single, name-keyed Top DICT with
// a custom charset.
std::optional<TopDictSpans> top_dict_spans(std::span<const std::uint8_t> program);
// The integer values of one entry's operands (reals truncated toward zero
// and clamped); bytes that cannot be read are skipped.
std::vector<std::int32_t> decode_operands(std::span<const std::uint8_t> operands);
// Overwrites the operand at (start, width) with `value` encoded in exactly
// that width (1, 2, 3 or 5 bytes); false, writing nothing, when it does not
// fit or has no encoding of that width.
bool patch_operand_in_place(std::span<std::uint8_t> program, std::size_t start, std::size_t width, std::int32_t value);
// A Type 2 charstring integer: one, two or (with 28) three bytes. None
// beyond -32768..32767: no Type 2 number holds such a value (the 16.16 form
// of 255 has the same integer range), and cutting it to 16 bits would write
// another value.
std::optional<Bytes> t2_int(std::int32_t value);
// An INDEX with 4-byte offsets; an empty list gives 00 00.
Bytes write_index(std::span<const Bytes> items);

// ---- rewrites ----------------------------------------------------------

// New advance widths (font units) for the glyphs of the map: each glyph's
// width operand is rewritten (leading subroutine calls inlined first) and
// the CharStrings INDEX appended anew. None when a glyph is out of range,
// its charstring's start cannot be classified, a width has no Type 2 form,
// or the result does not read back with every other glyph unchanged and
// the changed ones at their new widths. A copy when nothing changes. In a
// CID-keyed program each glyph's width is written against the Private DICT
// of the Font DICT its FDSelect entry names.
std::optional<Bytes> set_charstring_widths(std::span<const std::uint8_t> program,
                                           const std::map<std::uint16_t, double>& widths);

// Why `try_append_blank_glyph` gave no program: the first check that failed.
enum class BlankGlyphFailure {
    TopDictSpans = 1,
    CharStrings,
    Charset,
    CharsetCount,
    HasSpace,
    PrivateWidths,
    Rebuild,
    Verify,
};
// The program with one empty glyph named space (string id 1) appended.
std::expected<Bytes, BlankGlyphFailure> try_append_blank_glyph(std::span<const std::uint8_t> program, double width);

// The program laid out again with a Top DICT whose offset operands all use
// the five-byte form, `glyphs` as a format-0 charset and `charstrings` as
// the CharStrings INDEX appended at its end.
std::optional<Bytes> rebuild_with_wide_offsets(std::span<const std::uint8_t> program,
                                               std::span<const std::uint16_t> glyphs,
                                               std::span<const Bytes> charstrings);

// ---- glyph duplication ---------------------------------------------------

// A name-keyed program holding only .notdef, with a copy of it as glyph 1
// named "pdfaGlyphZero" (the last String INDEX entry); the Top DICT loses
// its Encoding entry. None for any other program or a result that does not
// read back with exactly those two glyphs.
std::optional<Bytes> duplicate_single_notdef(std::span<const std::uint8_t> program);

// A CID-keyed program with a copy of glyph 0 appended under a new CID (the
// larger of `lowest_cid` and the highest CID + 1), with glyph 0's Font DICT;
// the program and that CID. None when the result does not read back with
// the new glyph at glyph 0's width.
std::optional<std::pair<Bytes, std::uint16_t>> duplicate_blank_cid_zero(std::span<const std::uint8_t> program,
                                                                        std::uint16_t lowest_cid);
// The fallback layout of `duplicate_blank_cid_zero`: the Top DICT and the
// FDArray written again with five-byte offsets, and the charset, CharStrings,
// FDSelect (format 0) and FDArray appended.
std::optional<Bytes> rebuild_cid_with_blocks(std::span<const std::uint8_t> program,
                                             std::span<const std::uint16_t> glyphs, std::span<const Bytes> charstrings,
                                             std::span<const std::uint8_t> fds, std::uint16_t new_cid);

// A name-keyed program with a copy of each listed glyph appended under the
// name given with it (the glyphs in the list's order, after the last one),
// so that two codes can draw one outline at two widths. The program's own
// CharStrings INDEX is zeroed where nothing else reads it. None for glyph 0,
// a glyph out of range, a name the program has or one given twice, a
// CID-keyed program, or a result in which any glyph draws otherwise.
std::optional<Bytes> append_glyph_copies(std::span<const std::uint8_t> program,
                                         std::span<const std::pair<std::uint16_t, std::string>> copies);

// A name-keyed program with a copy of its .notdef (glyph 0) appended under
// `name`, for codes that show the .notdef on purpose: the copy draws it at
// its width, where text may not show the .notdef itself. None as for
// `append_glyph_copies`.
std::optional<Bytes> append_notdef_copy(std::span<const std::uint8_t> program, std::string_view name);

// ---- CID keying ----------------------------------------------------------

// A name-keyed program written again as a CID-keyed one (Adobe-Identity-0)
// in which each glyph's CID is its glyph id, under one Font DICT holding the
// old Private DICT: a CIDFont draws the same glyphs for the same CIDs as it
// did with the name-keyed program. None for a CID-keyed or synthetic
// program, a FontSet of more than one font, or a result in which any glyph
// draws otherwise or has another width.
std::optional<Bytes> as_cid_keyed(std::span<const std::uint8_t> program);

// ---- encoding rewrites ---------------------------------------------------

// A custom Encoding with supplements written again so that the supplements
// whose glyph has no main code, or whose code is in `codes` while the main
// code is not, become main codes; the rest stay supplements. None when no
// supplement is taken over or the result does not read back.
std::optional<Bytes> inline_encoding_supplements(std::span<const std::uint8_t> program,
                                                 const std::set<std::uint8_t>& codes);
// The fallback layout: the Top DICT written again with five-byte offsets and
// `encoding` appended at the program's end.
std::optional<Bytes> rebuild_top_dict_with_encoding(std::span<const std::uint8_t> program,
                                                    std::span<const std::uint8_t> encoding);

// ---- subsetting by blanking ----------------------------------------------

// A bare CFF program of the same length whose charstrings outside `kept`
// (one flag per glyph id; glyph 0 is never touched) are overwritten by
// neutral fillers of their own lengths: no offset, INDEX, charset or DICT
// moves, and the fillers compress to almost nothing. Every kept glyph must
// draw the same outline at the same width in both programs, else a reason.
std::variant<Bytes, std::string_view> retain_charstrings(std::span<const std::uint8_t> program,
                                                         const std::vector<bool>& kept);

namespace retain_charstrings_detail {
// A glyph's outline as a word list (segment tags and float bit patterns):
// two outlines are the same when their lists are.
class Outline final : public cff_parser::OutlineBuilder {
public:
    std::vector<std::uint32_t> words;
    void move_to(float x, float y) override;
    void line_to(float x, float y) override;
    void quad_to(float x1, float y1, float x, float y) override;
    void curve_to(float x1, float y1, float x2, float y2, float x, float y) override;
    void close() override;
};
// The filler charstring of exactly `length` bytes (at least 1).
Bytes filler_charstring(std::size_t length);
}  // namespace retain_charstrings_detail

}  // namespace pdf_manip::cff_append
