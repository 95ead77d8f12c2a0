// Type 3 fonts as PDF/A wants them: every glyph procedure opens with its
// width operator, the font's /Widths state the procedures' widths, code 32
// has a space glyph, and no code draws a procedure named .notdef.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "pdf_manip/pdfa_fonts/encodings.hpp"

namespace pdf_manip::pdfa_fonts {

// Where a Type 3 font keeps its /CharProcs: the referenced dictionary's id,
// or none for a dictionary written in the font itself.
using CharProcsLocation = std::optional<ObjectId>;

// The procedure with its first d0/d1 and that operator's operands moved to
// the front, every other byte left in place; none when it already opens
// with the operator (after numbers only) or cannot be moved safely.
std::optional<folivane_objkit::object::Bytes> normalize_type3_charproc_stream(std::span<const std::uint8_t> bytes);

// normalize_type3_charproc_stream over every procedure of the font; true
// when at least one was rewritten.
bool normalize_type3_charproc_width_ops(Document& document, ObjectId font, CharProcsLocation char_procs);

// A new uncompressed procedure "<width> 0 d0\n" entered in /CharProcs under
// `name`. The stream is added first, so on false it stays unreferenced.
bool insert_type3_empty_charproc(Document& document, ObjectId font, CharProcsLocation char_procs, std::string_view name,
                                 std::int64_t width);

// The rounded wx of the procedure `name` selects, in glyph space as written.
std::optional<std::int64_t> type3_charproc_width(const Document& document, const Dictionary& char_procs,
                                                 std::string_view name);

// A width for an added space glyph (first positive of: the widths of codes
// 32 and 48, the procedures space, 32 and 48, the average positive width,
// 250). The "type3_widths" step does not take it: its space glyph keeps the
// advance code 32 already has, so that no text moves.
std::int64_t derive_type3_space_width(const Document& document, std::int64_t first_char, std::span<const Object> widths,
                                      const Dictionary& char_procs);

// The "type3_widths" step; the number of fonts rewritten. A /Widths entry
// that differs from its procedure's wx at all is corrected, and a
// /BaseEncoding that draws nothing is dropped from the font's encoding.
std::uint64_t fix_type3_font_widths(Document& document);

// The "type3_notdef" step: a .notdef procedure becomes "gnotdef" and the
// Differences follow; the number of fonts changed.
std::uint64_t fix_type3_notdef_charprocs(Document& document);

}  // namespace pdf_manip::pdfa_fonts
