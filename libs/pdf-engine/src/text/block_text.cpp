#include "pdf_engine/text/block_text.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_support/bidi.hpp"
#include "folivane_support/hyphen_wrap.hpp"
#include "folivane_support/text.hpp"
#include "pdf_engine/text/page_turn.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::text {

namespace bidi = folivane_support::bidi;
namespace {

// The smallest gap between two spans, in font sizes, that is a word space
// (exclusive; inclusive for cell-path words).
constexpr double WORD_SPACE_GAP = 0.15;

// How far, in font sizes, a span must reach back into the one before it and
// how far their baselines must lie apart before the two count as separate
// lines drawn over each other rather than letters of one word. A baseline
// half an em away is no raised letter of a logo (the A of LaTeX reaches
// 0.36 em back, 0.21 em up) and needs less reach: labels along a slanted
// axis overlap their neighbours by a little under half an em.
constexpr double OVERLAID_REACH = 0.5;
constexpr double OVERLAID_RISE = 0.2;
constexpr double OVERLAID_SHORT_REACH = 0.3;
constexpr double OVERLAID_LINE_STEP = 0.5;

double dot(Vec2 d, double x, double y) { return d[0] * x + d[1] * y; }

// Where a span ends along direction d: its advance, or its last character box
// when that reaches further.
double end_along(const TextSpan& s, Vec2 d) {
    const double by_width = dot(d, s.x, s.y) + s.width;
    if (s.char_bounds.empty()) return by_width;
    const Box& b = s.char_bounds.back();
    return std::fmax(by_width, dot(d, b[0], b[1]) + (b[2] - b[0]));
}

bool all_marks(std::string_view text) {
    if (text.empty()) return false;
    // No ASCII character is a non-spacing mark.
    if (static_cast<unsigned char>(text[0]) < 0x80) return false;
    for (std::size_t pos = 0; pos < text.size();) {
        const chars::Decoded d = chars::decode_at(text, pos);
        if (bidi::class_of(d.c) != bidi::BidiClass::NSM) return false;
        pos += d.len;
    }
    return true;
}

// The right span's text without the word that the left span already ends
// with, when the two spans were drawn over each other's seam.
std::optional<std::string> seam_duplicate(const TextSpan& left, const TextSpan& right) {
    const std::size_t m = !right.char_bounds.empty() ? right.char_bounds.size() : span_char_count(right);
    if (m == 0) return std::nullopt;
    const Vec2 d = baseline_direction(left);
    const double overlap = end_along(left, d) - dot(d, right.x, right.y);
    if (overlap > right.width / static_cast<double>(m)) return std::nullopt;

    const std::string_view left_text = chars::trim_end(left.text);
    const std::string_view right_text = chars::trim_start(right.text);
    // Spans that touch are common (a change of font inside a word), and
    // most text is ASCII: there the characters are the bytes, and the test
    // reads them in place instead of decoding both texts into lists.
    const auto ascii = [](std::string_view t) {
        return std::all_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    if (ascii(left_text) && ascii(right_text)) {
        const auto alphanumeric = [](char c) { return chars::is_alphanumeric(static_cast<unsigned char>(c)); };
        for (std::size_t k = std::min(left_text.size(), right_text.size()); k >= 4; --k) {
            const std::size_t from = left_text.size() - k;
            if (left_text.substr(from) != right_text.substr(0, k)) continue;
            if (!std::all_of(right_text.begin(), right_text.begin() + static_cast<std::ptrdiff_t>(k), alphanumeric))
                continue;
            if (from > 0 && alphanumeric(left_text[from - 1])) continue;
            if (k < right_text.size() && alphanumeric(right_text[k])) continue;
            return std::string(right_text.substr(k));
        }
        return std::nullopt;
    }
    const std::vector<char32_t> a = chars::decode(left_text);
    const std::vector<char32_t> b = chars::decode(right_text);
    for (std::size_t k = std::min(a.size(), b.size()); k >= 4; --k) {
        const std::size_t from = a.size() - k;
        if (!std::equal(a.begin() + static_cast<std::ptrdiff_t>(from), a.end(), b.begin())) continue;
        if (!std::all_of(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(k), chars::is_alphanumeric)) continue;
        if (from > 0 && chars::is_alphanumeric(a[from - 1])) continue;
        if (k < b.size() && chars::is_alphanumeric(b[k])) continue;
        return chars::encode(std::vector<char32_t>(b.begin() + static_cast<std::ptrdiff_t>(k), b.end()));
    }
    return std::nullopt;
}

// A span starting inside the previous one sometimes brings the word space
// that belonged before it: "informa" + " tion".
std::optional<std::string> stray_leading_space(const TextSpan& left, const TextSpan& right) {
    const std::string_view r = right.text;
    if (r.size() < 2 || r[0] != ' ') return std::nullopt;
    if (!chars::is_lowercase(chars::decode_at(r, 1).c)) return std::nullopt;
    if (left.text.empty() || !chars::is_alphabetic(chars::last_of(left.text).c)) return std::nullopt;
    return std::string(r.substr(r.find_first_not_of(' ')));
}

// An accent or a mark that sits on a letter: drawn as its own glyph (TeX
// draws the accent before the letter and moves back under it) it overlaps
// the letter without starting a new word.
bool is_diacritic(char32_t c) {
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK:
        case U_MODIFIER_SYMBOL:
            return true;
        case U_MODIFIER_LETTER:
            return c >= 0x02B0 && c <= 0x02FF;
        default:
            return false;
    }
}

// Inked characters of the text's first (or last) word.
std::size_t edge_word_ink(std::string_view text, bool last) {
    const std::vector<char32_t> cs = chars::decode(text);
    std::size_t n = 0;
    for (std::size_t k = 0; k < cs.size(); ++k) {
        const char32_t c = last ? cs[cs.size() - 1 - k] : cs[k];
        if (chars::is_whitespace(c)) break;
        ++n;
    }
    return n;
}

// Two text lines drawn over each other (overlapping boxes on a slide, a label
// set into a neighbouring line) fall into one band when their baselines are a
// few points apart. A span that starts half an em or more inside the previous
// one (0.3 em when the baselines are half an em apart), on a baseline of its
// own, is such a line: glued on, its words and the
// previous span's last word would read as one ("thisminipageis"). Single
// glyphs at the seam (a letter of a logo, a raised mark), accents and marks
// set over their letter, and spans that bring their own white space at the
// seam are left to the gap rule.
bool overlaid_line(const TextSpan& left, const TextSpan& right, double gap) {
    const double size = left.font_size;
    if (!(size > 0.0)) return false;
    const double rise = std::fabs(right.y - left.y);
    if (!(rise >= OVERLAID_RISE * size)) return false;
    const double reach = rise >= OVERLAID_LINE_STEP * size ? OVERLAID_SHORT_REACH : OVERLAID_REACH;
    if (!(gap <= -reach * size)) return false;
    if (left.text.empty() || right.text.empty()) return false;
    const char32_t before = chars::last_of(left.text).c;
    const char32_t after = chars::decode_at(right.text, 0).c;
    if (chars::is_whitespace(before) || chars::is_whitespace(after)) return false;
    if (is_diacritic(before) || is_diacritic(after)) return false;
    return edge_word_ink(left.text, true) >= 2 && edge_word_ink(right.text, false) >= 2;
}

}  // namespace

std::string TextBlock::visual_text_with(std::span<const TextSpan> spans, bool cell_path_words) {
    if (spans.empty()) return {};
    if (spans.size() == 1) return spans[0].text;

    std::vector<Join> joins;
    joins.reserve(spans.size() - 1);
    const std::vector<std::optional<double>> curved = curved_line_gaps(spans);
    std::size_t anchor = 0;
    for (std::size_t i = 0; i + 1 < spans.size(); ++i) {
        const TextSpan& left = spans[i];
        const TextSpan& right = spans[i + 1];
        // A span of combining marks sits on the glyph before it: measure from
        // that glyph.
        if (!all_marks(left.text)) anchor = i;
        const Vec2 d = baseline_direction(spans[anchor]);
        double gap = dot(d, right.x, right.y) - end_along(spans[anchor], d);
        // A line set along a curve turns from span to span: measured along
        // the first one's way, a word space on the outside of a bend grew
        // ("D o e s") and one on the inside shrank to none ("isFun!"). It is
        // measured against the line's own glyph gap: letter-spaced, every
        // glyph stood a word space apart ("T h i s"); set on the inside of a
        // tight ring, glyphs overlap along their baselines and a word space
        // shrank below one ("enowfollowsome").
        if (!within_angle(d, baseline_direction(right), SAME_DIRECTION)) {
            if (anchor != i) {
                if (const auto step = curved_line_step(spans[anchor], right)) gap = step->along;
            } else if (!curved.empty() && curved[i]) {
                gap = *curved[i];
            }
        }
        if (gap <= 0.12 * left.font_size) {
            if (auto rest = seam_duplicate(left, right)) {
                joins.push_back(Join{Join::Replace{std::move(*rest)}});
                continue;
            }
        }
        if (gap < -0.1 * left.font_size) {
            if (auto rest = stray_leading_space(left, right)) {
                joins.push_back(Join{Join::Replace{std::move(*rest)}});
                continue;
            }
        }
        // A word space between spans starts above 0.15 em. Word spaces of
        // real fonts run from about 0.2 em (Minion 0.227, Times 0.25, less
        // when justified text is tightened) upwards; kerning, italic
        // corrections and a style switch inside a word stay well below 0.1.
        // A threshold of a quarter em glued words at every font switch with
        // a normal space ("there isno"). The glyph intake decides spaces
        // inside a span at the same 0.15 em when no typical advance is known.
        const double limit = WORD_SPACE_GAP * left.font_size;
        const bool space = (cell_path_words ? gap >= limit : gap > limit) || overlaid_line(left, right, gap);
        joins.push_back(Join{Join::Gap{gap, space}});
    }

    untrack_spaced_spans(spans, joins);

    // Sized once: a replacement is a part of the text it stands for (longer
    // only where a malformed byte reads as U+FFFD), and a join adds one
    // space at most.
    std::size_t size = joins.size();
    for (const TextSpan& s : spans) size += s.text.size();
    std::string out;
    out.reserve(size);
    out = spans[0].text;
    for (std::size_t i = 0; i < joins.size(); ++i) {
        if (const Join::Gap* g = joins[i].gap()) {
            // A span that brings its own space at the seam needs none added:
            // tagged exports draw the space between two runs as a glyph of
            // its own, where the untagged export leaves a gap.
            const std::string& next = spans[i + 1].text;
            if (g->space && !(out.empty() || out.back() == ' ') && !(!next.empty() && next.front() == ' ')) out += ' ';
            out += next;
        } else {
            out += std::get<Join::Replace>(joins[i].value).text;
        }
    }
    return out;
}

std::string TextBlock::text_with_cell_path_words(bool cell_path_words) const {
    return logical_text_of(spans, cell_path_words);
}

std::string logical_text_of(std::span<const TextSpan> spans, bool cell_path_words) {
    std::string visual = TextBlock::visual_text_with(spans, cell_path_words);
    // Right-to-left and Arabic-number characters start at U+0590, whose
    // UTF-8 lead bytes are 0xD6 and up: text without such a byte is already
    // in logical order, and most text is spared decoding it once more.
    const bool may_run_right_to_left =
        std::any_of(visual.begin(), visual.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0xD6; });
    if (!may_run_right_to_left) return visual;
    if (auto logical = bidi::logical_order(visual)) return std::move(*logical);
    return visual;
}

std::string TextBlock::text() const { return text_with_cell_path_words(false); }

bool is_hyphen_wrap_candidate(std::string_view left, std::string_view right) {
    // The hyphen-minus, the soft hyphen or U+2010 HYPHEN (which TeX's
    // fonts map their hyphen to): the callers drop the last character,
    // whatever its length. The one rule reads it with the three characters
    // before it, and the next line's first three.
    if (left.empty() || !folivane_support::text::is_wrap_hyphen(chars::last_of(left).c)) return false;
    std::u32string line_end;
    for (std::string_view before = left; line_end.size() < 4 && !before.empty();) {
        const chars::Last l = chars::last_of(before);
        line_end.insert(line_end.begin(), l.c);
        before = before.substr(0, l.pos);
    }
    std::u32string next_line;
    // A next line of fewer than three characters ends the reading at its end.
    for (std::string_view after = right; next_line.size() < 3 && !after.empty();) {
        const auto c = folivane_support::text::next_utf8(after);
        if (!c) break;
        next_line.push_back(*c);
    }
    return folivane_support::text::hyphen_wraps_word(line_end, next_line);
}

}  // namespace pdf_engine::text
