#include "learned/features.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_set>

#include "learned/support.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::learned::features {

namespace chars = text::chars;

namespace {

// What the text passes ask of an ASCII byte, looked up at once: white space
// (TAB to CR and the space, the ASCII White_Space), a letter, a capital.
enum : std::uint8_t { ASCII_WHITE = 1, ASCII_LETTER = 2, ASCII_UPPER = 4 };
constexpr std::array<std::uint8_t, 128> ASCII_CLASS = [] {
    std::array<std::uint8_t, 128> t{};
    for (int c = 0x09; c <= 0x0D; ++c) t[static_cast<std::size_t>(c)] = ASCII_WHITE;
    t[' '] = ASCII_WHITE;
    for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = ASCII_LETTER;
    for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = ASCII_LETTER | ASCII_UPPER;
    return t;
}();

// ASCII text lower-cases byte by byte under the full mapping too, and its
// only White_Space characters are TAB to CR and the space; most block texts
// are ASCII, and this path spares them the UTF-16 round trip.
std::optional<std::string> normalise_ascii(std::string_view text) {
    // Written through a pointer into a buffer as long as the text: the
    // result is never longer.
    std::string out(text.size(), '\0');
    char* const begin = out.data();
    char* at = begin;
    bool pending_space = false;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) return std::nullopt;
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
            pending_space = at != begin;
            continue;
        }
        if (pending_space) *at++ = ' ';
        pending_space = false;
        *at++ = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    out.resize(static_cast<std::size_t>(at - begin));
    return out;
}

}  // namespace

std::string lower_case(std::string_view text) {
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        return out;
    }
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    u.toLower(icu::Locale::getRoot());
    std::string lowered;
    u.toUTF8String(lowered);
    return lowered;
}

namespace {

// normalise where lower-casing goes one character at a time, into `out`
// (whose room is reused): under the root locale every character's full
// lower case is its simple one and needs no context, but for U+0130 (two
// characters) and U+03A3 (final or not by the letters around it). False
// for a text holding either or a malformed byte, which ICU reads its own
// way; `out` is then unspecified. Most non-ASCII texts (accented Latin,
// quotes and dashes) pass, without the UTF-16 round trip.
bool normalise_by_character(std::string_view text, std::string& out) {
    // Written through a pointer into room for the longest result: a
    // character's lower case takes at most one and a half times its bytes
    // (two bytes to three, as U+023A to U+2C65), and a space stands for at
    // least one byte of white space.
    out.resize(text.size() + text.size() / 2 + 4);
    char* const begin = out.data();
    char* at = begin;
    bool pending_space = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            ++pos;
            const std::uint8_t k = ASCII_CLASS[b];
            if (k & ASCII_WHITE) {
                pending_space = at != begin;
                continue;
            }
            if (pending_space) *at++ = ' ';
            pending_space = false;
            *at++ = static_cast<char>((k & ASCII_UPPER) ? b + ('a' - 'A') : b);
            continue;
        }
        const auto d = chars::decode_at(text, pos);
        if (d.c == 0xFFFD && d.len == 1) return false;
        pos += d.len;
        if (chars::is_whitespace(d.c)) {
            pending_space = at != begin;
            continue;
        }
        if (d.c == 0x130 || d.c == 0x3A3) return false;
        if (pending_space) *at++ = ' ';
        pending_space = false;
        const auto lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(d.c)));
        if (lower < 0x80) {
            // U+212A KELVIN SIGN is "k".
            *at++ = static_cast<char>(lower);
        } else if (lower < 0x800) {
            *at++ = static_cast<char>(0xC0 | (lower >> 6));
            *at++ = static_cast<char>(0x80 | (lower & 0x3F));
        } else if (lower < 0x10000) {
            *at++ = static_cast<char>(0xE0 | (lower >> 12));
            *at++ = static_cast<char>(0x80 | ((lower >> 6) & 0x3F));
            *at++ = static_cast<char>(0x80 | (lower & 0x3F));
        } else {
            *at++ = static_cast<char>(0xF0 | (lower >> 18));
            *at++ = static_cast<char>(0x80 | ((lower >> 12) & 0x3F));
            *at++ = static_cast<char>(0x80 | ((lower >> 6) & 0x3F));
            *at++ = static_cast<char>(0x80 | (lower & 0x3F));
        }
    }
    out.resize(static_cast<std::size_t>(at - begin));
    return true;
}

}  // namespace

void normalise_into(std::string_view text, std::string& out) {
    if (normalise_by_character(text, out)) return;
    out = normalise(text);
}

std::string normalise(std::string_view text) {
    if (auto ascii = normalise_ascii(text)) return std::move(*ascii);
    if (std::string out; normalise_by_character(text, out)) return out;
    return normalise_with_icu(text);
}

std::string normalise_with_icu(std::string_view text) {
    // Full lower-casing, with context: "İ" becomes "i̇" and a word-final
    // capital sigma "ς", which a per-character mapping gets wrong, so that
    // running heads count as the same text however they were cased.
    const std::string lowered = lower_case(text);
    std::string out;
    out.reserve(lowered.size());
    for (const auto piece : chars::words(lowered)) {
        if (!out.empty()) out += ' ';
        out += piece;
    }
    return out;
}

std::uint32_t DocumentFacts::repeats(std::string_view text) const {
    std::string key;
    return repeats(text, key);
}

std::uint32_t DocumentFacts::repeats(std::string_view text, std::string& key) const {
    if (pages_by_text.empty()) return 0;
    normalise_into(text, key);
    if (key.empty()) return 0;
    const auto it = pages_by_text.find(key);
    return it == pages_by_text.end() ? 0 : it->second;
}

std::vector<std::vector<std::size_t>> pages_of(std::span<const blocks::Block> blocks, std::size_t page_count) {
    std::size_t lists = 0;
    for (const auto& b : blocks)
        if (b.page < page_count) lists = std::max(lists, b.page + 1);
    std::vector<std::vector<std::size_t>> out(lists);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].page < lists) out[blocks[i].page].push_back(i);
    return out;
}

DocumentFacts document_facts(std::span<const blocks::Block> blocks, std::span<const std::vector<std::size_t>> pages) {
    DocumentFacts facts;
    std::unordered_set<std::string> seen;
    for (const auto& page : pages) {
        seen.clear();
        for (const std::size_t i : page) {
            if (i >= blocks.size()) continue;
            auto key = normalise(blocks[i].text);
            if (!key.empty()) seen.insert(std::move(key));
        }
        for (const auto& key : seen) ++facts.pages_by_text[key];
    }

    // First-seen order decides ties, so the answer never depends on the
    // hash map's iteration order.
    std::vector<std::pair<std::string_view, std::size_t>> faces;
    std::unordered_map<std::string_view, std::size_t> position;
    for (const auto& b : blocks) {
        const auto named = std::find_if(b.spans.begin(), b.spans.end(),
                                        [](const text::TextSpan& s) { return s.font_name.has_value(); });
        if (named == b.spans.end()) continue;
        const std::string_view face = *named->font_name;
        const std::size_t weight = b.text.empty() ? 1 : chars::count(b.text);
        const auto [it, fresh] = position.try_emplace(face, faces.size());
        if (fresh) faces.emplace_back(face, 0);
        faces[it->second].second += weight;
    }
    std::string_view best;
    std::size_t best_weight = 0;
    for (const auto& [face, weight] : faces) {
        if (best_weight == 0 || weight > best_weight) {
            best = face;
            best_weight = weight;
        }
    }
    facts.dominant_face = std::string(best);

    // Each style's level is the one most of its headings have (the
    // shallower on a tie); sizes a tenth of a point apart are one style.
    std::map<std::pair<std::int64_t, bool>, std::map<std::uint8_t, std::size_t>> levels;
    for (const auto& b : blocks) {
        const auto* heading = std::get_if<blocks::Heading>(&b.kind);
        if (!heading) continue;
        const HeadingStyle style = style_of_spans(b.spans);
        if (!(style.size > 0.0)) continue;
        ++levels[{std::llround(style.size * 10.0), style.bold}][heading->level];
    }
    for (const auto& [key, counts] : levels) {
        std::uint8_t level = 1;
        std::size_t most = 0;
        for (const auto& [l, n] : counts)
            if (n > most) {
                level = l;
                most = n;
            }
        facts.heading_styles.push_back(
            HeadingStyle{.size = static_cast<double>(key.first) / 10.0, .bold = key.second, .level = level});
    }
    return facts;
}

HeadingStyle style_of_spans(std::span<const text::TextSpan> spans) {
    // Most headings are set in one size and weight: read that without a list
    // or a count of characters.
    const text::TextSpan* first = nullptr;
    bool one_size = true;
    bool one_weight = true;
    for (const auto& s : spans) {
        if (chars::trim(s.text).empty()) continue;
        if (!first) {
            first = &s;
            continue;
        }
        one_size =
            one_size && std::bit_cast<std::uint64_t>(s.font_size) == std::bit_cast<std::uint64_t>(first->font_size);
        one_weight = one_weight && s.is_bold == first->is_bold;
    }
    if (!first) return {};
    if (one_size && one_weight) return HeadingStyle{.size = first->font_size, .bold = first->is_bold, .level = 1};
    std::vector<double> sizes;
    std::size_t bold = 0;
    std::size_t all = 0;
    for (const auto& s : spans) {
        if (chars::trim(s.text).empty()) continue;
        sizes.push_back(s.font_size);
        const std::size_t n = chars::count(s.text);
        all += n;
        if (s.is_bold) bold += n;
    }
    return HeadingStyle{.size = median(std::move(sizes)), .bold = 2 * bold > all, .level = 1};
}

std::uint8_t DocumentFacts::heading_level(std::span<const text::TextSpan> spans) const {
    constexpr double same = 0.25;
    if (heading_styles.empty()) return 1;
    const HeadingStyle own = style_of_spans(spans);
    if (!(own.size > 0.0)) return 1;
    const HeadingStyle* match = nullptr;
    for (const auto& h : heading_styles)
        if (h.bold == own.bold && std::abs(h.size - own.size) <= same &&
            (!match || std::abs(h.size - own.size) < std::abs(match->size - own.size)))
            match = &h;
    if (match) return match->level;
    std::uint8_t deepest = 0;
    for (const auto& h : heading_styles)
        if (h.size > own.size + same || (std::abs(h.size - own.size) <= same && h.bold && !own.bold))
            deepest = std::max(deepest, h.level);
    return static_cast<std::uint8_t>(std::min(deepest + 1, 3));
}

}  // namespace pdf_engine::learned::features

namespace pdf_engine::learned::features {

namespace {

constexpr std::string_view BULLETS[] = {"*", "-", "\u00B7", "\u2022", "\u2013", "\u2014", "\u25AA", "\u25E6"};

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Products of a character index and a box count, wide enough for any span:
// floating division rounds differently on long spans, 32 bits overflow.
__extension__ using Wide = unsigned __int128;

// floor(k * nb / nc).
std::uint64_t box_of(std::uint64_t k, std::uint64_t nb, std::uint64_t nc) {
    return static_cast<std::uint64_t>(static_cast<Wide>(k) * nb / nc);
}

[[gnu::always_inline]] inline void grow(Box& into, const Box& by) {
    into[0] = nan_min(into[0], by[0]);
    into[1] = nan_min(into[1], by[1]);
    into[2] = nan_max(into[2], by[2]);
    into[3] = nan_max(into[3], by[3]);
}

Box span_box(const text::TextSpan& s) { return {s.x, s.y, s.x + s.width, s.y + s.height}; }

// A span's character boxes. A part cut off at a dot leader holds none for
// the layout's sake, and a label folded with its leader holds only the
// label's; both keep every glyph's box apart. Without them every word of a
// contents line would take the label's box, the dots and the page number
// included.
const std::vector<Box>& character_boxes(const text::TextSpan& s) {
    return s.leader_part_bounds.empty() ? s.char_bounds : s.leader_part_bounds;
}

double over(double value, double by) { return by > 0.0 ? value / by : 0.0; }

// Text set left to right without rotation or skew.
bool upright(const text::TextSpan& s) {
    if (!s.transform) return false;
    const auto& m = *s.transform;
    return m[0] > 0.0 && std::fabs(m[1]) <= 1e-6 * m[0] && std::fabs(m[2]) <= 1e-6 * std::fabs(m[3]) && m[3] > 0.0;
}

// Glyph sizes as runs of one value: a span's size once with its weight (its
// character-box count, at least 1) instead of once per box.
using SizeRuns = std::vector<std::pair<double, std::size_t>>;

void add_run(SizeRuns& runs, double size, std::size_t weight) {
    if (!runs.empty() && std::bit_cast<std::uint64_t>(runs.back().first) == std::bit_cast<std::uint64_t>(size))
        runs.back().second += weight;
    else
        runs.emplace_back(size, weight);
}

// The upper median of the values the runs stand for: the value at index
// count / 2 after a total-order sort, 0 for none. Equal keys are equal bit
// patterns, so the runs' order among equals does not matter.
double median_of_runs(SizeRuns runs) {
    std::size_t count = 0;
    for (const auto& r : runs) count += r.second;
    if (count == 0) return 0.0;
    std::sort(runs.begin(), runs.end(),
              [](const auto& a, const auto& b) { return total_order_less(a.first, b.first); });
    const std::size_t mid = count / 2;
    std::size_t seen = 0;
    for (const auto& r : runs) {
        seen += r.second;
        if (seen > mid) return r.first;
    }
    return runs.back().first;
}

[[gnu::always_inline]] inline bool ascii_white(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// The number of white-space separated pieces of a text and its first two,
// as chars::words gives them, without making the list: ASCII bytes are
// read as they are, other characters decoded.
struct FirstWords {
    std::size_t count = 0;
    std::string_view first;
    std::string_view second;
};

bool ends_with_any(std::string_view text, std::string_view endings) {
    return !text.empty() && endings.find(text.back()) != std::string_view::npos;
}

std::optional<std::uint32_t> level_of(const blocks::BlockKind& kind) {
    if (const auto* h = std::get_if<blocks::Heading>(&kind)) return h->level;
    if (const auto* l = std::get_if<blocks::ListItem>(&kind)) return l->level;
    return std::nullopt;
}

// Distinct span bottoms, each rounded to the nearest 0.5.
std::size_t line_count(std::span<const text::TextSpan> spans) {
    // Sorted by total-order keys, which tie only on equal bit patterns, so
    // any sort gives the order sort_total gives; most blocks have few enough
    // spans for the keys to stay on the stack.
    constexpr std::size_t SHORT = 32;
    std::array<std::int64_t, SHORT> on_stack;
    std::vector<std::int64_t> on_heap;
    std::int64_t* keys = on_stack.data();
    if (spans.size() > SHORT) {
        on_heap.resize(spans.size());
        keys = on_heap.data();
    }
    for (std::size_t i = 0; i < spans.size(); ++i) keys[i] = text::total_order_key(std::round(2.0 * spans[i].y) / 2.0);
    std::sort(keys, keys + spans.size());
    const auto value = [&](std::size_t i) {
        std::int64_t k = keys[i];
        k ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(k >> 63) >> 1);
        return std::bit_cast<double>(k);
    };
    std::size_t n = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (i == 0) {
            ++n;
            continue;
        }
        const double y = value(i);
        const double before = value(i - 1);
        if (!(y == before || (y != y && before != before))) ++n;
    }
    return n;
}

// Whether the new word `w` of span `s` continues the pending word `p` with
// no break between them.
bool joins(const PageWord& p, const PageWord& w, bool first_of_span, std::span<const text::TextSpan> spans,
           std::size_t s) {
    if (!first_of_span || s == 0) return false;
    const std::string_view here = spans[s].text;
    const std::string_view before = spans[s - 1].text;
    if (!here.empty() && chars::is_whitespace(chars::decode_at(here, 0).c)) return false;
    if (!before.empty() && chars::is_whitespace(chars::last_of(before).c)) return false;
    if (!(w.bbox[3] > p.bbox[1] && p.bbox[3] > w.bbox[1])) return false;
    return p.color == w.color && touching(p, w);
}

}  // namespace

bool touching(const PageWord& p, const PageWord& w) {
    if (p.bold != w.bold || p.italic != w.italic || p.font != w.font) return false;
    const double size = nan_max(nan_max(p.size, w.size), std::numeric_limits<double>::min());
    const double gap = w.bbox[0] - p.bbox[2];
    return std::fabs(p.size - w.size) <= 0.1 * size && gap > -0.1 * size && gap < 0.15 * size &&
           std::fabs(w.bbox[1] - p.bbox[1]) < 0.3 * size;
}

void absorb(PageWord& p, const PageWord& w) {
    p.text += w.text;
    grow(p.bbox, w.bbox);
    p.size = nan_max(p.size, w.size);
}

namespace {

// The lists words_of works in, kept from span to span so that a page's
// spans do not each allocate them again.
struct WordScratch {
    std::vector<char32_t> cs;
    std::vector<std::size_t> starts;
    // Each word's characters, [first, end) counted from the span's first.
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::vector<std::size_t> owner;
    std::vector<unsigned char> boxed;
    std::vector<std::uint64_t> took;
};

template <class Word>
[[gnu::always_inline]] inline void give_box(std::vector<Word>& words, std::size_t base,
                                            std::vector<unsigned char>& boxed, std::size_t word, const Box& box) {
    auto& w = words[base + word];
    if (boxed[word])
        grow(w.bbox, box);
    else
        w.bbox = box;
    boxed[word] = 1;
}

// The word each character belongs to (SIZE_MAX for white space), from the
// words' ranges, for the box rules that walk the characters one by one.
void owners_of(std::span<const std::pair<std::size_t, std::size_t>> ranges, std::size_t count,
               std::vector<std::size_t>& owner) {
    owner.assign(count, SIZE_MAX);
    for (std::size_t w = 0; w < ranges.size(); ++w)
        std::fill(owner.begin() + static_cast<std::ptrdiff_t>(ranges[w].first),
                  owner.begin() + static_cast<std::ptrdiff_t>(ranges[w].second), w);
}

// words_of's words appended to `words` (only their text and box set); word
// k of the span is words[base + k], base the list's size on entry.
template <class Word>
void cut_words(const text::TextSpan& span, std::vector<Word>& words, WordScratch& scratch) {
    const std::size_t base = words.size();
    const std::string_view bytes = span.text;
    const char* const data = bytes.data();
    // Most spans are ASCII: their characters are their bytes, read without
    // decoding. Other spans are decoded once, with where each character
    // starts; a word's text is then its own bytes, as long as none of them
    // is malformed (read as U+FFFD, one byte long, which is written out as
    // the three bytes of U+FFFD).
    const bool ascii =
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    auto& cs = scratch.cs;
    auto& starts = scratch.starts;
    bool malformed = false;
    if (!ascii) {
        // Sized for one character a byte, cut to the count at the end.
        cs.resize(bytes.size());
        starts.resize(bytes.size() + 1);
        std::size_t n = 0;
        for (std::size_t pos = 0; pos < bytes.size(); ++n) {
            const auto d = chars::decode_at(bytes, pos);
            malformed = malformed || (d.c == 0xFFFD && d.len == 1);
            cs[n] = d.c;
            starts[n] = pos;
            pos += d.len;
        }
        cs.resize(n);
        starts[n] = bytes.size();
        starts.resize(n + 1);
    }
    const std::size_t count = ascii ? bytes.size() : cs.size();
    // Each word's text is written once it is complete, sized first: a
    // character at a time this was most of the page preparation's cost.
    const auto finish = [&](std::size_t from, std::size_t to) {
        std::string& text = words.back().text;
        if (ascii || !malformed) {
            const std::size_t at = ascii ? from : starts[from];
            const std::size_t end = ascii ? to : starts[to];
            text.resize(end - at);
            std::memcpy(text.data(), data + at, end - at);
            return;
        }
        for (std::size_t k = from; k < to; ++k) chars::append(text, cs[k]);
    };
    // The words are the runs of characters outside white space, found run
    // by run; each word's characters are kept as its range.
    auto& ranges = scratch.ranges;
    ranges.clear();
    // The characters outside white space.
    std::uint64_t inked = 0;
    const auto runs = [&](auto white) {
        std::size_t k = 0;
        while (k < count) {
            while (k < count && white(k)) ++k;
            if (k == count) break;
            const std::size_t from = k;
            while (k < count && !white(k)) ++k;
            words.emplace_back();
            finish(from, k);
            ranges.emplace_back(from, k);
            inked += k - from;
        }
    };
    if (ascii)
        runs([&](std::size_t k) { return (ASCII_CLASS[static_cast<unsigned char>(data[k])] & ASCII_WHITE) != 0; });
    else
        runs([&](std::size_t k) { return chars::is_whitespace(cs[k]); });
    const Box whole = span_box(span);
    const auto& boxes = character_boxes(span);
    if (boxes.empty() || count == 0) {
        for (std::size_t i = base; i < words.size(); ++i) words[i].bbox = whole;
        return;
    }
    const std::uint64_t nb = boxes.size();
    const std::uint64_t nc = count;
    // Word w's box from the boxes at[0], at[1], ... of its characters in
    // order: the first taken, the others grown into it, as the character
    // walk gives it.
    const auto box_from = [&](std::size_t w, auto at) {
        const std::size_t n = ranges[w].second - ranges[w].first;
        Box u = boxes[at(0)];
        std::size_t i = 1;
        // Grown by a number, nan_min and nan_max keep the lesser or greater
        // as a plain comparison does, and a NaN value never compares
        // greater or less: while every side is a number, the comparisons
        // alone give what grow gives.
        if (u[0] == u[0] && u[1] == u[1] && u[2] == u[2] && u[3] == u[3])
            for (; i < n; ++i) {
                const Box& b = boxes[at(i)];
                u[0] = b[0] < u[0] ? b[0] : u[0];
                u[1] = b[1] < u[1] ? b[1] : u[1];
                u[2] = b[2] > u[2] ? b[2] : u[2];
                u[3] = b[3] > u[3] ? b[3] : u[3];
            }
        for (; i < n; ++i) grow(u, boxes[at(i)]);
        words[base + w].bbox = u;
    };
    // Word spaces the extraction inserted have no box, and a span without a
    // ligature keeps its boxes as drawn: when the boxes are exactly one per
    // character outside white space, they belong to those characters in
    // order. Spread over every character instead, each word of such a span
    // took boxes of the characters before it, so that its box slid to the
    // left and shrank by a character per word space.
    if (nb < nc && nb == inked) {
        std::uint64_t j = 0;
        for (std::size_t w = 0; w < ranges.size(); ++w) {
            box_from(w, [&](std::size_t i) { return j + i; });
            j += ranges[w].second - ranges[w].first;
        }
        return;
    }
    // Some word spaces drawn (each has its glyph's box) and others inserted
    // by the extraction (no box), as LibreOffice's pages hold them: spread
    // over every character, the boxes slid each word onto the characters
    // before it. Walked in order, an inked character takes the next box,
    // and a space the next box only when boxes are left over for spaces and
    // that box starts where the glyph before it ends (an inserted space
    // stands for a gap). Used only when every box is taken that way, on
    // upright text, whose boxes follow one another from left to right.
    if (inked < nb && nb < nc && upright(span)) {
        const double tolerance = 0.05 * span.font_size;
        auto& took = scratch.took;
        took.clear();
        std::uint64_t j = 0;
        std::uint64_t left = inked;
        bool any = false;
        double end = 0.0;
        // The characters by their words' ranges: word w's run, then the
        // white space up to the next word's.
        std::size_t w = 0;
        for (std::uint64_t k = 0; k < nc && j <= nb; ++k) {
            while (w < ranges.size() && ranges[w].second <= k) ++w;
            if (w < ranges.size() && ranges[w].first <= k) {
                if (j == nb) {
                    j = nb + 1;
                    break;
                }
                took.push_back(j);
                end = boxes[j][2];
                any = true;
                ++j;
                --left;
                continue;
            }
            if (j < nb && nb - j > left && (!any || std::fabs(boxes[j][0] - end) <= tolerance)) {
                end = boxes[j][2];
                any = true;
                ++j;
            }
        }
        if (j == nb && took.size() == inked) {
            std::size_t t = 0;
            for (std::size_t v = 0; v < ranges.size(); ++v) {
                box_from(v, [&](std::size_t i) { return took[t + i]; });
                t += ranges[v].second - ranges[v].first;
            }
            return;
        }
    }
    if (nb == nc) {
        // One box per character: box j is character j's, as the spread
        // below gives it, without its divisions.
        for (std::size_t w = 0; w < ranges.size(); ++w) box_from(w, [&](std::size_t i) { return ranges[w].first + i; });
        return;
    }
    auto& owner = scratch.owner;
    owners_of(ranges, count, owner);
    // Bytes, not a bit vector: this runs for every character of a page.
    auto& boxed = scratch.boxed;
    boxed.assign(words.size() - base, 0);
    for (std::uint64_t j = 0; j < nb; ++j) {
        // The first character mapping onto box j; when none does (more
        // boxes than characters), the last one mapping below it.
        std::uint64_t k0 = static_cast<std::uint64_t>((static_cast<Wide>(j) * nc + nb - 1) / nb);
        if (k0 >= nc || box_of(k0, nb, nc) != j) k0 = k0 == 0 ? 0 : std::min(k0 - 1, nc - 1);
        for (std::uint64_t k = k0; k < nc && (k == k0 || box_of(k, nb, nc) == j); ++k) {
            if (owner[k] == SIZE_MAX) continue;
            give_box(words, base, boxed, owner[k], boxes[j]);
            break;
        }
    }
    for (std::size_t i = 0; i < boxed.size(); ++i)
        if (!boxed[i]) words[base + i].bbox = whole;
}

}  // namespace

std::vector<SpanWord> words_of(const text::TextSpan& span) {
    std::vector<SpanWord> words;
    // At most one word in every two characters: none is moved as the list
    // grows.
    words.reserve((span.text.size() + 1) / 2);
    WordScratch scratch;
    cut_words(span, words, scratch);
    return words;
}

std::vector<double> glyph_sizes(std::span<const text::TextSpan> spans) {
    std::vector<double> out;
    for (const auto& s : spans) out.insert(out.end(), std::max<std::size_t>(1, character_boxes(s).size()), s.font_size);
    return out;
}

std::optional<std::string_view> marker(std::string_view first) {
    if (first.empty()) return std::nullopt;
    for (const auto b : BULLETS)
        if (first == b) return "bullet";
    std::string_view rest = first;
    while (!rest.empty() && (rest.back() == ')' || rest.back() == '.' || rest.back() == ':')) rest.remove_suffix(1);
    if (rest.size() == first.size() || rest.empty()) return std::nullopt;
    if (std::all_of(rest.begin(), rest.end(), is_ascii_digit)) return "number";
    if (rest.size() == 1 && is_ascii_letter(rest[0])) return "letter";
    return std::nullopt;
}

std::optional<std::string_view> caption(std::string_view first, std::optional<std::string_view> second) {
    if (!second || second->empty() || !is_ascii_digit(second->front())) return std::nullopt;
    if (first == "Table") return "table";
    if (first == "Figure" || first == "Fig.") return "figure";
    return std::nullopt;
}

bool section_number(std::string_view first) {
    while (!first.empty() && first.back() == '.') first.remove_suffix(1);
    if (first.empty() || first.find('.') == std::string_view::npos) return false;
    std::size_t piece = 0;
    for (const char c : first) {
        if (c == '.') {
            if (piece == 0) return false;
            piece = 0;
        } else if (is_ascii_digit(c)) {
            ++piece;
        } else {
            return false;
        }
    }
    return piece > 0;
}

namespace {

// Title case and all capitals (some letter, every letter upper case) of a
// text, read in one pass, with what first_words and chars::count give of
// it: its pieces between white space (the first two of them) and its
// characters.
struct Cases {
    bool title = false;
    bool all_caps = false;
    FirstWords pieces;
    std::size_t chars = 0;
};
Cases cases_of(std::string_view text) {
    Cases out;
    // Counted in locals, written out at the end.
    std::size_t chars = 0;
    std::size_t pieces = 0;
    std::size_t start = 0;
    std::size_t words = 0;
    std::size_t capitalised = 0;
    bool any_alpha = false;
    bool all_upper = true;
    // One pass over the characters, ASCII bytes read as they are: a word is
    // a run between white space, counted when it holds a letter, and
    // capitalised when its first character is upper case.
    bool in_word = false;
    bool alpha = false;
    bool first_upper = false;
    // Only when a word ends.
    const auto close = [&](std::size_t end) {
        const std::string_view piece(text.data() + start, end - start);
        if (pieces == 0)
            out.pieces.first = piece;
        else if (pieces == 1)
            out.pieces.second = piece;
        ++pieces;
        if (alpha) {
            ++words;
            if (first_upper) ++capitalised;
        }
        in_word = false;
    };
    const std::size_t size = text.size();
    for (std::size_t pos = 0; pos < size; ++chars) {
        const std::size_t at = pos;
        const auto b = static_cast<unsigned char>(text[pos]);
        std::uint8_t k;
        if (b < 0x80) {
            ++pos;
            k = ASCII_CLASS[b];
        } else {
            const auto d = chars::decode_at(text, pos);
            pos += d.len;
            if (chars::is_whitespace(d.c))
                k = ASCII_WHITE;
            else
                k = static_cast<std::uint8_t>((chars::is_alphabetic(d.c) ? ASCII_LETTER : 0) |
                                              (chars::is_uppercase(d.c) ? ASCII_UPPER : 0));
        }
        if (k & ASCII_WHITE) {
            if (in_word) close(at);
            continue;
        }
        if (!in_word) {
            in_word = true;
            start = at;
            alpha = false;
            first_upper = (k & ASCII_UPPER) != 0;
        }
        if (k & ASCII_LETTER) {
            alpha = true;
            any_alpha = true;
            all_upper = all_upper && (k & ASCII_UPPER) != 0;
        }
        // The rest of the word while it is ASCII, byte by byte with what the
        // steps above would note of each: its classes gathered, and whether
        // a lower-case letter (a letter without the capital's bit) is among
        // them.
        std::uint8_t seen = 0;
        bool lower = false;
        while (pos < size) {
            const auto c = static_cast<unsigned char>(text[pos]);
            if (c >= 0x80) break;
            const std::uint8_t kc = ASCII_CLASS[c];
            if (kc & ASCII_WHITE) break;
            seen |= kc;
            lower = lower || kc == ASCII_LETTER;
            ++pos;
            ++chars;
        }
        if (seen & ASCII_LETTER) {
            alpha = true;
            any_alpha = true;
            all_upper = all_upper && !lower;
        }
    }
    if (in_word) close(size);
    out.chars = chars;
    out.pieces.count = pieces;
    out.all_caps = any_alpha && all_upper;
    out.title = !(words < 2 || out.all_caps) && 10 * capitalised >= 6 * words;
    return out;
}

}  // namespace

bool title_case(std::string_view text) { return cases_of(text).title; }

std::pair<std::uint8_t, std::uint8_t> numbering(std::string_view text) {
    text = chars::trim_start(text);
    std::size_t end = 0;
    while (end < text.size() && !chars::is_whitespace(chars::decode_at(text, end).c))
        end += chars::decode_at(text, end).len;
    if (end >= text.size()) return {0, 0};
    std::string_view core = text.substr(0, end);
    const bool removed = core.back() == ')' || core.back() == '.';
    if (removed) core.remove_suffix(1);
    if (core.empty()) return {0, 0};
    if (is_ascii_digit(core.front()) && core.back() != '.' &&
        std::all_of(core.begin(), core.end(), [](char c) { return is_ascii_digit(c) || c == '.'; })) {
        std::size_t depth = 0;
        std::size_t piece = 0;
        for (const char c : core) {
            if (c != '.') {
                if (piece++ == 0) ++depth;
            } else {
                piece = 0;
            }
        }
        return {1, static_cast<std::uint8_t>(std::min<std::size_t>(depth, 255))};
    }
    if (!removed) return {0, 0};
    if (std::all_of(core.begin(), core.end(),
                    [](char c) { return std::string_view("IVXLCDM").find(c) != std::string_view::npos; }))
        return {2, 1};
    if (core.size() == 1 && is_ascii_letter(core[0])) return {3, 1};
    return {0, 0};
}

void DocumentFacts::fill(std::span<BlockFeatures> records, std::span<const std::string> texts) const {
    std::string key;
    for (std::size_t i = 0; i < std::min(records.size(), texts.size()); ++i) fill_one(records[i], texts[i], key);
}

void DocumentFacts::fill(std::span<BlockFeatures> records, std::span<const blocks::Block* const> blocks) const {
    std::string key;
    for (std::size_t i = 0; i < std::min(records.size(), blocks.size()); ++i)
        fill_one(records[i], blocks[i]->text, key);
}

void DocumentFacts::fill_one(BlockFeatures& record, std::string_view text, std::string& key) const {
    record.repeats = repeats(text, key);
    if (dominant_face)
        record.common_font = record.font ? *record.font == *dominant_face : dominant_face->empty();
    else
        record.common_font.reset();
}

PageFeatures page_features(std::span<const blocks::Block* const> blocks, double page_width, double page_height) {
    std::vector<unsigned char> glued;
    return page_features(blocks, page_width, page_height, glued);
}

PageFeatures page_features(std::span<const blocks::Block* const> blocks, double page_width, double page_height,
                           std::vector<unsigned char>& glued) {
    PageFeatures out;
    glued.assign(blocks.size(), 0);
    const std::size_t n = blocks.size();
    {
        // Room for the page's words up front, guessed from the bytes (a word
        // and its space take six or so; counting the words first cost a pass
        // over every character), so that few are moved as the list grows.
        std::size_t bytes = 0;
        for (const auto* b : blocks)
            for (const auto& span : b->spans) bytes += span.text.size();
        out.words.reserve(bytes / 5 + 1);
    }
    // The glyph sizes as runs: the same medians as glyph_sizes' lists give,
    // without a value per character box.
    SizeRuns all;
    SizeRuns own;
    std::vector<double> sizes(n);
    std::vector<double> widths;
    for (std::size_t i = 0; i < n; ++i) {
        own.clear();
        for (const auto& s : blocks[i]->spans)
            add_run(own, s.font_size, std::max<std::size_t>(1, character_boxes(s).size()));
        for (const auto& r : own) add_run(all, r.first, r.second);
        sizes[i] = median_of_runs(own);
        const double w = blocks[i]->bbox[2] - blocks[i]->bbox[0];
        if (std::holds_alternative<blocks::Paragraph>(blocks[i]->kind) && w > 0.0) widths.push_back(w);
    }
    const double body = median_of_runs(std::move(all));
    out.body_size = body;
    const double paragraph_width =
        widths.empty() ? std::numeric_limits<double>::quiet_NaN() : median(std::move(widths));

    // The page's font names, each kept once: a page sets its spans in a few
    // faces, most often the one of the span before.
    const std::string* last_font = nullptr;
    const auto font_of = [&](const std::string& name) -> std::string_view {
        if (last_font && *last_font == name) return *last_font;
        for (const auto& known : out.fonts)
            if (known == name) return *(last_font = &known);
        return *(last_font = &out.fonts.emplace_back(name));
    };
    WordScratch scratch;
    const auto trimmed = [&](std::size_t i) { return chars::trim(blocks[i]->text); };
    out.blocks.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const blocks::Block& b = *blocks[i];
        const std::string_view text = trimmed(i);
        // One pass over the text for its pieces, characters and cases.
        const Cases cases = cases_of(text);
        const FirstWords& words = cases.pieces;
        BlockFeatures f;
        f.kind = blocks::kind_label(b.kind);
        f.level = level_of(b.kind);
        for (const auto& s : b.spans)
            if (s.font_name) {
                f.font = font_of(*s.font_name);
                break;
            }
        f.chars = cases.chars;
        f.words = words.count;
        f.lines = line_count(b.spans);
        f.size = sizes[i];
        f.size_ratio = over(f.size, body);
        double total = 0.0, bold = 0.0, italic = 0.0;
        for (const auto& s : b.spans) {
            const double weight = static_cast<double>(std::max<std::size_t>(1, character_boxes(s).size()));
            total += weight;
            if (s.is_bold) bold += weight;
            if (s.is_italic) italic += weight;
        }
        f.bold = total > 0.0 ? bold / total : 0.0;
        f.italic = total > 0.0 ? italic / total : 0.0;
        f.left = over(b.bbox[0], page_width);
        f.width = over(b.bbox[2] - b.bbox[0], page_width);
        f.bottom = over(b.bbox[1], page_height);
        const double unit = f.size > 0.0 ? f.size : nan_max(body, 1.0);
        const blocks::Block* prev = i > 0 ? blocks[i - 1] : nullptr;
        const blocks::Block* next = i + 1 < n ? blocks[i + 1] : nullptr;
        f.gap_above = (prev && prev->page == b.page ? prev->bbox[1] - b.bbox[3] : page_height - b.bbox[3]) / unit;
        f.gap_below = (next && next->page == b.page ? b.bbox[1] - next->bbox[3] : b.bbox[1]) / unit;
        const std::string_view first = words.first;
        const auto second = words.count > 1 ? std::optional<std::string_view>(words.second) : std::nullopt;
        f.marker = marker(first);
        f.caption = words.count == 0 ? std::nullopt : caption(first, second);
        if (prev) {
            f.prev_kind = blocks::kind_label(prev->kind);
            f.prev_size = over(sizes[i - 1], body);
            f.prev_ends_sentence = ends_with_any(trimmed(i - 1), ".!?");
        }
        if (next) {
            f.next_kind = blocks::kind_label(next->kind);
            f.next_left = over(next->bbox[0], page_width);
            f.next_size = over(sizes[i + 1], body);
        }
        f.width_ratio = paragraph_width > 0.0 ? (b.bbox[2] - b.bbox[0]) / paragraph_width
                                              : std::numeric_limits<double>::quiet_NaN();
        f.all_caps = cases.all_caps;
        f.ends_sentence = ends_with_any(text, ".!?");
        f.ends_colon = ends_with_any(text, ":");
        f.ends_comma = ends_with_any(text, ",");
        f.section_number = words.count != 0 && section_number(first);
        f.first = i == 0;
        f.last = i + 1 == n;
        f.title_case = cases.title;
        std::tie(f.numbering, f.numbering_depth) = numbering(b.text);
        out.blocks.push_back(std::move(f));

        // The block's words, cut straight into the page's list; the first
        // word of a span glued to the word before it (of the same block)
        // joins that word.
        const std::size_t block_first = out.words.size();
        for (std::size_t s = 0; s < b.spans.size(); ++s) {
            const auto& span = b.spans[s];
            const std::optional<std::string_view> font =
                span.font_name ? std::optional(font_of(*span.font_name)) : std::nullopt;
            const std::size_t first = out.words.size();
            cut_words(span, out.words, scratch);
            for (std::size_t k = first; k < out.words.size(); ++k) {
                PageWord& w = out.words[k];
                w.font = font;
                w.block = i;
                w.span = s;
                w.size = span.font_size;
                if (span.color)
                    w.color = std::array<std::uint8_t, 3>{(*span.color)[0], (*span.color)[1], (*span.color)[2]};
                w.bold = span.is_bold;
                w.italic = span.is_italic;
            }
            if (first < out.words.size() && first > block_first &&
                joins(out.words[first - 1], out.words[first], true, b.spans, s)) {
                absorb(out.words[first - 1], out.words[first]);
                glued[i] = 1;
                out.words.erase(out.words.begin() + static_cast<std::ptrdiff_t>(first));
            }
        }
    }
    return out;
}

BlockVector block_vector(const BlockFeatures& f) {
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    const auto flag = [](bool b) { return b ? 1.0 : 0.0; };
    const auto opt = [&](const auto& o) { return o ? static_cast<double>(*o) : NaN; };
    return {f.size_ratio,
            f.bold,
            f.italic,
            flag(f.all_caps),
            static_cast<double>(f.chars),
            static_cast<double>(f.words),
            static_cast<double>(f.lines),
            f.left,
            f.width,
            f.bottom,
            f.gap_above,
            f.gap_below,
            flag(f.ends_sentence),
            flag(f.ends_colon),
            flag(f.section_number),
            flag(f.marker.has_value()),
            flag(f.caption.has_value()),
            flag(f.first),
            flag(f.last),
            f.prev_ends_sentence ? flag(*f.prev_ends_sentence) : NaN,
            opt(f.prev_size),
            opt(f.next_left),
            opt(f.next_size),
            opt(f.repeats),
            f.common_font ? flag(*f.common_font) : NaN,
            flag(f.title_case),
            static_cast<double>(f.numbering),
            static_cast<double>(f.numbering_depth),
            f.width_ratio,
            flag(f.ends_comma)};
}

}  // namespace pdf_engine::learned::features
