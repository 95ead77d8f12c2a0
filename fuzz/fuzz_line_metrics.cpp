// The input is a header byte and then records of eight bytes per span:
// line, column, size, text choice, width, style and two bytes of jitter.
// Positions mostly land on a grid so that gaps, gutters, initials and list
// markers line up; style bits swap in NaN, infinities and zero sizes. The
// spans go into lines, the lines into one builder state, and every measure,
// predicate, row helper and repair runs on them. Besides running clean: the
// repairs keep the state's lists in step and every text stays valid UTF-8.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "folivane_support/text.hpp"
#include "pdf_engine/blocks/builder_rows.hpp"
#include "pdf_engine/blocks/builder_state.hpp"
#include "pdf_engine/blocks/line_metrics.hpp"
#include "pdf_engine/blocks/line_predicates.hpp"

namespace {

using namespace pdf_engine::blocks;
using pdf_engine::text::HorizontalRule;
using pdf_engine::text::TextBlock;
using pdf_engine::text::TextSpan;

// Every entry is valid UTF-8, so an invalid text that check_text finds later was made by the code
// that joins, cuts or fuses these. The empty entry gives a span with no characters and zero width.
const char* const TEXTS[] = {"W",
                             "he quick brown fox",
                             "1.",
                             "2)",
                             "\xE2\x80\xA2",
                             "-",
                             " ",
                             "",
                             "iv.",
                             "(a)",
                             "and",
                             "the end.",
                             "Totals:",
                             "12.5",
                             "infor-",
                             "mation",
                             "\xE2\x80\x94",
                             "x\xCC\x81",
                             "\xD7\xA9\xD7\x9C",
                             "A.",
                             "n",
                             "Item text that is long enough"};
constexpr std::size_t TEXT_COUNT = sizeof(TEXTS) / sizeof(TEXTS[0]);

// Only the two lowest bits of b count. make_span relies on this: it passes r[6] for x and r[6] >>
// 2 for the font size, so one byte picks two odd values independently.
double odd_value(std::uint8_t b) {
    switch (b & 3) {
        case 0:
            return std::nan("");
        case 1:
            return std::numeric_limits<double>::infinity();
        case 2:
            return -std::numeric_limits<double>::infinity();
        default:
            return 0.0;
    }
}

// Reads r[0] to r[7], so the caller must have eight bytes left. Every field gets its ordinary
// finite value first; the high style bits then replace single fields at the end.
TextSpan make_span(const std::uint8_t* r) {
    TextSpan s;
    s.text = TEXTS[r[3] % TEXT_COUNT];
    const double size = 4.0 + (r[2] % 32);
    // Columns are 12 units apart and the jitter runs from -4 to just under 4, so neighbouring
    // columns keep their order. With r[1] = 3 and r[6] = 160, x is 40 + 36 + 1 = 77.
    s.x = 40.0 + 12.0 * (r[1] % 40) + (static_cast<int>(r[6]) - 128) / 32.0;
    // y falls as the row number grows, so higher rows are further down the page. The jitter stays
    // within 2 units either way, well below the 12 unit row step: r[0] = 2 and r[7] = 128 give
    // exactly 676.
    s.y = 700.0 - 12.0 * (r[0] % 32) + (static_cast<int>(r[7]) - 128) / 64.0;
    s.font_size = size;
    s.height = size;
    std::size_t chars = 0;
    // Counts code points by leaving out UTF-8 continuation bytes, so a two-byte letter gets one
    // box and not two.
    for (const char c : s.text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    // r[4] scales an advance of half the font size per character: 0 gives no width, 128 the plain
    // advance and 255 almost twice that. At size 10, four characters and r[4] = 128 the width is
    // 20.
    s.width = 0.5 * size * static_cast<double>(chars) * (r[4] / 128.0);
    s.is_bold = (r[5] & 1) != 0;
    if (r[5] & 2) s.font_name = (r[5] & 4) ? "ZapfDingbats" : "Helvetica";
    // With this bit set the span has no character boxes, so the measures must also cope with a
    // span that has only its position and width.
    if ((r[5] & 8) == 0) {
        const double cw = chars > 0 ? s.width / static_cast<double>(chars) : 0.0;
        for (std::size_t i = 0; i < chars; ++i) {
            // The boxes split the width evenly from the span's left edge. They are filled before
            // the odd values go in, so a span can have a NaN or infinite x beside finite boxes.
            const double x0 = s.x + cw * static_cast<double>(i);
            s.char_bounds.push_back({x0, s.y - 0.2 * size, x0 + cw, s.y + 0.8 * size});
        }
    }
    if (r[5] & 16) s.x = odd_value(r[6]);
    if (r[5] & 32) s.y = odd_value(r[7]);
    if (r[5] & 64) s.font_size = odd_value(r[6] >> 2);
    if (r[5] & 128) s.width = odd_value(r[7] >> 2);
    return s;
}

void check_text(const std::string& text) {
    if (!folivane_support::text::is_valid_utf8(text)) std::abort();
}

void check_state(const BuilderState& st) {
    const std::size_t n = st.lines.size();
    if (st.line_group.size() != n) std::abort();
    std::size_t covered = 0;
    for (const LineRange& r : st.ranges) {
        if (r.first != covered || r.end <= r.first) std::abort();
        covered = r.end;
    }
    if (covered != n || st.range_is_table.size() != st.ranges.size()) std::abort();
    for (const TextBlock* l : st.lines)
        if (l == nullptr || l->spans.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One header byte and at most 2048 records of eight bytes. A tail shorter than a record is
    // left out by the loop below.
    if (size < 1 || size > 8 * 2048 + 1) return 0;
    const std::uint8_t header = data[0];
    const bool cell_path_words = (header & 1) != 0;

    // Spans go into the line of their first byte (at most 32 lines), lines
    // into groups of four.
    std::vector<TextBlock> lines(32);
    std::vector<HorizontalRule> rules;
    for (std::size_t at = 1; at + 8 <= size; at += 8) {
        const std::uint8_t* r = data + at;
        // A text choice of 255 makes the record a horizontal rule instead of a span. Rules sit on
        // a 6 unit step, half that of the lines, so they fall both on baselines and midway between
        // them; r[4] = 0 gives a rule of no length.
        if (r[3] == 255) {
            const double x0 = 40.0 + 5.0 * r[1];
            rules.push_back({x0, x0 + 3.0 * r[4], 700.0 - 6.0 * (r[0] % 130)});
            continue;
        }
        // The same r[0] % 32 also sets y in make_span, so the spans of one line share a baseline
        // but for jitter and odd values. They stay in input order, not sorted by x.
        lines[r[0] % 32].spans.push_back(make_span(r));
    }
    // Must come before any address is taken, because erasing moves the lines that remain.
    // check_state also counts a line without spans as an error.
    std::erase_if(lines, [](const TextBlock& l) { return l.spans.empty(); });
    if (lines.empty()) return 0;

    BuilderState st;
    st.cell_path_words = cell_path_words;
    st.rules = rules;
    // Thirty-two lines in groups of four need indices 0 to 7 at most, so these nine flags cover
    // every group number given below.
    st.group_is_table = {false, true, false, false, true, false, false, false, false};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The state holds pointers into the local vector, which must not grow or shrink from here
        // on.
        st.lines.push_back(&lines[i]);
        st.line_group.push_back(i / 4);
    }
    rebuild_ranges(st);
    fuse_lone_markers(st);
    check_state(st);
    measure_lines(st);
    // Read only after the markers are fused and the lines measured, so every index below refers to
    // the list as it now stands.
    const std::size_t n = st.lines.size();
    if (st.metrics.size() != n) std::abort();

    for (std::size_t i = 0; i < n; ++i) {
        const LineMetrics& m = st.metrics[i];
        check_text(m.text);
        // The prefix length may equal the text size, when the prefix is the whole text, but not
        // exceed it. The displaced span index is checked only when the displaced flag is set.
        if (m.prefix_len > m.text.size()) std::abort();
        if (m.displaced && m.displaced_span >= st.lines[i]->spans.size()) std::abort();
        (void)m.ends_sentence();
        (void)ends_terminally(m.text);
        (void)opens_lowercase(m.text);
        (void)runs_on(m.text);
        (void)lone_marker_glyph(st.lines[i]->spans);
        (void)cell_starts(m);
        if (i + 1 < n) {
            (void)wrapped_before(m, st.metrics[i + 1], m.right + 30.0);
            // The pair is built by hand from two neighbouring metrics: the upper line gets its
            // left edge as both left and start, the lower one its start as both.
            JoinLine a, b;
            a.text = m.text;
            a.left = a.start = m.left;
            a.right = m.right;
            a.baseline = m.baseline;
            a.top = m.top;
            a.bottom = m.bottom;
            a.size = m.size;
            const LineMetrics& c = st.metrics[i + 1];
            b.text = c.text;
            b.left = b.start = c.start;
            b.right = c.right;
            b.baseline = c.baseline;
            b.top = c.top;
            b.bottom = c.bottom;
            b.size = c.size;
            (void)narrow_column_pair_joins(a, (header & 2) != 0, b, rules, m.size * 1.2, m.right + 50.0);
        }
    }
    std::vector<std::size_t> all(n);
    for (std::size_t i = 0; i < n; ++i) all[i] = i;
    (void)leading_of(st.metrics, all, 12.0);
    (void)run_leading(st.metrics, 0.0);
    (void)column_body(st.metrics);
    (void)continues_start(st.metrics, all);
    (void)continues_right(st.metrics, all, 0.0);
    (void)dominant_size(st.metrics);
    // Stacks are half-open ranges of line numbers; each must hold at least one line and end within
    // the list.
    for (const LineRange& stack : column_stacks(st.metrics, st.ranges))
        if (stack.end > n || stack.first >= stack.end) std::abort();

    // Rows of each range, and a table over the first range whose cells name
    // spans the input chooses (some out of range).
    for (const LineRange& range : st.ranges) {
        const auto bases = table_rows::baselines(st.metrics, range, (header & 4) != 0);
        (void)table_rows::gaps(bases);
        // Unfolding may cut a range into rows but must not reach into the lines of a neighbouring
        // range.
        for (const LineRange& row : table_rows::unfold_whole_lines(range, st.metrics))
            if (row.first < range.first || row.end > range.end) std::abort();
        (void)table_rows::row_record(range, st.metrics);
    }
    pdf_engine::tables::Table table;
    // The top three header bits give a source from 0 to 7; they are apart from bits 0 to 3, which
    // steer the other choices.
    table.source = header >> 5;
    for (std::size_t at = 1, k = 0; at + 8 <= size && k < 64; at += 8, ++k) {
        pdf_engine::tables::Cell cell;
        // Each reference is a line and a span number. Taking the byte modulo n + 1 lets the line
        // be n, one past the last: with n = 5, byte 11 gives 5. The span number runs to 3 whatever
        // the line holds.
        cell.spans = {{data[at] % (n + 1), data[at + 1] % 4}, {data[at + 2] % (n + 1), data[at + 3] % 4}};
        cell.row = data[at + 4];
        table.cells.push_back(cell);
    }
    for (const Block& b : table_rows::cell_blocks(table, st.lines, 0, cell_path_words)) check_text(b.text);

    // The gutter split, with the lines of one range taken by a table.
    st.consumed.assign(n, false);
    if (header & 8) {
        // A first range exists as long as there is a line, since check_state has found that the
        // ranges cover them all.
        const LineRange& r = st.ranges.front();
        for (std::size_t i = r.first; i < r.end; ++i) st.consumed[i] = true;
        pdf_engine::tables::Table taken;
        pdf_engine::tables::Cell cell;
        // Names the first span of the range's first line, which exists because no line is without
        // spans. The group is keyed by the same line number, which gives the check after the split
        // two numbers to compare.
        cell.spans = {{r.first, 0}};
        taken.cells = {cell};
        st.groups.emplace_back(r.first, Group(std::in_place_index<1>, taken));
    }
    // A split can add lines and so shift the numbers of those after it. The state is checked again
    // in full, and the metrics and consumed flags must still have one entry per line.
    split_fused_lines(st);
    check_state(st);
    if (st.metrics.size() != st.lines.size() || st.consumed.size() != st.lines.size()) std::abort();
    for (const GroupEntry& g : st.groups) {
        const auto& cell = std::get<1>(g.second).cells.front();
        const auto [line, span] = cell.spans.front();
        // The group's key and the line in its cell must have moved together and still point at a
        // consumed line with that span. If only one of them were shifted, the two would disagree
        // here.
        if (g.first != line || line >= st.lines.size() || !st.consumed[line] || span >= st.lines[line]->spans.size())
            std::abort();
    }
    return 0;
}
