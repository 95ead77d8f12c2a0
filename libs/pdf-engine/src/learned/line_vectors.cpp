/*
 * Measures the text lines of one block and writes one vector per line, in line order.
 * line_vectors_on_lines walks the lines once, carrying the last non-empty line's edges and text
 * end along, so that indents, gaps and sentence ends can be compared with it. line_marker
 * classifies a line's first word and ends_in_continuation judges the text before it. Horizontal
 * and vertical distances are mostly divided by the line's size, so they do not depend on the print
 * size. NaN marks a value that could not be measured.
 */
#include "learned/line_vectors.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "learned/support.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::learned::lines {

namespace {

namespace chars = text::chars;
using features::PageWord;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF_LV = std::numeric_limits<double>::infinity();

bool all_ascii_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool one_ascii_letter(std::string_view s) {
    return s.size() == 1 && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'));
}
// One to three ASCII digits, one ASCII letter, or a short roman numeral.
bool enumerator(std::string_view s) {
    return (!s.empty() && s.size() <= 3 && all_ascii_digits(s)) || one_ascii_letter(s) || is_roman(s);
}

constexpr std::u32string_view FIGURE_SIGNS = U"#$%+=\u00A2\u00A3\u00A5\u2030\u20AC:";
constexpr std::u32string_view BULLETS =
    U"\u2022\u2023\u2043\u2219\u00B7\u25AA\u25AB\u25A0\u25A1\u25CF\u25CB\u25E6\u25C6\u25C7\u2756\u2713\u2714";

struct Measures {
    double left = INF_LV;
    double right = -INF_LV;
    double bottom = INF_LV;
    double top = -INF_LV;
};
double flag(bool b) { return b ? 1.0 : 0.0; }

}  // namespace

// The order of the tests matters: a leading figure sign wins over the later rules, so "#1." is a
// figure and not an ordered marker. The result describes a single word, not a line.
std::optional<LineMarker> line_marker(std::string_view t) {
    if (t.empty()) return std::nullopt;
    const char32_t c = chars::decode_at(t, 0).c;
    if (FIGURE_SIGNS.find(c) != std::u32string_view::npos) return LineMarker::figure;
    // The length limit keeps a bullet glued to a longer word from counting as a bullet, while the
    // sign alone or with one more character does.
    if (chars::count(t) <= 2 && BULLETS.find(c) != std::u32string_view::npos) return LineMarker::bullet;
    if (t == "-" || t == "\u2013" || t == "\u2014") return LineMarker::bullet;
    if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
        const auto inner = t.substr(1, t.size() - 2);
        if ((!inner.empty() && inner.size() <= 3 && all_ascii_digits(inner)) || one_ascii_letter(inner) ||
            is_roman(inner))
            return LineMarker::ordered;
        // Otherwise the trailing-bracket rule below decides.
    } else if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
        // Square brackets take digits only and end the decision here: "[12]" is ordered, "[a]" is
        // no marker.
        const auto inner = t.substr(1, t.size() - 2);
        if (!inner.empty() && inner.size() <= 3 && all_ascii_digits(inner)) return LineMarker::ordered;
        return std::nullopt;
    }
    if (t.back() == ')' || t.back() == '.') {
        // Covers "12.", "a)" and the half-open "(a."; each loses its last sign and a leading
        // bracket before the test. The limit of three digits keeps a year such as "2019." out.
        auto core = t.substr(0, t.size() - 1);
        if (!core.empty() && core.front() == '(') core.remove_prefix(1);
        if (enumerator(core)) return LineMarker::ordered;
    }
    return std::nullopt;
}

bool ends_in_continuation(std::string_view text) {
    const auto t = chars::trim_end(text);
    if (t.empty()) return false;
    const char32_t last = chars::last_of(t).c;
    if (last == U',' || last == U'-' || last == U':' || last == U';' || last == 0x2013 || last == 0x2014) return true;
    // The last word: what follows the last white space (the text is
    // trimmed, so it is not empty), found without listing every word.
    std::size_t start = 0;
    // start moves behind each white space, so it ends at the last word: for "one of" it stops at 4
    // and leaves "of". The comparison below is case-sensitive.
    for (std::size_t pos = 0; pos < t.size();) {
        const auto b = static_cast<unsigned char>(t[pos]);
        std::size_t len = 1;
        bool white;
        if (b < 0x80) {
            white = b == ' ' || (b >= 0x09 && b <= 0x0D);
        } else {
            const auto d = chars::decode_at(t, pos);
            white = chars::is_whitespace(d.c);
            len = d.len;
        }
        pos += len;
        if (white) start = pos;
    }
    const auto w = t.substr(start);
    return w == "and" || w == "the" || w == "or" || w == "of" || w == "to";
}

std::vector<LineVector> line_vectors_on_lines(std::span<const TextLine> lines, const LineContext& context,
                                              const HeadCounts& heads) {
    return line_vectors_on_lines(lines, context, heads, line_boxes_on_lines(lines));
}

namespace {

// The end of a line's text as text_of joins it: its last word when that
// holds no white space (a page word never does), else the joined text in
// `joined`. What the next line's vector reads of it (its last character
// and last word) is the same either way.
std::string_view end_of_text(const TextLine& line, std::string& joined) {
    // The returned view points into the word's own text or into joined, so it holds only while the
    // words live and joined is not rewritten.
    if (!line.empty()) {
        const std::string_view last = line.back()->text;
        bool white = last.empty();
        for (std::size_t pos = 0; pos < last.size() && !white;) {
            const auto b = static_cast<unsigned char>(last[pos]);
            if (b < 0x80) {
                white = b == ' ' || (b >= 0x09 && b <= 0x0D);
                ++pos;
            } else {
                const auto d = chars::decode_at(last, pos);
                white = chars::is_whitespace(d.c);
                pos += d.len;
            }
        }
        if (!white) return last;
    }
    joined.clear();
    for (const auto* w : line) {
        if (!joined.empty()) joined += ' ';
        joined += w->text;
    }
    return joined;
}

}  // namespace

std::vector<LineVector> line_vectors_on_lines(std::span<const TextLine> lines, const LineContext& context,
                                              const HeadCounts& heads,
                                              std::span<const std::pair<blocks::Box, double>> boxes) {
    // Boxes are matched to lines by index, so a shorter list would be read past its end.
    if (boxes.size() != lines.size()) throw PageFailure("one box per text line");
    std::vector<LineVector> out;
    out.reserve(lines.size());
    const double page_size = context.page_size == 0.0 ? 1.0 : context.page_size;
    const auto& box = context.block_box;
    double block_width = box[2] - box[0];
    // NaN has to be replaced before std::max, which would hand back its NaN first argument. The
    // lower bound of 1 then keeps the division for v[10] defined.
    if (std::isnan(block_width)) block_width = 1.0;
    block_width = std::max(block_width, 1.0);
    const bool list_item = context.kind == "list_item";
    const bool table_cell = context.kind == "table_cell";
    const double colon = context.previous_ends_colon ? flag(*context.previous_ends_colon) : NaN;

    std::optional<Measures> previous;
    // previous_text may view this buffer. It is rewritten only by end_of_text at the end of a
    // pass, after the old text has been read.
    std::string joined;
    std::string_view previous_text;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const auto& line = lines[k];
        LineVector v;
        v.fill(NaN);
        // The line's box is its words' extent, and its size line_size.
        const auto& [line_box, size] = boxes[k];
        const Measures m{.left = line_box[0], .right = line_box[2], .bottom = line_box[1], .top = line_box[3]};
        if (line.empty()) {
            // A text line always holds a word; an empty one keeps NaN.
            out.push_back(v);
            // previous stays as it was, so the next line is compared with the last non-empty one;
            // the empty line still counts in v[13] and v[14].
            continue;
        }
        const PageWord& first = *line.front();
        const auto marker = line_marker(first.text);
        v[0] = flag(marker == LineMarker::bullet);
        v[1] = flag(marker == LineMarker::ordered);
        v[2] = flag(marker == LineMarker::figure);
        const std::size_t first_chars = chars::count(first.text);
        v[3] = static_cast<double>(first_chars);
        // A line of one word keeps NaN in v[4] and v[21]. A first word ending at x = 20 and a
        // second starting at 26 give 6 / 12 = 0.5 at size 12.
        if (line.size() >= 2) {
            v[4] = (line[1]->bbox[0] - first.bbox[2]) / size;
            double widest = -INF_LV;
            for (std::size_t i = 1; i < line.size(); ++i)
                widest = nan_max(widest, (line[i]->bbox[0] - line[i - 1]->bbox[2]) / size);
            v[21] = widest;
        }
        v[5] = (m.left - box[0]) / size;
        // The block's first non-empty line keeps NaN in these places. v[7] is the room the
        // previous line left at the block's right edge: 500 - 440 at size 12 gives 5. v[15] is the
        // vertical gap with y growing upwards, and turns negative when the lines overlap.
        if (previous) {
            v[6] = (m.left - previous->left) / size;
            v[7] = (box[2] - previous->right) / size;
            const auto t = chars::trim_end(previous_text);
            v[8] = flag(!t.empty() && (t.back() == '.' || t.back() == '!' || t.back() == '?'));
            v[9] = flag(ends_in_continuation(t));
            v[15] = (previous->bottom - m.top) / size;
        }
        v[10] = (m.right - m.left) / block_width;
        v[11] = size / page_size;
        std::size_t bold = 0;
        for (const auto* w : line) bold += w->bold ? 1 : 0;
        v[12] = static_cast<double>(bold) / static_cast<double>(line.size());
        v[13] = static_cast<double>(k);
        v[14] = static_cast<double>(lines.size());
        v[16] = flag(list_item);
        v[17] = (context.block_size == 0.0 ? size : context.block_size) / page_size;
        v[18] = 0.0;
        // A lone sign counts at once, but a lone letter or digit only when a gap of at least 0.4
        // sizes follows, which separates a label from an ordinary short word. This reads v[4], so
        // that must be set earlier; if it is NaN the comparison fails and the value is 0.
        if (first_chars == 1) {
            const char32_t c = chars::decode_at(first.text, 0).c;
            v[18] = !chars::is_alphanumeric(c) ? 1.0 : flag(v[4] >= 0.4);
        }
        const auto head = heads.find(head_key(first));
        v[19] = head == heads.end() ? 0.0 : static_cast<double>(head->second);
        v[20] = flag(table_cell);
        v[22] = colon;
        out.push_back(v);

        // Updated last, because the comparisons above still need the earlier line's values.
        previous = m;
        previous_text = end_of_text(line, joined);
    }
    return out;
}

}  // namespace pdf_engine::learned::lines
