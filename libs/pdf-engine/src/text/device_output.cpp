// What a finished page turns into: text blocks, raw blocks and plain text.
#include <algorithm>
#include <cmath>

#include "pdf_engine/blocks/records.hpp"
#include "pdf_engine/text/block_text.hpp"
#include "pdf_engine/text/device.hpp"
#include "pdf_engine/text/letter_spacing.hpp"
#include "pdf_engine/text/ligatures.hpp"
#include "pdf_engine/text/page_turn.hpp"
#include "pdf_engine/text/raw_blocks.hpp"
#include "pdf_engine/text/segment.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::text {

namespace geo = pdf_interpret::geometry;

namespace {

Box map_box(const Box& box, const Matrix& m) {
    const double xs[2] = {box[0], box[2]};
    const double ys[2] = {box[1], box[3]};
    Box out{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (double x : xs) {
        for (double y : ys) {
            const double px = m[0] * x + m[2] * y + m[4];
            const double py = m[1] * x + m[3] * y + m[5];
            out[0] = std::fmin(out[0], px);
            out[1] = std::fmin(out[1], py);
            out[2] = std::fmax(out[2], px);
            out[3] = std::fmax(out[3], py);
        }
    }
    return out;
}

BoundsSource summary(const std::vector<BoundsSource>& sources) {
    const auto has = [&](BoundsSource s) { return std::find(sources.begin(), sources.end(), s) != sources.end(); };
    if (has(BoundsSource::Advance)) return BoundsSource::Advance;
    if (has(BoundsSource::Outline)) return BoundsSource::Outline;
    return BoundsSource::Unmeasured;
}

// 0 right, 1 up, 2 left, 3 down.
std::uint8_t direction_code(const TextSpan& span) {
    if (!span.transform) return 0;
    const double a = (*span.transform)[0];
    const double b = (*span.transform)[1];
    if (std::fabs(a) >= std::fabs(b)) return a >= 0 ? 0 : 2;
    return b >= 0 ? 1 : 3;
}

struct RawBlockLine {
    std::vector<TextSpan> spans;
    std::optional<std::uint32_t> first_marked;
    std::optional<std::uint32_t> last_marked;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    double size = 0;
    std::uint8_t direction = 0;
};

// A space glyph drawn last in an upright span has no ink, so it must not
// push the span's right edge out. Tagged exports (LibreOffice's among them)
// draw the space between the words of a wrapped line at the end of the
// line, where the untagged export of the same page draws nothing: without
// this the same line came out one word space wider, and every box of the
// tagged twin of a document differed from the untagged one's. The space
// stays in the text; only the measured width ends at the glyph before it.
void end_width_before_drawn_space(TextSpan& span) {
    if (span.text.empty() || span.text.back() != ' ' || span.char_bounds.size() < 2 || !span.transform) return;
    const Matrix& m = *span.transform;
    if (!(m[0] > 0.0) || std::fabs(m[1]) > 1e-6 * m[0] || std::fabs(m[2]) > 1e-6 * std::fabs(m[3])) return;
    // Intake adds a word space only before a glyph that follows it, so a
    // span ending in a space drew that space, and its box is the last one.
    const Box& space = span.char_bounds.back();
    double right = -INFINITY;
    for (std::size_t i = 0; i + 1 < span.char_bounds.size(); ++i) right = std::fmax(right, span.char_bounds[i][2]);
    const double size = span.font_size > 0.0 ? span.font_size : span.height;
    if (!std::isfinite(right) || !(space[0] >= right - 0.25 * size) || !(right > span.x) ||
        !(space[2] - space[0] <= 0.75 * size))
        return;
    if (right < span.x + span.width) span.width = right - span.x;
}

bool blank(const TextSpan& span) {
    return !span.text.empty() && std::all_of(span.text.begin(), span.text.end(), [](char c) { return c == ' '; });
}

// The same space drawn as a span of its own, right after the glyph before it
// (a new marked-content sequence after a footnote mark starts one): it
// separates nothing on its line and only widens the line's box.
bool trailing_space_span(const TextSpan& prev, const TextSpan& span) {
    if (!blank(span) || blank(prev) || span.char_bounds.size() != 1 || !span.transform || !prev.transform) return false;
    const Matrix& m = *span.transform;
    if (!(m[0] > 0.0) || std::fabs(m[1]) > 1e-6 * m[0] || std::fabs(m[2]) > 1e-6 * std::fabs(m[3])) return false;
    const double size = span.font_size;
    if (!(size > 0.0) || !(span.width <= 0.75 * size)) return false;
    const double end = prev.x + prev.width;
    return std::fabs(span.x - end) <= 0.1 * size && std::fabs(span.y - prev.y) <= 0.5 * size;
}

}  // namespace

void TextExtractionDevice::compute_tight_bounds() {
    std::vector<DeferredGlyph> glyphs = std::move(deferred_glyphs);
    deferred_glyphs.clear();
    std::size_t next = 0;
    for (TextSpan& span : spans) {
        const std::size_t n = span.char_bounds.size();
        if (n == 0) continue;
        for (std::size_t k = 0; k < n && next < glyphs.size(); ++k, ++next) {
            const DeferredGlyph& g = glyphs[next];
            Box box;
            BoundsSource source = BoundsSource::Outline;
            if (!g.ink_box) {
                box = Box{g.matrix[4], g.matrix[5], g.matrix[4] + g.advance, g.matrix[5] + g.font_size};
                source = BoundsSource::Advance;
            } else if (g.not_plain_scale && g.outline) {
                const geo::Affine m{g.matrix[0], g.matrix[1], g.matrix[2], g.matrix[3], g.matrix[4], g.matrix[5]};
                const geo::Rect r = g.outline->transformed(m).bounding_box();
                box = Box{r.x0, r.y0, r.x1, r.y1};
            } else {
                box = map_box(*g.ink_box, g.matrix);
            }
            span.ink_bounds.push_back(box);
            span.advances.push_back(g.advance);
            span.bounds_sources.push_back(source);
        }
        span.bounds_source = summary(span.bounds_sources);
    }
}

void TextExtractionDevice::finish_page(bool letter_boxes) {
    memos_.forget();
    if (mode != 0) compute_tight_bounds();
    if (letter_boxes) split_letter_boxes();
    letter_splits_.clear();
    for (TextSpan& span : spans) {
        untrack_spaced_letters(span);
        end_width_before_drawn_space(span);
    }
    // Only a space drawn last on its line goes: one with a word after it
    // on the same baseline is a word space the joins would add back anyway,
    // but it is kept as drawn.
    const bool with_ids = span_marked_ids.size() == spans.size();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const bool drop = kept > 0 && trailing_space_span(spans[kept - 1], spans[i]) &&
                          (i + 1 >= spans.size() || std::fabs(spans[i + 1].y - spans[i].y) > 0.5 * spans[i].font_size ||
                           spans[i + 1].x < spans[i].x);
        if (drop) continue;
        if (kept != i) {
            spans[kept] = std::move(spans[i]);
            if (with_ids) span_marked_ids[kept] = span_marked_ids[i];
        }
        ++kept;
    }
    spans.resize(kept);
    if (with_ids) span_marked_ids.resize(kept);
}

std::vector<TextBlock> PageSpans::into_blocks() && {
    std::vector<TextBlock> blocks = group_spans_into_blocks(std::move(spans), rules);
    if (!keep_ligatures) {
        for (TextBlock& block : blocks)
            for (TextSpan& span : block.spans) ligatures::fold_span(span);
    }
    return blocks;
}

PageSpans TextExtractionDevice::into_page_spans() && {
    finish_page(true);
    return PageSpans{std::move(spans), std::move(horizontal_rules), keep_ligatures};
}

std::vector<TextBlock> TextExtractionDevice::blocks_for_text() {
    return std::move(*this).into_page_spans().into_blocks();
}

std::vector<TextBlock> TextExtractionDevice::into_blocks() && { return blocks_for_text(); }

std::string TextExtractionDevice::into_text() && {
    std::vector<TextBlock> blocks = blocks_for_text();
    std::vector<std::string> texts;
    texts.reserve(blocks.size());
    for (const TextBlock& block : blocks) texts.push_back(block.text());
    keep_box_lists(blocks);
    return assemble_page_text(texts);
}

std::string assemble_page_text(const std::vector<std::string>& block_texts) {
    if (block_texts.empty()) return {};
    // Sized once: the joins add a line feed at most, and a page's text
    // otherwise grows through a dozen doublings.
    std::size_t size = block_texts.size();
    for (const std::string& t : block_texts) size += t.size();
    std::string joined;
    joined.reserve(size);
    bool first = true;
    for (const std::string& t : block_texts) {
        if (first) {
            joined.append(t);
            first = false;
            continue;
        }
        const std::string_view s = chars::trim_start(t);
        if (is_hyphen_wrap_candidate(joined, s)) {
            // Drop the hyphen (one to three bytes) and join the word.
            joined.resize(chars::last_of(joined).pos);
            joined.append(s);
        } else {
            joined.push_back('\n');
            joined.append(t);
        }
    }

    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t nl = joined.find('\n', start);
        const std::string_view line = std::string_view(joined).substr(start, nl == std::string::npos ? nl : nl - start);
        lines.push_back(chars::trim_end(line));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.empty()) return {};

    std::string out;
    out.reserve(joined.size() + 1);
    int blanks = 0;
    bool wrote = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) {
            if (blanks >= 2) continue;
            ++blanks;
        } else {
            blanks = 0;
        }
        if (wrote) out.push_back('\n');
        out.append(lines[i]);
        wrote = true;
    }
    if (out.empty() || out.back() != '\n') out.push_back('\n');
    return out;
}

std::vector<blocks::Block> TextExtractionDevice::into_raw_blocks(std::size_t page_index, std::size_t first_ordinal) && {
    finish_page();
    if (!spans.empty()) spans.back().style_break_after = true;
    std::vector<std::optional<std::uint32_t>> marked = std::move(span_marked_ids);
    std::vector<TextSpan> list = std::move(spans);
    if (list.empty()) return {};

    const PageTurn turn = page_turn_of(list);
    if (turn != PageTurn::Upright) {
        const Vec2 rot = normalise_rotation(turn);
        for (TextSpan& span : list) {
            Vec2 d{1.0, 0.0};
            if (span.transform) {
                const double a = (*span.transform)[0];
                const double b = (*span.transform)[1];
                const double len = std::sqrt(a * a + b * b);
                if (len > 2.220446049250313e-16) d = {a / len, b / len};
            }
            const double s = d[0] * span.x + d[1] * span.y;
            double end = s + span.width;
            if (!span.char_bounds.empty()) {
                const Box& l = span.char_bounds.back();
                end = std::fmax(end, d[0] * l[0] + d[1] * l[1] + (l[2] - l[0]));
            }
            turn_span(span, rot[0], rot[1]);
            span.width = end - s;
        }
    }

    // A page drawn at a slant is read in its own frame, as a turned one: read
    // upright, one slanted line's words stood apart, each a line of its own.
    const std::optional<Vec2> slant = turn == PageTurn::Upright ? level_slanted_page(list) : std::nullopt;

    const std::vector<std::size_t> line_of = raw_line_of(list);
    std::vector<RawBlockLine> lines;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::optional<std::uint32_t> id = i < marked.size() ? marked[i] : std::nullopt;
        const Box tall = raw_tall_box(list[i]);
        const std::size_t line = i < line_of.size() ? line_of[i] : 0;
        if (i == 0 || line != (i - 1 < line_of.size() ? line_of[i - 1] : 0)) {
            RawBlockLine l;
            l.first_marked = id;
            l.last_marked = id;
            l.x0 = list[i].x;
            l.x1 = list[i].x + list[i].width;
            l.y0 = tall[1];
            l.y1 = tall[3];
            l.size = list[i].font_size;
            l.direction = direction_code(list[i]);
            lines.push_back(std::move(l));
        }
        RawBlockLine& l = lines.back();
        l.x0 = std::fmin(l.x0, list[i].x);
        l.x1 = std::fmax(l.x1, list[i].x + list[i].width);
        l.y0 = std::fmin(l.y0, tall[1]);
        l.y1 = std::fmax(l.y1, tall[3]);
        l.last_marked = id;
        l.spans.push_back(std::move(list[i]));
    }

    std::vector<blocks::Block> out;
    TextBlock group;
    std::size_t made = 0;
    auto flush = [&] {
        if (group.spans.empty()) return;
        push_raw_block(out, std::move(group), page_index, first_ordinal + made);
        ++made;
        group = TextBlock{};
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            const RawBlockLine& p = lines[i - 1];
            const RawBlockLine& c = lines[i];
            bool same = false;
            if (p.direction != c.direction) {
                same = false;
            } else if (p.last_marked && c.first_marked && *p.last_marked == *c.first_marked) {
                same = true;
            } else {
                const double overlap = std::fmin(p.y1, c.y1) - std::fmax(p.y0, c.y0);
                const double gap = c.x0 - p.x1;
                if (overlap > 0) {
                    same = gap <= 0.5 || overlap / (p.y1 - p.y0) >= 0.5;
                } else if (gap > 0.5) {
                    same = false;
                } else {
                    const double r = c.size / p.size;
                    if (r >= 1.2) {
                        same = true;
                    } else if (r < 1.0) {
                        same = false;
                    } else {
                        same = -overlap / std::fmax(c.size, p.size) <= 0.15 && p.x1 - p.x0 <= 150.0;
                    }
                }
            }
            if (!same) flush();
        }
        for (TextSpan& s : lines[i].spans) group.spans.push_back(std::move(s));
    }
    flush();
    if (slant) return back_blocks(*slant, std::move(out));
    return back_blocks(turn, std::move(out));
}

}  // namespace pdf_engine::text
