// Type 3 fonts: the width operator first in every glyph procedure, /Widths
// that state the procedures' widths, a space glyph for code 32, and no code
// drawing a procedure named .notdef.
//
// Widths are read in glyph space exactly as the procedures write them: the
// /Widths of a Type 3 font are in that space too, so the font matrix is not
// applied.
#include "pdf_manip/pdfa_fonts/type3.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "pdf_manip/inline_image.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_rules.hpp"
#include "pdf_standard_fonts/encoding.hpp"
#include "pdfa_fonts/notdef_internal.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::object::Array;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Stream;

namespace {

// Token splitting, the fallback width scan and the stream rewrite share this set of five bytes, so
// they agree on where a token ends.
bool is_white(std::uint8_t b) { return b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20; }

// Half-open byte range [start, end) into the procedure it was cut from. It holds no text, so it
// has meaning only together with that same buffer.
struct Token {
    std::size_t start;
    std::size_t end;
};

// Tokens of a procedure for moving its width operator: comments are no tokens.
std::vector<Token> tokens_of(std::span<const std::uint8_t> b) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < b.size()) {
        if (is_white(b[i])) {
            ++i;
            continue;
        }
        // A percent sign counts as a comment only where a token would begin. The skip stops at the
        // line end byte and leaves it to the white space branch.
        if (b[i] == '%') {
            while (i < b.size() && b[i] != 0x0A && b[i] != 0x0D) ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < b.size() && !is_white(b[i])) ++i;
        out.push_back({start, i});
    }
    return out;
}

// The view points into the procedure's bytes and is valid only as long as they are.
std::string_view text_of(std::span<const std::uint8_t> b, Token t) {
    return {reinterpret_cast<const char*>(b.data()) + t.start, t.end - t.start};
}

// Accepts an optional sign and digits with at most one point: "-12", ".5" and "5." pass, while "."
// and "1e3" do not.
bool is_number_token(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (i < t.size() && t[i] == '.' && (i + 1 >= t.size() || t[i + 1] < '0' || t[i + 1] > '9')) return false;
    bool digit = false;
    bool point = false;
    for (; i < t.size(); ++i) {
        if (t[i] >= '0' && t[i] <= '9') {
            digit = true;
        } else if (t[i] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // An empty token or a lone sign gets through the loop without a digit and is refused here.
    return digit;
}

// The count is also the distance back from the operator to its wx: d0 takes wx wy, and d1 takes wx
// wy and the four numbers of a bounding box. Any other token gives no count, which is how callers
// recognise the two operators.
std::optional<std::size_t> operand_count(std::string_view t) {
    if (t == "d0") return 2;
    if (t == "d1") return 6;
    return std::nullopt;
}

// The /CharProcs dictionary where `where` says it lies.
Dictionary* char_procs_mut(Document& document, ObjectId font, CharProcsLocation where) {
    // An empty `where` means the dictionary is written inside the font itself, so the font object
    // is the holder.
    const ObjectId holder = where.value_or(font);
    auto it = document.objects.find(holder);
    if (it == document.objects.end() || !it->second.is_dict()) return nullptr;
    Dictionary& dict = **it->second.as_dict_mut();
    // With a location given, the object found is already the /CharProcs dictionary, and no key has
    // to be looked up in it.
    if (where) return &dict;
    Object* value = dict.find_mut("CharProcs");
    return value != nullptr && value->is_dict() ? *value->as_dict_mut() : nullptr;
}

// The procedure's stream: written in /CharProcs or behind a reference.
const Stream* procedure_stream(const Document& document, const Object* value) {
    if (value == nullptr) return nullptr;
    // The lookup can come back null as well, hence the second null test below.
    if (value->is_reference()) value = stored_object(document, *value->as_reference());
    return value != nullptr && value->is_stream() ? *value->as_stream() : nullptr;
}

// Finds wx by position alone, for procedures whose operators could not be read. In "500 0 d0" the
// operator is piece 2 and takes 2 operands, so piece 0 gives 500. The result is a double even for
// whole numbers; width_entry turns it back into an integer.
std::optional<double> fallback_width(std::span<const std::uint8_t> bytes) {
    std::vector<std::string_view> pieces;
    std::size_t i = 0;
    while (i < bytes.size()) {
        while (i < bytes.size() && is_white(bytes[i])) ++i;
        const std::size_t start = i;
        while (i < bytes.size() && !is_white(bytes[i])) ++i;
        if (i > start) pieces.push_back(text_of(bytes, {start, i}));
    }
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const auto n = operand_count(pieces[k]);
        // An operator with too few pieces before it is passed over and the search goes on, whereas
        // an operand that does not parse ends the search without a width.
        if (!n || k < *n) continue;
        const auto value = pdfa_rules::parse_f64(pieces[k - *n]);
        if (!value) return std::nullopt;
        return *value;
    }
    return std::nullopt;
}

// Rounds a /Widths entry to whole units. An entry that is no number counts as 0, which callers
// looking for a positive width then pass over.
std::int64_t entry_value(const Object& entry) {
    if (entry.is_integer()) return *entry.as_i64();
    if (entry.is_real()) return pdfa_rules::round_half_away(*entry.as_float());
    return 0;
}

// A Type 3 encoding that named no base encoding keeps naming none. Text
// extraction falls back to the base encoding's characters for glyph names
// it does not know (bitmap fonts' a65, a66, ...), so a base written only to
// add the space glyph would turn those codes into letters in every reader.
void drop_written_base_encoding(Document& document, ObjectId font) {
    notdef_internal::drop_base_encoding(document, font);
}

// The wx of the procedure `name` selects, as the procedure writes it: an
// integer, or a number with a fraction.
using WrittenWidth = std::variant<std::int64_t, double>;

// Reads wx from the parsed operations first and scans the raw text only if parsing failed or met
// no width operator. Keeping the integer and the fractional form apart lets the caller write back
// exactly what the procedure states.
std::optional<WrittenWidth> charproc_width_as_written(const Document& document, const Dictionary& char_procs,
                                                      std::string_view name) {
    const Stream* stream = procedure_stream(document, char_procs.find(name));
    if (stream == nullptr) return std::nullopt;
    // The flags for a complete decode are not consulted here, unlike in the rewrite of the
    // streams: nothing is written back, and the part that could be read may already hold the
    // operator.
    const Bytes bytes = pdfa_rules::decode_for_step(document, *stream).bytes;
    if (auto operations = inline_image::decode_impl(bytes, false)) {
        for (const auto& op : *operations) {
            // The first d0 or d1 decides. If its first operand is missing or no number there is no
            // width, and the text scan is not tried.
            if (op.operator_ != "d0" && op.operator_ != "d1") continue;
            if (op.operands.empty()) return std::nullopt;
            const Object& first = op.operands.front();
            if (first.is_integer()) return *first.as_i64();
            if (first.is_real()) return *first.as_float();
            return std::nullopt;
        }
    }
    return fallback_width(bytes);
}

// The /Widths entry that states a procedure's width: the integer it rounds
// to when it has no fraction, otherwise the number as the procedure writes
// it, since PDF/A validators compare the two exactly.
Object width_entry(const WrittenWidth& width) {
    if (const auto* integer = std::get_if<std::int64_t>(&width)) return Object(*integer);
    const double value = std::get<double>(width);
    const std::int64_t rounded = pdfa_rules::round_half_away(value);
    // A real 500.0 rounds to 500, compares equal and is written as an integer; 499.5 rounds to
    // 500, differs and stays 499.5.
    if (static_cast<double>(rounded) == value) return Object(rounded);
    return Object(value);
}

// Compares without tolerance, but across number types: an integer 500 equals a declared 500.0,
// while 499.5 does not.
bool width_equals(const WrittenWidth& width, double declared) {
    if (const auto* integer = std::get_if<std::int64_t>(&width)) return static_cast<double>(*integer) == declared;
    return std::get<double>(width) == declared;
}

// A name outside these four gives no table. drop_idle_base_encoding then keeps the base, as it
// cannot tell which glyphs the base reaches.
std::optional<pdf_standard_fonts::Encoding> named_encoding(std::string_view name) {
    if (name == "StandardEncoding") return pdf_standard_fonts::Encoding::Standard;
    if (name == "MacRomanEncoding") return pdf_standard_fonts::Encoding::MacRoman;
    if (name == "WinAnsiEncoding") return pdf_standard_fonts::Encoding::WinAnsi;
    if (name == "MacExpertEncoding") return pdf_standard_fonts::Encoding::MacExpert;
    return std::nullopt;
}

// A Type 3 font's /Differences is its whole encoding, and PDF/A-1
// validators (Preflight) refuse a /BaseEncoding beside it. The base is
// dropped where it draws nothing: no code the Differences leave open
// reaches a glyph procedure through it, nor through StandardEncoding, which
// readers take when no base is named. An encoding object another dictionary
// shares is left as it is. True when the base was dropped.
bool drop_idle_base_encoding(Document& document, ObjectId font, const EncodingInfo& encoding, const Dictionary& procs) {
    // The font must exist as a dictionary, since it is looked up below without a check. On true,
    // the caller's EncodingInfo still names the removed base and has to be extracted again.
    if (encoding.base_encoding.empty()) return false;
    if (encoding.encoding_id && is_encoding_ref_shared(document, *encoding.encoding_id, font)) return false;
    Object* value = (*document.objects.find(font)->second.as_dict_mut())->find_mut("Encoding");
    if (value != nullptr && value->is_reference()) {
        auto it = document.objects.find(*value->as_reference());
        value = it != document.objects.end() ? &it->second : nullptr;
    }
    if (value == nullptr || !value->is_dict() || !(*value->as_dict())->has("BaseEncoding")) return false;
    const auto base = named_encoding(encoding.base_encoding);
    if (!base) return false;
    std::set<std::uint32_t> named;
    // Codes named in /Differences take their glyph from there, so the base has no say over them
    // and they are left out of the test.
    for (const auto& [code, name] : encoding.differences) named.insert(code);
    for (std::uint32_t code = 0; code < 256; ++code) {
        if (named.contains(code)) continue;
        // Both tables must reach nothing. If code 65 has no difference and the procedures include
        // one named A, either table leads to it, so removing the base could change what is drawn
        // or how it is chosen.
        for (const auto table : {*base, pdf_standard_fonts::Encoding::Standard}) {
            const auto glyph = pdf_standard_fonts::map_code(table, static_cast<std::uint8_t>(code));
            if (glyph && procs.has(*glyph)) return false;
        }
    }
    (*value->as_dict_mut())->remove("BaseEncoding");
    return true;
}

// Codes of a simple font never pass 255; a range beyond this is a damaged
// font, and building its array would only spend memory.
constexpr std::int64_t MAX_RANGE = 65536;

}  // namespace

// Moves the first width operator with its operands to the front and returns nothing if there is no
// move to make. "q 500 0 d0 0 0 m" becomes "500 0 d0", a line feed, then "q 0 0 m".
std::optional<Bytes> normalize_type3_charproc_stream(std::span<const std::uint8_t> b) {
    const std::vector<Token> tokens = tokens_of(b);
    // Counts the numbers that open the procedure. If the operator follows directly after them (l
    // == k), it is already the first operator and the stream stays as it is.
    std::size_t k = 0;
    while (k < tokens.size() && is_number_token(text_of(b, tokens[k]))) ++k;
    std::size_t l = 0;
    std::optional<std::size_t> n;
    for (; l < tokens.size(); ++l)
        if ((n = operand_count(text_of(b, tokens[l])))) break;
    if (!n || l == k || l < *n) return std::nullopt;
    // The tokens just before the operator must all be numbers; otherwise the operands cannot be
    // told apart from other content, and nothing is moved.
    for (std::size_t i = l - *n; i < l; ++i)
        if (!is_number_token(text_of(b, tokens[i]))) return std::nullopt;
    // The range from s to e is copied as written, so number formats and any comment between the
    // operands survive.
    const std::size_t s = tokens[l - *n].start;
    const std::size_t e = tokens[l].end;
    std::size_t p = 0;
    while (p < s && is_white(b[p])) ++p;
    if (p == s) return std::nullopt;
    // White space after the operator is dropped, while that before the operands stays with the
    // text ahead of them. It keeps the two remaining parts separate, and a line end there still
    // closes a comment such as "q % note".
    std::size_t r = e;
    while (r < b.size() && is_white(b[r])) ++r;
    Bytes out;
    out.reserve(b.size() + 2);
    out.insert(out.end(), b.begin() + s, b.begin() + e);
    out.push_back(0x0A);
    out.insert(out.end(), b.begin() + p, b.begin() + s);
    if (e < b.size() && !is_white(b[s - 1])) out.push_back(' ');
    out.insert(out.end(), b.begin() + r, b.end());
    return out;
}

// Rewrites the stored streams and returns true if at least one changed. Two names that refer to
// the same stream do no harm: at the second visit the operator is already first and nothing moves.
bool normalize_type3_charproc_width_ops(Document& document, ObjectId font, CharProcsLocation where) {
    const Dictionary* procs = char_procs_mut(document, font, where);
    if (procs == nullptr) return false;
    // Works from a copy of the entries, since the loop changes streams that may be written in this
    // same dictionary.
    std::vector<std::pair<std::string, Object>> entries;
    for (const auto& entry : *procs) entries.emplace_back(entry.key, entry.value);
    bool changed = false;
    for (const auto& [name, value] : entries) {
        const Stream* stream = procedure_stream(document, &value);
        if (stream == nullptr) continue;
        // A procedure that does not decode whole is left as stored: writing
        // back what could be read would make the loss of the rest permanent.
        const auto read = pdfa_rules::decode_for_step(document, *stream);
        if (!read.decoded || !read.complete) continue;
        auto moved = normalize_type3_charproc_stream(read.bytes);
        if (!moved) continue;
        // `value` belongs to the copy, so the stream to change is looked up again in the document:
        // by its reference, or by name in the live dictionary.
        Stream* target = nullptr;
        if (value.is_reference()) {
            auto it = document.objects.find(*value.as_reference());
            if (it != document.objects.end() && it->second.is_stream()) target = *it->second.as_stream_mut();
        } else if (Dictionary* live = char_procs_mut(document, font, where)) {
            if (Object* own = live->find_mut(name); own != nullptr && own->is_stream()) target = *own->as_stream_mut();
        }
        if (target == nullptr) continue;
        target->set_plain_content(std::move(*moved));
        changed = true;
    }
    return changed;
}

// The procedure consists of the width operator alone, so the glyph draws nothing and just advances
// by `width`. An entry of the same name would be replaced; the caller checks first that there is
// none.
bool insert_type3_empty_charproc(Document& document, ObjectId font, CharProcsLocation where, std::string_view name,
                                 std::int64_t width) {
    const std::string text = fmt::format("{} 0 d0\n", width);
    // The stream is added before the dictionary is looked up, so no pointer into document.objects
    // is held across the insertion.
    const ObjectId id = document.add_object(Object(Stream(Dictionary(), Bytes(text.begin(), text.end()))));
    Dictionary* procs = char_procs_mut(document, font, where);
    if (procs == nullptr) return false;
    procs->set(name, Object(id));
    return true;
}

// The width in whole units, for callers that need a plain integer. The /Widths correction uses the
// unrounded form instead, because it compares exactly.
std::optional<std::int64_t> type3_charproc_width(const Document& document, const Dictionary& char_procs,
                                                 std::string_view name) {
    const auto width = charproc_width_as_written(document, char_procs, name);
    if (!width) return std::nullopt;
    if (const auto* integer = std::get_if<std::int64_t>(&*width)) return *integer;
    return pdfa_rules::round_half_away(std::get<double>(*width));
}

// Tries sources in order until one is positive: the entries for codes 32 and 48, the procedures
// with the names below, the mean of the positive entries, and last 250. widths[0] belongs to
// first_char.
std::int64_t derive_type3_space_width(const Document& document, std::int64_t first_char, std::span<const Object> widths,
                                      const Dictionary& char_procs) {
    for (const std::int64_t code : {32, 48}) {
        // Skips a code that lies before the array or past its end. With first_char 40, code 32 is
        // skipped and code 48 reads widths[8].
        if (first_char > code || code - first_char >= static_cast<std::int64_t>(widths.size())) continue;
        if (const std::int64_t w = entry_value(widths[static_cast<std::size_t>(code - first_char)]); w > 0) return w;
    }
    for (const std::string_view name : {"space", "32", "48"})
        if (const auto w = type3_charproc_width(document, char_procs, name); w && *w > 0) return *w;
    std::int64_t sum = 0;
    std::int64_t count = 0;
    for (const Object& entry : widths) {
        if (!entry.is_integer() && !entry.is_real()) continue;
        // Zero and negative entries would pull the mean down, so they do not count: 400, 0 and 500
        // give 900 / 2 = 450.
        if (const std::int64_t w = entry_value(entry); w > 0) {
            sum += w;
            ++count;
        }
    }
    return count > 0 ? sum / count : 250;
}

std::uint64_t fix_type3_font_widths(Document& document) {
    // The ids are gathered before any change, because the loop below adds objects to the map this
    // scan walks over.
    std::vector<ObjectId> fonts;
    for (const auto& [id, object] : std::as_const(document.objects))
        if (object.is_dict() && get_name(**object.as_dict(), "Subtype") == "Type3") fonts.push_back(id);

    std::uint64_t rewritten = 0;
    for (const ObjectId id : fonts) {
        const Dictionary& font = **std::as_const(document.objects).find(id)->second.as_dict();
        const Object* first_obj = font.find("FirstChar");
        const Object* last_obj = font.find("LastChar");
        if (first_obj == nullptr || last_obj == nullptr || !first_obj->is_integer() || !last_obj->is_integer())
            continue;
        const std::int64_t first_char = *first_obj->as_i64();
        const std::int64_t last_char = *last_obj->as_i64();
        if (first_char < 0 || last_char < 0 || last_char - first_char > MAX_RANGE) continue;
        const Object* widths_value = font.find("Widths");
        // Remembers that the array lies behind a reference, so the new one is stored in that same
        // object and the font's reference still holds.
        std::optional<ObjectId> widths_id;
        if (widths_value != nullptr && widths_value->is_reference()) {
            widths_id = *widths_value->as_reference();
            widths_value = stored_object(document, *widths_id);
        }
        if (widths_value == nullptr || !widths_value->is_array() || (*widths_value->as_array())->empty()) continue;
        // A copy, since the old entries are still needed for comparing and carrying over when the
        // stored array is replaced.
        const Array old_widths = **widths_value->as_array();
        const Object* procs_value = font.find("CharProcs");
        CharProcsLocation where;
        if (procs_value != nullptr && procs_value->is_reference()) {
            where = *procs_value->as_reference();
            procs_value = stored_object(document, *where);
        }
        if (procs_value == nullptr || !procs_value->is_dict()) continue;
        EncodingInfo encoding = extract_encoding_info(document, font);

        const bool normalized = normalize_type3_charproc_width_ops(document, id, where);
        const Dictionary* live_procs = char_procs_mut(document, id, where);
        if (live_procs == nullptr) continue;
        // A snapshot taken after the operators were moved and before a space glyph is added. The
        // added glyph is therefore not found in the width search below, and its entry is set
        // separately at the end.
        const Dictionary procs = *live_procs;
        // Without a fresh extraction, the stale base name would be handed to apply_encoding_fixes
        // further down, although it has just been removed.
        if (drop_idle_base_encoding(document, id, encoding, procs)) encoding = extract_encoding_info(document, font);

        // Stands in where no base is named, both for looking up glyph names and as an argument to
        // apply_encoding_fixes. In that case the base is dropped again after the fix.
        const std::string base = encoding.base_encoding.empty() ? "WinAnsiEncoding" : encoding.base_encoding;
        std::map<std::uint32_t, std::string> differences;
        // If a code is listed twice, the later name wins. The map is ordered by code, so its last
        // key is the highest code with a difference.
        for (const auto& [code, name] : encoding.differences) differences[code] = name;

        bool space_added = false;
        std::int64_t space_width = 0;
        const auto space_it = differences.find(32);
        // A difference at code 32 may name a glyph that has no procedure. The empty procedure is
        // then created under that name, not under "space".
        const std::string space_name = space_it != differences.end() ? space_it->second : "space";
        if (!procs.has(space_name)) {
            // The added glyph advances as far as code 32 did without it: its
            // /Widths entry, 0 outside the range. A chosen positive width
            // would move text that shows code 32, and readers that judge a
            // Type 3 font's scale from the first code with a positive width
            // (poppler's text extraction) would break words and lines anew.
            if (first_char <= 32 && 32 - first_char < static_cast<std::int64_t>(old_widths.size()))
                space_width = entry_value(old_widths[static_cast<std::size_t>(32 - first_char)]);
            if (insert_type3_empty_charproc(document, id, where, space_name, space_width)) {
                const std::pair<std::uint32_t, std::string> addition{32, space_name};
                if (apply_encoding_fixes(document, id, base, encoding.differences, {}, {&addition, 1},
                                         encoding.encoding_id) &&
                    encoding.base_encoding.empty())
                    drop_written_base_encoding(document, id);
                space_added = true;
            }
        }

        // The highest code the font seems to use, taken from procedure names such as a120 and from
        // /Differences. It may raise LastChar.
        std::optional<std::uint32_t> candidate;
        for (const auto& entry : procs) {
            const std::string_view key = entry.key;
            if (key.size() < 2 || key[0] != 'a') continue;
            if (const auto n = pdfa_rules::parse_u32_dec(key.substr(1));
                n && std::ranges::all_of(key.substr(1), [](char c) { return c >= '0' && c <= '9'; }))
                candidate = std::max(candidate.value_or(0), *n);
        }
        if (!differences.empty()) candidate = std::max(candidate.value_or(0), differences.rbegin()->first);
        // With codes from 0 to 100 and a procedure a120, the range grows to 120. A candidate above
        // 255 or below first_char leaves LastChar as it is, and the range does not shrink.
        const std::int64_t new_last = candidate && *candidate <= 255 && *candidate >= first_char
                                          ? std::max<std::int64_t>(last_char, *candidate)
                                          : last_char;
        // An added space must lie inside the range to have an entry. A font from 65 to 90 then
        // runs from 32 to 90, which makes 59 entries.
        const std::int64_t new_first = space_added && first_char > 32 ? 32 : first_char;
        const std::int64_t count = std::max<std::int64_t>(1, new_last - new_first + 1);

        // The old entry by character code, 0 outside the array or for a value that is no number.
        // Unlike entry_value it keeps fractions, as the comparison with the procedure is exact.
        auto declared = [&](std::int64_t code) -> double {
            if (code < first_char || code - first_char >= static_cast<std::int64_t>(old_widths.size())) return 0;
            const Object& entry = old_widths[static_cast<std::size_t>(code - first_char)];
            if (entry.is_integer()) return static_cast<double>(*entry.as_i64());
            if (entry.is_real()) return *entry.as_float();
            return 0;
        };
        // The first member is an index into the new array, counted from new_first, not a character
        // code.
        std::vector<std::pair<std::size_t, Object>> corrections;
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t code = new_first + i;
            std::vector<std::string> names;
            auto add = [&](std::string name) {
                if (names.empty() || names.back() != name) names.push_back(std::move(name));
            };
            // Candidate names go from the most to the least binding: the difference, or else the
            // base encoding's glyph, then a and g followed by the code. The first with a readable
            // width decides, so a missing procedure just passes the turn on.
            if (const auto it = differences.find(static_cast<std::uint32_t>(code)); it != differences.end()) {
                add(it->second);
            } else {
                const char32_t c = encoding_to_char(static_cast<std::uint32_t>(code), base);
                add(character_glyph_name(c));
            }
            add(fmt::format("a{}", code));
            add(fmt::format("g{}", code));
            // Any difference is corrected, a fraction of a unit too: PDF/A
            // validators compare the entry with the procedure's wx exactly,
            // so a declared 499.5 against 500 would leave the font failing.
            for (const std::string& name : names) {
                const auto width = charproc_width_as_written(document, procs, name);
                if (!width) continue;
                if (!width_equals(*width, declared(code)))
                    corrections.emplace_back(static_cast<std::size_t>(i), width_entry(*width));
                break;
            }
        }

        // A font with nothing to change is neither written nor counted. One whose procedures alone
        // were rewritten goes on and counts.
        if (new_first == first_char && new_last == last_char && corrections.empty() && !space_added && !normalized)
            continue;
        Array widths;
        widths.reserve(static_cast<std::size_t>(count));
        for (std::int64_t i = 0; i < count; ++i) {
            // Entries are carried over by code, not by index, because the new array may start at a
            // lower code. With a start moved from 65 to 32, old entry 0 lands at index 33.
            const std::int64_t code = new_first + i;
            if (code >= first_char && code - first_char < static_cast<std::int64_t>(old_widths.size()))
                widths.push_back(old_widths[static_cast<std::size_t>(code - first_char)]);
            else
                widths.emplace_back(std::int64_t{0});
        }
        for (auto& [index, width] : corrections) widths[index] = std::move(width);
        // Comes after the corrections on purpose: a procedure named a32 or g32 may have produced
        // one for code 32, yet that code now selects the added glyph, whose procedure states
        // space_width. The test skips a range that ends before 32.
        if (space_added && 32 >= new_first && 32 - new_first < count)
            widths[static_cast<std::size_t>(32 - new_first)] = Object(space_width);

        if (widths_id) {
            auto it = document.objects.find(*widths_id);
            if (it == document.objects.end() || !it->second.is_array()) continue;
            it->second = Object(std::move(widths));
        } else {
            Dictionary& live = **document.objects.find(id)->second.as_dict_mut();
            const Object* current = live.find("Widths");
            if (current == nullptr || !current->is_array()) continue;
            live.set("Widths", Object(std::move(widths)));
        }
        Dictionary& live = **document.objects.find(id)->second.as_dict_mut();
        // The range is written only once the array is stored. The exits above leave the old bounds
        // beside the old array, so the two stay in step.
        live.set("FirstChar", Object(new_first));
        live.set("LastChar", Object(new_last));
        ++rewritten;
    }
    return rewritten;
}

// Gives each .notdef procedure found a new name and returns how many were moved. The procedure
// itself is unchanged, and codes that selected it through /Differences are pointed to the new
// name.
std::uint64_t fix_type3_notdef_charprocs(Document& document) {
    std::vector<ObjectId> fonts;
    for (const auto& [id, object] : std::as_const(document.objects))
        if (object.is_dict() && is_font_dict(**object.as_dict()) && get_name(**object.as_dict(), "Subtype") == "Type3")
            fonts.push_back(id);

    std::uint64_t moved = 0;
    for (const ObjectId id : fonts) {
        const Dictionary& font = **std::as_const(document.objects).find(id)->second.as_dict();
        const Object* procs_value = font.find("CharProcs");
        if (procs_value == nullptr) continue;
        CharProcsLocation where;
        if (procs_value->is_reference())
            where = *procs_value->as_reference();
        else if (!procs_value->is_dict())
            continue;
        Dictionary* procs = char_procs_mut(document, id, where);
        if (procs == nullptr || !procs->has(".notdef")) continue;
        // A font that has a procedure of that name already keeps it: the
        // moved one takes the next free name instead of replacing it.
        std::string name = "gnotdef";
        // If gnotdef and gnotdef1 are both taken, the loop ends at gnotdef2.
        for (int n = 1; procs->has(name); ++n) name = fmt::format("gnotdef{}", n);
        // The entry is taken out before it is set under the new name. The has test above makes
        // sure that there is one to take.
        procs->set(name, *procs->remove(".notdef"));
        ++moved;

        Dictionary& live = **document.objects.find(id)->second.as_dict_mut();
        Object* encoding = live.find_mut("Encoding");
        if (encoding != nullptr && encoding->is_reference()) {
            auto it = document.objects.find(*encoding->as_reference());
            encoding = it != document.objects.end() ? &it->second : nullptr;
        }
        // Without an encoding dictionary there are no differences to rename, but the move has
        // already been counted.
        if (encoding == nullptr || !encoding->is_dict()) continue;
        Object* differences = (*encoding->as_dict_mut())->find_mut("Differences");
        if (differences == nullptr || !differences->is_array()) continue;
        // The array mixes codes and names. Only name elements equal to .notdef change, so the
        // codes keep their positions and still draw the same procedure.
        for (Object& element : **differences->as_array_mut())
            if (element.is_name() && *element.as_name() == ".notdef") element = Object::name(name);
    }
    return moved;
}

}  // namespace pdf_manip::pdfa_fonts
