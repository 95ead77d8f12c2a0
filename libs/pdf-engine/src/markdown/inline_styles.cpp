// Inline styles inside one block: every span's text is found again in the
// block's trimmed text, moving forward only, and a span whose place or
// characters are doubtful stays unmarked.
#include <algorithm>
#include <cmath>
#include <optional>

#include "pdf_engine/markdown.hpp"
#include "pdf_engine/text/span.hpp"
#include "pdf_engine/text/words_join.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::markdown {

namespace chars = pdf_engine::text::chars;
using pdf_engine::blocks::ListItem;
using pdf_engine::blocks::Other;
using pdf_engine::blocks::Paragraph;

namespace {

bool whitespace_only(std::string_view t) {
    for (std::size_t i = 0; i < t.size();) {
        const auto d = chars::decode_at(t, i);
        if (!chars::is_whitespace(d.c)) return false;
        i += d.len;
    }
    return true;
}

bool is_word_char(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || chars::is_alphabetic(c) ||
           chars::is_numeric(c);
}

constexpr std::string_view MARKUP_CHARS = "*_<>[]~`\\";

// A span whose baseline runs off the page's axes: a glyph of a label along
// a curve, or of a slanted line. (sin 0.5 degrees: a level line drawn a
// hair off stays level.)
bool off_axis(const text::TextSpan& s) {
    constexpr double LEAST_TURN = 0.0087;
    const auto d = text::baseline_direction(s);
    return std::abs(d[0]) > LEAST_TURN && std::abs(d[1]) > LEAST_TURN;
}

std::optional<Style> face_style(const text::TextSpan& s) {
    if (s.is_bold && s.is_italic) return Style::BoldItalic;
    if (s.is_bold) return Style::Bold;
    if (s.is_italic) return Style::Italic;
    return std::nullopt;
}

}  // namespace

std::size_t longest_backtick_run(std::string_view t) {
    std::size_t best = 0, run = 0;
    for (char c : t) {
        run = c == '`' ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

bool has_rtl_script(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto d = chars::decode_at(text, i);
        const char32_t c = d.c;
        if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) return true;
        i += d.len;
    }
    return false;
}

RichMarks rich_marks(const Block& block, std::string_view t, bool detect_code) {
    RichMarks out;
    const bool rtl = has_rtl_script(t);
    const auto& spans = block.spans;

    const bool code_kind = std::holds_alternative<Paragraph>(block.kind) ||
                           std::holds_alternative<ListItem>(block.kind) || std::holds_alternative<Other>(block.kind);
    if (detect_code && code_kind && !rtl && !mostly_digits(t)) {
        std::size_t pos = 0;
        for (const auto& span : spans) {
            const std::string_view s = chars::trim(span.text);
            if (s.empty()) continue;
            const std::size_t start = t.find(s, pos);
            if (start == std::string_view::npos) continue;
            const std::size_t end = start + s.size();
            pos = end;
            if (span.is_monospace != true) continue;
            if (!out.code.empty() && whitespace_only(t.substr(out.code.back().end, start - out.code.back().end)))
                out.code.back().end = end;
            else
                out.code.push_back({start, end});
        }
        // A word hyphenated across a block break stays out of code.
        if (!out.code.empty() && out.code.back().end == t.size() && !t.empty() && t.back() == '-') out.code.pop_back();
    }

    if (rtl) return out;
    std::size_t pos = 0;
    // Whether the last span with text was found in the text (`pos` is its end).
    bool placed_before = false;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const auto& s = spans[i];
        const text::TextSpan* prev = i > 0 ? &spans[i - 1] : nullptr;
        const text::TextSpan* next = i + 1 < spans.size() ? &spans[i + 1] : nullptr;
        const std::string_view ts = chars::trim(s.text);
        if (ts.empty()) continue;
        if (ts.find_first_of(MARKUP_CHARS) != std::string_view::npos) {
            placed_before = false;
            continue;
        }

        std::optional<Style> style;
        std::size_t start = 0, end = 0;
        bool placed = false;
        bool raised_or_lowered = false;
        if (prev && s.font_size > 0 && prev->font_size > 0 && s.font_size <= 0.85 * prev->font_size &&
            chars::count(ts) <= 4 && std::abs(s.y - prev->y) < 0.8 * prev->font_size && prev->x <= s.x) {
            const double dy = s.y - prev->y;
            if (dy >= 0.2 * prev->font_size) {
                style = Style::Superscript;
                raised_or_lowered = true;
            } else if (dy <= -0.1 * prev->font_size) {
                style = Style::Subscript;
                raised_or_lowered = true;
            }
        }
        if (raised_or_lowered) {
            const std::size_t m = t.find(ts, pos);
            if (m == std::string_view::npos) {
                placed_before = false;
                continue;
            }
            start = m;
            end = m + ts.size();
            placed = true;
        } else {
            style = face_style(s);
            std::size_t p = pos;
            while (p < t.size()) {
                const auto d = chars::decode_at(t, p);
                if (!chars::is_whitespace(d.c)) break;
                p += d.len;
            }
            const bool joined =
                (prev && words_join::spans_join(*prev, s)) || (next && words_join::spans_join(s, *next));
            // A span the next one goes on from without a space (a letter
            // and its raised mark, "ph") stands where the text has them so.
            const std::string_view next_text = next ? chars::trim(next->text) : std::string_view{};
            const bool runs_on =
                !next_text.empty() && t.substr(p).starts_with(ts) && t.substr(p + ts.size()).starts_with(next_text);
            // The glyphs of a label along a curve, each turned its own way,
            // are no pair the level test above joins: one whose text goes on,
            // with no space, where the turned span before it ended is the
            // rest of that word.
            const bool goes_on = placed_before && p == pos && pos > 0 && (off_axis(s) || (prev && off_axis(*prev)));
            if ((joined || runs_on || goes_on) && t.substr(p).starts_with(ts)) {
                start = p;
                end = p + ts.size();
                placed = true;
            } else {
                const std::size_t first_len = chars::decode_at(ts, 0).len;
                for (std::size_t q = pos;;) {
                    const std::size_t m = t.find(ts, q);
                    if (m == std::string_view::npos) break;
                    const std::size_t after = m + ts.size();
                    const bool left_ok = m == 0 || !is_word_char(chars::last_of(t.substr(0, m)).c);
                    const bool right_ok = after >= t.size() || !is_word_char(chars::decode_at(t, after).c);
                    if (left_ok && right_ok) {
                        start = m;
                        end = after;
                        placed = true;
                        break;
                    }
                    q = m + first_len;
                }
            }
            if (!placed) {
                placed_before = false;
                continue;
            }
        }
        if (style) {
            auto& marks = out.marks;
            if (!marks.empty() && marks.back().style == *style &&
                whitespace_only(t.substr(marks.back().end, start - marks.back().end)))
                marks.back().end = end;
            else
                marks.push_back({start, end, *style});
        }
        pos = end;
        placed_before = true;
    }
    // A word hyphenated across a block break stays unmarked.
    if (!out.marks.empty() && out.marks.back().end == t.size() && !t.empty() && t.back() == '-') out.marks.pop_back();
    std::erase_if(out.marks, [&](const Mark& m) {
        return std::any_of(out.code.begin(), out.code.end(),
                           [&](const CodeRange& c) { return m.start < c.end && c.start < m.end; });
    });
    return out;
}

std::string emit_rich(std::string_view t, std::span<const Mark> marks, std::span<const CodeRange> code) {
    std::string out;
    out.reserve(t.size() + 8 * (marks.size() + code.size()));
    std::size_t done = 0;
    std::size_t mi = 0, ci = 0;
    while (mi < marks.size() || ci < code.size()) {
        const bool take_mark = mi < marks.size() && (ci >= code.size() || marks[mi].start < code[ci].start);
        const std::size_t start = take_mark ? marks[mi].start : code[ci].start;
        const std::size_t end = take_mark ? marks[mi].end : code[ci].end;
        if (start < done || end > t.size() || end < start) {
            // Lists built elsewhere than rich_marks may overlap; such an item
            // is left out rather than writing text twice.
            if (take_mark)
                ++mi;
            else
                ++ci;
            continue;
        }
        append_escaped_raw_html(out, t.substr(done, start - done));
        const std::string_view inner = t.substr(start, end - start);
        if (take_mark) {
            std::string_view open, close;
            switch (marks[mi].style) {
                case Style::Bold:
                    open = close = "**";
                    break;
                case Style::Italic:
                    open = close = "*";
                    break;
                case Style::BoldItalic:
                    open = close = "***";
                    break;
                case Style::Superscript:
                    open = "<sup>", close = "</sup>";
                    break;
                case Style::Subscript:
                    open = "<sub>", close = "</sub>";
                    break;
            }
            out += open;
            append_escaped_raw_html(out, inner);
            out += close;
            ++mi;
        } else {
            // Inside inline code a backslash is literal, so the text goes as it is.
            const std::string fence(longest_backtick_run(inner) + 1, '`');
            const bool pad = !inner.empty() && (inner.front() == '`' || inner.back() == '`');
            out += fence;
            if (pad) out += ' ';
            out += inner;
            if (pad) out += ' ';
            out += fence;
            ++ci;
        }
        done = end;
    }
    append_escaped_raw_html(out, t.substr(done));
    return out;
}

}  // namespace pdf_engine::markdown
