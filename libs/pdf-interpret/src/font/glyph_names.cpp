/*
 * Reads glyph names as Unicode text, and finds a glyph for a character by the names it may go
 * under. glyph_name_reading holds the order of the sources: literal "uni" and "u" names, the glyph
 * list, a split at underscores, and last a small table of TeX names. glyph_name_to_bfstring and
 * the builder of a font's 256-code map both go through it, so a change of order there changes
 * both. A name that can't be read gives an empty optional. The one piece of shared state is a
 * per-thread flag that hides the table's combining marks.
 */
#include "pdf_interpret/font/glyph_names.hpp"

#include <fmt/format.h>

#include "log_targets.hpp"

#include "folivane_support/log.hpp"
#include "pdf_interpret/font/generated.hpp"
#include "pdf_interpret/font/marks.hpp"
#include "pdf_interpret/font/simple.hpp"
#include "pdf_standard_fonts/glyph_list.hpp"
#include "pdf_standard_fonts/standard_fonts.hpp"

namespace pdf_interpret::font {

namespace {

// Surrogates (D800 to DFFF) are not characters on their own and Unicode ends at 10FFFF, so numbers
// read from names are refused here before they can be encoded.
bool usable(std::uint32_t v) { return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF); }

// Digits only (one leading "+" allowed), no overflow of 32 bits.
std::optional<std::uint32_t> parse_number(std::string_view s, unsigned base) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char ch : s) {
        unsigned d = 0;
        if (ch >= '0' && ch <= '9') {
            d = static_cast<unsigned>(ch - '0');
        } else if (base == 16 && ch >= 'a' && ch <= 'f') {
            d = static_cast<unsigned>(ch - 'a' + 10);
        } else if (base == 16 && ch >= 'A' && ch <= 'F') {
            d = static_cast<unsigned>(ch - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * base + d;
        // Checked after each digit, so value fits 32 bits before the next multiply and the 64-bit
        // product can't wrap. In base 16 "FFFFFFFF" passes, while "100000000" is refused at its
        // ninth digit.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<char32_t> usable_hex(std::string_view s) {
    auto v = parse_number(s, 16);
    if (!v || !usable(*v)) return std::nullopt;
    return static_cast<char32_t>(*v);
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_combining_mark(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

std::optional<char32_t> list_first(std::string_view name) {
    const auto* entry = generated::glyph_names::lookup(name);
    if (!entry) return std::nullopt;
    return entry->code_points[0];
}

// Decodes UTF-8 into code points; invalid bytes become U+FFFD.
template <class F>
void for_each_char(std::string_view s, F&& f) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The top bits of the lead byte give the length: 0xE2 >> 4 is 14, so three bytes. A
        // continuation byte in lead position, or 0xF8 and above, gets 0.
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // Moves on by a single byte, so decoding can pick up again at the next lead byte. A text
        // ending in E2 82 gives two U+FFFD, one for each byte.
        if (len == 0 || i + len > s.size()) {
            f(char32_t{0xFFFD});
            ++i;
            continue;
        }
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        f(c);
        i += len;
    }
}

}  // namespace

// Expects a code point of at most 0x10FFFF, as it is encoded without a range check. For 0x20AC the
// third branch gives E2 (0xE0 | 2), 82 and AC.
std::string to_utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

std::string to_utf8(const BfString& s) {
    if (const auto* c = std::get_if<char32_t>(&s)) return to_utf8(*c);
    return std::get<std::string>(s);
}

bool only_control_characters(std::string_view utf8) {
    // Stays true when no character is seen, so empty text counts as only control characters.
    bool all = true;
    for_each_char(utf8, [&](char32_t c) {
        if (!is_control(c)) all = false;
    });
    return all;
}

// Takes the whole rest of the name as one hexadecimal number of any length: "uni20AC" gives 20AC,
// "u1F600" gives 1F600. A name that starts with "uni" is settled by the first test and isn't tried
// again as "u" plus digits.
std::optional<char32_t> unicode_from_name(std::string_view name) {
    if (name.starts_with("uni")) return usable_hex(name.substr(3));
    if (name.size() > 1 && name.front() == 'u') return usable_hex(name.substr(1));
    return std::nullopt;
}

// Offers the names of c to `has` one at a time and returns the first glyph it answers with, so the
// order below decides which glyph wins when a font has several of them.
std::optional<std::uint32_t> glyph_by_names_of(
    char32_t c, const std::function<std::optional<std::uint32_t>(std::string_view)>& has) {
    const auto first = generated::glyph_names::reverse_lookup(c);
    if (first) {
        if (auto glyph = has(*first)) return glyph;
    }
    if (c <= 0x10FFFF) {
        // Pads to four digits up to FFFF and to five above: 0x41 is asked for as "uni0041",
        // 0x1F600 as "u1F600".
        const std::string code = c <= 0xFFFF ? fmt::format("uni{:04X}", static_cast<std::uint32_t>(c))
                                             : fmt::format("u{:05X}", static_cast<std::uint32_t>(c));
        if (auto glyph = has(code)) return glyph;
    }
    for (const std::string_view name : pdf_standard_fonts::list_names_of(c)) {
        if (first && name == *first) continue;
        if (auto glyph = has(name)) return glyph;
    }
    // Last, since in a Latin font these names are the increment, ohm and
    // micro signs, which its "uni" names for the Greek letters win over.
    if (const auto symbol = pdf_standard_fonts::symbol_program_name(c)) return has(*symbol);
    return std::nullopt;
}

std::optional<std::string> unicode_string_from_name(std::string_view name) {
    // Drops a suffix, so "uni0041.alt" reads as "uni0041". Without a dot, find gives npos and the
    // whole name stays; ".notdef" leaves an empty base that matches nothing below.
    const std::string_view base = name.substr(0, name.find('.'));
    if (base.starts_with("uni")) {
        const std::string_view rest = base.substr(3);
        // The digits are read in groups of four, one character each: "uni00410042" gives "AB". One
        // group that isn't a usable character refuses the whole name rather than giving part of
        // it.
        if (rest.size() < 4 || rest.size() % 4 != 0) return std::nullopt;
        std::string text;
        for (std::size_t i = 0; i < rest.size(); i += 4) {
            auto c = usable_hex(rest.substr(i, 4));
            if (!c) return std::nullopt;
            text += to_utf8(*c);
        }
        return text;
    }
    if (base.starts_with("u") && base.size() >= 5 && base.size() <= 7) {
        if (auto c = usable_hex(base.substr(1))) return to_utf8(*c);
    }
    return std::nullopt;
}

// The full name goes before the name without its suffix, so a listed name that contains a dot
// keeps its own meaning. The warning is logged only after each way has failed.
std::optional<char32_t> glyph_name_to_unicode(std::string_view name) {
    if (auto c = list_first(name)) return c;
    if (auto c = unicode_from_name(name)) return c;
    // A dot in first place, as in ".notdef", is no suffix: cutting there would leave an empty name
    // to look up.
    if (const auto dot = name.find('.'); dot != std::string_view::npos && dot > 0) {
        const std::string_view base = name.substr(0, dot);
        if (auto c = list_first(base)) return c;
        if (auto c = unicode_from_name(base)) return c;
    }
    if (name.size() > 1 && name.front() == 'a') {
        // Reached only by names the list doesn't have. "a65" would then give 65, the letter A,
        // while "a10" is refused as a control character.
        if (auto v = parse_number(name.substr(1), 10); v && usable(*v) && !is_control(static_cast<char32_t>(*v))) {
            return static_cast<char32_t>(*v);
        }
    }
    folivane_support::log::warn(TARGET, "failed to map glyph name {} to unicode", name);
    return std::nullopt;
}

namespace ams_glyph_names {
std::optional<char32_t> get(std::string_view name) {
    struct Entry {
        std::string_view name;
        char32_t c;
    };
    static constexpr Entry TABLE[] = {
        {"squaredot", 0x22A1},
        {"square", 0x25A1},
        {"dblarrowup", 0x21C8},
        {"dblarrowdwn", 0x21CA},
        {"triangle", 0x25B3},
        {"circlecopyrt", 0x20DD},
        {"negationslash", 0x0338},
        {"angbracketleft", 0x27E8},
        {"angbracketright", 0x27E9},
        {"visiblespace", 0x2423},
        // Computer Modern's symbol fonts (CMSY) name the black-letter R and
        // I and the prime so (the glyph list's name of the prime is
        // "minute"); mutool and the TeX glyph list read them as these.
        {"Rfractur", 0x211C},
        {"Ifractur", 0x2111},
        {"prime", 0x2032},
    };
    for (const Entry& e : TABLE) {
        if (e.name == name) return e.c;
    }
    return std::nullopt;
}
}  // namespace ams_glyph_names

std::optional<GlyphNameReading> glyph_name_reading(std::string_view name) {
    // Asked first because it can give several characters. As one number, "uni00410042" would be
    // 0x410042, which is beyond Unicode.
    if (auto text = unicode_string_from_name(name)) return GlyphNameReading{std::move(*text), false};
    if (auto c = glyph_name_to_unicode(name)) return GlyphNameReading{to_utf8(*c), false};
    const std::string_view base = name.substr(0, name.find('.'));
    if (base.find('_') != std::string_view::npos) {
        std::string joined;
        bool ok = true;
        std::size_t start = 0;
        // Each part between underscores is read by itself and the texts are joined, so "f_i" gives
        // "fi". One part that can't be read drops the whole joined text.
        while (ok) {
            const std::size_t end = base.find('_', start);
            const std::string_view part = base.substr(start, end == std::string_view::npos ? end : end - start);
            // Two underscores in a row, or one at either end, make an empty part.
            if (part.empty()) {
                ok = false;
                break;
            }
            if (auto text = unicode_string_from_name(part)) {
                joined += *text;
            } else if (auto c = glyph_name_to_unicode(part)) {
                joined += to_utf8(*c);
            } else {
                ok = false;
            }
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
        if (ok && !joined.empty()) return GlyphNameReading{std::move(joined), false};
    }
    if (auto c = ams_glyph_names::get(name)) {
        if (is_combining_mark(*c)) {
            // While the flag is set on this thread, the table's combining rows (0338 and 20DD)
            // read as nothing. The marks code compares readings with and without them to tell that
            // a mark came from this table.
            if (marks::MARK_ROWS_SET_ASIDE) return std::nullopt;
            return GlyphNameReading{to_utf8(*c), true};
        }
        return GlyphNameReading{to_utf8(*c), false};
    }
    return std::nullopt;
}

BfString bfstring_of(std::string_view utf8) {
    std::size_t count = 0;
    char32_t first = 0;
    for_each_char(utf8, [&](char32_t c) {
        if (count == 0) first = c;
        ++count;
    });
    // Exactly one character is kept as a code point, anything else as a string, the empty text
    // included.
    if (count == 1) return first;
    return std::string(utf8);
}

std::optional<BfString> glyph_name_to_bfstring(std::string_view name) {
    auto reading = glyph_name_reading(name);
    if (!reading) return std::nullopt;
    return bfstring_of(reading->text);
}

std::optional<SynthesizedMap> synthesize_unicode_map_from_encoding(const pdf_syntax::object::Dict& font_dict) {
    return synthesize_unicode_map_from_encoding(read_encoding(font_dict));
}

std::optional<SynthesizedMap> synthesize_unicode_map_from_encoding(const SimpleEncoding& encoding) {
    // A built-in encoding without differences names no glyph, so there is nothing to read; the
    // caller gets no map rather than an empty one.
    if (encoding.base == Encoding::BuiltIn && encoding.differences.empty()) return std::nullopt;
    SynthesizedMap map{};
    // The counter is wider than a byte, since a std::uint8_t would wrap to 0 and never reach 256.
    for (unsigned code = 0; code < 256; ++code) {
        const auto byte = static_cast<std::uint8_t>(code);
        std::optional<std::string_view> name;
        // A difference replaces the base encoding for its code, even if its name then can't be
        // read: the base isn't asked again.
        if (auto it = encoding.differences.find(byte); it != encoding.differences.end()) {
            name = it->second;
        } else {
            name = map_code(encoding.base, byte);
        }
        if (!name) continue;
        if (auto reading = glyph_name_reading(*name)) {
            map[code] = SynthesizedEntry{std::move(reading->text), reading->combining_mark};
        }
    }
    return map;
}

}  // namespace pdf_interpret::font
