// Text blocks cut where another block's glyphs stand between their own, so
// that each piece holds only text that stood together on the page.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_extract/text.hpp"
#include "folivane_support/text.hpp"

namespace folivane_extract::text {

namespace {

// A stretch between two glyphs narrower than this share of the block's size
// is kerning, not room for another glyph.
constexpr double MIN_GAP = 0.05;
// Glyphs of two blocks stand on one line when their heights overlap by at
// least this share of the lower one (a superscript still counts).
constexpr double MIN_LINE_OVERLAP = 0.3;
// Two glyphs collide when one covers more than this share of the narrower.
constexpr double MIN_COVER = 0.2;

bool on_one_line(const Box& a, const Box& b) {
    const double overlap = std::min(a[3], b[3]) - std::max(a[1], b[1]);
    const double lower = std::min(a[3] - a[1], b[3] - b[1]);
    return lower > 0 && overlap >= MIN_LINE_OVERLAP * lower;
}

// One character of a block's text: its bytes and the glyph box it was drawn
// in, none for a space the extraction put in for a gap.
struct Piece {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool space = false;
    std::optional<std::size_t> box;
};

// The block's characters with their glyph boxes, when they can be told:
// either every character has its box, or every character but the spaces
// (the word gaps of a typesetter's line). A ligature read as several
// characters, text that is not UTF-8, glyphs that do not run left to right
// along a level line, and glyphs whose widths were guessed give none, and
// so does text of spaces only: the block stays whole.
std::optional<std::vector<Piece>> pieces_with_boxes(const TextBlock& block) {
    if (block.widths_estimated) return std::nullopt;
    std::vector<Piece> pieces;
    std::string_view rest = block.text;
    std::size_t spaces = 0;
    while (!rest.empty()) {
        const std::size_t begin = block.text.size() - rest.size();
        const auto c = folivane_support::text::next_utf8(rest);
        if (!c) return std::nullopt;
        const bool space = folivane_support::text::is_white_space(*c);
        spaces += space ? 1 : 0;
        pieces.push_back(Piece{begin, block.text.size() - rest.size(), space, std::nullopt});
    }
    if (spaces == pieces.size()) return std::nullopt;
    const std::size_t boxes = block.char_bounds.size();
    const bool every = boxes == pieces.size();
    if (!every && boxes != pieces.size() - spaces) return std::nullopt;
    std::size_t next = 0;
    for (Piece& p : pieces)
        if (every || !p.space) p.box = next++;
    const Box* before = nullptr;
    for (const Box& b : block.char_bounds) {
        if (!std::all_of(b.begin(), b.end(), [](double v) { return std::isfinite(v); }) || b[2] < b[0] || b[3] <= b[1])
            return std::nullopt;
        if (before != nullptr && (b[0] < (*before)[0] || !on_one_line(b, *before))) return std::nullopt;
        before = &b;
    }
    return pieces;
}

bool overlaps(const Box& a, const Box& b) { return a[0] < b[2] && b[0] < a[2] && on_one_line(a, b); }

// A glyph of `other` stands in the open stretch between `left` and `right`:
// its middle does, so that the same text drawn again a little aside (a bold
// made of several strokes) does not count.
bool stands_between(const TextBlock& other, const Box& left, const Box& right) {
    const Box stretch{left[2], left[1], right[0], left[3]};
    const auto inside = [&](const Box& g) {
        const double middle = (g[0] + g[2]) / 2;
        return middle > stretch[0] && middle < stretch[2] && on_one_line(g, stretch);
    };
    if (other.char_bounds.empty()) return inside(other.bbox);
    return std::any_of(other.char_bounds.begin(), other.char_bounds.end(), inside);
}

// A glyph of `other` covers part of a glyph of `block` (whose glyphs run
// left to right): more than MIN_COVER of the narrower one's width.
bool collides(const TextBlock& block, const TextBlock& other) {
    const auto& own = block.char_bounds;
    double widest = 0;
    for (const Box& b : own) widest = std::max(widest, b[2] - b[0]);
    const auto covers = [&](const Box& g) {
        auto k =
            std::lower_bound(own.begin(), own.end(), g[0] - widest, [](const Box& b, double x) { return b[0] < x; });
        for (; k != own.end() && (*k)[0] < g[2]; ++k) {
            const double overlap = std::min(g[2], (*k)[2]) - std::max(g[0], (*k)[0]);
            const double narrower = std::min(g[2] - g[0], (*k)[2] - (*k)[0]);
            if (narrower > 0 && overlap > MIN_COVER * narrower && on_one_line(g, *k)) return true;
        }
        return false;
    };
    if (other.char_bounds.empty()) return covers(other.bbox);
    return std::any_of(other.char_bounds.begin(), other.char_bounds.end(), covers);
}

// The block from character `first` to `last` (inclusive), spaces at its ends
// left out; none when nothing else is left.
std::optional<TextBlock> cut(const TextBlock& block, const std::vector<Piece>& pieces, std::size_t first,
                             std::size_t last) {
    while (first <= last && pieces[first].space) ++first;
    while (last > first && pieces[last].space) --last;
    if (first > last || pieces[first].space) return std::nullopt;
    std::optional<std::size_t> low, high;
    for (std::size_t i = first; i <= last; ++i) {
        if (!pieces[i].box) continue;
        if (!low) low = pieces[i].box;
        high = pieces[i].box;
    }
    if (!low) return std::nullopt;
    TextBlock piece = block;
    piece.text = block.text.substr(pieces[first].begin, pieces[last].end - pieces[first].begin);
    piece.char_bounds.assign(block.char_bounds.begin() + static_cast<std::ptrdiff_t>(*low),
                             block.char_bounds.begin() + static_cast<std::ptrdiff_t>(*high) + 1);
    piece.bbox = {block.char_bounds[*low][0], block.bbox[1], block.char_bounds[*high][2], block.bbox[3]};
    return piece;
}

}  // namespace

std::vector<TextBlock> split_interleaved_blocks(std::vector<TextBlock> blocks) {
    // Blocks by the bottom of their boxes, to find those sharing a line
    // without comparing every pair.
    std::vector<std::size_t> by_bottom(blocks.size());
    std::iota(by_bottom.begin(), by_bottom.end(), std::size_t{0});
    std::sort(by_bottom.begin(), by_bottom.end(),
              [&](std::size_t a, std::size_t b) { return blocks[a].bbox[1] < blocks[b].bbox[1]; });
    double tallest = 0;
    for (const TextBlock& b : blocks)
        if (std::isfinite(b.bbox[3] - b.bbox[1])) tallest = std::max(tallest, b.bbox[3] - b.bbox[1]);

    std::vector<TextBlock> out;
    out.reserve(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const TextBlock& block = blocks[i];
        std::vector<const TextBlock*> near;
        if (block.char_bounds.size() > 1) {
            const auto from = std::lower_bound(by_bottom.begin(), by_bottom.end(), block.bbox[1] - tallest,
                                               [&](std::size_t k, double y) { return blocks[k].bbox[1] < y; });
            for (auto k = from; k != by_bottom.end() && blocks[*k].bbox[1] < block.bbox[3]; ++k)
                if (*k != i && !blocks[*k].widths_estimated && overlaps(blocks[*k].bbox, block.bbox))
                    near.push_back(&blocks[*k]);
        }
        const auto pieces = near.empty() ? std::nullopt : pieces_with_boxes(block);
        if (!pieces) {
            out.push_back(block);
            continue;
        }
        // A block drawn over this one's glyphs (the same text twice, as
        // layers of a page or a bold of several strokes) already stands
        // over it on the page: it is no reason to move this one's words.
        std::erase_if(near, [&](const TextBlock* other) { return collides(block, *other); });
        // Where the text is cut: after the character whose glyph is left of
        // a stretch that another block's glyph stands in.
        const double least = MIN_GAP * block.rendered_size;
        std::vector<std::size_t> cuts;
        std::optional<std::size_t> previous;
        for (std::size_t p = 0; p < pieces->size(); ++p) {
            const auto box = (*pieces)[p].box;
            if (!box) continue;
            if (previous) {
                const Box& left = block.char_bounds[*(*pieces)[*previous].box];
                const Box& right = block.char_bounds[*box];
                if (right[0] - left[2] > least && std::any_of(near.begin(), near.end(), [&](const TextBlock* other) {
                        return stands_between(*other, left, right);
                    }))
                    cuts.push_back(*previous);
            }
            previous = p;
        }
        if (cuts.empty()) {
            out.push_back(block);
            continue;
        }
        std::size_t first = 0;
        cuts.push_back(pieces->size() - 1);
        for (const std::size_t last : cuts) {
            if (auto piece = cut(block, *pieces, first, last)) out.push_back(std::move(*piece));
            first = last + 1;
        }
    }
    return out;
}

std::vector<TextBlock> split_at_verticals(const TextBlock& block, std::span<const double> xs) {
    const auto pieces = xs.empty() ? std::nullopt : pieces_with_boxes(block);
    if (!pieces) return {block};
    // The stretch between two of `xs` (or before the first, after the last)
    // where a glyph's middle stands.
    const auto stretch = [&](std::size_t box) {
        const Box& g = block.char_bounds[box];
        return std::upper_bound(xs.begin(), xs.end(), (g[0] + g[2]) / 2) - xs.begin();
    };
    // Cut only in a word gap the line runs through, from stretch to stretch
    // left to right: a word that runs over a line (a head wider than its
    // column) or glyphs drawn out of order keep the block whole.
    std::vector<std::size_t> cuts;
    std::optional<std::size_t> previous;
    bool gap = false;
    for (std::size_t i = 0; i < pieces->size(); ++i) {
        const Piece& p = (*pieces)[i];
        gap = gap || p.space;
        if (!p.box) continue;
        if (previous) {
            const auto from = stretch(*(*pieces)[*previous].box), to = stretch(*p.box);
            if (to != from) {
                const double left = block.char_bounds[*(*pieces)[*previous].box][2],
                             right = block.char_bounds[*p.box][0];
                const bool through =
                    std::all_of(xs.begin() + from, xs.begin() + to, [&](double x) { return left <= x && x <= right; });
                const bool word_gap = gap || (*pieces)[*previous].space;
                if (to < from || !word_gap || !through) return {block};
                cuts.push_back(i);
            }
        }
        previous = i;
        gap = false;
    }
    if (cuts.empty()) return {block};
    std::vector<TextBlock> out;
    std::size_t first = 0;
    cuts.push_back(pieces->size());
    for (const std::size_t end : cuts) {
        if (auto piece = cut(block, *pieces, first, end - 1)) out.push_back(std::move(*piece));
        first = end;
    }
    return out;
}

std::vector<TextBlock> visible_parts(const TextBlock& block, const Box& window) {
    const auto overlaps = [&](const Box& g) {
        return g[0] <= window[2] && window[0] <= g[2] && g[1] <= window[3] && window[1] <= g[3];
    };
    const auto pieces = pieces_with_boxes(block);
    if (!pieces) {
        const double cx = (block.bbox[0] + block.bbox[2]) / 2, cy = (block.bbox[1] + block.bbox[3]) / 2;
        if (window[0] <= cx && cx <= window[2] && window[1] <= cy && cy <= window[3]) return {block};
        return {};
    }
    // Runs of glyphs the window shows, a glyph its edge cuts among them;
    // the spaces between them go with them.
    std::vector<TextBlock> out;
    constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
    std::size_t first = NONE, last = 0;
    const auto flush = [&] {
        if (first == NONE) return;
        if (auto piece = cut(block, *pieces, first, last)) out.push_back(std::move(*piece));
        first = NONE;
    };
    for (std::size_t i = 0; i < pieces->size(); ++i) {
        const Piece& p = (*pieces)[i];
        if (!p.box) continue;
        if (overlaps(block.char_bounds[*p.box])) {
            if (first == NONE) first = i;
            last = i;
        } else {
            flush();
        }
    }
    flush();
    return out;
}

}  // namespace folivane_extract::text
