#include "folivane_lib/page_search.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "folivane_support/bidi.hpp"
#include "folivane_support/hyphen_wrap.hpp"
#include "folivane_support/text.hpp"
#include "pdf_engine/text/ligatures.hpp"
#include "pdf_engine/text/page_turn.hpp"

namespace folivane_lib::pdf_session {

using pdf_engine::text_info::TextSpanInfo;

namespace {

std::u32string decode(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) out.push_back(folivane_support::text::next_utf8(utf8).value_or(U'\uFFFD'));
    return out;
}

constexpr bool is_lower_ascii(char32_t c) { return c >= U'a' && c <= U'z'; }
constexpr bool is_ascii_word(char32_t c) {
    return is_lower_ascii(c) || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_';
}
constexpr char32_t ascii_lower(char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; }

// Chinese and Japanese are written without spaces between words; the spaces
// an extraction puts between their characters (one span per character, or a
// wide advance) are not the author's and must not keep a word from matching.
// Korean separates its words with spaces, so Hangul is not among these.
constexpr bool is_cjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0x3040 && c <= 0x30FF) ||
           (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

bool is_word_char(char32_t c) {
    if (c == U'_') return true;
    if (is_cjk(c)) return false;
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// The white space a page's text is read with: what extractions put between
// words and lines.
constexpr bool is_page_space(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f' || c == 0x00A0 || c == 0x2002 ||
           c == 0x2003 || c == 0x2009 || c == 0x3000;
}

// The white space a typed query is trimmed and collapsed at.
constexpr bool is_query_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Lower case one character at a time, so every character keeps its place;
// the dotted capital I, whose lower case is two characters, stays as it is.
char32_t fold(char32_t c, bool match_case) {
    if (match_case || c == 0x0130) return c;
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

// "organis" or "organiz", one stray mark, "aonal", as a whole word in any
// case: the length of the damaged word at `i`, or none.
std::optional<char32_t> damaged_organisational(std::u32string_view text, std::size_t i) {
    constexpr std::u32string_view stem = U"organi";
    constexpr std::u32string_view tail = U"aonal";
    constexpr std::size_t length = 13;
    if (i + length > text.size()) return std::nullopt;
    if (i > 0 && is_ascii_word(text[i - 1])) return std::nullopt;
    for (std::size_t k = 0; k < stem.size(); ++k)
        if (ascii_lower(text[i + k]) != stem[k]) return std::nullopt;
    const char32_t letter = ascii_lower(text[i + 6]);
    if (letter != U's' && letter != U'z') return std::nullopt;
    const char32_t mark = text[i + 7];
    if (mark != U';' && mark != U'=' && mark != U'>' && mark != U'?') return std::nullopt;
    for (std::size_t k = 0; k < tail.size(); ++k)
        if (ascii_lower(text[i + 8 + k]) != tail[k]) return std::nullopt;
    if (i + length < text.size() && is_ascii_word(text[i + length])) return std::nullopt;
    return letter;
}

// The page's text in span order with, per character, the span and the
// character within it it came from (-1 for a space put between spans); and
// the hyphens left out where a word wraps to the next line, each as its
// span and character, in page order.
struct PageText {
    std::u32string text;
    std::vector<std::int32_t> span;
    std::vector<std::int32_t> chr;
    std::vector<std::pair<std::int32_t, std::int32_t>> wrap_hyphens;
};

// Two spans belong to one line when their vertical centres are closer than
// half the taller one's height and the second starts to the right of where
// the first begins.
bool same_line(const TextSpanInfo& a, const TextSpanInfo& b) {
    const double ca = a.y + a.height / 2;
    const double cb = b.y + b.height / 2;
    return std::abs(ca - cb) < 0.5 * std::max({a.height, b.height, 1.0}) && b.x >= a.x;
}

// The unit direction a span's text runs in on the page, when it runs in
// another than left to right (a label turned with its picture); none for
// upright text and for a span without its transform.
std::optional<std::array<double, 2>> turned_direction(const TextSpanInfo& span) {
    if (!span.transform) return std::nullopt;
    const double dx = (*span.transform)[0];
    const double dy = (*span.transform)[1];
    const double length = std::hypot(dx, dy);
    if (!(length > 0) || !std::isfinite(length)) return std::nullopt;
    const std::array<double, 2> unit{dx / length, dy / length};
    if (unit[0] > 0.9999) return std::nullopt;
    return unit;
}

// For spans whose text is turned the same way (one span a glyph, as such
// labels are often drawn): whether `b` continues `a`'s line, and whether
// without a word gap. The line is that through `a`'s origin in its direction;
// `b` lies on it within half the height, after `a`'s start.
std::optional<bool> turned_join(const TextSpanInfo& a, const TextSpanInfo& b) {
    const auto ua = turned_direction(a);
    const auto ub = turned_direction(b);
    if (!ua || !ub || (*ua)[0] * (*ub)[0] + (*ua)[1] * (*ub)[1] < 0.9999) return std::nullopt;
    const double ox = (*b.transform)[4] - (*a.transform)[4];
    const double oy = (*b.transform)[5] - (*a.transform)[5];
    const double along = ox * (*ua)[0] + oy * (*ua)[1];
    const double across = -ox * (*ua)[1] + oy * (*ua)[0];
    const double height = std::max({a.height, b.height, 1.0});
    if (std::abs(across) >= 0.5 * height || along < 0) return false;
    return along - a.width <= 0.15 * std::max(b.height, 1.0);
}

// For each span after the first, whether it continues the line of the span
// before it where that line turns between them (a label set along a curve,
// a span to a glyph or to a few), as the text extraction chains such a line
// and measures its word spaces (curved_line_gaps): none where it does not,
// else whether without a word gap. Measured upright, each glyph on a bend
// began a new line, and a word there ("path") was not found; measured
// without the line's own glyph gap, letter-spaced text read a space between
// each two glyphs ("T h i s").
std::vector<std::optional<bool>> curved_joins(std::span<const TextSpanInfo> spans) {
    std::vector<std::optional<bool>> joins(spans.size());
    const auto piece = [](const TextSpanInfo& info) {
        pdf_engine::text::TextSpan s;
        s.text = info.text;
        s.x = info.x;
        s.y = info.y;
        s.width = info.width;
        s.font_size = info.font_size;
        s.transform = info.transform;
        s.char_bounds = info.char_bounds;
        return s;
    };
    const auto way = [](const TextSpanInfo& info) {
        const auto& m = *info.transform;
        const double length = std::hypot(m[0], m[1]);
        return length > std::numeric_limits<double>::epsilon() ? pdf_engine::text::Vec2{m[0] / length, m[1] / length}
                                                               : pdf_engine::text::Vec2{1.0, 0.0};
    };
    const auto turns = [&](std::size_t s) {
        return spans[s - 1].transform && spans[s].transform &&
               !pdf_engine::text::within_angle(way(spans[s - 1]), way(spans[s]), pdf_engine::text::SAME_DIRECTION);
    };
    // Only runs of spans that turn from one to the next are measured, as
    // the extraction measures only those.
    for (std::size_t s = 1; s < spans.size();) {
        if (!turns(s)) {
            ++s;
            continue;
        }
        std::size_t end = s + 1;
        while (end < spans.size() && turns(end)) ++end;
        std::vector<pdf_engine::text::TextSpan> run;
        run.reserve(end - s + 1);
        for (std::size_t k = s - 1; k < end; ++k) run.push_back(piece(spans[k]));
        const auto gaps = pdf_engine::text::curved_line_gaps(run);
        for (std::size_t k = 0; k < gaps.size(); ++k)
            if (gaps[k])
                joins[s + k] =
                    *gaps[k] <= 0.15 * std::max(std::max(spans[s + k - 1].font_size, spans[s + k].font_size), 1.0);
        s = end;
    }
    return joins;
}

// A word wrapped with a hyphen reads whole, as the search redaction reads
// it (hyphen_wraps_word): the hyphen and the line break after it leave the
// text, and the hyphen is kept aside for the highlight.
void join_wrapped_words(PageText& page, std::u32string_view unfolded, std::span<const std::size_t> line_breaks) {
    std::vector<bool> dropped;
    for (const std::size_t at : line_breaks) {
        if (at < 3 || page.text[at] != U' ') continue;
        const std::size_t start = at - std::min<std::size_t>(at, 4);
        if (!folivane_support::text::hyphen_wraps_word(unfolded.substr(start, at - start), unfolded.substr(at + 1)))
            continue;
        // The hyphen and the letters before it are the page's own, none a
        // space put in (the character before a word's first two letters may
        // be one).
        const std::size_t own = at - start == 4 && !is_page_space(unfolded[at - 4]) ? at - 4 : at - 3;
        if (std::any_of(page.span.begin() + static_cast<std::ptrdiff_t>(own),
                        page.span.begin() + static_cast<std::ptrdiff_t>(at), [](std::int32_t s) { return s < 0; }))
            continue;
        if (dropped.empty()) dropped.assign(page.text.size(), false);
        dropped[at - 1] = dropped[at] = true;
        page.wrap_hyphens.emplace_back(page.span[at - 1], page.chr[at - 1]);
    }
    if (dropped.empty()) return;
    std::size_t kept = 0;
    for (std::size_t u = 0; u < page.text.size(); ++u) {
        if (dropped[u]) continue;
        page.text[kept] = page.text[u];
        page.span[kept] = page.span[u];
        page.chr[kept] = page.chr[u];
        ++kept;
    }
    page.text.resize(kept);
    page.span.resize(kept);
    page.chr.resize(kept);
}

// Whether a span is set in a fixed-pitch font, as code listings are: its
// font's own widths (not estimated ones) give every character of four or
// more the same box width. Such a font draws no ligatures, so a mark or an
// "O" inside a word there is the page's own ("addToVertexOptions"), not a
// lost "ti" or "tf".
bool fixed_pitch(const TextSpanInfo& span, std::size_t count) {
    if (span.is_monospace.value_or(false)) return true;
    const auto& boxes = span.char_bounds;
    if (span.width_source != pdf_engine::text_info::WidthSource::Metric || count < 4 || boxes.size() != count)
        return false;
    const double width = boxes[0][2] - boxes[0][0];
    if (!(width > 0) || !std::isfinite(width)) return false;
    return std::all_of(boxes.begin(), boxes.end(),
                       [&](const auto& b) { return std::abs((b[2] - b[0]) - width) <= 0.01 * width; });
}

// The page's text with every span repaired, or (`repair` false) as the
// spans hold it; `changed`, when given, tells whether a repair changed any.
PageText page_text_of(std::span<const TextSpanInfo> spans, std::span<const std::u32string> texts, bool match_case,
                      bool repair = true, bool* changed = nullptr) {
    PageText page;
    // The text before case folding, for the rule of a wrapped word, and the
    // places of the spaces that stand for a line break.
    std::u32string unfolded;
    std::vector<std::size_t> line_breaks;
    bool last_space = true;
    auto push = [&](char32_t c, std::int32_t span, std::int32_t chr) {
        if (is_page_space(c)) {
            if (last_space) return;
            c = U' ';
            last_space = true;
        } else {
            // A space between two CJK characters goes.
            const std::size_t n = page.text.size();
            if (is_cjk(c) && n >= 2 && page.text[n - 1] == U' ' && is_cjk(page.text[n - 2])) {
                page.text.pop_back();
                page.span.pop_back();
                page.chr.pop_back();
                unfolded.pop_back();
                if (!line_breaks.empty() && line_breaks.back() == n - 1) line_breaks.pop_back();
            }
            last_space = false;
        }
        unfolded.push_back(c);
        page.text.push_back(fold(c, match_case));
        page.span.push_back(span);
        page.chr.push_back(chr);
    };
    const TextSpanInfo* previous = nullptr;
    const std::vector<std::optional<bool>> curved = curved_joins(spans);
    for (std::size_t s = 0; s < spans.size(); ++s) {
        const TextSpanInfo& span = spans[s];
        if (previous) {
            if (const auto joined = turned_join(*previous, span)) {
                if (!*joined) push(U' ', -1, -1);
            } else if (previous == &spans[s - 1] && curved[s]) {
                if (!*curved[s]) push(U' ', -1, -1);
            } else {
                const double gap = span.x - (previous->x + previous->width);
                const bool new_line = !same_line(*previous, span);
                if (new_line || gap > 0.15 * std::max(span.height, 1.0)) push(U' ', -1, -1);
                if (new_line && !page.text.empty() && page.text.back() == U' ')
                    line_breaks.push_back(page.text.size() - 1);
            }
        }
        if (!repair) {
            for (std::size_t k = 0; k < texts[s].size(); ++k)
                push(texts[s][k], static_cast<std::int32_t>(s), static_cast<std::int32_t>(k));
            previous = &span;
            continue;
        }
        const RepairedText repaired = repair_with_origins(texts[s], !fixed_pitch(span, texts[s].size()));
        if (changed && repaired.text != texts[s]) *changed = true;
        for (std::size_t k = 0; k < repaired.text.size(); ++k)
            push(repaired.text[k], static_cast<std::int32_t>(s), static_cast<std::int32_t>(repaired.origins[k]));
        previous = &span;
    }
    join_wrapped_words(page, unfolded, line_breaks);
    return page;
}

using Box = pdf_engine::text_info::Box;

// A box for each character of a span whose word spaces have none (the
// extraction puts them in between glyphs) and whose every other character
// has its own: the glyphs' boxes in order, a space bridging its
// neighbours. Empty when the span has a box for each character already,
// or when the boxes cannot be told apart so (a glyph the extraction left
// standing for several characters, as one whose replacement text is a
// word): those spans are measured by their share of the span. A ligature
// read as its letters ("fi" in a TeX font) has a box a letter from the
// extraction. Without this a highlight on such a line was laid by
// that share and fell short of or beyond its word ("Note how" without its
// "w").
std::vector<Box> boxes_by_character(const TextSpanInfo& span, const std::u32string& text) {
    const auto& boxes = span.char_bounds;
    if (boxes.empty() || boxes.size() >= text.size()) return {};
    if (static_cast<std::size_t>(std::count_if(text.begin(), text.end(), is_page_space)) + boxes.size() != text.size())
        return {};
    const std::vector<char32_t> chars(text.begin(), text.end());
    const auto mapping = pdf_engine::ligatures::align_chars_to_glyphs(chars, boxes.size());
    // Every box taken by one character exactly once, in order.
    std::size_t next = 0;
    for (const auto& m : mapping) {
        if (!m) continue;
        if (*m != next) return {};
        ++next;
    }
    if (next != boxes.size()) return {};
    const Box span_box{span.x, span.y, span.x + span.width, span.y + span.height};
    std::vector<Box> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        pdf_engine::ligatures::push_char_boxes(out, boxes, mapping, i, 1, span_box);
    return out;
}

// A span's boxes one a character: its own, or those boxes_by_character made.
const std::vector<Box>& char_boxes(const TextSpanInfo& span, std::span<const std::vector<Box>> aligned,
                                   std::size_t index) {
    return index < aligned.size() && !aligned[index].empty() ? aligned[index] : span.char_bounds;
}

// The horizontal extent of characters first..last of a span: their boxes
// when the span has a box for every character, else a share of its width.
std::pair<double, double> extent(const TextSpanInfo& span, const std::vector<Box>& boxes, std::size_t count,
                                 std::size_t first, std::size_t last) {
    if (boxes.size() == count && last < count && std::isfinite(boxes[first][0]) && std::isfinite(boxes[last][2])) {
        const double x0 = std::min(boxes[first][0], boxes[last][2]);
        const double x1 = std::max(boxes[first][0], boxes[last][2]);
        return {x0, std::max(0.5, x1 - x0)};
    }
    const double per = count > 0 ? span.width / static_cast<double>(count) : 0.0;
    return {span.x + per * static_cast<double>(first), std::max(0.5, per * static_cast<double>(last - first + 1))};
}

// One box of an occurrence: upright, or along a turned line from the
// origin of its first glyph, as long as its glyphs and as high as the span.
struct Piece {
    std::array<double, 4> rect{};
    bool turned = false;
    std::array<double, 2> origin{};
    std::array<double, 2> dir{1, 0};
    double length = 0;
    double height = 0;
};

// Characters first..last of a span whose line runs in `dir`: from the
// origin of the first to the end of the last along the line, from their
// boxes (origin, and the advance along the line) when the span has one for
// every character, else a share of the span's length from its origin.
Piece along_line(const TextSpanInfo& span, const std::vector<Box>& boxes, const std::array<double, 2>& dir,
                 std::size_t count, std::size_t first, std::size_t last) {
    Piece p{.turned = true, .dir = dir, .height = span.height};
    const auto finite = [](const auto& b) {
        return std::all_of(b.begin(), b.end(), [](double v) { return std::isfinite(v); });
    };
    if (boxes.size() == count && last < count && first <= last && finite(boxes[first]) && finite(boxes[last])) {
        p.origin = {boxes[first][0], boxes[first][1]};
        const double along = (boxes[last][0] - boxes[first][0]) * dir[0] + (boxes[last][1] - boxes[first][1]) * dir[1];
        p.length = std::max(0.5, along + (boxes[last][2] - boxes[last][0]));
        return p;
    }
    const double per = count > 0 ? span.width / static_cast<double>(count) : 0.0;
    const double from = per * static_cast<double>(first);
    p.origin = {span.x + from * dir[0], span.y + from * dir[1]};
    p.length = std::max(0.5, per * static_cast<double>(last - first + 1));
    return p;
}

// A piece's corners: its baseline's start and end, then the top of its end
// and of its start (the order of a redaction mark's quadrilateral).
std::array<double, 8> corners_of(const Piece& p) {
    if (!p.turned) {
        const auto& r = p.rect;
        return {r[0], r[1], r[0] + r[2], r[1], r[0] + r[2], r[1] + r[3], r[0], r[1] + r[3]};
    }
    const std::array<double, 2> end{p.origin[0] + p.length * p.dir[0], p.origin[1] + p.length * p.dir[1]};
    const std::array<double, 2> up{-p.dir[1] * p.height, p.dir[0] * p.height};
    return {p.origin[0],         p.origin[1],        end[0], end[1], end[0] + up[0], end[1] + up[1],
            p.origin[0] + up[0], p.origin[1] + up[1]};
}

// The upright bounds (x, y, width, height) of four corners.
std::array<double, 4> bounds_of(const std::array<double, 8>& q) {
    double x0 = q[0], x1 = q[0], y0 = q[1], y1 = q[1];
    for (std::size_t k = 2; k < q.size(); k += 2) {
        x0 = std::min(x0, q[k]);
        x1 = std::max(x1, q[k]);
        y0 = std::min(y0, q[k + 1]);
        y1 = std::max(y1, q[k + 1]);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

PageOccurrence occurrence_at(std::span<const TextSpanInfo> spans, std::span<const std::u32string> texts,
                             std::span<const std::vector<Box>> aligned, const PageText& page, std::size_t at,
                             std::size_t end) {
    PageOccurrence found;
    std::int32_t first_span = -1;
    struct Run {
        std::int32_t span;
        std::int32_t first;
        std::int32_t last;
    };
    std::optional<Run> run;
    std::vector<Piece> pieces;
    // A run that ends at a wrapped word's hyphen, with the match going on
    // on the next line, takes the hyphen in: both halves show as found.
    auto close = [&](bool more) {
        if (!run) return;
        const std::pair next_char{run->span, run->last + 1};
        if (more && std::binary_search(page.wrap_hyphens.begin(), page.wrap_hyphens.end(), next_char))
            run->last = next_char.second;
        const TextSpanInfo& span = spans[static_cast<std::size_t>(run->span)];
        const std::size_t count = texts[static_cast<std::size_t>(run->span)].size();
        const auto& boxes = char_boxes(span, aligned, static_cast<std::size_t>(run->span));
        const auto first = static_cast<std::size_t>(run->first);
        const auto last = static_cast<std::size_t>(run->last);
        run.reset();
        if (const auto dir = turned_direction(span)) {
            const Piece piece = along_line(span, boxes, *dir, count, first, last);
            // A turned word written a glyph a span (a label turned with its
            // picture) gets one box along its line, as a level word does.
            if (!pieces.empty() && pieces.back().turned) {
                Piece& before = pieces.back();
                const double ox = piece.origin[0] - before.origin[0];
                const double oy = piece.origin[1] - before.origin[1];
                const double along = ox * before.dir[0] + oy * before.dir[1];
                const double across = -ox * before.dir[1] + oy * before.dir[0];
                const double h = std::max(before.height, 1.0);
                if (before.dir[0] * (*dir)[0] + before.dir[1] * (*dir)[1] >= 0.9999 && std::abs(across) < 0.25 * h &&
                    along >= 0 && along - before.length < 0.5 * h) {
                    before.length = std::max(before.length, along + piece.length);
                    before.height = std::max(before.height, piece.height);
                    return;
                }
            }
            pieces.push_back(piece);
            return;
        }
        const auto [x, width] = extent(span, boxes, count, first, last);
        const std::array<double, 4> rect{x, span.y, width, span.height};
        // A word the page wrote in pieces (kerning, a change of font) gets
        // one rectangle, not one per piece.
        if (!pieces.empty() && !pieces.back().turned) {
            auto& before = pieces.back().rect;
            const double h = rect[3];
            if (std::abs(before[1] - rect[1]) < 0.25 * h && std::abs(before[3] - h) < 0.25 * h &&
                rect[0] - (before[0] + before[2]) < 0.5 * h && rect[0] >= before[0]) {
                const double right = std::max(before[0] + before[2], rect[0] + rect[2]);
                before[1] = std::min(before[1], rect[1]);
                before[3] = std::max(before[3], rect[3]);
                before[2] = right - before[0];
                return;
            }
        }
        pieces.push_back(Piece{.rect = rect});
    };
    for (std::size_t u = at; u < end; ++u) {
        const std::int32_t s = page.span[u];
        const std::int32_t c = page.chr[u];
        if (s < 0) continue;
        if (first_span < 0) first_span = s;
        if (run && run->span == s && c >= run->last) {
            run->last = c;
            continue;
        }
        close(true);
        run = Run{s, c, c};
    }
    close(false);
    const bool any_turned = std::any_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.turned; });
    for (const Piece& p : pieces) {
        found.rects.push_back(p.turned ? bounds_of(corners_of(p)) : p.rect);
        if (any_turned) found.quads.push_back(corners_of(p));
    }
    // The text as the page holds it, not as it was folded or repaired.
    std::optional<std::pair<std::int32_t, std::int32_t>> current;
    for (std::size_t u = at; u < end; ++u) {
        const std::int32_t s = page.span[u];
        if (s < 0) {
            found.text.push_back(' ');
            continue;
        }
        const std::pair key{s, page.chr[u]};
        if (current == key) continue;
        current = key;
        const std::u32string& text = texts[static_cast<std::size_t>(s)];
        const auto c = static_cast<std::size_t>(key.second);
        if (c < text.size()) folivane_support::text::append_utf8(found.text, text[c]);
    }
    found.span_index = static_cast<std::uint32_t>(std::max(0, first_span));
    return found;
}

// Whether every character of the occurrence at..end has the middle of its
// box on the page of that width and height: a line running past the page's
// edge (a long line of a code listing) is cut there, and what lies beyond
// is not shown.
bool shown_on_page(std::span<const TextSpanInfo> spans, std::span<const std::u32string> texts,
                   std::span<const std::vector<Box>> aligned, const PageText& page, std::size_t at, std::size_t end,
                   const std::array<double, 2>& size) {
    for (std::size_t u = at; u < end; ++u) {
        if (page.span[u] < 0) continue;
        const auto s = static_cast<std::size_t>(page.span[u]);
        const TextSpanInfo& span = spans[s];
        const auto c = static_cast<std::size_t>(page.chr[u]);
        const auto [x, width] = extent(span, char_boxes(span, aligned, s), texts[s].size(), c, c);
        const double middle_x = x + width / 2, middle_y = span.y + span.height / 2;
        if (!(middle_x >= 0 && middle_x <= size[0] && middle_y >= 0 && middle_y <= size[1])) return false;
    }
    return true;
}

}  // namespace

RepairedText repair_with_origins(std::u32string_view text, bool lost_ligatures) {
    // The whole-word repair first.
    std::u32string chars;
    std::vector<std::uint32_t> char_origins;
    chars.reserve(text.size());
    char_origins.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (lost_ligatures && (text[i] == U'o' || text[i] == U'O')) {
            if (auto letter = damaged_organisational(text, i)) {
                const std::u32string fixed =
                    std::u32string(text[i] == U'O' ? U"O" : U"o") + U"rgani" + *letter + U"ational";
                for (std::size_t k = 0; k < fixed.size(); ++k) {
                    chars.push_back(fixed[k]);
                    char_origins.push_back(static_cast<std::uint32_t>(i + std::min<std::size_t>(k, 12)));
                }
                i += 13;
                continue;
            }
        }
        chars.push_back(text[i]);
        char_origins.push_back(static_cast<std::uint32_t>(i));
        ++i;
    }
    // A lost "ti" or "tf" ligature shows as one stray mark in the middle of
    // a word: only a mark with two lower-case letters on each side is taken
    // for one, so "x>y", "a;b", "A7B" and "mOm" stay as written.
    auto inside_word = [&](std::size_t i) {
        return lost_ligatures && i >= 2 && i + 2 < chars.size() && is_lower_ascii(chars[i - 2]) &&
               is_lower_ascii(chars[i - 1]) && is_lower_ascii(chars[i + 1]) && is_lower_ascii(chars[i + 2]);
    };
    RepairedText out;
    out.text.reserve(chars.size());
    out.origins.reserve(chars.size());
    auto put = [&](std::u32string_view piece, std::uint32_t origin) {
        out.text.append(piece);
        out.origins.insert(out.origins.end(), piece.size(), origin);
    };
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        const std::uint32_t origin = char_origins[i];
        switch (c) {
            case 0xFB00:
                put(U"ff", origin);
                continue;
            case 0xFB01:
                put(U"fi", origin);
                continue;
            case 0xFB02:
                put(U"fl", origin);
                continue;
            case 0xFB03:
                put(U"ffi", origin);
                continue;
            case 0xFB04:
                put(U"ffl", origin);
                continue;
            default:
                break;
        }
        const bool mark = c == U'>' || c == U';' || c == U'=' || c == U'?' || c == U'7';
        if (mark && inside_word(i))
            put(U"ti", origin);
        else if (c == U'O' && inside_word(i))
            put(U"tf", origin);
        else
            put(std::u32string_view(&c, 1), origin);
    }
    return out;
}

std::u32string normalised_needle(const SearchNeedle& needle) {
    const std::u32string typed = decode(needle.text);
    std::size_t start = 0;
    std::size_t end = typed.size();
    while (start < end && is_query_space(typed[start])) ++start;
    while (end > start && is_query_space(typed[end - 1])) --end;
    std::u32string collapsed;
    for (std::size_t i = start; i < end; ++i) {
        if (is_query_space(typed[i])) {
            if (collapsed.empty() || collapsed.back() != U' ') collapsed.push_back(U' ');
        } else {
            collapsed.push_back(typed[i]);
        }
    }
    std::u32string out;
    for (std::size_t i = 0; i < collapsed.size(); ++i) {
        const char32_t c = collapsed[i];
        if (c == U' ' && i > 0 && i + 1 < collapsed.size() && is_cjk(collapsed[i - 1]) && is_cjk(collapsed[i + 1]))
            continue;
        out.push_back(fold(c, needle.match_case));
    }
    return out;
}

namespace {

// The query as a page records right-to-left text: the spans hold their
// glyphs in visual order (an Arabic word's letters from left to right), and
// a query is typed in reading order. None for a query without right-to-left
// letters or Arabic numbers.
std::optional<std::u32string> visual_query(const std::u32string& query) {
    std::string utf8;
    for (const char32_t c : query) folivane_support::text::append_utf8(utf8, c);
    auto visual = folivane_support::bidi::visual_order(utf8);
    if (!visual) return std::nullopt;
    return decode(*visual);
}

}  // namespace

std::vector<PageOccurrence> page_occurrences(std::span<const TextSpanInfo> spans, const SearchNeedle& needle,
                                             std::optional<std::array<double, 2>> shown) {
    const std::u32string typed = normalised_needle(needle);
    if (typed.empty()) return {};
    // Right-to-left text is found in the order its glyphs lie on the page,
    // and also as typed, where a page holds it in reading order.
    const std::optional<std::u32string> visual = visual_query(typed);
    std::vector<std::u32string> texts;
    texts.reserve(spans.size());
    for (const TextSpanInfo& span : spans) texts.push_back(decode(span.text));
    std::vector<std::vector<Box>> aligned;
    aligned.reserve(spans.size());
    for (std::size_t s = 0; s < spans.size(); ++s) aligned.push_back(boxes_by_character(spans[s], texts[s]));
    // Where an occurrence lies: its first and last characters of the spans'
    // own texts (span, character), the same in the repaired and the
    // unrepaired reading of the page.
    using Place = std::pair<std::int32_t, std::int32_t>;
    struct Found {
        Place first;
        Place last;
        PageOccurrence occurrence;
    };
    std::vector<Found> found;
    auto search_for = [&](const std::u32string& query, const PageText& page, bool only_new) {
        const std::size_t before = found.size();
        for (std::size_t from = 0;;) {
            const std::size_t at = page.text.find(query, from);
            if (at == std::u32string::npos) break;
            const std::size_t end = at + query.size();
            if (needle.whole_words && ((at > 0 && is_word_char(page.text[at - 1])) ||
                                       (end < page.text.size() && is_word_char(page.text[end])))) {
                from = at + 1;
                continue;
            }
            std::optional<Place> first;
            Place last{-1, -1};
            for (std::size_t u = at; u < end; ++u) {
                if (page.span[u] < 0) continue;
                if (!first) first = Place{page.span[u], page.chr[u]};
                last = Place{page.span[u], page.chr[u]};
            }
            const bool overlaps = first && only_new &&
                                  std::any_of(found.begin(), found.begin() + before,
                                              [&](const Found& f) { return !(last < f.first || f.last < *first); });
            if (first && !overlaps && (!shown || shown_on_page(spans, texts, aligned, page, at, end, *shown)))
                found.push_back({*first, last, occurrence_at(spans, texts, aligned, page, at, end)});
            from = end;
        }
    };
    auto search = [&](const PageText& page, bool only_new) {
        if (visual) {
            search_for(*visual, page, only_new);
            search_for(typed, page, true);
        } else {
            search_for(typed, page, only_new);
        }
    };
    bool repaired = false;
    const PageText page = page_text_of(spans, texts, needle.match_case, true, &repaired);
    search(page, false);
    // The repairs take a stray mark or an "O" between lower-case letters for
    // a lost ligature, which a name written as it is ("LibreOffice") also
    // has: what the query matches as the page wrote it is found as well.
    if (repaired) search(page_text_of(spans, texts, needle.match_case, false), true);
    if (repaired || visual) {
        std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.first < b.first; });
    }
    std::vector<PageOccurrence> out;
    out.reserve(found.size());
    for (Found& f : found) out.push_back(std::move(f.occurrence));
    return out;
}

std::size_t page_character_count(std::span<const TextSpanInfo> spans) {
    std::size_t count = 0;
    for (const TextSpanInfo& span : spans) {
        std::string_view rest = span.text;
        while (!rest.empty()) count += folivane_support::text::next_utf8(rest).value_or(0) > 0xFFFF ? 2 : 1;
    }
    return count;
}

}  // namespace folivane_lib::pdf_session
