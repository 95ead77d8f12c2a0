#include "learned/lines.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "folivane_support/num.hpp"
#include "learned/limits.hpp"
#include "learned/support.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::learned {

namespace lines {

namespace {

using features::PageWord;

constexpr double INF = std::numeric_limits<double>::infinity();

// From an infinity on, nan_min and nan_max hold a number, which only a
// lesser or greater value replaces: a NaN one never compares so. These
// minima and maxima are plain comparisons.
[[gnu::always_inline]] inline void lower_to(double& held, double v) { held = v < held ? v : held; }
[[gnu::always_inline]] inline void raise_to(double& held, double v) { held = v > held ? v : held; }

double left_of(const TextLine& l) {
    double v = INF;
    for (const auto* w : l) lower_to(v, w->bbox[0]);
    return v;
}
double right_of(const TextLine& l) {
    double v = -INF;
    for (const auto* w : l) raise_to(v, w->bbox[2]);
    return v;
}
double top_of(const TextLine& l) {
    double v = -INF;
    for (const auto* w : l) raise_to(v, w->bbox[3]);
    return v;
}

// The smaller of two extents, a NaN side giving the other; 1 for exactly 0.
double reference(double a, double b) {
    const double r = nan_min(a, b);
    return r == 0.0 ? 1.0 : r;
}

// The value of a total-order key: the key flips the bits below the sign
// of a negative value, and flipping them again gives them back.
double from_total_order_key(std::int64_t key) {
    key ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(key >> 63) >> 1);
    return std::bit_cast<double>(key);
}

// Round half to even whatever the floating-point rounding mode.
double round_half_even(double x) {
    double r = std::floor(x);
    const double d = x - r;
    if (d > 0.5 || (d == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
    return r;
}

// across_a_column's pieces appended to `out`.
void cut_across_a_column(TextLine&& line, std::vector<TextLine>& out);

}  // namespace

BlockLines group_sorted_words(std::vector<const PageWord*> words) {
    if (words.size() > limits::MAX_WORDS_PER_BLOCK) throw PageFailure("words per block over the limit");
    // Highest top first; equal or incomparable tops by left edge.
    const auto higher = [](const PageWord* a, const PageWord* b) {
        if (a->bbox[3] > b->bbox[3]) return true;
        if (a->bbox[3] < b->bbox[3]) return false;
        return a->bbox[0] < b->bbox[0];
    };
    // With every top and left edge a number the order is a strict weak
    // one, under which a stable sort leaves words already in order as they
    // are: a block's words most often come so.
    bool in_order = true;
    for (std::size_t i = 0; i < words.size() && in_order; ++i) {
        const auto* w = words[i];
        in_order = w->bbox[3] == w->bbox[3] && w->bbox[0] == w->bbox[0] && (i == 0 || !higher(w, words[i - 1]));
    }
    if (!in_order) tolerant_stable_sort(words, higher);
    // A line's bottom and top only grow as words join it, so they are kept
    // as they go instead of being rescanned for every word. Each word's line
    // is found first and the lines are filled after, each list made once at
    // its size.
    // Written before it is read: the lists below are left as they are.
    struct Building {
        double bottom;
        double top;
        std::size_t count;
    };
    // A block has at most as many lines as words; most have few enough
    // words for both lists to stay on the stack.
    constexpr std::size_t SHORT = 64;
    std::array<Building, SHORT> built_here;
    std::array<std::size_t, SHORT> line_of_here;
    std::vector<Building> built_heap;
    std::vector<std::size_t> line_of_heap;
    Building* built = built_here.data();
    std::size_t* line_of = line_of_here.data();
    if (words.size() > SHORT) {
        built_heap.resize(words.size());
        line_of_heap.resize(words.size());
        built = built_heap.data();
        line_of = line_of_heap.data();
    }
    std::size_t line_count = 0;
    // When every word has some height and each top lies no higher than the
    // one before (the sort's order for tops that are numbers), a line the
    // word lies wholly below stays so for every later word, none of which
    // can join it: the lines from the first to the last such one in a row
    // are passed over for good.
    bool falling = true;
    for (std::size_t i = 0; i < words.size() && falling; ++i) {
        const auto* w = words[i];
        falling = w->bbox[3] - w->bbox[1] > 0.0 && (i == 0 || w->bbox[3] <= words[i - 1]->bbox[3]);
    }
    std::size_t first_open = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto* w = words[i];
        const double w_top = w->bbox[3];
        const double w_height = w_top - w->bbox[1];
        bool placed = false;
        if (falling)
            while (first_open < line_count && w_top <= built[first_open].bottom &&
                   built[first_open].top - built[first_open].bottom > 0.0)
                ++first_open;
        for (std::size_t k = first_open; k < line_count; ++k) {
            auto& l = built[k];
            // A word of some height wholly below a line of some height
            // overlaps it by nothing or less, against a positive reference:
            // never a match, and most lines the word passes lie above it.
            if (w_height > 0.0 && w_top <= l.bottom && l.top - l.bottom > 0.0) continue;
            const double overlap = nan_min(l.top, w->bbox[3]) - nan_max(l.bottom, w->bbox[1]);
            const double ref = reference(l.top - l.bottom, w->bbox[3] - w->bbox[1]);
            if (overlap / ref > 0.5) {
                // Both numbers from the line's first word on (below).
                lower_to(l.bottom, w->bbox[1]);
                raise_to(l.top, w->bbox[3]);
                ++l.count;
                line_of[i] = k;
                placed = true;
                break;
            }
        }
        if (!placed) {
            line_of[i] = line_count;
            built[line_count++] = Building{nan_min(INF, w->bbox[1]), nan_max(-INF, w->bbox[3]), 1};
        }
    }
    std::vector<TextLine> pieces;
    pieces.reserve(line_count);
    const auto add_line = [&](TextLine&& l) {
        tolerant_stable_sort(l, [](const PageWord* a, const PageWord* b) { return a->bbox[0] < b->bbox[0]; });
        cut_across_a_column(std::move(l), pieces);
    };
    if (line_count == 1) {
        // One line (most blocks): its words in the order found, the list
        // itself.
        add_line(std::move(words));
    } else {
        std::vector<TextLine> filled(line_count);
        for (std::size_t k = 0; k < line_count; ++k) filled[k].reserve(built[k].count);
        for (std::size_t i = 0; i < words.size(); ++i) filled[line_of[i]].push_back(words[i]);
        for (auto& l : filled) add_line(std::move(l));
    }
    if (pieces.size() > 1) return in_reading_order_of(std::move(pieces));
    return pieces;
}

std::vector<TextLine> across_a_column(TextLine line) {
    std::vector<TextLine> out;
    cut_across_a_column(std::move(line), out);
    return out;
}

namespace {

void cut_across_a_column(TextLine&& line, std::vector<TextLine>& out) {
    if (line.size() <= 1) {
        out.push_back(std::move(line));
        return;
    }
    // The upper median of the heights; most lines are short enough for a
    // buffer on the stack. The key is one-to-one on bit patterns, so the
    // element selected is the one a whole sort puts there.
    double median;
    constexpr std::size_t SHORT = 64;
    if (line.size() <= SHORT) {
        std::array<std::int64_t, SHORT> keys;
        bool same = true;
        for (std::size_t i = 0; i < line.size(); ++i) {
            keys[i] = text::total_order_key(line[i]->bbox[3] - line[i]->bbox[1]);
            same = same && keys[i] == keys[0];
        }
        // Equal keys (words of one height, most lines) are that height.
        const auto mid = keys.begin() + static_cast<std::ptrdiff_t>(line.size() / 2);
        if (!same) std::nth_element(keys.begin(), mid, keys.begin() + static_cast<std::ptrdiff_t>(line.size()));
        median = from_total_order_key(*mid);
    } else {
        std::vector<double> heights;
        heights.reserve(line.size());
        for (const auto* w : line) heights.push_back(w->bbox[3] - w->bbox[1]);
        median = features::median(std::move(heights));
    }
    if (median == 0.0) median = 1.0;
    const auto cut_before = [&](std::size_t i) { return (line[i]->bbox[0] - line[i - 1]->bbox[2]) / median >= 1.5; };
    std::size_t first_cut = 1;
    while (first_cut < line.size() && !cut_before(first_cut)) ++first_cut;
    // Most lines have no such gap: the line is the one piece.
    if (first_cut == line.size()) {
        out.push_back(std::move(line));
        return;
    }
    out.emplace_back(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(first_cut));
    out.emplace_back(1, line[first_cut]);
    for (std::size_t i = first_cut + 1; i < line.size(); ++i) {
        if (cut_before(i)) out.emplace_back();
        out.back().push_back(line[i]);
    }
}

}  // namespace

std::vector<TextLine> in_reading_order_of(std::vector<TextLine> lines) {
    std::vector<in_reading_order::Column> bands;
    for (auto& l : lines) {
        const double left = left_of(l);
        const double right = right_of(l);
        bool placed = false;
        for (auto& band : bands) {
            const double overlap = nan_min(band.right, right) - nan_max(band.left, left);
            if (overlap / reference(band.right - band.left, right - left) > 0.5) {
                band.lines.push_back(std::move(l));
                band.left = nan_min(band.left, left);
                band.right = nan_max(band.right, right);
                placed = true;
                break;
            }
        }
        if (!placed) bands.push_back(in_reading_order::Column{{std::move(l)}, left, right});
    }
    // One band whose lines stand top to bottom already, every top a number:
    // the sorts below would keep that order.
    if (bands.size() == 1) {
        auto& only = bands.front().lines;
        bool ordered = true;
        double above = INF;
        for (std::size_t i = 0; i < only.size() && ordered; ++i) {
            const double top = top_of(only[i]);
            ordered = !std::isnan(top) && !(top > above);
            above = top;
        }
        if (ordered) return std::move(only);
    }
    tolerant_stable_sort(bands, [](const auto& a, const auto& b) { return a.left < b.left; });
    std::vector<TextLine> out;
    out.reserve(lines.size());
    for (auto& band : bands) {
        std::vector<std::pair<double, TextLine>> keyed;
        for (auto& l : band.lines) keyed.emplace_back(top_of(l), std::move(l));
        tolerant_stable_sort(keyed, [](const auto& a, const auto& b) { return a.first > b.first; });
        for (auto& [top, l] : keyed) out.push_back(std::move(l));
    }
    return out;
}

std::vector<BlockLines> grouped_lines(std::span<const PageWord> words, std::size_t block_count) {
    std::vector<std::vector<const PageWord*>> buckets(block_count);
    // A page's words come block by block: each bucket is then a run of the
    // list, taken at its size.
    const bool in_block_order = std::is_sorted(words.begin(), words.end(),
                                               [](const PageWord& a, const PageWord& b) { return a.block < b.block; });
    if (in_block_order) {
        for (std::size_t i = 0; i < words.size();) {
            std::size_t j = i;
            while (j < words.size() && words[j].block == words[i].block) ++j;
            if (words[i].block < block_count) {
                auto& bucket = buckets[words[i].block];
                bucket.reserve(j - i);
                for (std::size_t k = i; k < j; ++k) bucket.push_back(&words[k]);
            }
            i = j;
        }
    } else {
        for (const auto& w : words)
            if (w.block < block_count) buckets[w.block].push_back(&w);
    }
    std::vector<BlockLines> out;
    out.reserve(block_count);
    std::size_t total = 0;
    for (auto& bucket : buckets) {
        out.push_back(group_sorted_words(std::move(bucket)));
        total += out.back().size();
        if (total > limits::MAX_TEXT_LINES) throw PageFailure("text lines over the limit");
    }
    return out;
}

HeadKey head_key(const PageWord& first) {
    return HeadKey{first.text, folivane_support::num::saturating_cast<std::int64_t>(round_half_even(first.bbox[0]))};
}

void HeadCounts::reserve(std::size_t count) {
    entries_.reserve(count);
    std::size_t slots = 16;
    while (slots < 2 * count) slots *= 2;
    if (slots > slots_.size()) rehash(slots);
}

std::size_t HeadCounts::slot_of(const HeadKey& key) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = HeadKeyHash{}(key)&mask;; at = (at + 1) & mask) {
        const std::uint32_t held = slots_[at];
        if (held == 0 || entries_[held - 1].first == key) return at;
    }
}

void HeadCounts::rehash(std::size_t slots) {
    slots_.assign(slots, 0);
    for (std::size_t e = 0; e < entries_.size(); ++e)
        slots_[slot_of(entries_[e].first)] = static_cast<std::uint32_t>(e + 1);
}

std::uint32_t& HeadCounts::operator[](const HeadKey& key) {
    if (2 * (entries_.size() + 1) > slots_.size()) rehash(std::max<std::size_t>(16, 2 * slots_.size()));
    const std::size_t at = slot_of(key);
    if (slots_[at] == 0) {
        if (entries_.size() >= std::numeric_limits<std::uint32_t>::max())
            throw PageFailure("line heads over the limit");
        entries_.emplace_back(key, 0);
        slots_[at] = static_cast<std::uint32_t>(entries_.size());
    }
    return entries_[slots_[at] - 1].second;
}

const HeadCounts::Entry* HeadCounts::find(const HeadKey& key) const {
    if (slots_.empty()) return end();
    const std::uint32_t held = slots_[slot_of(key)];
    return held == 0 ? end() : &entries_[held - 1];
}

std::uint32_t HeadCounts::at(const HeadKey& key) const {
    const Entry* e = find(key);
    if (e == end()) throw std::out_of_range("no such line head");
    return e->second;
}

HeadCounts heads_on_grouped(std::span<const BlockLines> page_lines) {
    HeadCounts counts;
    std::size_t lines = 0;
    for (const auto& block : page_lines) lines += block.size();
    counts.reserve(lines);
    for (const auto& block : page_lines)
        for (const auto& line : block) {
            if (line.empty()) continue;
            ++counts[head_key(*line.front())];
        }
    return counts;
}

double line_size(std::span<const PageWord* const> line) {
    double m;
    // Most lines are short enough for keys on the stack; the key is one-to-
    // one on bit patterns, so the element selected is the one median's sort
    // puts there.
    constexpr std::size_t SHORT = 64;
    if (line.empty()) {
        m = 0.0;
    } else if (line.size() <= SHORT) {
        std::array<std::int64_t, SHORT> keys;
        bool same = true;
        for (std::size_t i = 0; i < line.size(); ++i) {
            keys[i] = text::total_order_key(line[i]->size);
            same = same && keys[i] == keys[0];
        }
        // Equal keys (words of one size, most lines) are that size.
        const auto mid = keys.begin() + static_cast<std::ptrdiff_t>(line.size() / 2);
        if (!same) std::nth_element(keys.begin(), mid, keys.begin() + static_cast<std::ptrdiff_t>(line.size()));
        m = from_total_order_key(*mid);
    } else {
        std::vector<double> sizes;
        sizes.reserve(line.size());
        for (const auto* w : line) sizes.push_back(w->size);
        m = features::median(std::move(sizes));
    }
    return m == 0.0 ? 1.0 : m;
}

bool is_roman(std::string_view text) {
    if (text.empty() || text.size() > 6) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::string_view("ivxlcIVXLC").find(c) != std::string_view::npos; });
}

BlockLines lines_of(std::span<const PageWord> words, std::size_t block) {
    std::vector<const PageWord*> refs;
    for (const auto& w : words)
        if (w.block == block) refs.push_back(&w);
    return group_sorted_words(std::move(refs));
}

std::vector<std::pair<blocks::Box, double>> line_boxes_on_lines(std::span<const TextLine> lines) {
    std::vector<std::pair<blocks::Box, double>> out;
    out.reserve(lines.size());
    for (const auto& l : lines) {
        blocks::Box b{INF, INF, -INF, -INF};
        for (const auto* w : l) {
            lower_to(b[0], w->bbox[0]);
            lower_to(b[1], w->bbox[1]);
            raise_to(b[2], w->bbox[2]);
            raise_to(b[3], w->bbox[3]);
        }
        out.emplace_back(b, line_size(l));
    }
    return out;
}

}  // namespace lines

void text_of_line_into(const lines::TextLine& line, std::string& out) {
    out.clear();
    std::size_t size = line.size();
    for (const auto* w : line) size += w->text.size();
    out.reserve(size);
    for (const auto* w : line) {
        if (!out.empty()) out += ' ';
        out += w->text;
    }
}

std::vector<std::string> text_of(std::span<const lines::TextLine> lines) {
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const auto& l : lines) {
        std::string s;
        text_of_line_into(l, s);
        out.push_back(std::move(s));
    }
    return out;
}

namespace stitch {

std::vector<std::vector<features::PageWord>> join_line_words(std::span<const lines::TextLine> lines) {
    std::vector<std::vector<features::PageWord>> out;
    out.reserve(lines.size());
    for (const auto& l : lines) {
        auto refs = l;
        std::stable_sort(refs.begin(), refs.end(), [](const features::PageWord* a, const features::PageWord* b) {
            return total_order_less(a->bbox[0], b->bbox[0]);
        });
        std::vector<features::PageWord> words;
        for (const auto* w : refs) {
            if (!words.empty() && features::touching(words.back(), *w))
                features::absorb(words.back(), *w);
            else
                words.push_back(*w);
        }
        out.push_back(std::move(words));
    }
    return out;
}

}  // namespace stitch

}  // namespace pdf_engine::learned
