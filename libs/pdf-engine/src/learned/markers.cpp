#include "learned/markers.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "learned/support.hpp"
#include "pdf_engine/blocks/lists.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::learned {

namespace {

namespace chars = text::chars;

bool private_use(char32_t c) {
    return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}

// Byte length of the white space that opens `text`.
std::size_t leading_space(std::string_view text) { return text.size() - chars::trim_start(text).size(); }

std::optional<std::uint32_t> decimal(std::string_view core) {
    if (!core.empty() && core.front() == '+') core.remove_prefix(1);
    if (core.empty()) return std::nullopt;
    std::uint32_t v = 0;
    for (const char c : core) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return v;
}

bool ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

}  // namespace

std::optional<Marker> leading_marker(std::string_view text) {
    const std::string_view t = chars::trim_start(text);
    const std::size_t offset = text.size() - t.size();
    // The first word: everything up to the first white space.
    // ASCII bytes are read as they are (each one character, white space
    // only as the ASCII white space characters).
    std::size_t wlen = 0;
    bool ascii = true;
    while (wlen < t.size()) {
        const auto b = static_cast<unsigned char>(t[wlen]);
        if (b < 0x80) {
            if (b == 0x20 || (b >= 0x09 && b <= 0x0D)) break;
            ++wlen;
            continue;
        }
        ascii = false;
        const auto d = chars::decode_at(t, wlen);
        if (chars::is_whitespace(d.c)) break;
        wlen += d.len;
    }
    if (wlen == 0) return std::nullopt;
    // Views made in place: every line of a cut block comes through here.
    const std::string_view w(t.data(), wlen);
    const std::string_view rest(t.data() + wlen, t.size() - wlen);
    const auto first = ascii ? chars::Decoded{static_cast<unsigned char>(w[0]), 1} : chars::decode_at(w, 0);
    const char32_t c = first.c;

    if (c == U'>' || c == U'\u00BB' || c == U'\u203A' || private_use(c)) {
        const std::string_view after(t.data() + first.len, t.size() - first.len);
        if (lists::opens_like_an_item(c, after))
            return Marker{.end = offset + first.len + leading_space(after), .number = std::nullopt};
    }

    // The word without its brackets and trailing punctuation; the end is
    // stripped only down to where the opening brackets ended.
    std::size_t lo = 0;
    while (lo < w.size() && (w[lo] == '(' || w[lo] == '[')) ++lo;
    std::size_t hi = w.size();
    while (hi > lo && (w[hi - 1] == ')' || w[hi - 1] == '.' || w[hi - 1] == ']')) --hi;
    const std::string_view core(w.data() + lo, hi - lo);
    // Only a marker needs the white space after it.
    const auto end = [&] { return offset + wlen + leading_space(rest); };

    // A bracketed number, letter or roman numeral glued to the capital that
    // opens the item's text ("(iii)Less"): set without the space, it is the
    // item's marker all the same. The marker then ends at its bracket.
    if (w.front() == '(' || w.front() == '[') {
        const std::size_t close = w.find_first_of(")]", lo);
        if (close != std::string_view::npos && close > lo && close - lo <= 3 && close + 1 < w.size() &&
            w[close + 1] >= 'A' && w[close + 1] <= 'Z') {
            const std::string_view inner(w.data() + lo, close - lo);
            std::optional<std::uint32_t> n = decimal(inner);
            if (!n && inner.size() == 1 && ascii_letter(static_cast<unsigned char>(inner[0])))
                n = static_cast<std::uint32_t>((inner[0] | 0x20) - 'a' + 1);
            if (!n) {
                std::string lowered(inner);
                for (auto& ch : lowered)
                    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
                n = lists::roman_value(lowered);
            }
            if (n) return Marker{.end = offset + close + 1, .number = n};
        }
    }
    if (!core.empty() && core.size() != w.size() && chars::count(core) <= 3) {
        const bool bracketed = w.front() == '(' || w.front() == '[';
        if (!bracketed && core.size() == 1 && core[0] >= 'A' && core[0] <= 'Z' && lists::opens_with_an_initial(rest))
            return std::nullopt;
        if (auto n = decimal(core)) return Marker{.end = end(), .number = n};
        if (chars::count(core) == 1) {
            const char32_t only = chars::decode_at(core, 0).c;
            if (ascii_letter(only)) {
                const char32_t lower = only | 0x20;
                return Marker{.end = end(), .number = static_cast<std::uint32_t>(lower - U'a' + 1)};
            }
        }
        std::string lowered(core);
        for (auto& ch : lowered)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        return Marker{.end = end(), .number = lists::roman_value(lowered)};
    }
    const std::size_t w_chars = ascii ? wlen : chars::count(w);
    const bool bullet = (w_chars <= 2 && BULLETS.find(c) != std::u32string_view::npos) || w == "-" || w == "*" ||
                        w == "\u2013" || w == "\u2014";
    if (bullet) return Marker{.end = end(), .number = std::nullopt};
    return std::nullopt;
}

std::optional<std::uint32_t> lone_roman_letter(std::string_view text) {
    const auto marker = leading_marker(text);
    if (!marker || !marker->number) return std::nullopt;
    std::string_view w = chars::trim(text.substr(0, marker->end));
    while (!w.empty() && (w.front() == '(' || w.front() == '[')) w.remove_prefix(1);
    while (!w.empty() && (w.back() == ')' || w.back() == '.' || w.back() == ']')) w.remove_suffix(1);
    if (w.size() != 1) return std::nullopt;
    switch (w.front() | 0x20) {
        case 'i':
            return 1;
        case 'v':
            return 5;
        case 'x':
            return 10;
        default:
            return std::nullopt;
    }
}

std::uint8_t promoted_level(const blocks::Block& block, std::span<const blocks::Block* const> others) {
    std::vector<double> sizes;
    sizes.reserve(block.spans.size());
    for (const auto& s : block.spans) sizes.push_back(s.font_size);
    const double median = features::median(std::move(sizes));
    const double tolerance = !block.spans.empty() && median > 0.0 ? median * 0.35 : 3.5;

    std::vector<double> candidates;
    candidates.reserve(others.size() + 1);
    for (const auto* other : others) {
        if (!std::holds_alternative<blocks::ListItem>(other->kind) || other->page != block.page) continue;
        const double right = nan_min(other->bbox[2], block.bbox[2]);
        const double left = nan_max(other->bbox[0], block.bbox[0]);
        if (right > left) candidates.push_back(other->bbox[0]);
    }
    candidates.push_back(block.bbox[0]);
    // Equal keys are equal bit patterns, so an unstable sort gives the same
    // list as a stable one, without its buffer.
    std::sort(candidates.begin(), candidates.end(), total_order_less);
    std::vector<double> kept{candidates.front()};
    for (std::size_t i = 1; i < candidates.size(); ++i)
        if (std::abs(candidates[i] - kept.back()) > tolerance) kept.push_back(candidates[i]);
    if (kept.size() < 2) return 0;
    std::size_t best = 0;
    for (std::size_t i = 1; i < kept.size(); ++i)
        if (std::abs(kept[i] - block.bbox[0]) < std::abs(kept[best] - block.bbox[0])) best = i;
    return static_cast<std::uint8_t>(std::min<std::size_t>(best, 4));
}

std::vector<std::uint8_t> promoted_levels(std::span<const blocks::Block> blocks,
                                          std::span<const std::size_t> candidates) {
    std::vector<std::uint8_t> out;
    out.reserve(candidates.size());
    if (candidates.empty()) return out;
    // The list items by left edge in total order. Equal keys are equal bit
    // patterns, so any order among them makes the same list of edges that
    // promoted_level's sort makes.
    std::vector<std::size_t> items;
    for (std::size_t k = 0; k < blocks.size(); ++k)
        if (std::holds_alternative<blocks::ListItem>(blocks[k].kind)) items.push_back(k);
    std::sort(items.begin(), items.end(),
              [&](std::size_t a, std::size_t b) { return total_order_less(blocks[a].bbox[0], blocks[b].bbox[0]); });
    // What the loop below reads of each item, side by side: every candidate
    // goes over every item.
    struct Edge {
        std::size_t index;
        std::size_t page;
        double left;
        double right;
        std::int64_t key;
    };
    std::vector<Edge> edges;
    edges.reserve(items.size());
    for (const std::size_t k : items)
        edges.push_back(Edge{.index = k,
                             .page = blocks[k].page,
                             .left = blocks[k].bbox[0],
                             .right = blocks[k].bbox[2],
                             .key = text::total_order_key(blocks[k].bbox[0])});
    // Items of one left edge (one key) act as one: the first of them that
    // overlaps a block places its own edge and takes theirs, the others
    // change nothing (an edge equal to one taken or gathered in is gathered
    // in too). So where every edge is a finite number and every item is on
    // one page, each run of one key is read once per block: it overlaps the
    // block when its widest item other than the block itself reaches past
    // both left edges, as the block's own right edge does.
    struct Run {
        std::int64_t key;
        double left;
        std::size_t widest;  // the item of the greatest right edge
        double right;        // that edge
        double next_right;   // the greatest right edge of the others
    };
    std::vector<Run> runs;
    bool by_runs = !edges.empty();
    for (const Edge& e : edges)
        if (!std::isfinite(e.left) || !std::isfinite(e.right) || e.page != edges.front().page) by_runs = false;
    if (by_runs) {
        constexpr double none = -std::numeric_limits<double>::infinity();
        for (const Edge& e : edges) {
            if (runs.empty() || runs.back().key != e.key) {
                runs.push_back(
                    Run{.key = e.key, .left = e.left, .widest = e.index, .right = e.right, .next_right = none});
            } else if (auto& r = runs.back(); e.right > r.right) {
                r.next_right = r.right;
                r.right = e.right;
                r.widest = e.index;
            } else if (e.right > r.next_right) {
                r.next_right = e.right;
            }
        }
    }
    std::vector<double> sizes;
    std::vector<double> kept;
    for (const std::size_t c : candidates) {
        const blocks::Block& block = checked_at(blocks, c, "promoted block");
        sizes.clear();
        for (const auto& s : block.spans) sizes.push_back(s.font_size);
        // features::median's value, selected in the list kept from block to
        // block instead of a copy of it; spans of one size (most blocks)
        // are that size.
        double median = 0.0;
        if (!sizes.empty()) {
            const auto mid = sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2);
            const auto first = std::bit_cast<std::uint64_t>(sizes.front());
            if (!std::all_of(sizes.begin(), sizes.end(),
                             [&](double v) { return std::bit_cast<std::uint64_t>(v) == first; }))
                std::nth_element(sizes.begin(), mid, sizes.end(), total_order_less);
            median = *mid;
        }
        const double tolerance = !block.spans.empty() && median > 0.0 ? median * 0.35 : 3.5;
        const double own = block.bbox[0];
        const auto own_key = text::total_order_key(own);
        // The edges in order, the block's own put before the first greater
        // one, gathered into levels as they come.
        kept.clear();
        bool own_placed = false;
        const auto take = [&](double edge) {
            if (kept.empty() || std::abs(edge - kept.back()) > tolerance) kept.push_back(edge);
        };
        const std::size_t page = block.page;
        const double own_right = block.bbox[2];
        if (by_runs && std::isfinite(own) && std::isfinite(own_right) && page == edges.front().page) {
            for (const Run& run : runs) {
                const double reach = run.widest == c ? run.next_right : run.right;
                const double left = nan_max(run.left, own);
                if (!(nan_min(reach, own_right) > left)) continue;
                if (!own_placed && run.key > own_key) {
                    take(own);
                    own_placed = true;
                }
                take(run.left);
            }
        } else {
            for (const Edge& other : edges) {
                if (other.index == c || other.page != page) continue;
                const double right = nan_min(other.right, own_right);
                const double left = nan_max(other.left, own);
                if (!(right > left)) continue;
                if (!own_placed && other.key > own_key) {
                    take(own);
                    own_placed = true;
                }
                take(other.left);
            }
        }
        if (!own_placed) take(own);
        if (kept.size() < 2) {
            out.push_back(0);
            continue;
        }
        std::size_t best = 0;
        for (std::size_t i = 1; i < kept.size(); ++i)
            if (std::abs(kept[i] - own) < std::abs(kept[best] - own)) best = i;
        out.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(best, 4)));
    }
    return out;
}

}  // namespace pdf_engine::learned
