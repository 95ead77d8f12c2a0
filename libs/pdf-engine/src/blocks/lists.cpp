/*
 * Reads the list marker that opens a text and judges whether a series of markers forms one list.
 * marker_at skips leading white space and tries its readers in a fixed order, from hinted symbol
 * runs and bullets through ordinals and section numbers to the weaker hints. A successful reader
 * passes the marker's end to finish, which insists on text after it and records where that text
 * begins. Offsets are bytes into the whole text, leading white space included. is_a_run then
 * compares markers through the single number that Marker::value gives for each numbered kind.
 */
#include "pdf_engine/blocks/lists.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "text/char_props.hpp"

namespace pdf_engine::lists {

namespace chars = pdf_engine::text::chars;

namespace {

// These are the Unicode private use ranges, where symbol fonts often place their glyphs, so the
// code point alone says nothing about the shape.
bool is_private_use(char32_t c) {
    return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}

// Upper case as the item tests read it: ASCII capitals, or any Unicode
// upper-case character from U+00C0 on.
bool is_upper_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && chars::is_uppercase(c)); }

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An empty string is refused, so "()" or "1..2" cannot pass as a number.
bool all_ascii_digits(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digits only and does not check for overflow. The callers here limit the input to four
// digits, so the largest result is 9999.
std::uint32_t digits_value(std::string_view s) {
    std::uint32_t v = 0;
    for (char c : s) v = v * 10 + static_cast<std::uint32_t>(c - '0');
    return v;
}

// The first character of a text that is not empty.
chars::Decoded first_char(std::string_view text) { return chars::decode_at(text, 0); }

// Bytes of leading whitespace.
std::size_t leading_space(std::string_view text) { return text.size() - chars::trim_start(text).size(); }

bool starts_with_space(std::string_view text) { return !text.empty() && chars::is_whitespace(first_char(text).c); }

// The first character after leading whitespace is an upper-case letter.
bool opens_upper(std::string_view text) {
    const std::string_view t = chars::trim_start(text);
    return !t.empty() && is_upper_letter(first_char(t).c);
}

// In UTF-8 a byte of the form 10xxxxxx continues a character. For a bullet encoded as three bytes,
// offsets 0 and 3 are boundaries, 1 and 2 are not. The end of the text counts as one.
bool on_boundary(std::string_view text, std::size_t pos) {
    if (pos > text.size()) return false;
    if (pos == text.size()) return true;
    const auto b = static_cast<unsigned char>(text[pos]);
    return (b & 0xC0) != 0x80;
}

// A hint counts only when it lies beyond the leading whitespace and on a
// character boundary of the text.
std::optional<std::size_t> usable_hint(std::string_view text, std::size_t start, std::optional<std::size_t> hint) {
    if (!hint || *hint <= start || !on_boundary(text, *hint)) return std::nullopt;
    return hint;
}

bool is_listed_bullet(char32_t c) {
    static constexpr std::array<char32_t, 17> kBullets = {
        0x2022, 0x2023, 0x2043, 0x2219, 0x00B7, 0x25AA, 0x25AB, 0x25A0, 0x25A1,
        0x25CF, 0x25CB, 0x25E6, 0x25C6, 0x25C7, 0x2756, 0x2713, 0x2714,
    };
    return std::ranges::find(kBullets, c) != kBullets.end();
}

// Dashes are kept apart from the listed bullets because marker_at requires white space after them;
// otherwise "-5" would read as an item.
bool is_dash(char32_t c) { return c == '-' || c == 0x2013 || c == 0x2014; }

bool is_quote_mark(char32_t c) { return c == '>' || c == 0x00BB || c == 0x203A; }

// Characters a set-apart leading glyph may not be: they open amounts and
// formulas rather than list items.
bool is_excluded_glyph(char32_t c) {
    switch (c) {
        case '#':
        case '$':
        case '%':
        case '+':
        case '=':
        case 0x00A2:
        case 0x00A3:
        case 0x00A5:
        case 0x2030:
        case 0x20AC:
            return true;
        default:
            return is_ascii_digit(c);
    }
}

// Step 5 of the reader: a dotted section number such as "1.2", "1.2.3." or
// "IV.2" before a capitalised title that is no table-of-contents entry.
std::optional<Marker> section_at(std::string_view text, std::size_t start) {
    const std::string_view s = text.substr(start);
    std::size_t word_len = 0;
    while (word_len < s.size()) {
        const chars::Decoded d = chars::decode_at(s, word_len);
        if (chars::is_whitespace(d.c)) break;
        word_len += d.len;
    }
    std::string_view word = s.substr(0, word_len);
    // One closing dot is dropped, so "1.2." reads like "1.2". "1." is left without a dot and is
    // refused here.
    if (word.ends_with('.')) word.remove_suffix(1);
    const std::size_t dot = word.find('.');
    if (dot == std::string_view::npos) return std::nullopt;

    const std::string_view first = word.substr(0, dot);
    std::uint64_t value = 0;
    bool roman = false;
    // The leading part is either up to three digits or up to six capitals that roman_value
    // accepts; lower-case numerals are refused.
    if (!first.empty() && first.size() <= 3 && all_ascii_digits(first)) {
        value = digits_value(first);
    } else if (!first.empty() && first.size() <= 6 &&
               std::ranges::all_of(first, [](char c) { return c >= 'A' && c <= 'Z'; })) {
        const auto r = roman_value(first);
        if (!r) return std::nullopt;
        value = *r;
        roman = true;
    } else {
        return std::nullopt;
    }

    std::string_view rest = word.substr(dot + 1);
    std::size_t parts = 0;
    while (true) {
        const std::size_t next = rest.find('.');
        const std::string_view part = rest.substr(0, next);
        if (part.empty() || part.size() > 3 || !all_ascii_digits(part)) return std::nullopt;
        if (++parts > 2) return std::nullopt;
        // Each part takes three decimal places, so packed values sort like the numbers they stand
        // for: "1.2.3" becomes 1002, then 1002003. This relies on the three-digit limit per part.
        // The sum is held in 64 bits so that the range test sees it before it is narrowed.
        value = value * 1000 + digits_value(part);
        if (value > UINT32_MAX) return std::nullopt;
        if (next == std::string_view::npos) break;
        rest = rest.substr(next + 1);
    }

    const std::string_view after = chars::trim_start(s.substr(word_len));
    // A capitalised title must follow, and a run of leader dots marks a contents entry: "1.2
    // Methods ..... 7" is refused.
    if (after.empty() || !is_upper_letter(first_char(after).c) || has_dot_leader(after)) return std::nullopt;
    return finish(
        text, start + word_len,
        Section{
            .depth = static_cast<std::uint8_t>(parts + 1), .roman = roman, .value = static_cast<std::uint32_t>(value)},
        true);
}

// Step 6 of the reader: "§ 12" or "§12a" before a capitalised word.
std::optional<Marker> section_sign_at(std::string_view text, std::size_t start) {
    static constexpr std::string_view kSign = "\u00A7";
    std::string_view s = text.substr(start);
    if (!s.starts_with(kSign)) return std::nullopt;
    std::size_t pos = start + kSign.size();
    pos += leading_space(text.substr(pos));
    std::size_t digits = 0;
    while (pos + digits < text.size() && text[pos + digits] >= '0' && text[pos + digits] <= '9') ++digits;
    if (digits == 0 || digits > 4) return std::nullopt;
    // A factor of 27 leaves room for no letter or one of 26, which keeps the order: "§ 12" is 324,
    // "§ 12a" 325, "§ 12z" 350 and "§ 13" 351.
    std::uint32_t value = digits_value(text.substr(pos, digits)) * 27;
    std::size_t end = pos + digits;
    if (end < text.size() && text[end] >= 'a' && text[end] <= 'z') {
        value += static_cast<std::uint32_t>(text[end] - 'a' + 1);
        ++end;
    }
    // opens_upper accepts a capital directly after the number as well; the white space itself is
    // enforced by finish.
    if (!opens_upper(text.substr(end))) return std::nullopt;
    return finish(text, end, SectionSign{value}, true);
}

}  // namespace

// Gives the number used to order markers of one kind; bullets and glyphs have none. The roman flag
// matters only for a single letter, which can be read either way: C is 3 as a letter and 100 as a
// numeral.
std::optional<std::uint32_t> Marker::value(bool roman) const {
    if (const auto* n = std::get_if<Number>(&kind)) return n->value;
    if (const auto* r = std::get_if<Roman>(&kind)) return r->value;
    if (const auto* s = std::get_if<Section>(&kind)) return s->value;
    if (const auto* s = std::get_if<SectionSign>(&kind)) return s->value;
    if (const auto* l = std::get_if<Letter>(&kind)) {
        char32_t c = l->letter;
        if (roman) {
            if (c >= 0x80) return std::nullopt;
            const char one = static_cast<char>(c);
            return roman_value(std::string_view(&one, 1));
        }
        if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
        // Any other character below 'a' reads as 1, which also keeps the unsigned subtraction from
        // wrapping around.
        if (c < 'a') return 1;
        return static_cast<std::uint32_t>(c - 'a' + 1);
    }
    return std::nullopt;
}

bool Marker::is_numbered() const {
    return !std::holds_alternative<Bullet>(kind) && !std::holds_alternative<Glyph>(kind);
}

// Last step shared by the marker readers. For "1. Apple" with end 2, body becomes 3, the offset of
// the A. With space_needed, "1.5 kg" fails at the same end because a digit follows the dot.
std::optional<Marker> finish(std::string_view text, std::size_t end, MarkerKind kind, bool space_needed) {
    if (end > text.size()) return std::nullopt;
    const std::string_view rest = text.substr(end);
    if (space_needed && !starts_with_space(rest)) return std::nullopt;
    const std::size_t space = leading_space(rest);
    // A marker with nothing but white space after it has no item text and is refused.
    if (space == rest.size()) return std::nullopt;
    return Marker{.kind = kind, .body = end + space};
}

// Reads "3.", "3)", "(3)" and "[3]", with a number, a letter or a Roman numeral as the token.
std::optional<Marker> ordinal_at(std::string_view text, std::size_t start) {
    if (start >= text.size()) return std::nullopt;
    std::size_t pos = start;
    char closer = 0;
    if (text[pos] == '(') closer = ')';
    if (text[pos] == '[') closer = ']';
    if (closer != 0) ++pos;

    const std::size_t token_start = pos;
    // Letters and digits are taken together, so "2a." forms one mixed token that is refused below
    // instead of matching in part.
    while (pos < text.size() && (is_ascii_letter(static_cast<unsigned char>(text[pos])) ||
                                 is_ascii_digit(static_cast<unsigned char>(text[pos]))))
        ++pos;
    const std::string_view token = text.substr(token_start, pos - token_start);
    if (pos >= text.size()) return std::nullopt;
    const char term = text[pos];
    // An opening bracket must be met by its own partner: "(a]" and "(a." fail. Without one, a dot
    // or a closing parenthesis will do.
    if (closer != 0 ? term != closer : (term != '.' && term != ')')) return std::nullopt;
    const std::size_t end = pos + 1;

    MarkerKind kind;
    if (all_ascii_digits(token)) {
        // Longer numbers are refused, so a sentence that opens with a year, "1999. ", is no item.
        if (token.size() > 3) return std::nullopt;
        kind = Number{digits_value(token)};
    } else if (!token.empty() &&
               std::ranges::all_of(token, [](char c) { return is_ascii_letter(static_cast<unsigned char>(c)); })) {
        // A single letter stays a Letter even if it could be a numeral, such as "i". Only its
        // neighbours can settle that, in is_a_run.
        if (token.size() == 1) {
            kind = Letter{static_cast<char32_t>(token[0])};
        } else if (token.size() <= 6) {
            const auto r = roman_value(token);
            if (!r) return std::nullopt;
            kind = Roman{*r};
        } else {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }

    // "A. Smith" and "A. Smith, B." open a name, not an item lettered A.
    if (closer == 0 && token.size() == 1 && token[0] >= 'A' && token[0] <= 'Z') {
        const std::string_view after = text.substr(end);
        if (opens_with_an_initial(after) || opens_with_a_surname_then_an_initial(after)) return std::nullopt;
    }
    return finish(text, end, kind, true);
}

std::optional<Marker> marker_at(std::string_view text, const MarkerHints& hints) {
    const std::size_t start = leading_space(text);
    if (start == text.size()) return std::nullopt;

    // This comes before the character tests, so it does not matter which characters the symbol run
    // decodes to. The result is final, even when finish refuses it.
    if (const auto end = usable_hint(text, start, hints.symbol_run_end)) return finish(text, *end, Bullet{}, false);

    const chars::Decoded c = chars::decode_at(text, start);
    const std::size_t after_c = start + c.len;
    if (is_listed_bullet(c.c)) return finish(text, after_c, Bullet{}, false);
    if (is_dash(c.c)) return finish(text, after_c, Bullet{}, true);
    // These characters also occur in ordinary text, so they count only if the rest looks like an
    // item; if not, the later readers still get their turn.
    if ((is_quote_mark(c.c) || is_private_use(c.c)) && opens_like_an_item(c.c, text.substr(after_c)))
        return finish(text, after_c, Bullet{}, false);

    // The ordinal reader can go first because it gives way to dotted numbers: in "1.2 Title" it
    // stops after "1." and finds no white space, which leaves the text to section_at.
    if (auto m = ordinal_at(text, start)) return m;
    if (auto m = section_at(text, start)) return m;
    if (auto m = section_sign_at(text, start)) return m;

    // No white space is required after a raised number, since the hint already separates it from
    // the text. Anything but one to three digits falls through to the next test.
    if (const auto end = usable_hint(text, start, hints.raised_number_end)) {
        const std::string_view digits = chars::trim(text.substr(start, *end - start));
        if (digits.size() <= 3 && all_ascii_digits(digits))
            return finish(text, *end, Number{digits_value(digits)}, false);
    }
    if (const auto end = usable_hint(text, start, hints.lone_glyph_end)) {
        const std::string_view g = chars::trim_end(text.substr(start, *end - start));
        if (!g.empty()) {
            const chars::Decoded d = chars::decode_at(g, 0);
            // The hinted stretch must hold exactly one character, which is so when the first one
            // decoded fills it.
            if (d.len == g.size() && !chars::is_whitespace(d.c) && !is_excluded_glyph(d.c))
                return finish(text, *end, Glyph{d.c}, false);
        }
    }
    return std::nullopt;
}

// A private-use glyph is believed on white space alone. Otherwise a capital must come next, so ">
// Text" passes with a quote mark and "> text" does not.
bool opens_like_an_item(char32_t marker, std::string_view rest) {
    if (is_private_use(marker) && starts_with_space(rest)) return true;
    return opens_upper(rest);
}

bool opens_with_an_initial(std::string_view text) {
    if (!starts_with_space(text)) return false;
    const std::string_view t = chars::trim_start(text);
    if (t.empty()) return false;
    const chars::Decoded letter = first_char(t);
    if (!is_upper_letter(letter.c)) return false;
    std::string_view rest = t.substr(letter.len);
    if (rest.empty() || (rest[0] != '.' && rest[0] != '-')) return false;
    rest.remove_prefix(1);
    // After the dot or hyphen the text must end, go on with a hyphen or show white space: " J.
    // Smith" and " J.-P. Smith" pass, " B.C" does not.
    return rest.empty() || rest[0] == '-' || starts_with_space(rest);
}

// Accepts " Smith, B." and " Smith & B. Jones". The name must be followed by a comma or by a
// joining word, and then by an initial.
bool opens_with_a_surname_then_an_initial(std::string_view text) {
    if (!starts_with_space(text)) return false;
    const std::vector<std::string_view> words = chars::words(text);
    if (words.empty()) return false;
    std::string_view surname = words[0];
    const bool comma = surname.ends_with(',');
    if (comma) surname.remove_suffix(1);

    const std::vector<char32_t> cs = chars::decode(surname);
    if (cs.size() < 2 || !is_upper_letter(cs[0])) return false;
    const bool letters_only =
        std::ranges::all_of(cs, [](char32_t c) { return chars::is_alphabetic(c) || c == '-' || c == '\''; });
    if (!letters_only) return false;
    // A lower-case letter is required after the first, so an all-capital abbreviation is not taken
    // for a surname.
    if (!std::any_of(cs.begin() + 1, cs.end(), [](char32_t c) { return chars::is_lowercase(c); })) return false;

    std::size_t initial = 1;
    if (!comma) {
        if (words.size() < 2 || (words[1] != "&" && words[1] != "and")) return false;
        initial = 2;
    }
    if (initial >= words.size()) return false;
    // opens_with_an_initial insists on leading white space, which splitting into words has
    // removed, so one space is put back.
    std::string probe = " ";
    probe += words[initial];
    return opens_with_an_initial(probe);
}

// More than three dots in a row make a leader. White space between them does not break the row, so
// ". . . ." counts, while a plain "..." or a single ellipsis character stays at three.
bool has_dot_leader(std::string_view text) {
    unsigned dots = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const chars::Decoded d = chars::decode_at(text, pos);
        pos += d.len;
        if (d.c == '.') {
            dots += 1;
        } else if (d.c == 0x2026) {
            dots += 3;
        } else if (!chars::is_whitespace(d.c)) {
            dots = 0;
        }
        if (dots > 3) return true;
    }
    return false;
}

// Matches anywhere in the name and ignores ASCII case, so a prefixed name such as
// "ABCDEF+Wingdings-Regular" is found. A missing name gives false.
bool is_symbol_font(std::optional<std::string_view> name) {
    if (!name) return false;
    std::string lower(*name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (std::string_view needle : {"zapfdingbats", "dingbats", "wingdings", "webdings", "symbol"})
        if (lower.find(needle) != std::string::npos) return true;
    return false;
}

// Needs at least two markers, all compatible with the first. Bullets may be mixed and glyphs must
// be identical; the numbered kinds must also rise in value from each marker to the next.
bool is_a_run(std::span<const Marker> markers) {
    if (markers.size() < 2) return false;
    const MarkerKind& first = markers[0].kind;
    if (std::holds_alternative<Bullet>(first))
        return std::ranges::all_of(markers, [](const Marker& m) { return std::holds_alternative<Bullet>(m.kind); });
    if (const auto* g = std::get_if<Glyph>(&first)) {
        return std::ranges::all_of(markers, [&](const Marker& m) {
            const auto* o = std::get_if<Glyph>(&m.kind);
            return o != nullptr && o->glyph == g->glyph;
        });
    }

    // Letters and Roman numerals fit each other because "i." is read as a Letter and "ii." as a
    // Roman. Sections must agree in depth and in the style of their leading part.
    const auto fits = [&](const Marker& m) {
        if (std::holds_alternative<Number>(m.kind)) return std::holds_alternative<Number>(first);
        if (const auto* s = std::get_if<Section>(&m.kind)) {
            const auto* f = std::get_if<Section>(&first);
            return f != nullptr && f->depth == s->depth && f->roman == s->roman;
        }
        if (std::holds_alternative<SectionSign>(m.kind)) return std::holds_alternative<SectionSign>(first);
        if (std::holds_alternative<Letter>(m.kind) || std::holds_alternative<Roman>(m.kind))
            return std::holds_alternative<Letter>(first) || std::holds_alternative<Roman>(first);
        return false;
    };
    if (!std::ranges::all_of(markers, fits)) return false;

    // One numeral of several letters turns every single letter into a numeral: "i, ii, iii" gives
    // 1, 2, 3. Without one, "h, i, j" gives 8, 9, 10.
    const bool roman_mode =
        std::ranges::any_of(markers, [](const Marker& m) { return std::holds_alternative<Roman>(m.kind); });
    const bool letters_only = !roman_mode && std::ranges::all_of(markers, [](const Marker& m) {
        return std::holds_alternative<Letter>(m.kind);
    });
    // For sections, dividing by 1000 leaves everything but the last part. From 1.4 (1004) a step
    // to 2.1 (2001) is accepted, while 2.3 (2003) is not, as its last part is above 1.
    const bool sections = std::holds_alternative<Section>(first);

    std::optional<std::uint32_t> previous;
    for (const Marker& m : markers) {
        const auto v = m.value(roman_mode);
        if (!v) return false;
        if (previous) {
            // Repeated or falling values end the run. Numbers may skip ahead by any amount, so 1,
            // 2, 5 still passes.
            if (*v <= *previous) return false;
            // Letters may leave out one at most: a, c differs by 2 and passes, a, d differs by 3
            // and fails.
            if (letters_only && *v - *previous > 2) return false;
            // A new chapter opens at .0 or .1, not part way through.
            if (sections && *v / 1000 != *previous / 1000 && *v % 1000 > 1) return false;
        }
        previous = v;
    }
    return true;
}

}  // namespace pdf_engine::lists
