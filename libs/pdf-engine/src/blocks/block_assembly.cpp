// What the paragraph builder does with the walk's paragraphs: runs of
// hanging-indent entries, single lines of narrow columns joined after all,
// and one paragraph or list-item block per paragraph.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "blocks/span_measures.hpp"
#include "pdf_engine/blocks/builder_state.hpp"
#include "pdf_engine/blocks/line_predicates.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::blocks {

namespace {

namespace chars = pdf_engine::text::chars;

using detail::INF;

// The column run holding a line, if any (runs are in line order and do not
// overlap).
const ColumnRun* run_of(const BuilderState& st, std::size_t line, std::size_t* index = nullptr) {
    const auto it = std::upper_bound(st.runs.begin(), st.runs.end(), line,
                                     [](std::size_t l, const ColumnRun& r) { return l < r.first_line; });
    if (it == st.runs.begin()) return nullptr;
    const auto run = std::prev(it);
    if (line >= run->end_line) return nullptr;
    if (index) *index = static_cast<std::size_t>(run - st.runs.begin());
    return &*run;
}

// Copies what the pair test reads into one record. The face stays at its default when the spans
// have no dominant face, and `opens_item` is the caller's verdict, since hanging entries are known
// to the state and not to the metrics.
JoinLine join_line(const BuilderState& st, std::size_t line, bool opens_item) {
    const LineMetrics& m = st.metrics[line];
    JoinLine j;
    if (const auto face = dominant_face_of_spans(st.lines[line]->spans)) j.face = std::string(*face);
    j.text = m.text;
    j.left = m.left;
    j.start = m.start;
    j.right = m.right;
    j.baseline = m.baseline;
    j.top = m.top;
    j.bottom = m.bottom;
    j.size = m.size;
    j.bold = m.bold;
    j.opens_item = opens_item;
    j.tabular = m.tabular;
    return j;
}

// Upper median of the baseline steps between consecutive lines.
double median_step(const BuilderState& st, const ParagraphLines& lines) {
    std::vector<double> steps;
    for (std::size_t k = 0; k + 1 < lines.size(); ++k)
        steps.push_back(st.metrics[lines[k]].baseline - st.metrics[lines[k + 1]].baseline);
    // NaN has no place in an ordering, so it must go before the sort; if nothing is left the
    // median is NaN.
    std::erase_if(steps, [](double v) { return std::isnan(v); });
    if (steps.empty()) return std::numeric_limits<double>::quiet_NaN();
    std::sort(steps.begin(), steps.end());
    // For an even count this takes the larger middle value: steps 10, 12, 14, 30 give index 2, so
    // 14.
    return steps[steps.size() / 2];
}

// The first `len` bytes of the text when they end on a character boundary,
// else nothing.
std::string_view prefix_on_boundary(std::string_view text, std::size_t len) {
    if (len > text.size()) return {};
    // A byte of the form 10xxxxxx continues a UTF-8 character, so a cut in front of it would split
    // one. The size test comes first because there is no byte to look at when `len` equals the
    // text's length.
    if (len < text.size() && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80) return {};
    return text.substr(0, len);
}

}  // namespace

// Classifies each paragraph as hanging, neutral or neither, then looks for stretches of the first
// two and records the first line of each entry. Each paragraph must hold a line.
// `join_narrow_columns` and `assemble_paragraph` read the set filled here, so it has to be filled
// before they run.
void mark_hanging_entries(BuilderState& st, const ColumnRun& run, std::span<const ParagraphLines> paragraphs) {
    const auto& m = st.metrics;
    const std::size_t n = paragraphs.size();
    std::vector<bool> hanging(n, false);
    std::vector<bool> neutral(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        const ParagraphLines& p = paragraphs[i];
        const LineMetrics& first = m[p.front()];
        const double size = first.size;
        // At size 10 a first line may start up to 8 units right of the body's left edge and still
        // count as unindented.
        const bool unindented = first.start - run.body_left <= 0.8 * size;
        if (p.size() == 1) {
            neutral[i] = unindented;
            continue;
        }
        const LineMetrics& second = m[p[1]];
        // The comparisons are negated so that a NaN size or start rejects the paragraph too.
        if (!(size > 0.0) || !unindented || !(second.start - first.start > 0.8 * size)) continue;
        // The remaining lines must share the second line's start: at size 10, within 3.5 units of
        // it.
        hanging[i] = std::all_of(p.begin() + 1, p.end(),
                                 [&](std::size_t l) { return std::abs(m[l].start - second.start) <= 0.35 * size; });
    }
    std::size_t i = 0;
    while (i < n) {
        std::size_t j = i;
        std::size_t h = 0;
        while (j < n && (hanging[j] || neutral[j])) {
            if (hanging[j]) ++h;
            ++j;
        }
        // Neutral one-liners at either end do not belong to the run.
        std::size_t a = i;
        std::size_t b = j;
        while (a < b && !hanging[a]) ++a;
        while (b > a && !hanging[b - 1]) --b;
        // Trimming drops neutral entries alone, so `h` still counts the hanging ones in [a, b).
        // Three hanging entries carry a stretch of six (6 >= 6) but not one of seven (6 < 7).
        if (h >= 3 && 2 * h >= b - a) {
            // One-liners enclosed by hanging entries are recorded as well: they are entries too
            // short to wrap.
            for (std::size_t k = a; k < b; ++k) st.hanging_entries.insert(paragraphs[k].front());
        }
        // When nothing matched at `i`, j equals i, and without the extra step the loop would never
        // end.
        i = j > i ? j : i + 1;
    }
}

// Holds back one paragraph at a time in `pending` and lets following single lines grow it;
// whatever cannot join flushes it first, so the output keeps the input order.
std::vector<GroupEntry> join_narrow_columns(const BuilderState& st, std::vector<GroupEntry> groups) {
    std::vector<GroupEntry> out;
    out.reserve(groups.size());
    std::optional<GroupEntry> pending;
    bool joined = false;
    const auto flush = [&] {
        if (pending) out.push_back(std::move(*pending));
        // A moved-from optional still holds a value, so without the reset the next flush would
        // push an emptied group.
        pending.reset();
    };
    for (GroupEntry& g : groups) {
        auto* lines = std::get_if<0>(&g.second);
        if (!lines) {
            flush();
            joined = false;
            out.push_back(std::move(g));
            continue;
        }
        ParagraphLines* above = pending ? std::get_if<0>(&pending->second) : nullptr;
        // A paragraph that arrived with several lines is not extended; one that reached that
        // length through joins here is, which is what `joined` remembers. Three single lines can
        // thus become one paragraph, the third being tested against the second.
        if (above && !above->empty() && lines->size() == 1 && (above->size() == 1 || joined)) {
            const std::size_t a = above->back();
            const std::size_t c = lines->front();
            const LineMetrics& ma = st.metrics[a];
            const LineMetrics& mc = st.metrics[c];
            const bool c_opens = mc.marker_class.has_value() || has_marker(mc) || st.hanging_entries.contains(c);
            const JoinLine pa = join_line(st, a, false);
            const JoinLine pc = join_line(st, c, c_opens);
            const std::size_t f = above->front();
            const bool first_is_item = has_marker(st.metrics[f]) || st.hanging_entries.contains(f);
            std::size_t run_a = 0;
            std::size_t run_c = 0;
            const ColumnRun* ra = run_of(st, a, &run_a);
            const ColumnRun* rc = run_of(st, c, &run_c);
            double pitch = 0.0;
            if (above->size() >= 2) {
                // With two or more lines the paragraph's own steps give the pitch. Before that it
                // is estimated from the run's leading and the sizes: no leading and sizes 10 and 9
                // give 11.6.
                pitch = median_step(st, *above);
            } else {
                const double leading = ra ? st.run_measures[run_a].leading : 0.0;
                pitch = std::fmax(leading, 1.16 * std::fmax(ma.size, mc.size));
            }
            // The further right of the two runs' measures counts; it stays -INF when neither line
            // lies in a run.
            double measure = -INF;
            if (ra) measure = std::fmax(measure, st.run_measures[run_a].measure_right);
            if (rc) measure = std::fmax(measure, st.run_measures[run_c].measure_right);
            if (narrow_column_pair_joins(pa, first_is_item, pc, st.rules, pitch, measure)) {
                above->push_back(c);
                joined = true;
                trace_decision("JOIN narrow-column", ma.text, mc.text);
                continue;
            }
        }
        flush();
        pending.emplace(std::move(g));
        joined = false;
    }
    flush();
    return out;
}

// Collects spans and line texts in paragraph order, joins the texts, then strips the list marker
// and sets the kind. The box is computed last, from the finished spans.
Block assemble_paragraph(const BuilderState& st, std::span<const std::size_t> paragraph) {
    if (paragraph.empty()) broken_invariant("a paragraph holds a line");
    Block block;
    std::vector<std::string> texts;
    texts.reserve(paragraph.size() + 1);

    // A drop initial set aside on a later line opens the paragraph: its span
    // goes first and its letters lead the text. They are the first letters of
    // the paragraph's first word ("T" + "he quick"), so they are glued to the
    // first line's text instead of joined to it as a line of their own.
    std::optional<std::size_t> initial_line;  // position in the paragraph
    std::size_t initial_span = 0;
    std::size_t initial_len = 0;
    for (std::size_t i = 1; i < paragraph.size(); ++i) {
        const LineMetrics& m = st.metrics[paragraph[i]];
        if (!m.displaced) continue;
        const auto& spans = st.lines[paragraph[i]]->spans;
        if (m.displaced_span < spans.size()) {
            const std::string& letters = spans[m.displaced_span].text;
            // The letters are later cut off by byte length, which is right only if the line's text
            // really begins with them. The search ends at the first displaced line whether or not
            // this holds.
            if (std::string_view(m.text).starts_with(letters)) {
                initial_line = i;
                initial_span = m.displaced_span;
                initial_len = letters.size();
                block.spans.push_back(spans[m.displaced_span]);
            }
        }
        break;
    }

    for (std::size_t i = 0; i < paragraph.size(); ++i) {
        const auto& spans = st.lines[paragraph[i]]->spans;
        for (std::size_t s = 0; s < spans.size(); ++s) {
            // This span was already placed at the front of the block; an empty `initial_line`
            // equals no index, so nothing is skipped without an initial.
            if (initial_line == i && s == initial_span) continue;
            block.spans.push_back(spans[s]);
        }
        const std::string& text = st.metrics[paragraph[i]].text;
        if (initial_line == i) {
            if (initial_len > text.size()) broken_invariant("the prefix `displaced` was chosen for");
            texts.push_back(text.substr(initial_len));
        } else {
            texts.push_back(text);
        }
    }
    if (initial_line) {
        const std::string& letters = st.lines[paragraph[*initial_line]]->spans[initial_span].text;
        texts.front() = std::string(chars::trim(letters)) + std::string(chars::trim_start(texts.front()));
    }
    block.text = join_lines(texts);

    const LineMetrics& l0 = st.metrics[paragraph.front()];
    if (has_marker(l0)) {
        // For "1. Scope" with a marker length of 3 the marker is "1." and the text becomes
        // "Scope". A length of 0, as `confirm_column_items` sets for section markers, gives an
        // empty marker, so the number stays in the text.
        const std::string_view marker = chars::trim(prefix_on_boundary(l0.text, l0.marker_len));
        if (std::string_view(block.text).starts_with(marker)) {
            const std::string_view rest = chars::trim_start(std::string_view(block.text).substr(marker.size()));
            block.text = std::string(rest);
        }
        block.kind = ListItem{l0.level, l0.marker_value};
    } else if (st.hanging_entries.contains(paragraph.front())) {
        // A hanging entry has no marker to strip or count, so it becomes a top-level item without
        // a value.
        block.kind = ListItem{0, std::nullopt};
    } else {
        block.kind = Paragraph{};
    }
    block.page = st.page;
    recompute_bbox(block);
    return block;
}

}  // namespace pdf_engine::blocks
