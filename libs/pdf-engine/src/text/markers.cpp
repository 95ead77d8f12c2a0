/*
 * Recognises list markers at the start of a text and finds where the item's own text begins.
 * marker_prefix tries a bullet or dash first, then the numbered and lettered forms of
 * enumerator_length, and gives the marker's length in bytes and in characters. A character count
 * of that kind is what text_left_after_marker uses to step over the marker's spans in a line. Two
 * small tests on spans and line ends stand beside them.
 */
#include "pdf_engine/text/markers.hpp"

#include "layout_chars.hpp"

namespace pdf_engine::text {

using namespace layout_detail;

namespace {

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_roman_letter(char32_t c) {
    switch (c) {
        case 'c':
        case 'd':
        case 'i':
        case 'l':
        case 'm':
        case 'v':
        case 'x':
        case 'C':
        case 'D':
        case 'I':
        case 'L':
        case 'M':
        case 'V':
        case 'X':
            return true;
        default:
            return false;
    }
}

bool is_bullet_or_dash(char32_t c) {
    switch (c) {
        case 0x2022:
        case 0x2023:
        case 0x2043:
        case 0x2219:
        case 0x25AA:
        case 0x25CF:
        case 0x25E6:
        case 0x2013:
        case 0x2014:
        case 0x00B7:
        case '*':
        case '-':
        case '>':
            return true;
        default:
            return false;
    }
}

// The number of marker characters of t, for the forms that need whitespace
// after them; 0 when there is none.
std::size_t enumerator_length(const std::vector<Char>& t) {
    const std::size_t n = t.size();
    auto ws_at = [&](std::size_t i) { return i < n && is_white_space(t[i].c); };
    // Needs at least one character; marker_prefix returns before the call when the text is empty.
    const char32_t c = t[0].c;
    if (c == '(' || c == '[') {
        const char32_t close = c == '(' ? U')' : U']';
        std::size_t i = 1;
        while (i < n && is_digit(t[i].c)) ++i;
        const std::size_t digits = i - 1;
        // For "(12) x" i stops at 3, the bracket matches, a space follows, and the result is 4.
        if (digits >= 1 && digits <= 3 && i < n && t[i].c == close && ws_at(i + 1)) return i + 1;
        if (c == '(' && digits == 0) {
            while (i < n && is_ascii_letter(t[i].c)) ++i;
            const std::size_t letters = i - 1;
            if (letters >= 1 && letters <= 6 && i < n && t[i].c == ')' && ws_at(i + 1)) {
                bool roman = true;
                for (std::size_t k = 1; k < i; ++k) roman = roman && is_roman_letter(t[k].c);
                // A single letter always counts, several only if all are Roman numeral letters:
                // "(b) " and "(iv) " pass, "(the) " does not. Square brackets take digits only.
                if (letters == 1 || roman) return i + 1;
            }
        }
        return 0;
    }
    std::size_t i = 0;
    while (i < n && is_digit(t[i].c)) ++i;
    if (i > 0) {
        if (i <= 3 && i < n && (t[i].c == ')' || t[i].c == '.') && ws_at(i + 1)) return i + 1;
        // Rejects "1.5 x", where no whitespace follows the point, and "2024. ", with more than
        // three digits.
        return 0;
    }
    while (i < n && is_ascii_letter(t[i].c)) ++i;
    if (i >= 1 && i <= 6 && i < n && (t[i].c == ')' || t[i].c == '.') && ws_at(i + 1)) {
        if (i == 1) return 2;
        bool roman = true;
        for (std::size_t k = 0; k < i; ++k) roman = roman && is_roman_letter(t[k].c);
        if (roman) return i + 1;
    }
    return 0;
}

}  // namespace

std::optional<MarkerPrefix> marker_prefix(std::string_view text) {
    const auto t = trim_start(text);
    if (t.empty()) return std::nullopt;
    const auto chars = decode(t);
    std::size_t marker_chars = 0;
    // A bullet or dash needs no whitespace after it, unlike the enumerators.
    if (is_bullet_or_dash(chars[0].c)) {
        marker_chars = 1;
    } else {
        marker_chars = enumerator_length(chars);
        if (marker_chars == 0) return std::nullopt;
    }
    // Counted from the first character after the leading whitespace, and without the whitespace
    // that follows the marker.
    const std::size_t bytes = marker_chars < chars.size() ? chars[marker_chars].at : t.size();
    // A marker with nothing after it, such as "1. " alone, is no prefix.
    if (trim(t.substr(bytes)).empty()) return std::nullopt;
    return MarkerPrefix{bytes, marker_chars};
}

// The marker must end exactly where a span ends. For spans "1", ".", " ", "Text" and a count of 2,
// the sum reaches 2 at the point and the x of "Text" is returned; a single span "1. Text"
// oversteps the count and gives none.
std::optional<double> text_left_after_marker(std::span<const TextSpan> spans, std::span<const std::size_t> line,
                                             std::size_t marker_chars) {
    if (marker_chars == 0 || line.empty()) return std::nullopt;
    std::size_t sum = 0;
    for (std::size_t k = 0; k < line.size(); ++k) {
        if (line[k] >= spans.size()) return std::nullopt;
        if (sum > marker_chars) return std::nullopt;
        sum += inked(spans[line[k]].text);
        if (sum == marker_chars) {
            for (std::size_t j = k + 1; j < line.size(); ++j) {
                if (line[j] < spans.size() && has_ink(spans[line[j]].text)) return spans[line[j]].x;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool is_marker_or_space(const std::unordered_set<std::size_t>& markers, std::size_t index, const TextSpan& span) {
    if (!markers.empty() && markers.contains(index)) return true;
    // A blank span wider than its font size, or than 1 where the font is smaller, does not pass.
    return !has_ink(span.text) && span.width <= fmax2(span.font_size, 1.0);
}

bool ends_in_digit(std::string_view text) {
    const auto chars = decode(trim_end(text));
    for (auto it = chars.rbegin(); it != chars.rend(); ++it) {
        // The last letter, digit or underscore decides, past any closing punctuation: "Table 3)"
        // gives true, "3a." false.
        if (is_alphanumeric(it->c) || it->c == '_') return is_digit(it->c);
    }
    return false;
}

}  // namespace pdf_engine::text
