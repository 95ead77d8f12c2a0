/*
 * Glues the pieces of one heading back together after blocks have been given their kinds. Two
 * independent passes walk the blocks in order, each comparing the current block with the last one
 * kept: one takes a short subtitle into the heading above it, the other joins the lines of a
 * wrapped heading. The join tests change nothing; a pass that gets a yes merges the block into the
 * kept one, so the next test sees the grown text, spans and box.
 */
#include "pdf_engine/blocks/heading_joins.hpp"

#include <algorithm>
#include <cmath>

#include "text/char_props.hpp"
#include "text/total_order.hpp"

namespace pdf_engine::blocks {

namespace chars = pdf_engine::text::chars;

namespace {

bool is_heading(const Block& b) { return std::holds_alternative<Heading>(b.kind); }
bool is_paragraph(const Block& b) { return std::holds_alternative<Paragraph>(b.kind); }

// The last character of the text without trailing white space; 0 when none.
char32_t last_char(std::string_view text) {
    const auto t = chars::trim_end(text);
    return t.empty() ? 0 : chars::last_of(t).c;
}

bool ends_with_one_of(std::string_view text, std::u32string_view set) {
    const char32_t c = last_char(text);
    return c != 0 && set.find(c) != std::u32string_view::npos;
}

std::size_t word_count(std::string_view text) { return chars::words(text).size(); }

// Left edges or centres within one unit. Boxes spanning 100 to 300 and 150 to 250 share the centre
// 200, so a centred line passes although its left edge is 50 off.
bool aligned(const Block& a, const Block& b) {
    if (std::fabs(a.bbox[0] - b.bbox[0]) <= 1.0) return true;
    const double ca = (a.bbox[0] + a.bbox[2]) / 2.0;
    const double cb = (b.bbox[0] + b.bbox[2]) / 2.0;
    return std::fabs(ca - cb) <= 1.0;
}

// From the upper block to the lower one; negative when they overlap.
double gap_between(const Block& upper, const Block& lower) { return upper.bbox[1] - lower.bbox[3]; }

// Rounding to the nearest half lets sizes be compared with plain equality: 11.8 and 12.1 both give
// 12.0, while 11.7 gives 11.5.
double rounded_size(const Block& b) { return std::round(2.0 * median_span_size(b.spans)) / 2.0; }

// Counts spans, not characters, and exactly half is enough. No spans at all would also give true,
// so callers rule that out first.
bool bold_majority(const Block& b) {
    const auto n = std::count_if(b.spans.begin(), b.spans.end(), [](const TextSpan& s) { return s.is_bold; });
    return 2 * static_cast<std::size_t>(n) >= b.spans.size();
}

bool italic_majority(const Block& b) {
    const auto n = std::count_if(b.spans.begin(), b.spans.end(), [](const TextSpan& s) { return s.is_italic; });
    return 2 * static_cast<std::size_t>(n) >= b.spans.size();
}

// cur goes into prev: one space and its text, its spans at the end, the
// union of the boxes (a coordinate that is not a number does not count).
void join_into(Block& prev, Block& cur) {
    prev.text += ' ';
    prev.text += cur.text;
    // The spans are moved out, so cur must not be used once it has been joined.
    prev.spans.insert(prev.spans.end(), std::make_move_iterator(cur.spans.begin()),
                      std::make_move_iterator(cur.spans.end()));
    const auto lo = [](double x, double y) { return std::isnan(y) ? x : std::isnan(x) ? y : std::min(x, y); };
    const auto hi = [](double x, double y) { return std::isnan(y) ? x : std::isnan(x) ? y : std::max(x, y); };
    prev.bbox = {lo(prev.bbox[0], cur.bbox[0]), lo(prev.bbox[1], cur.bbox[1]), hi(prev.bbox[2], cur.bbox[2]),
                 hi(prev.bbox[3], cur.bbox[3])};
}

void renumber(std::vector<Block>& blocks) {
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i].reading_index = i;
}

bool subtitle_joins(const Block& prev, const Block& cur, double h) {
    if (!is_heading(prev) || (!is_paragraph(cur) && !is_heading(cur)) || prev.page != cur.page) return false;
    if (!aligned(prev, cur)) return false;
    const double gap = gap_between(prev, cur);
    // A heading of size 16 allows a gap of 4. Without a usable size the limit is a fixed 2.5.
    const double limit = h > 0 ? 0.25 * h : 2.5;
    // Written as a negated range so that a gap that is not a number refuses the join.
    if (!(gap >= 0 && gap <= limit)) return false;
    if (!(median_span_size(cur.spans) <= h + 0.5)) return false;
    if (word_count(cur.text) > 10) return false;
    constexpr std::u32string_view CLOSERS = U"!.:?";
    if (ends_with_one_of(prev.text, CLOSERS) || ends_with_one_of(cur.text, CLOSERS)) return false;
    return !opens_with_a_list_marker(cur.text);
}

bool heading_line_joins(const Block& prev, const Block& cur, std::size_t lines) {
    const bool prev_ok = is_paragraph(prev) || is_heading(prev);
    const bool cur_ok = is_paragraph(cur) || is_heading(cur);
    if (!prev_ok || !cur_ok || (!is_heading(prev) && !is_heading(cur))) return false;
    // The count starts at 1 for a kept block, so at most three blocks end up in one heading.
    if (prev.page != cur.page || lines >= 3) return false;
    if (prev.spans.empty() || cur.spans.empty()) return false;
    const double size = rounded_size(prev);
    if (size != rounded_size(cur)) return false;
    if (bold_majority(prev) != bold_majority(cur) || italic_majority(prev) != italic_majority(cur)) return false;
    const double gap = gap_between(prev, cur);
    const double limit = size > 0 ? 0.5 * size : 5.0;
    // A slight overlap of up to 0.5 is tolerated here, unlike for subtitles; at size 12 the gap
    // may reach 6.
    if (!(gap >= -0.5 && gap <= limit)) return false;
    if (!aligned(prev, cur)) return false;
    if (ends_with_one_of(prev.text, U"!.;?")) return false;
    // Only a paragraph is held to this: a block already classed as a heading may end in a full
    // stop or colon and still join.
    if (!is_heading(cur) && ends_like_a_sentence_or_a_label(cur.text)) return false;
    if (opens_with_a_list_marker(cur.text)) return false;
    // The upper count includes lines joined earlier, so the limit holds for the whole heading.
    return word_count(prev.text) + word_count(cur.text) <= 20;
}

// Unicode white space; the ASCII controls tab to carriage return included.
bool is_space(char32_t c) { return chars::is_whitespace(c); }

}  // namespace

double median_span_size(std::span<const TextSpan> spans) {
    if (spans.empty()) return 0.0;
    std::vector<double> sizes;
    sizes.reserve(spans.size());
    for (const auto& s : spans) sizes.push_back(s.font_size);
    text::sort_total(sizes);
    const std::size_t n = sizes.size();
    // An even count averages the two middle sizes: 10 and 12 give 11.
    return n % 2 == 1 ? sizes[n / 2] : (sizes[n / 2 - 1] + sizes[n / 2]) / 2.0;
}

bool opens_with_a_list_marker(std::string_view text) {
    std::string_view t = chars::trim_start(text);
    if (t.empty()) return false;
    if (t.front() == '(') {
        t.remove_prefix(1);
        if (t.empty()) return false;
    }
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t digits = 0;
    while (digits < t.size() && is_digit(t[digits])) ++digits;
    // Leading digits settle the answer here. "12. Scope" and "1.5 Scope" count as markers, "2024.
    // Report" does not because it has four digits.
    if (digits > 0) return digits <= 3 && digits < t.size() && (t[digits] == '.' || t[digits] == ')');
    const auto space_at = [&](std::size_t at) { return at < t.size() && is_space(chars::decode_at(t, at).c); };
    // The white space after the mark is required, so "a) item" is a marker but "e.g. this" is not.
    if (t.front() >= 'a' && t.front() <= 'z') return t.size() > 1 && (t[1] == '.' || t[1] == ')') && space_at(2);
    const auto first = chars::decode_at(t, 0);
    switch (first.c) {
        case U'\u2022':
        case U'\u25AA':
        case U'\u25A0':
        case U'\u25CF':
        case U'\u2013':
        case U'\u2014':
        case U'*':
        case U'-':
            // The offset is the bullet's length in bytes, as most of these characters take
            // several. A bullet with nothing after it is no marker.
            return space_at(first.len);
        default:
            return false;
    }
}

bool ends_like_a_sentence_or_a_label(std::string_view text) {
    switch (last_char(text)) {
        case U'!':
        case U'.':
        case U':':
        case U';':
        case U'?':
            return true;
        default:
            return false;
    }
}

void join_heading_subtitles(std::vector<Block>& blocks) {
    std::vector<Block> out;
    out.reserve(blocks.size());
    double h = 0.0;
    bool joined = false;
    for (auto& cur : blocks) {
        if (!out.empty() && subtitle_joins(out.back(), cur, h)) {
            join_into(out.back(), cur);
            joined = true;
            continue;
        }
        // Set only when a block is kept, so after a join the limits still follow the original
        // heading's size, not a median mixed with the subtitle's spans.
        h = is_heading(cur) ? median_span_size(cur.spans) : 0.0;
        out.push_back(std::move(cur));
    }
    if (joined) renumber(out);
    blocks = std::move(out);
}

void join_heading_lines(std::vector<Block>& blocks) {
    std::vector<Block> out;
    out.reserve(blocks.size());
    std::size_t lines = 0;
    bool joined = false;
    for (auto& cur : blocks) {
        if (!out.empty() && heading_line_joins(out.back(), cur, lines)) {
            Block& prev = out.back();
            // A paragraph above a heading line takes over that heading's kind; when both are
            // headings, the upper one's kind stands.
            if (!is_heading(prev)) {
                // A block given another kind drops the table facts it carried.
                prev.kind = cur.kind;
                prev.table_measures.reset();
                prev.score.reset();
            }
            join_into(prev, cur);
            ++lines;
            joined = true;
            continue;
        }
        lines = 1;
        out.push_back(std::move(cur));
    }
    if (joined) renumber(out);
    blocks = std::move(out);
}

}  // namespace pdf_engine::blocks
