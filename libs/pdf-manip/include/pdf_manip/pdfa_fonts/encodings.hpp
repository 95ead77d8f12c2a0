// Simple-font encodings as the PDF/A font steps read them: /Encoding names
// and dictionaries, Differences arrays, a Type 1 program's own encoding and a
// CFF program's encoding; and whether a font counts as symbolic.
//
// The Differences readers differ on purpose (codes before the first number,
// references, names that are not UTF-8, 8-bit against 32-bit codes): each
// step reads the array the way the output it is judged by was written.
// Maps keyed by code are ordered, so every walk over them is in code order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;

// ---- Differences readers ------------------------------------------------

// Direct elements only (a reference element is skipped); the code starts at
// 0, numbers are clamped to 0..255, names are read with replacement
// characters, and names past code 255 are not listed (never a wrap to 0).
std::vector<std::pair<std::uint8_t, std::string>> differences_pairs(std::span<const Object> elements);
// The dictionary's /Differences (array and elements followed through
// references) into `out`: the code starts at 0, negative numbers are skipped,
// a name that is not UTF-8 is skipped but moves the code on, and the code
// stops at 0xFFFFFFFF. A later name of a code replaces the earlier one.
void parse_differences(const Document& document, const Dictionary& dict, std::map<std::uint32_t, std::string>& out);
// Names before the first number of 0 or more are skipped; a reference
// element is followed; a name that is not UTF-8 is skipped but moves the
// code on. Array order, repeats kept.
std::vector<std::pair<std::uint32_t, std::string>> parse_differences_to_vec(const Document& document,
                                                                            std::span<const Object> elements);
// The same for an array value or a reference leading to one.
std::vector<std::pair<std::uint32_t, std::string>> parse_differences_to_vec_from_object(const Document& document,
                                                                                        const Object* value);
// The /Differences of the /Encoding value (a dictionary, or references to
// one): codes are taken modulo 2^32 (-1 is 4294967295), names with
// replacement characters; reference elements and other kinds are skipped.
std::map<std::uint32_t, std::string> parse_differences_from_encoding(const Document& document, const Object* encoding);
// The font's encoding dictionary (direct, or one stored reference step)
// read with parse_differences, each name taken to its character where it has
// one.
std::map<std::uint32_t, char32_t> parse_differences_to_char_map(const Document& document, const Dictionary& font);

// ---- /Encoding as the steps read it --------------------------------------

struct EncodingInfo {
    std::string base_encoding;                                       // empty when none
    std::vector<std::pair<std::uint32_t, std::string>> differences;  // array order
    std::optional<ObjectId> encoding_id;                             // when /Encoding is a reference
};
EncodingInfo extract_encoding_info(const Document& document, const Dictionary& font);
// The base name and the Differences as a map (a later entry wins).
std::pair<std::string, std::map<std::uint32_t, std::string>> get_simple_encoding_info(const Document& document,
                                                                                      const Dictionary& font);
// The base name ("StandardEncoding" when none is given) and the
// differences_pairs of a direct /Differences array; no reference followed.
std::pair<std::string, std::vector<std::pair<std::uint8_t, std::string>>> type1_enc_from_dict(
    const Dictionary& encoding);

// ---- program encodings ---------------------------------------------------

// The "dup code /name put" entries of a Type 1 program's text.
std::map<std::uint8_t, std::string> parse_type1_encoding(std::span<const std::uint8_t> text);
// The first entry of the CFF INDEX at `offset` (empty when its count is 0)
// and the offset after the INDEX.
std::optional<std::pair<std::span<const std::uint8_t>, std::size_t>> read_cff_index_first(
    std::span<const std::uint8_t> bytes, std::size_t offset);
// The last operand before the first Encoding operator of a Top DICT; 0 when none.
std::uint32_t parse_cff_top_dict_encoding_offset(std::span<const std::uint8_t> top_dict);
// Code to glyph id through the program's encoding (custom formats 0 and 1
// read directly, supplements not; the predefined ones through the charset).
std::map<std::uint8_t, std::uint16_t> parse_cff_encoding_map(std::span<const std::uint8_t> program);
// Whether the Top DICT's Encoding offset is above 1.
bool cff_has_custom_encoding(std::span<const std::uint8_t> program);

// ---- small helpers --------------------------------------------------------

// Whether a dictionary other than the font refers to the same encoding object.
bool is_encoding_ref_shared(const Document& document, ObjectId encoding, ObjectId font);
// Writes the Differences with the replacements' names swapped in and the
// additions appended (stably sorted by code) and `base_encoding`
// ("StandardEncoding" when empty): into the encoding object when it is a
// dictionary no other font refers to, else as a new direct /Encoding of the
// font. False when the list is empty or nothing could be written. The widths
// of the codes whose names were written (replacements of codes the
// Differences hold, and the additions) then follow their new glyphs.
bool apply_encoding_fixes(Document& document, ObjectId font, std::string_view base_encoding,
                          std::span<const std::pair<std::uint32_t, std::string>> differences,
                          std::span<const std::pair<std::uint32_t, std::string>> replacements,
                          std::span<const std::pair<std::uint32_t, std::string>> additions,
                          std::optional<ObjectId> encoding_id);
// Appends 32 /space to a direct /Differences array, or sets [32 /space].
void append_space_difference(Dictionary& encoding);
// Appends 32 /space to the array stored under `array`; false when it is none.
bool push_space_into_differences_array(Document& document, ObjectId array);
// The WinAnsiEncoding name of codes 128 to 255 ("space" for 0xA0, "hyphen"
// for 0xAD, "" for the five undefined codes); none below 128.
std::optional<std::string_view> winansi_type1_glyph_name(std::uint32_t code);

// ---- symbolic classification ---------------------------------------------

// The names taken as symbolic, after any subset prefix ending in "+".
bool is_symbolic_font_name(std::string_view name);
// By the descriptor's Symbolic (wins) and Nonsymbolic bits, else by name.
bool is_font_symbolic(const Document& document, const Dictionary& font);
// The "symbolic_flags" step: a TrueType font flagged symbolic that is a text
// font gets Nonsymbolic; a symbolic-named TrueType font whose program has a
// (3,0) subtable or no (3,1) one gets Symbolic and loses its /Encoding; Type 1
// fonts with a symbolic name and a program get Symbolic without Nonsymbolic;
// text-named Type 1 fonts with a CFF program flagged Symbolic get
// Nonsymbolic. The number of changes.
std::uint64_t fix_symbolic_flags(Document& document);
// The charset names of the font's embedded bare CFF program (/FontFile3).
std::optional<std::set<std::string>> embedded_cff_glyph_names(const Document& document, const Dictionary& font);

namespace fix_classic_symbolic_base14_encoding {
// The four base encodings the classic symbolic encoding steps may replace.
std::optional<std::string> strippable(std::string_view name);
}  // namespace fix_classic_symbolic_base14_encoding

}  // namespace pdf_manip::pdfa_fonts
