// Cell-text classification of the Markdown table writer.
#include <algorithm>

#include "pdf_engine/markdown.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::markdown {

namespace chars = pdf_engine::text::chars;

// Tells whether a text reads as a number, as "na" or "n/a" in either case, or as bare dashes.
// Otherwise signs are peeled off both ends and the rest must be digits, commas and stops: "$
// (1,234.5)%" comes down to "1,234.5" and passes, while "12 kg" and "2nd" fail. Empty text is no
// figure.
bool is_figure(std::string_view text) {
    std::string_view t = chars::trim(text);
    if (t.empty()) return false;
    const auto lower = [](char b) { return static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b); };
    std::string folded(t.size(), ' ');
    std::transform(t.begin(), t.end(), folded.begin(), lower);
    if (folded == "na" || folded == "n/a") return true;
    auto is_dash = [](char32_t c) { return c == U'-' || c == U'\u2013' || c == U'\u2014'; };
    bool all_dashes = true;
    for (std::size_t i = 0; i < t.size() && all_dashes;) {
        const auto d = chars::decode_at(t, i);
        all_dashes = is_dash(d.c);
        i += d.len;
    }
    if (all_dashes) return true;
    // Set aside leading signs, currency and an opening parenthesis, and
    // trailing percent, footnote stars and a closing parenthesis.
    while (!t.empty()) {
        const auto d = chars::decode_at(t, 0);
        if (!(chars::is_whitespace(d.c) || d.c == U'$' || d.c == U'\u20AC' || d.c == U'\u00A3' || d.c == U'(' ||
              d.c == U'+' || is_dash(d.c)))
            break;
        t.remove_prefix(d.len);
    }
    while (!t.empty()) {
        const auto last = chars::last_of(t);
        if (!(chars::is_whitespace(last.c) || last.c == U'%' || last.c == U'*' || last.c == U')')) break;
        t = t.substr(0, last.pos);
    }
    // Nothing but signs was there, as in "$" or "( )", so no number is left.
    if (t.empty()) return false;
    // Commas and stops alone would pass the last test, so a digit is asked for first.
    if (std::none_of(t.begin(), t.end(), [](char b) { return b >= '0' && b <= '9'; })) return false;
    return std::all_of(t.begin(), t.end(), [](char b) { return (b >= '0' && b <= '9') || b == ',' || b == '.'; });
}

}  // namespace pdf_engine::markdown
