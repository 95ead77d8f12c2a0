// ToUnicode maps of composite fonts: made from the descendant's embedded
// program (a TrueType program's cmap, a CFF program's charset names), and
// the reading of a present map into each code's whole text.
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "cff_parser/cff.hpp"
#include "folivane_support/text.hpp"
#include "pdf_manip/encoding_utils.hpp"
#include "pdf_manip/pdfa_fonts/tounicode.hpp"
#include "pdf_manip/pdfa_fonts/tounicode_maps.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_fonts/type0_cmaps.hpp"
#include "pdf_manip/pdfa_rules.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;

namespace {
namespace tounicode_type0_impl {

// An absent /CIDToGIDMap reads as Identity, while one that is present but unusable reads as
// NoGlyphs, so a damaged map yields no text instead of text taken from the wrong glyphs.
struct Identity {};
struct NoGlyphs {};
// The descendant's /CIDToGIDMap: the CID itself, a table of glyphs by CID
// (0 for none), or no glyph for any CID.
using CidToGid = std::variant<Identity, std::vector<std::uint16_t>, NoGlyphs>;

// A name other than Identity, a direct value that is not a name, and a reference that does not
// lead to a stream all end as NoGlyphs. The stream form is decoded before its table is read.
CidToGid read_cid_to_gid(const Document& document, const Dictionary& descendant) {
    const Object* value = descendant.find("CIDToGIDMap");
    if (value == nullptr) return Identity{};
    if (const std::string* name = value->if_name()) {
        if (*name == "Identity") return Identity{};
        return NoGlyphs{};
    }
    if (!value->is_reference()) return NoGlyphs{};
    const Object* target = stored_object(document, *value->if_reference());
    if (target == nullptr || !target->is_stream()) return NoGlyphs{};
    const Bytes bytes = pdfa_rules::decode_for_step(document, **target->as_stream()).bytes;
    // Each CID takes two bytes, high byte first, and an odd last byte is dropped. The bytes 00 05
    // 01 02 give glyph 5 for CID 0 and glyph 258 for CID 1.
    std::vector<std::uint16_t> glyphs(bytes.size() / 2);
    for (std::size_t k = 0; k < glyphs.size(); ++k)
        glyphs[k] = static_cast<std::uint16_t>((bytes[2 * k] << 8) | bytes[2 * k + 1]);
    return glyphs;
}

// A CID past the table's end, or one whose entry is 0, has no glyph. Identity can still return
// glyph 0 for CID 0, so callers must test for that as well. The cast keeps 16 bits, which loses
// nothing for CIDs up to 0xFFFF.
std::optional<std::uint16_t> glyph_of(const CidToGid& map, std::uint32_t cid) {
    if (std::holds_alternative<Identity>(map)) return static_cast<std::uint16_t>(cid);
    if (const auto* table = std::get_if<std::vector<std::uint16_t>>(&map))
        if (cid < table->size() && (*table)[cid] != 0) return (*table)[cid];
    return std::nullopt;
}

// Inverts the program's character-to-glyph cmap, then walks the CIDs through the CIDToGIDMap to
// find a character for each. Several CIDs may lead to one glyph, and each then gets that glyph's
// character.
std::vector<TwoByteToUnicodeEntry> truetype_pairs(std::span<const std::uint8_t> program, const CidToGid& map) {
    // The Windows Unicode subtable is tried first because its codes are already characters. The
    // symbol subtable and then the Mac one are read if nothing has been found so far. Mac codes
    // are moved to the private-use area, so code 0x41 becomes U+F041 and is not passed off as a
    // known letter.
    std::vector<CodeGlyph> pairs = tt_read_windows_cmap(program, 1);
    if (pairs.empty()) pairs = tt_read_windows_cmap(program, 0);
    if (pairs.empty())
        for (const auto& [code, glyph] : tt_read_mac_cmap(program))
            pairs.emplace_back(static_cast<std::uint16_t>(0xF000 + code), glyph);
    std::unordered_map<std::uint16_t, std::uint16_t> char_of_glyph;
    // When several characters share a glyph, try_emplace keeps the first one listed, so the order
    // of the pairs decides which character the glyph stands for. Glyph 0 is the missing glyph and
    // names no character.
    for (const auto& [code, glyph] : pairs)
        if (glyph != 0) char_of_glyph.try_emplace(glyph, code);
    std::vector<TwoByteToUnicodeEntry> out;
    if (char_of_glyph.empty()) return out;
    // The counter is 32 bits wide because a 16-bit one would wrap after 0xFFFF and the loop would
    // not end.
    for (std::uint32_t cid = 0; cid <= 0xFFFF; ++cid) {
        const auto glyph = glyph_of(map, cid);
        if (!glyph || *glyph == 0) continue;
        if (const auto it = char_of_glyph.find(*glyph); it != char_of_glyph.end())
            out.push_back({static_cast<std::uint16_t>(cid), std::u16string(1, static_cast<char16_t>(it->second))});
    }
    return out;
}

// In a CFF program that is not CID-keyed, the CID is the glyph index, so the index serves directly
// as the entry's code: if glyph 34 is named "A", CID 34 maps to "A". A CID-keyed program has CIDs
// in its charset instead of names and gives no pairs.
std::vector<TwoByteToUnicodeEntry> cff_pairs(const std::optional<cff_parser::cff::Table>& table) {
    std::vector<TwoByteToUnicodeEntry> out;
    if (!table || table->is_cid()) return out;
    for (std::uint32_t glyph = 0; glyph < table->glyph_count; ++glyph) {
        const auto name = table->glyph_name(cff_parser::GlyphId{static_cast<std::uint16_t>(glyph)});
        if (!name || !folivane_support::text::is_valid_utf8(*name)) continue;
        const auto c = encoding_utils::glyph_name_to_char(*name);
        // The writer takes UTF-16 units; a character beyond U+FFFF goes as
        // its surrogate pair.
        if (!c) continue;
        if (*c <= 0xFFFF) {
            out.push_back({static_cast<std::uint16_t>(glyph), tounicode_text_of(static_cast<char16_t>(*c))});
            continue;
        }
        std::string utf8;
        folivane_support::text::append_utf8(utf8, *c);
        if (auto units = utf16_of(utf8)) out.push_back({static_cast<std::uint16_t>(glyph), std::move(*units)});
    }
    return out;
}

// ---- tounicode_cid_characters' own tokens ----------------------------------

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Splits the CMap text into hex strings, array brackets and words. Literal strings and dictionary
// marks produce no token, so an operator name inside a string cannot switch the reader's mode.
// Names and numbers come out as words, which the reader steps over.
std::vector<CMapToken> cid_tokens(std::string_view s) {
    std::vector<CMapToken> out;
    std::size_t i = 0;
    auto ends_word = [](char c) {
        return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '(' || c == ')' || c == '<' ||
               c == '>' || c == '[' || c == ']';
    };
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '>' || c == ')') {
            ++i;
        } else if (c == '(') {
            // A backslash takes the next character with it, so an escaped closing parenthesis does
            // not end the string. The index may pass the end of the text here, and the loops'
            // bounds tests allow for that.
            ++i;
            while (i < s.size() && s[i] != ')') i += s[i] == '\\' ? 2 : 1;
            ++i;
        } else if (c == '<') {
            // "<<" opens a dictionary and must be told from a hex string before digits are
            // gathered. The matching ">>" is later skipped as two stray characters.
            if (i + 1 < s.size() && s[i + 1] == '<') {
                i += 2;
                continue;
            }
            // Characters that are not hex digits are dropped, so <00 41> reads as 0041. An empty
            // <> still yields a token, which keeps codes and destinations paired in step.
            std::string hex;
            ++i;
            for (; i < s.size() && s[i] != '>'; ++i)
                if (is_hex_digit(s[i])) hex.push_back(s[i]);
            ++i;
            out.push_back({CMapToken::Kind::Hex, std::move(hex)});
        } else if (c == '[' || c == ']') {
            out.push_back({c == '[' ? CMapToken::Kind::ArrayStart : CMapToken::Kind::ArrayEnd, {}});
            ++i;
        } else {
            // Every character that ends a word has its own branch above, so a word holds at least
            // one character and the outer loop moves forward on each pass.
            const std::size_t start = i;
            while (i < s.size() && !ends_word(s[i])) ++i;
            out.push_back({CMapToken::Kind::Word, std::string(s.substr(start, i - start))});
        }
    }
    return out;
}

// Accepts one to four hex digits. The length is not kept in the result: <41> and <0041> both give
// 0x41.
std::optional<std::uint16_t> code_of(const CMapToken& t) {
    if (t.kind != CMapToken::Kind::Hex || t.text.empty() || t.text.size() > 4) return std::nullopt;
    const auto v = pdfa_rules::parse_u32_hex(t.text);
    if (!v) return std::nullopt;
    return static_cast<std::uint16_t>(*v);
}

// The destination's whole text; none for an empty or ill-formed one.
std::optional<std::u32string> text_of(const CMapToken& t) {
    const auto units = utf16be_units(t.text);
    if (!units || units->empty()) return std::nullopt;
    std::u32string out;
    // A high surrogate followed by a low one joins into one character: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = U+1F600. A surrogate without its partner makes the whole text
    // invalid, not just that unit.
    for (std::size_t i = 0; i < units->size(); ++i) {
        const std::uint32_t u = (*units)[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units->size() && (*units)[i + 1] >= 0xDC00 &&
            (*units)[i + 1] <= 0xDFFF) {
            out.push_back(static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + ((*units)[i + 1] - 0xDC00)));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            out.push_back(static_cast<char32_t>(u));
        }
    }
    return out;
}

// A ToUnicode is keyed by the codes shown, not by CIDs: under a CMap other
// than Identity the CID-keyed pairs are carried to every two-byte code whose
// CID they name. None when the CMap has other code lengths or cannot be
// read; the caller keeps the CID-keyed pairs then.
std::optional<std::vector<TwoByteToUnicodeEntry>> keyed_by_code(const Document& document, const Dictionary& font,
                                                                const std::vector<TwoByteToUnicodeEntry>& by_cid) {
    const auto name = resolve_type0_cmap_name(document, font);
    if (name && is_identity_type0_cmap(*name)) return std::nullopt;
    const auto table = type0_encoding_table(document, font);
    if (!table || table->codespace_ranges().empty()) return std::nullopt;
    // Each range must lie within two bytes, which makes the later cast to 16 bits lossless and
    // bounds the walk over one range to 65,536 codes.
    for (const auto& range : table->codespace_ranges())
        if (range.length != 2 || range.high > 0xFFFF || range.low > range.high) return std::nullopt;
    // The pointers refer to strings inside by_cid, so that vector must stay unchanged until the
    // texts are copied below. The caller replaces its entries only after this function has
    // returned. For a repeated CID the first text is kept.
    std::map<std::uint32_t, const std::u16string*> text_of_cid;
    for (const auto& e : by_cid) text_of_cid.emplace(e.code, &e.units);
    // The ordered map sorts the entries by code and drops repeats where codespace ranges overlap.
    // The result may be empty when no code leads to a known CID, and that differs from none: the
    // caller then writes no map.
    std::map<std::uint16_t, std::u16string> by_code;
    for (const auto& range : table->codespace_ranges())
        for (std::uint32_t code = range.low; code <= range.high; ++code)
            if (const auto cid = table->lookup(2, code))
                if (const auto it = text_of_cid.find(*cid); it != text_of_cid.end())
                    by_code.emplace(static_cast<std::uint16_t>(code), *it->second);
    std::vector<TwoByteToUnicodeEntry> out;
    for (auto& [code, units] : by_code) out.push_back({code, std::move(units)});
    return out;
}

// keyed_by_code for a CMap with one- and two-byte codes: the whole
// ToUnicode text, under the CMap's codespace ranges. None for other code
// lengths or an unreadable CMap.
std::optional<std::string> mixed_keyed_by_code(const Document& document, const Dictionary& font,
                                               const std::vector<TwoByteToUnicodeEntry>& by_cid) {
    const auto table = type0_encoding_table(document, font);
    if (!table || table->codespace_ranges().empty()) return std::nullopt;
    std::vector<std::pair<std::uint8_t, std::pair<std::uint32_t, std::uint32_t>>> codespace;
    for (const auto& range : table->codespace_ranges()) {
        // The shift tests that the upper bound fits the code length: a one-byte range ending at
        // 0x1FF leaves 1 after shifting by 8 and is refused. One bad range rejects the whole CMap.
        if (range.length < 1 || range.length > 2 || range.low > range.high || range.high >> (8 * range.length) != 0)
            return std::nullopt;
        codespace.push_back({range.length, {range.low, range.high}});
    }
    std::map<std::uint32_t, const std::u16string*> text_of_cid;
    for (const auto& e : by_cid) text_of_cid.emplace(e.code, &e.units);
    // The length is part of the key because the one-byte code <41> and the two-byte code <0041>
    // are different codes with the same value.
    std::map<std::pair<std::uint8_t, std::uint16_t>, std::u16string> by_code;
    for (const auto& range : table->codespace_ranges())
        for (std::uint32_t code = range.low; code <= range.high; ++code)
            if (const auto cid = table->lookup(range.length, code))
                if (const auto it = text_of_cid.find(*cid); it != text_of_cid.end())
                    by_code.emplace(std::pair{range.length, static_cast<std::uint16_t>(code)}, *it->second);
    if (by_code.empty()) return std::nullopt;
    std::vector<MixedToUnicodeEntry> out;
    for (auto& [key, units] : by_code) out.push_back({key.first, key.second, std::move(units)});
    return build_mixed_tounicode_cmap(out, codespace);
}

// Surrogate values are excluded because they are not characters by themselves. The
// tounicode_cid_characters function uses this to leave holes in a range that counts through them.
bool scalar_code_point(std::uint64_t v) { return v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF); }

}  // namespace tounicode_type0_impl
}  // namespace

// Adds a map to Type0 fonts that have none and returns how many were given one. Fonts that already
// have a ToUnicode entry are left alone. Candidates are gathered first, since the second loop adds
// objects to the collection that the first one walks.
std::uint64_t fix_type0_tounicode(Document& document, FontWarnings warnings, MapScope scope) {
    using namespace tounicode_type0_impl;
    CMapFiles files;
    std::vector<std::pair<ObjectId, ObjectId>> work;
    for (const auto& [id, object] : std::as_const(document.objects)) {
        const Dictionary* font = object.if_dict();
        if (font == nullptr || get_name(*font, "Subtype") != "Type0" || font->has("ToUnicode")) continue;
        if (type0_cmap_is_unreadable(document, *font, files)) continue;
        const Object* descendants = font->find("DescendantFonts");
        const auto* array = descendants ? descendants->if_array() : nullptr;
        if (array == nullptr || array->empty() || !array->front().is_reference()) continue;
        work.emplace_back(id, *array->front().if_reference());
    }

    std::uint64_t count = 0;
    for (const auto& [font, descendant_id] : work) {
        const Object* descendant_object = stored_object(document, descendant_id);
        if (descendant_object == nullptr || !descendant_object->is_dict()) continue;
        const Dictionary& descendant = *descendant_object->if_dict();
        const auto subtype = get_name(descendant, "Subtype");
        const Object* d = descendant.find("FontDescriptor");
        const Object* descriptor = d && d->is_reference() ? stored_object(document, *d->if_reference()) : nullptr;
        if (descriptor == nullptr || !descriptor->is_dict()) continue;
        auto program = read_fontfile_stream_content(document, *descriptor->if_dict(), "FontFile2");
        if (!program) program = read_fontfile_stream_content(document, *descriptor->if_dict(), "FontFile3");
        if (!program || program->empty()) continue;

        const CidToGid map = read_cid_to_gid(document, descendant);
        std::vector<TwoByteToUnicodeEntry> entries;
        // Declared outside the branch so that the placeholder step can take the glyph count from a
        // table already parsed, as with a CID-keyed program that gave no pairs.
        std::optional<cff_parser::cff::Table> table;
        if (subtype == "CIDFontType2") {
            entries = truetype_pairs(*program, map);
        } else if (subtype == "CIDFontType0") {
            table = cff_parser::cff::Table::parse(*program);
            entries = cff_pairs(table);
        }
        bool placeholders = false;
        if (entries.empty() && scope == MapScope::EveryCode) {
            // Nothing in the program names a character: private-use values
            // keep the font acceptable, and the report says they mean nothing.
            std::uint32_t n = 256;
            if (subtype == "CIDFontType2") {
                if (const auto glyphs = tt_num_glyphs(*program)) n = *glyphs;
            } else {
                if (!table) table = cff_parser::cff::Table::parse(*program);
                if (table) n = table->glyph_count;
            }
            // CID 0 is left out, and the values stop at the end of the private-use area, U+F8FF,
            // so at most CIDs 1 to 0x8FF are covered. CID 5 becomes U+F005.
            for (std::uint32_t cid = 1; cid < n && 0xF000 + cid <= 0xF8FF; ++cid)
                entries.push_back(
                    {static_cast<std::uint16_t>(cid), std::u16string(1, static_cast<char16_t>(0xF000 + cid))});
            placeholders = !entries.empty();
        }
        if (entries.empty()) continue;
        const Object* font_object = stored_object(document, font);
        const Dictionary* font_dict = font_object ? font_object->if_dict() : nullptr;
        if (font_dict == nullptr) continue;
        std::string text;
        // Two-byte CMaps give entries keyed by code. Under Identity the result is none and the
        // CID-keyed entries stand, since code and CID are equal. In the remaining cases, including
        // a CMap name that does not resolve, the mixed form is tried and the font is skipped if
        // that fails.
        if (auto by_code = keyed_by_code(document, *font_dict, entries)) {
            entries = std::move(*by_code);
        } else if (const auto name = resolve_type0_cmap_name(document, *font_dict);
                   !(name && is_identity_type0_cmap(*name))) {
            // Under a CMap other than Identity the codes are not the CIDs: a
            // map keyed by CID would give shown codes other characters, or
            // none (GBK-EUC-H has one- and two-byte codes). Keyed by code
            // with the CMap's own ranges, or no map.
            auto mixed = mixed_keyed_by_code(document, *font_dict, entries);
            if (!mixed) continue;
            text = std::move(*mixed);
        }
        // Text is already filled when the mixed form was built, and must not be replaced by the
        // two-byte form. Entries can be empty here if rekeying matched nothing.
        if (text.empty()) {
            if (entries.empty()) continue;
            text = build_type0_tounicode_cmap(entries);
        }
        const ObjectId stream = document.add_object(Object(Stream(Dictionary(), Bytes(text.begin(), text.end()))));
        // The font is looked up again because font_dict is read-only and was fetched before the
        // new stream was added.
        const auto it = document.objects.find(font);
        if (it == document.objects.end() || !it->second.is_dict()) continue;
        it->second.if_dict()->set("ToUnicode", Object(stream));
        ++count;
        if (placeholders && warnings) warnings.add(placeholder_warning(document, font, entries.size()));
    }
    return count;
}

// Reads a direct or referenced ToUnicode stream, and returns an empty map if there is none. Keys
// are plain code values without their length, and a later mapping for the same code replaces an
// earlier one.
std::map<std::uint16_t, std::u32string> tounicode_cid_characters(const Document& document, const Dictionary& font) {
    using namespace tounicode_type0_impl;
    using Kind = CMapToken::Kind;
    std::map<std::uint16_t, std::u32string> out;
    const Object* value = font.find("ToUnicode");
    const Stream* stream = nullptr;
    if (value != nullptr && value->is_stream()) {
        stream = value->if_stream();
    } else if (value != nullptr && value->is_reference()) {
        const Object* target = stored_object(document, *value->if_reference());
        if (target != nullptr) stream = target->if_stream();
    }
    if (stream == nullptr) return out;
    const Bytes bytes = pdfa_rules::decode_for_step(document, *stream).bytes;
    const std::string t =
        folivane_support::text::lossy_utf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    const std::vector<CMapToken> tokens = cid_tokens(t);
    auto is = [&](std::size_t j, Kind k) { return j < tokens.size() && tokens[j].kind == k; };

    enum class Mode { None, BfChar, BfRange } mode = Mode::None;
    // Ranges of 65,536 codes written over and over would keep the walk
    // busy for hours; past the limit they add nothing.
    std::size_t steps = 0;
    std::size_t i = 0;
    while (i < tokens.size()) {
        const CMapToken& tok = tokens[i];
        if (tok.kind == Kind::Word) {
            if (tok.text == "beginbfchar")
                mode = Mode::BfChar;
            else if (tok.text == "beginbfrange")
                mode = Mode::BfRange;
            else if (tok.text == "endbfchar" || tok.text == "endbfrange")
                mode = Mode::None;
            ++i;
            continue;
        }
        // Hex strings outside a bfchar or bfrange section, such as codespace bounds, are passed
        // over. Inside one, an entry must start with two hex tokens; otherwise the reader moves on
        // by one token and tries again.
        if (mode == Mode::None || tok.kind != Kind::Hex || !is(i + 1, Kind::Hex)) {
            ++i;
            continue;
        }
        if (mode == Mode::BfChar) {
            const auto code = code_of(tok);
            auto text = text_of(tokens[i + 1]);
            // A bad code or text loses only this entry: both tokens are consumed either way, so
            // the next pair stays aligned.
            if (code && text) out[*code] = std::move(*text);
            i += 2;
            continue;
        }
        const auto start = code_of(tok);
        const auto end = code_of(tokens[i + 1]);
        if (!start || !end) {
            i += 2;
            continue;
        }
        if (is(i + 2, Kind::Hex)) {
            // The last character counts up, so a range from U+1F600 stays
            // in its plane and one from "f" plus "i" keeps its "f".
            if (auto text = text_of(tokens[i + 2]); text && *end >= *start) {
                // The base is kept aside because the last character is overwritten on each pass.
                // For <0041> <0043> <0061>, codes 0x41 to 0x43 get "a", "b" and "c". Values that
                // are not characters are skipped but still count as steps, and the step count is
                // shared by all ranges of the stream.
                const char32_t base = text->back();
                for (std::uint32_t k = 0; *start + k <= *end && steps < TOUNICODE_ENTRY_LIMIT; ++k, ++steps) {
                    if (!scalar_code_point(std::uint64_t{base} + k)) continue;
                    text->back() = static_cast<char32_t>(base + k);
                    out[static_cast<std::uint16_t>(*start + k)] = *text;
                }
            }
            i += 3;
        } else if (is(i + 2, Kind::ArrayStart)) {
            // Each array element belongs to one code, and an unreadable element still uses up its
            // code. With <10> <12> [<0041> <> <0043>], 0x10 gets "A", 0x11 gets nothing and 0x12
            // gets "C". Elements beyond the range's end are skipped up to the closing bracket, and
            // an unclosed array ends the walk.
            std::size_t j = i + 3;
            for (std::uint32_t code = *start; is(j, Kind::Hex) && code <= *end; ++j, ++code)
                if (auto text = text_of(tokens[j])) out[static_cast<std::uint16_t>(code)] = std::move(*text);
            while (j < tokens.size() && tokens[j].kind != Kind::ArrayEnd) ++j;
            i = j + 1;
        } else {
            // A range with no destination is dropped, and the token after its two codes is
            // examined afresh, so an end operator there still closes the section.
            i += 2;
        }
    }
    return out;
}

}  // namespace pdf_manip::pdfa_fonts
