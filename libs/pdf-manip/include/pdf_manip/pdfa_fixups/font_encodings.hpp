// The fix-up pass's simple-font encoding repairs: its two steps, and their
// pieces (reading names and flags, the program bytes, the clean-up of
// Differences codes 128 to 159, the known glyph names).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"
#include "pdf_manip/pdfa_rules.hpp"

namespace pdf_manip::pdfa_fixups {

using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;

// A direct name with UTF-8 bytes.
std::optional<std::string> get_name_val(const Dictionary& dict, std::string_view key);
// Symbolic set and Nonsymbolic clear in the descriptor's /Flags; false when
// there is no such descriptor or no integer /Flags.
bool is_symbolic(const Document& document, const Dictionary& font);
// The program of the descriptor: the first of FontFile2, FontFile, FontFile3
// that is present decides, and must refer to a stream. The bytes are decoded
// within the steps' limit; `decoded` false means the stream does not decode
// and a repair must leave the font as it is. None: no program.
std::optional<pdfa_rules::StepBytes> read_font_data(const Document& document, ObjectId descriptor);
// Drops the entries of a direct /Differences array that give codes 128 to
// 159 names other than their WinAnsiEncoding ones, keeping every other code
// on its name.
void fix_differences_128_159(Dictionary& encoding);
// Whether a glyph name counts as known: the validator's test of a
// /Differences name (`pdf_compliance::check::is_valid_agl_glyph_name`, the
// Adobe Glyph List with its "uni" and "u" forms), so that the step keeps
// no name the validator then reports.
bool is_agl_name(std::string_view name);
// Whether the font's program draws a glyph for a name.
using GlyphDrawn = std::function<bool(std::string_view)>;
// Whether a Differences array names a glyph `sanitize_differences` would
// replace.
bool has_unknown_glyph_name(std::span<const Object> elements, const GlyphDrawn& drawn = {});
// Every name the validator does not know becomes /space, and so does a known
// name outside `known_glyph_names` (and its "uni", "u" and digit-suffixed
// forms) unless `drawn` says the program draws it; whether any did.
bool sanitize_differences(std::span<Object> elements, const GlyphDrawn& drawn = {});
// The names the Differences step keeps without asking the program, sorted
// by their bytes.
std::span<const std::string_view> known_glyph_names();

// The /Encoding for a TrueType font on StandardEncoding rebased on
// WinAnsiEncoding: the name, or a dictionary whose /Differences keep each
// code whose StandardEncoding name differs from its WinAnsiEncoding one on
// that name (those the program shows when it opens, every one otherwise).
Object winansi_keeping_standard_glyphs(const Document& document, const Dictionary& font);

// What a TrueType font's encoding dictionary rebased on WinAnsiEncoding
// reads as: its /BaseEncoding /StandardEncoding, or, with no base on a text
// font, WinAnsiEncoding itself (pdftoppm and mutool draw such codes as
// WinAnsiEncoding ones). None: another base, or none on a symbolic font.
enum class RebasedFrom : std::uint8_t { Standard, WinAnsi };
std::optional<RebasedFrom> truetype_rebase_reading(const Dictionary& encoding, bool symbolic);
// A copy of the encoding dictionary on /BaseEncoding /WinAnsiEncoding, its
// /Differences direct and kept. From StandardEncoding each code whose
// StandardEncoding name differs from its WinAnsiEncoding one keeps that
// name where the Differences leave it (those the font's program shows; every
// one without `font`, for a dictionary fonts share).
Dictionary winansi_rebased(const Document& document, const Dictionary* font, const Dictionary& encoding,
                           RebasedFrom from);
// Codes 128 to 159 of a WinAnsiEncoding-based dictionary of the font: a
// name other than WinAnsiEncoding's for its code stays when it stays at any
// other code (the validator knows it, and it is listed or the program draws
// it) and goes otherwise. With `macroman_base`, names that stayed put the
// dictionary on /BaseEncoding /MacRomanEncoding, every upper code the
// Differences leave to the base then named as WinAnsiEncoding names it
// (.notdef where it names none); only for a program with a (3,1) cmap.
// Whether the dictionary changed.
bool settle_codes_128_159(const Document& document, const Dictionary& font, Dictionary& encoding, bool macroman_base);

// For PDF/A-1: each Type 3 font whose encoding has a /BaseEncoding gets a
// direct encoding without it, whose /Differences also name every code the
// base encoding gave the name of one of the font's glyph procedures. The
// fonts changed.
std::uint64_t fold_type3_base_encodings(Document& document);

// For PDF/A-1: a Type 1 font on WinAnsiEncoding whose program lacks
// "nbspace" or "sfthyphen" but has "space" or "hyphen" gets /Differences
// naming those for 0xA0 and 0xAD (0xCA and "space" on MacRomanEncoding),
// codes of its /FirstChar to /LastChar range that its /Differences leave to
// the base. The fonts changed.
std::uint64_t name_part1_space_and_hyphen(Document& document);

class FixupContext;
// "fix_simple_font_encodings": at PDF/A-1 the Type 3 fold above and
// `name_part1_space_and_hyphen`; TrueType fonts without /Encoding (unless
// symbolic) or on StandardEncoding are rebased on WinAnsiEncoding, every
// code whose StandardEncoding name differs from its WinAnsiEncoding one kept
// on its glyph through /Differences; an encoding dictionary without a base
// reads as WinAnsiEncoding (`truetype_rebase_reading`). Codes 128 to 159 of
// WinAnsiEncoding-based dictionaries are settled (`settle_codes_128_159`,
// the MacRomanEncoding base from PDF/A-2 on). Type 1 fonts keep their
// program's own encoding. The fonts changed.
std::uint64_t fix_simple_font_encodings(FixupContext& context);
// "fix_truetype_differences": the /Differences of a non-symbolic TrueType
// font are dropped when its program has no (3,1) cmap and their unknown
// names become /space when it has one; a program that does not decode is
// left alone. At PDF/A-1 then `fold_truetype_differences_into_cmap`. The
// fonts changed.
std::uint64_t fix_truetype_differences(FixupContext& context);

}  // namespace pdf_manip::pdfa_fixups
