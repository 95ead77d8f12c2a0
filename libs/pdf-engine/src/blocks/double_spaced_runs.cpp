#include "pdf_engine/blocks/double_spaced_runs.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "pdf_engine/text/block_lines.hpp"
#include "pdf_engine/text/block_text.hpp"
#include "pdf_engine/text/markers.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::document {

using blocks::Block;
namespace chars = pdf_engine::text::chars;

namespace {

bool is_paragraph(const Block& b) { return std::holds_alternative<blocks::Paragraph>(b.kind); }

// Every span on one baseline, baselines taken to the nearest half point.
bool is_one_line(const Block& b) {
    if (b.spans.empty()) return false;
    const double first = std::round(2.0 * b.spans.front().y) / 2.0;
    return std::all_of(b.spans.begin(), b.spans.end(),
                       [&](const blocks::TextSpan& s) { return std::round(2.0 * s.y) / 2.0 == first; });
}

bool is_line_block(const Block& b) { return is_paragraph(b) && is_one_line(b); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t count_while(std::string_view t, std::size_t at, bool (*pred)(char)) {
    std::size_t n = 0;
    while (at + n < t.size() && pred(t[at + n])) ++n;
    return n;
}

bool space_at(std::string_view t, std::size_t at) {
    return at < t.size() && chars::is_whitespace(chars::decode_at(t, at).c);
}

// The trimmed line opens a list item, a reference or a numbered section.
bool opens_with_marker(std::string_view t) {
    // "[123]" to "[12345]".
    if (!t.empty() && t[0] == '[') {
        const std::size_t n = count_while(t, 1, is_digit);
        if (n >= 3 && n <= 5 && 1 + n < t.size() && t[1 + n] == ']') return true;
    }
    const std::size_t open = !t.empty() && t[0] == '(' ? 1 : 0;
    // "1." "(12)" "123)".
    {
        const std::size_t n = count_while(t, open, is_digit);
        if (n >= 1 && n <= 3 && open + n < t.size() && (t[open + n] == ')' || t[open + n] == '.')) return true;
    }
    // "a) " "(b) " "c. ".
    if (open < t.size() && t[open] >= 'a' && t[open] <= 'z' && open + 1 < t.size() &&
        (t[open + 1] == ')' || t[open + 1] == '.') && space_at(t, open + 2))
        return true;
    // "IV. ".
    {
        const std::size_t n = count_while(t, 0, [](char c) { return c == 'I' || c == 'V' || c == 'X'; });
        if (n >= 1 && n <= 4 && n < t.size() && t[n] == '.' && space_at(t, n + 1)) return true;
    }
    if (!t.empty()) {
        const auto first = chars::decode_at(t, 0);
        switch (first.c) {
            case U'*':
            case U'-':
            case U'\u2013':
            case U'\u2014':
            case U'\u2022':
            case U'\u25A0':
            case U'\u25AA':
            case U'\u25CF':
                if (space_at(t, first.len)) return true;
                break;
            default:
                break;
        }
    }
    if (t.starts_with("\u00A7") || t.starts_with("Art.")) return true;
    // "2 Methods": a section number, white space, a capital.
    {
        const std::size_t n = count_while(t, 0, is_digit);
        if (n >= 1 && n <= 4) {
            std::size_t at = n;
            bool spaced = false;
            while (space_at(t, at)) {
                at += chars::decode_at(t, at).len;
                spaced = true;
            }
            if (spaced && at < t.size() && t[at] >= 'A' && t[at] <= 'Z') return true;
        }
    }
    return false;
}

// A colon with something after it: a label and its value.
bool has_inner_colon(std::string_view t) {
    for (std::size_t at = t.find(':'); at != std::string_view::npos; at = t.find(':', at + 1))
        if (!chars::trim(t.substr(at + 1)).empty()) return true;
    return false;
}

bool ends_with(std::string_view t, std::string_view set) { return !t.empty() && set.find(t.back()) != set.npos; }

bool opens_with_capital(std::string_view t) {
    if (t.empty()) return false;
    const char32_t c = chars::decode_at(t, 0).c;
    return (c >= 'A' && c <= 'Z') || chars::is_uppercase(c);
}

double normalised_gap(const Block& upper, const Block& lower, double upper_size) {
    const double s = upper_size > 0 ? upper_size : 10.0;
    return (upper.bbox[1] - lower.bbox[3]) / s;
}

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// The width of the first word of a line, estimated from its first span's
// width per character; 0 when there is nothing to measure.
double first_word_width(const Block& q) {
    if (q.spans.empty()) return 0.0;
    const auto& s = q.spans.front();
    const std::string_view text = chars::trim_start(s.text);
    const std::size_t total = chars::count(s.text);
    if (total == 0 || !(s.width > 0.0)) return 0.0;
    std::size_t word = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto d = chars::decode_at(text, at);
        if (chars::is_whitespace(d.c)) break;
        ++word;
        at += d.len;
    }
    return s.width * static_cast<double>(word) / static_cast<double>(total);
}

// Line t is full: it reaches the run's right edge, or (in ragged-right
// text, whose lines end anywhere) the next line's first word would not
// have fitted after it, so the line broke for want of room and not at the
// end of a paragraph.
bool is_full(const Block& t, const Block& q, double size_t_, double maxright) {
    const double w = size_t_ > 0 ? 1.5 * size_t_ : 15.0;
    if (t.bbox[2] >= maxright - w) return true;
    const double space = size_t_ > 0 ? 0.25 * size_t_ : 2.5;
    const double word = first_word_width(q);
    return word > 0.0 && t.bbox[2] + space + word > maxright;
}

// Line q continues line t of a double-spaced run. `spaced`: the run sets
// its paragraphs apart by wider gaps, and the gap between t and q is the
// run's ordinary line gap.
bool joins(const Block& t, const Block& q, double size_t_, double maxright, double gap, double limit, bool spaced) {
    if (!is_full(t, q, size_t_, maxright)) return false;
    if (!(gap <= limit)) return false;
    const std::string_view tt = chars::trim(t.text);
    const std::string_view qt = chars::trim(q.text);
    if (opens_with_marker(qt)) return false;
    if (text::ends_in_digit(tt)) return false;
    if (has_inner_colon(tt)) return false;
    if (!qt.empty() && qt.back() == ':') return false;
    // Where the gaps tell the paragraphs apart, a full line that ends a
    // sentence before a capital, or a line of few words (a justified line
    // of a narrow column), is a line inside a paragraph: the gap after a
    // paragraph's last line would be wider.
    if (spaced) return true;
    if (chars::words(qt).size() <= 3 && !ends_with(qt, ";?!,.")) return false;
    if (ends_with(tt, ".!?") && opens_with_capital(qt)) return false;
    return true;
}

void absorb(Block& merged, const Block& q) {
    const std::string_view qt = chars::trim(q.text);
    if (text::is_hyphen_wrap_candidate(merged.text, qt)) {
        merged.text.resize(chars::last_of(merged.text).pos);
    } else {
        merged.text += ' ';
    }
    merged.text += qt;
    merged.spans.insert(merged.spans.end(), q.spans.begin(), q.spans.end());
    auto& m = merged.bbox;
    const auto& b = q.bbox;
    if (!std::isnan(b[0])) m[0] = std::min(m[0], b[0]);
    if (!std::isnan(b[1])) m[1] = std::min(m[1], b[1]);
    if (!std::isnan(b[2])) m[2] = std::max(m[2], b[2]);
    if (!std::isnan(b[3])) m[3] = std::max(m[3], b[3]);
}

}  // namespace

std::vector<Block> join_double_spaced_runs(std::vector<Block> blocks, std::size_t base) {
    // Sizes are only ever read for one-line paragraphs, the members of runs.
    std::vector<bool> line(blocks.size());
    std::vector<double> size(blocks.size(), 0.0);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        line[i] = is_line_block(blocks[i]);
        if (line[i]) size[i] = text::block_size(blocks[i]);
    }

    std::vector<Block> out;
    out.reserve(blocks.size());
    std::size_t d = 0;
    while (d < blocks.size()) {
        if (!line[d]) {
            out.push_back(std::move(blocks[d++]));
            continue;
        }
        std::size_t end = d + 1;  // the run is [d, end)
        while (end < blocks.size()) {
            const std::size_t last = end - 1;
            const Block& f = blocks[end];
            if (f.page != blocks[last].page || !line[end]) break;
            if (!(std::fabs(size[end] - size[last]) <= 0.5)) break;
            const double edge = size[last] > 0 ? 0.5 * size[last] : 5.0;
            if (!(std::fabs(f.bbox[0] - blocks[d].bbox[0]) <= edge)) break;
            const double gap = normalised_gap(blocks[last], f, size[last]);
            if (!(gap >= 0.6 && gap <= 3.0)) break;
            ++end;
        }
        if (end - d == 1) {
            out.push_back(std::move(blocks[d++]));
            continue;
        }
        std::vector<double> gaps;
        double maxright = -INFINITY;
        for (std::size_t k = d; k < end; ++k) {
            if (k > d) gaps.push_back(normalised_gap(blocks[k - 1], blocks[k], size[k - 1]));
            if (!std::isnan(blocks[k].bbox[2])) maxright = std::max(maxright, blocks[k].bbox[2]);
        }
        const double median = median_of(gaps);
        const double limit = 1.5 * median;
        // Paragraph spacing shows when some gap of the run stands well
        // above the median line gap; and the run's right edge is a measure
        // line only when several lines reach it (in a run of one-line
        // paragraphs the widest of them is its own right edge).
        std::size_t reaching = 0;
        for (std::size_t k = d; k < end; ++k) {
            const double w = size[k] > 0 ? 1.5 * size[k] : 15.0;
            if (blocks[k].bbox[2] >= maxright - w) ++reaching;
        }
        const bool paragraph_gaps =
            reaching >= 3 && std::any_of(gaps.begin(), gaps.end(), [&](double g) { return g >= 1.3 * median; });
        Block merged = blocks[d];
        for (std::size_t k = d + 1; k < end; ++k) {
            const Block& t = blocks[k - 1];
            const Block& q = blocks[k];
            const double gap = gaps[k - d - 1];
            const bool spaced = paragraph_gaps && median > 0 && gap <= 1.1 * median;
            if (joins(t, q, size[k - 1], maxright, gap, limit, spaced)) {
                absorb(merged, q);
            } else {
                out.push_back(std::move(merged));
                merged = q;
            }
        }
        out.push_back(std::move(merged));
        d = end;
    }
    for (std::size_t i = 0; i < out.size(); ++i) out[i].reading_index = base + i;
    return out;
}

}  // namespace pdf_engine::document
