#include "pdf_engine/text/letter_spacing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "text/char_props.hpp"
#include "text/total_order.hpp"

namespace pdf_engine::text {
namespace {

bool is_capital(char32_t c) { return chars::is_uppercase(c); }

bool is_spaced_capital_char(char32_t c) {
    return is_capital(c) || c == U'&' || c == U'\'' || c == U',' || c == U'-' || c == U'.' || c == 0x2019;
}

bool is_piece(const char32_t* cs, std::size_t n) {
    if (n == 0 || n > 2) return false;
    if (!std::all_of(cs, cs + n, is_spaced_capital_char)) return false;
    return n == 1 || std::any_of(cs, cs + n, is_capital);
}

bool is_blank(const TextSpan& s) { return chars::trim(s.text).empty(); }

template <class T>
void drop_flagged(std::vector<T>& v, const std::vector<bool>& flags) {
    if (v.size() != flags.size()) return;
    std::size_t w = 0;
    for (std::size_t i = 0; i < v.size(); ++i)
        if (!flags[i]) v[w++] = std::move(v[i]);
    v.resize(w);
}

// Step 2 of the in-span repair: runs of spaced-capital words separated by one
// or two spaces lose their single spaces, and double spaces become one.
std::vector<bool> spaces_inside_spaced_capitals(const std::vector<char32_t>& cs) {
    struct Word {
        std::size_t start;
        std::size_t end;
    };
    std::vector<Word> words;
    for (std::size_t i = 0; i < cs.size();) {
        if (cs[i] == U' ') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < cs.size() && cs[j] != U' ') ++j;
        words.push_back({i, j});
        i = j;
    }
    const auto piece = [&](std::size_t w) {
        return is_piece(cs.data() + words[w].start, words[w].end - words[w].start);
    };
    const auto spaces_before = [&](std::size_t w) { return words[w].start - words[w - 1].end; };
    const auto single_capital = [&](std::size_t w) {
        return words[w].end - words[w].start == 1 && is_capital(cs[words[w].start]);
    };

    std::vector<bool> remove(cs.size(), false);
    std::size_t i = 0;
    while (i < words.size()) {
        if (!piece(i)) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < words.size() && piece(end) && (spaces_before(end) == 1 || spaces_before(end) == 2)) ++end;
        // A last word with fewer than two capitals after a word gap is not
        // part of the spaced run ("U S A  I").
        for (;;) {
            std::size_t m = 0;
            for (std::size_t k = end - 1; k >= i + 1; --k) {
                if (spaces_before(k) >= 2) {
                    m = k;
                    break;
                }
            }
            if (m == 0) break;
            std::size_t capitals = 0;
            for (std::size_t w = m; w < end; ++w)
                capitals += static_cast<std::size_t>(
                    std::count_if(cs.begin() + static_cast<std::ptrdiff_t>(words[w].start),
                                  cs.begin() + static_cast<std::ptrdiff_t>(words[w].end), is_capital));
            if (capitals > 1) break;
            end = m;
        }
        std::size_t singles = 0;
        bool has_double = false;
        for (std::size_t w = i; w < end; ++w) {
            if (single_capital(w)) ++singles;
            if (w > i && spaces_before(w) == 2) has_double = true;
        }
        if (singles >= 4 && has_double) {
            for (std::size_t w = i + 1; w < end; ++w) {
                const std::size_t from = spaces_before(w) == 2 ? words[w - 1].end + 1 : words[w - 1].end;
                for (std::size_t p = from; p < words[w].start; ++p) remove[p] = true;
            }
        }
        i = end;
    }
    return remove;
}

}  // namespace

bool is_spaced_capital_piece(std::string_view text) {
    // A first byte that is ASCII ink stays first once trimmed: when it is no
    // character of a piece (a lowercase letter, a digit: most words), that
    // refuses the text unread. With the last byte ASCII ink too the text is
    // its own trim, and more than eight bytes of it hold more than two
    // characters.
    const auto ink = [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x80 && b != 0x20 && !(b >= 0x09 && b <= 0x0D);
    };
    if (!text.empty() && ink(text.front())) {
        if (!is_spaced_capital_char(static_cast<unsigned char>(text.front()))) return false;
        if (text.size() > 8 && ink(text.back())) return false;
    }
    const std::string_view t = chars::trim(text);
    // A piece has at most two characters, so at most eight bytes.
    if (t.size() > 8) return false;
    // Decoded in place, as far as a third character, which refuses it: this
    // runs for nearly every span of a page's lines.
    char32_t cs[2];
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < t.size();) {
        if (n == 2) return false;
        const auto b = static_cast<unsigned char>(t[pos]);
        if (b < 0x80) {
            cs[n++] = b;
            ++pos;
            continue;
        }
        const chars::Decoded d = chars::decode_at(t, pos);
        cs[n++] = d.c;
        pos += d.len;
    }
    return is_piece(cs, n);
}

bool retrack_a_finished_span(TextSpan& span) {
    // A lowercase ASCII letter refuses the span (below) whatever else it
    // holds; such a byte is always a character of its own, even in
    // malformed UTF-8. Most text is refused here without being decoded.
    if (std::any_of(span.text.begin(), span.text.end(), [](char c) { return c >= 'a' && c <= 'z'; })) return false;
    const std::vector<char32_t> cs = chars::decode(span.text);
    std::vector<char32_t> letters;
    std::vector<bool> space_before;  // per letter: a space stood before it
    bool pending_space = false;
    for (char32_t c : cs) {
        if (c == U' ') {
            pending_space = !letters.empty();
            continue;
        }
        letters.push_back(c);
        space_before.push_back(pending_space);
        pending_space = false;
    }
    const std::size_t n = letters.size();
    if (n < 4 || n != span.char_bounds.size()) return false;
    if (std::any_of(letters.begin(), letters.end(), chars::is_lowercase)) return false;
    if (std::none_of(letters.begin(), letters.end(), is_capital)) return false;

    std::size_t single_capitals = 0;
    for (std::size_t i = 0; i <= cs.size();) {
        std::size_t j = i;
        while (j < cs.size() && cs[j] != U' ') ++j;
        if (j - i == 1 && is_capital(cs[i])) ++single_capitals;
        i = j + 1;
    }
    if (single_capitals < 4) return false;

    std::vector<double> gaps(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) gaps[k] = span.char_bounds[k + 1][0] - span.char_bounds[k][2];
    std::vector<double> sorted = gaps;
    sort_total(sorted);
    const double median = sorted[(n - 2) / 2];
    if (median <= 0.04 * span.font_size) return false;
    const double threshold = 1.35 * median;

    std::vector<char32_t> out{letters[0]};
    for (std::size_t k = 1; k < n; ++k) {
        if (space_before[k] && gaps[k - 1] > threshold) out.push_back(U' ');
        out.push_back(letters[k]);
    }
    if (cs.back() == U' ') out.push_back(U' ');
    std::string text = chars::encode(out);
    const bool changed = text != span.text;
    span.text = std::move(text);
    return changed;
}

namespace {

// Whether the text has at least `wanted` words (between single spaces) of at
// most four bytes: a word of one character is one of them.
bool has_short_words(std::string_view text, std::size_t wanted) {
    std::size_t found = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ' ') continue;
        if (i > start && i - start <= 4 && ++found >= wanted) return true;
        start = i + 1;
    }
    return false;
}

}  // namespace

void untrack_spaced_letters(TextSpan& span) {
    // The space is one byte and never part of another character, so it is
    // looked for in the bytes.
    if (span.text.find(' ') == std::string::npos || chars::count(span.text) < 7) return;
    retrack_a_finished_span(span);
    // Spaces are dropped only inside a run of at least four single capitals
    // that holds a double space between two of its words (a space is one
    // byte, so two of them stand side by side in the bytes).
    if (span.text.find("  ") == std::string::npos || !has_short_words(span.text, 4)) return;
    const std::vector<char32_t> cs = chars::decode(span.text);
    const std::vector<bool> remove = spaces_inside_spaced_capitals(cs);
    if (std::find(remove.begin(), remove.end(), true) == remove.end()) return;

    std::vector<char32_t> kept;
    for (std::size_t i = 0; i < cs.size(); ++i)
        if (!remove[i]) kept.push_back(cs[i]);
    span.text = chars::encode(kept);
    drop_flagged(span.char_bounds, remove);
    drop_flagged(span.ink_bounds, remove);
    drop_flagged(span.advances, remove);
    if (span.bounds_sources.size() == remove.size()) {
        drop_flagged(span.bounds_sources, remove);
        const auto has = [&](BoundsSource b) {
            return std::find(span.bounds_sources.begin(), span.bounds_sources.end(), b) != span.bounds_sources.end();
        };
        span.bounds_source = has(BoundsSource::Advance)   ? BoundsSource::Advance
                             : has(BoundsSource::Outline) ? BoundsSource::Outline
                                                          : BoundsSource::Unmeasured;
    }
}

void untrack_spaced_spans(std::span<const TextSpan> spans, const std::function<Join::Gap*(std::size_t)>& gap_join_at) {
    const std::size_t n = spans.size();
    // What the rules ask of a span, worked out the first time one asks: a
    // run of pieces is looked through again each time its end is drawn in.
    // Most blocks hold no piece, and get no list.
    enum : std::uint8_t {
        BLANK_KNOWN = 1,
        BLANK = 2,
        CAPITALS_KNOWN = 4,
        HAS_CAPITAL = 8,
        SINGLE_CAPITAL = 16,
    };
    std::vector<std::uint8_t> facts;
    const auto blank = [&](std::size_t k) {
        std::uint8_t& f = facts[k];
        if (!(f & BLANK_KNOWN)) f |= BLANK_KNOWN | (is_blank(spans[k]) ? BLANK : 0);
        return (f & BLANK) != 0;
    };
    const auto capitals = [&](std::size_t k) {
        std::uint8_t& f = facts[k];
        if (!(f & CAPITALS_KNOWN)) {
            // The trimmed text's characters, read as decode reads them.
            const std::string_view t = chars::trim(spans[k].text);
            std::size_t count = 0;
            bool any = false;
            bool first = false;
            for (std::size_t pos = 0; pos < t.size(); ++count) {
                const chars::Decoded d = chars::decode_at(t, pos);
                const bool capital = is_capital(d.c);
                any = any || capital;
                if (count == 0) first = capital;
                pos += d.len;
            }
            f |= CAPITALS_KNOWN | (any ? HAS_CAPITAL : 0) | (count == 1 && first ? SINGLE_CAPITAL : 0);
        }
        return f;
    };
    const auto has_capital = [&](std::size_t k) { return (capitals(k) & HAS_CAPITAL) != 0; };
    const auto single_capital = [&](std::size_t k) { return (capitals(k) & SINGLE_CAPITAL) != 0; };
    // Whether each span is a piece, asked of each span once: the loop below
    // steps on from the end of every run it looks at.
    std::vector<std::int8_t> pieces;
    const auto piece = [&](std::size_t k) {
        if (pieces.empty()) return is_spaced_capital_piece(spans[k].text);
        if (pieces[k] < 0) pieces[k] = is_spaced_capital_piece(spans[k].text) ? 1 : 0;
        return pieces[k] == 1;
    };

    std::size_t i = 0;
    while (i < n) {
        if (!piece(i)) {
            ++i;
            continue;
        }
        if (facts.empty()) {
            facts.assign(n, 0);
            pieces.assign(n, -1);
            pieces[i] = 1;
        }
        std::size_t end = i + 1;
        while (end < n && (piece(end) || blank(end)) && gap_join_at(end - 1) != nullptr) ++end;
        // The last word of a run must bring at least two capitals, else it
        // stays outside the run.
        for (;;) {
            while (end > i + 1 && blank(end - 1)) --end;
            std::optional<std::size_t> b;
            for (std::size_t k = end; k-- > i;) {
                if (blank(k)) {
                    b = k;
                    break;
                }
            }
            if (!b) break;
            std::size_t with_capital = 0;
            for (std::size_t k = *b + 1; k < end; ++k)
                if (has_capital(k)) ++with_capital;
            if (with_capital >= 2) break;
            end = *b;
        }
        std::size_t singles = 0;
        bool any_blank = false;
        for (std::size_t k = i; k < end; ++k) {
            if (single_capital(k)) ++singles;
            if (blank(k)) any_blank = true;
        }
        if (singles >= 4 && any_blank) {
            std::vector<double> gaps;
            for (std::size_t q = i; q + 1 < end; ++q) {
                const Join::Gap* g = gap_join_at(q);
                if (g && !blank(q) && !blank(q + 1)) gaps.push_back(g->gap);
            }
            double threshold = 0.0;
            if (!gaps.empty()) {
                sort_total(gaps);
                threshold = 1.5 * std::fmax(gaps[gaps.size() / 2], 0.0);
            }
            for (std::size_t q = i; q + 1 < end; ++q) {
                if (Join::Gap* g = gap_join_at(q)) g->space = !blank(q) && !blank(q + 1) && g->gap > threshold;
            }
        }
        i = std::max(i + 1, end);
    }
}

void untrack_spaced_spans(std::span<const TextSpan> spans, std::span<Join> joins) {
    untrack_spaced_spans(spans,
                         [&](std::size_t q) -> Join::Gap* { return q < joins.size() ? joins[q].gap() : nullptr; });
}

}  // namespace pdf_engine::text
