// Which element owns the glyphs of each block, and the checks that refuse a
// tree that does not describe the page content.
#include <absl/hash/hash.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "pdf_engine/tables/tables.hpp"
#include "pdf_engine/tagged_evidence.hpp"
#include "pdf_engine/text/span.hpp"

namespace pdf_engine::tagged_evidence {

namespace {

// Boxes are widened by this much before a glyph is tested against them.
constexpr double SLACK = 0.75;

// A page's glyphs in horizontal bands about one line high, each band's
// glyphs sorted by x. Glyphs with a coordinate that is not finite go to a
// list of their own that every query tests in full (one with NaN is never
// inside anything).
class GlyphGrid {
public:
    // Finds the finite y range first, then spreads the glyph indices over bands counted up from
    // the lowest y.
    GlyphGrid(std::span<const PlacedGlyph> glyphs, double band_height) : glyphs_(glyphs) {
        double lo = INFINITY;
        double hi = -INFINITY;
        for (const auto& g : glyphs) {
            if (std::isfinite(g.x) && std::isfinite(g.y)) {
                lo = std::min(lo, g.y);
                hi = std::max(hi, g.y);
            }
        }
        // True when no glyph has finite coordinates, including an empty page. The bands then stay
        // empty, and queries look at odd_ alone.
        if (!(lo <= hi)) {
            for (std::size_t i = 0; i < glyphs.size(); ++i) odd_.push_back(i);
            return;
        }
        base_ = lo;
        height_ = band_height > 0 && std::isfinite(band_height) ? band_height : 12.0;
        // Far-flung glyphs must not make the band list huge.
        const double limit = 4.0 * static_cast<double>(glyphs.size()) + 16.0;
        // With 10 glyphs the limit is 56. A spread of 5600 at height 10 would need 560 bands, so
        // the height grows to 100 and 57 bands are made.
        if ((hi - lo) / height_ > limit) height_ = (hi - lo) / limit;
        bands_.resize(static_cast<std::size_t>((hi - lo) / height_) + 1);
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            const auto& g = glyphs[i];
            if (std::isfinite(g.x) && std::isfinite(g.y)) {
                bands_[band_of(g.y)].push_back(static_cast<std::uint32_t>(i));
            } else {
                odd_.push_back(i);
            }
        }
        // The order by x is what lets a query start with a binary search and stop at the first
        // glyph past x1.
        for (auto& band : bands_)
            std::stable_sort(band.begin(), band.end(),
                             [&](std::uint32_t a, std::uint32_t b) { return glyphs[a].x < glyphs[b].x; });
    }

    // Calls f(index) for every glyph with x0 ≤ x ≤ x1 and y0 ≤ y ≤ y1.
    template <class F>
    void for_each_inside(double x0, double y0, double x1, double y1, F&& f) const {
        auto inside = [&](const PlacedGlyph& g) { return x0 <= g.x && g.x <= x1 && y0 <= g.y && g.y <= y1; };
        for (std::size_t i : odd_)
            if (inside(glyphs_[i])) f(i);
        // The negated comparisons also turn away NaN bounds, which would otherwise reach the band
        // search.
        if (bands_.empty() || !(y0 <= y1) || !(x0 <= x1)) return;
        const std::size_t first = band_of(y0);
        const std::size_t last = band_of(y1);
        for (std::size_t b = first; b <= last && b < bands_.size(); ++b) {
            const auto& band = bands_[b];
            auto it = std::lower_bound(band.begin(), band.end(), x0,
                                       [&](std::uint32_t i, double x) { return glyphs_[i].x < x; });
            // The first and last bands can reach beyond y0 and y1, so each candidate still goes
            // through the full test.
            for (; it != band.end() && glyphs_[*it].x <= x1; ++it)
                if (inside(glyphs_[*it])) f(*it);
        }
    }

private:
    // Clamps to the existing bands: a y below the base, or a NaN quotient, gives band 0, and a y
    // above the top gives the last one. A query partly or wholly off the page's glyph range
    // therefore stays in bounds. Needs at least one band.
    std::size_t band_of(double y) const {
        const double k = std::floor((y - base_) / height_);
        if (!(k > 0)) return 0;
        if (k >= static_cast<double>(bands_.size())) return bands_.size() - 1;
        return static_cast<std::size_t>(k);
    }

    // A view only: the grid stores indices into these glyphs, so the vector behind them must
    // outlive the grid and keep its order.
    std::span<const PlacedGlyph> glyphs_;
    double base_ = 0.0;
    double height_ = 12.0;
    std::vector<std::vector<std::uint32_t>> bands_;
    std::vector<std::size_t> odd_;
};

// About one line: the median span height of the page's blocks.
double line_height(std::span<const blocks::Block> blocks, std::span<const std::size_t> on_page) {
    std::vector<double> heights;
    for (std::size_t b : on_page)
        for (const auto& s : blocks[b].spans)
            if (s.height > 0 && std::isfinite(s.height)) heights.push_back(s.height);
    if (heights.empty()) return 12.0;
    // A partial sort is enough to put the middle value in place. For an even count it is the upper
    // of the two: heights 8, 10, 12 and 30 give 12. The clamp then keeps a stray tiny or huge span
    // from setting the band height.
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    return std::clamp(heights[heights.size() / 2], 2.0, 144.0);
}

// Tests the glyph's recorded point, not its outline. A span at x 100 with width 50 takes points
// from 99.25 to 150.75.
bool in_span(const text::TextSpan& s, const PlacedGlyph& g) {
    return s.x - SLACK <= g.x && g.x <= s.x + s.width + SLACK && s.y - SLACK <= g.y && g.y <= s.y + s.height + SLACK;
}

// Counts UTF-8 code points by skipping continuation bytes, so a two-byte letter counts once and
// coverage does not favour text outside ASCII.
std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

std::size_t ContentRefHash::operator()(const ContentRef& r) const { return absl::HashOf(r.first, r.second); }

// Gives each content reference a single owner, the last element in the list that claims it. Each
// change of owner is also noted in duplicate_claims, so a reference claimed by three elements is
// listed there twice.
Ownership owner_map(std::span<const TaggedElement> elements) {
    Ownership o;
    absl::flat_hash_set<ContentRef, ContentRefHash> mine;
    for (std::size_t index = 0; index < elements.size(); ++index) {
        mine.clear();
        for (const auto& r : elements[index].refs) {
            // An element that repeats its own reference makes no duplicate claim; only a claim by
            // another element does.
            if (!mine.insert(r).second) continue;
            auto [it, fresh] = o.owner.try_emplace(r, index);
            if (!fresh) {
                it->second = index;
                o.duplicate_claims.push_back(r);
            }
        }
    }
    return o;
}

// Lets the glyphs inside each block vote for the element that owns them, per block and per span.
// The result has one map for each block at the same index, and span_owners has one entry for each
// span. A block whose page has no glyph list keeps zero counts and spans without owner.
std::vector<BlockMap> map_blocks(std::span<const blocks::Block> blocks,
                                 std::span<const std::vector<PlacedGlyph>> glyphs, const Ownership& ownership) {
    std::vector<BlockMap> maps(blocks.size());
    std::vector<std::vector<std::size_t>> by_page(glyphs.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        maps[b].span_owners.assign(blocks[b].spans.size(), std::nullopt);
        // Grouping by page first means one grid is built per page and shared by its blocks.
        if (blocks[b].page < glyphs.size()) by_page[blocks[b].page].push_back(b);
    }
    absl::flat_hash_map<std::size_t, std::size_t> block_counts;
    std::vector<absl::flat_hash_map<std::size_t, std::size_t>> span_counts;
    for (std::size_t page = 0; page < glyphs.size(); ++page) {
        if (by_page[page].empty()) continue;
        const auto& page_glyphs = glyphs[page];
        const GlyphGrid grid(page_glyphs, line_height(blocks, by_page[page]));
        for (std::size_t b : by_page[page]) {
            const auto& block = blocks[b];
            auto& map = maps[b];
            block_counts.clear();
            span_counts.assign(block.spans.size(), {});
            grid.for_each_inside(block.bbox[0] - SLACK, block.bbox[1] - SLACK, block.bbox[2] + SLACK,
                                 block.bbox[3] + SLACK, [&](std::size_t i) {
                                     const PlacedGlyph& g = page_glyphs[i];
                                     // Counted before the owner is looked up, so the glyph and
                                     // artifact totals cover every glyph in the widened box, even
                                     // those without an identifier or a claiming element.
                                     ++map.glyphs;
                                     if (g.artifact) ++map.artifact_glyphs;
                                     if (!g.mcid) return;
                                     auto owner = ownership.owner.find(ContentRef{page, *g.mcid});
                                     if (owner == ownership.owner.end()) return;
                                     // A glyph votes for the first span that holds it and then
                                     // stops. Widened boxes of neighbouring spans can overlap, and
                                     // without the break one glyph would count twice for the
                                     // block. A glyph in the block box but in no span casts no
                                     // vote.
                                     for (std::size_t s = 0; s < block.spans.size(); ++s) {
                                         if (!in_span(block.spans[s], g)) continue;
                                         ++span_counts[s][owner->second];
                                         ++block_counts[owner->second];
                                         break;
                                     }
                                 });
            map.owners.assign(block_counts.begin(), block_counts.end());
            // Most glyphs first, and the lower element index on a tie, since the hash map's own
            // order is not fixed. Counts of 7 for element 4, 7 for element 2 and 3 for element 9
            // come out as 2, 4, 9.
            std::sort(map.owners.begin(), map.owners.end(), [](const auto& a, const auto& b) {
                return a.second != b.second ? a.second > b.second : a.first < b.first;
            });
            for (std::size_t s = 0; s < block.spans.size(); ++s) {
                std::optional<std::pair<std::size_t, std::size_t>> best;
                for (const auto& [element, count] : span_counts[s])
                    if (!best || count > best->second || (count == best->second && element < best->first))
                        best = std::pair{element, count};
                // A span with no owned glyph keeps nullopt, and split_mixed then places it with a
                // neighbouring group.
                if (best) map.span_owners[s] = best->first;
            }
        }
    }
    return maps;
}

namespace {

bool is_cell(const TaggedElement& e) {
    return std::holds_alternative<DataCell>(e.role) || std::holds_alternative<HeaderCell>(e.role);
}

// Where the owner changes along a span whose glyphs belong to two or more
// table cells, each cell's glyphs side by side: just before the first glyph
// of every cell after the first. None when a span holds one cell only or
// the cells' glyphs interleave.
std::vector<double> cell_changes(const text::TextSpan& span, const GlyphGrid& grid,
                                 std::span<const PlacedGlyph> page_glyphs, std::size_t page, const Ownership& ownership,
                                 std::span<const TaggedElement> elements) {
    // The x and owning cell of each glyph that counts for this span. Glyphs without an identifier
    // or an owner are passed over and do not prevent a cut.
    std::vector<std::pair<double, std::size_t>> owned;
    bool other = false;
    grid.for_each_inside(span.x - SLACK, span.y - SLACK, span.x + span.width + SLACK, span.y + span.height + SLACK,
                         [&](std::size_t i) {
                             const PlacedGlyph& g = page_glyphs[i];
                             if (!g.mcid || !in_span(span, g)) return;
                             const auto owner = ownership.owner.find(ContentRef{page, *g.mcid});
                             if (owner == ownership.owner.end()) return;
                             // One glyph owned by something other than a cell rules out cutting
                             // the whole span.
                             if (owner->second >= elements.size() || !is_cell(elements[owner->second])) {
                                 other = true;
                                 return;
                             }
                             owned.emplace_back(g.x, owner->second);
                         });
    if (other || owned.size() < 2) return {};
    // The grid hands out glyphs band by band, so they must be put in x order before changes of
    // owner can be read from left to right.
    std::stable_sort(owned.begin(), owned.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<double> cuts;
    // Owners met so far. Glyphs at x 10 and 16 of cell 3 and at 40 and 46 of cell 5 give one cut
    // at 39.75. If cell 3 came back at 60, the span would give no cuts at all.
    std::vector<std::size_t> seen{owned.front().second};
    for (std::size_t k = 1; k < owned.size(); ++k) {
        const std::size_t owner = owned[k].second;
        if (owner == owned[k - 1].second) continue;
        if (std::find(seen.begin(), seen.end(), owner) != seen.end()) return {};
        seen.push_back(owner);
        // A quarter point before the glyph's origin: the word space before
        // it is where the span is cut.
        cuts.push_back(owned[k].first - 0.25);
    }
    return cuts;
}

}  // namespace

// Cuts spans that run across several table cells, so that each piece can have one owner. Only the
// span lists change; the text and box of the blocks stay as they were. Returns true when at least
// one span was cut, which tells the caller that its block maps are out of date.
bool part_cell_spans(std::vector<blocks::Block>& blocks, std::span<const std::vector<PlacedGlyph>> glyphs,
                     const Ownership& ownership, std::span<const TaggedElement> elements) {
    std::vector<std::vector<std::size_t>> by_page(glyphs.size());
    for (std::size_t b = 0; b < blocks.size(); ++b)
        if (blocks[b].page < glyphs.size()) by_page[blocks[b].page].push_back(b);
    bool changed = false;
    for (std::size_t page = 0; page < glyphs.size(); ++page) {
        if (by_page[page].empty()) continue;
        // The grid holds glyphs, not spans, so it stays valid while the spans of the page are
        // replaced.
        const GlyphGrid grid(glyphs[page], line_height(blocks, by_page[page]));
        for (std::size_t b : by_page[page]) {
            auto& spans = blocks[b].spans;
            std::vector<text::TextSpan> out;
            bool cut = false;
            for (auto& span : spans) {
                const std::vector<double> at = cell_changes(span, grid, glyphs[page], page, ownership, elements);
                if (!at.empty()) {
                    // The splitter works on a copy of the span. When it gives no result, the
                    // original is still whole and is moved over unchanged below.
                    if (auto parted = tables::split_at_cuts(text::TextBlock{{span}}, at)) {
                        for (auto& piece : parted->spans) out.push_back(std::move(piece));
                        cut = true;
                        continue;
                    }
                }
                out.push_back(std::move(span));
            }
            spans = std::move(out);
            changed = changed || cut;
        }
    }
    return changed;
}

std::string_view refusal_name(Refusal r) {
    switch (r) {
        case Refusal::NothingPlaceable:
            return "nothing-placeable";
        case Refusal::EmptyElements:
            return "empty-elements";
        case Refusal::DuplicateClaims:
            return "duplicate-claims";
        case Refusal::DanglingReferences:
            return "dangling-references";
        case Refusal::Headings:
            return "headings";
        case Refusal::Coverage:
            return "coverage";
        case Refusal::Order:
            return "order";
    }
    return "?";
}

// Rank correlation of a sequence with ascending order: 1 when it only rises, -1 when it only
// falls. Equal values count neither way. For 1, 3, 2 two pairs are in order and one is not, which
// gives 1/3. Takes n log n time instead of comparing every pair.
std::optional<double> kendall_tau(std::span<const std::size_t> values) {
    std::vector<std::size_t> sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Fenwick tree over the ranks of the values seen so far.
    std::vector<std::uint64_t> tree(sorted.size() + 1, 0);
    auto prefix = [&](std::size_t n) {  // values with rank < n
        std::uint64_t sum = 0;
        // The expression n & (~n + 1) is the lowest set bit of n. Dropping it each time visits the
        // partial sums that make up the prefix: for n = 6 these are tree[6] and tree[4].
        for (; n > 0; n -= n & (~n + 1)) sum += tree[n];
        return sum;
    };
    std::uint64_t concordant = 0;
    std::uint64_t discordant = 0;
    std::uint64_t seen = 0;
    for (std::size_t v : values) {
        const std::size_t rank =
            static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), v) - sorted.begin());
        const std::uint64_t below = prefix(rank);
        const std::uint64_t up_to = prefix(rank + 1);
        concordant += below;
        // Earlier values greater than v. Those equal to v are inside up_to but not inside below,
        // so ties enter neither count.
        discordant += seen - up_to;
        ++seen;
        // Rank r is stored at position r + 1, because position 0 has no set bit and the loop would
        // never move on from it.
        for (std::size_t n = rank + 1; n < tree.size(); n += n & (~n + 1)) ++tree[n];
    }
    const std::uint64_t pairs = concordant + discordant;
    // Too few decided pairs say nothing about order. Two distinct values make one pair, while
    // three make three and are enough.
    if (pairs < 3) return std::nullopt;
    return (static_cast<double>(concordant) - static_cast<double>(discordant)) / static_cast<double>(pairs);
}

// Runs the checks in a fixed order and gathers every reason that applies, except that a tree
// without placeable elements returns at once. Expects maps to be parallel to blocks, and the owner
// indices to point into totals.elements.
std::vector<Refusal> refusal_reasons(std::span<const blocks::Block> blocks, std::span<const BlockMap> maps,
                                     const VisitTotals& totals, const Ownership& ownership,
                                     std::span<const std::vector<PlacedGlyph>> glyphs) {
    std::vector<Refusal> reasons;
    if (totals.elements.empty()) return {Refusal::NothingPlaceable};

    // Refuses only above half: with 10 elements visited, 5 empty ones pass and 6 do not.
    if (totals.visited > 0 && totals.empty * 2 > totals.visited) reasons.push_back(Refusal::EmptyElements);
    if (!ownership.duplicate_claims.empty()) reasons.push_back(Refusal::DuplicateClaims);

    absl::flat_hash_set<ContentRef, ContentRefHash> drawn;
    for (std::size_t page = 0; page < glyphs.size(); ++page)
        for (const auto& g : glyphs[page])
            if (g.mcid) drawn.insert(ContentRef{page, *g.mcid});
    // A set, so a reference claimed by several elements weighs once in the share below.
    absl::flat_hash_set<ContentRef, ContentRefHash> referenced;
    for (const auto& e : totals.elements) referenced.insert(e.refs.begin(), e.refs.end());
    // References that could not be placed count as dangling from the start, and are in the total
    // too. With 2 unplaced and 8 placed, of which 4 are never drawn, 6 of 10 dangle and the tree
    // is refused.
    std::size_t dangling = totals.unplaced_refs;
    for (const auto& r : referenced)
        if (!drawn.contains(r)) ++dangling;
    const std::size_t total = totals.unplaced_refs + referenced.size();
    if (total > 0 && dangling * 2 > total) reasons.push_back(Refusal::DanglingReferences);

    std::size_t mapped = 0;
    std::size_t headings = 0;
    std::size_t covered = 0;
    std::size_t all = 0;
    std::vector<std::size_t> order;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const std::size_t chars = char_count(blocks[b].text);
        all += chars;
        // Unmapped blocks add to the text total but not to the covered part, and they must be
        // skipped before top_owner is dereferenced.
        if (!maps[b].mapped()) continue;
        ++mapped;
        covered += chars;
        const TaggedElement& top = totals.elements[*maps[b].top_owner()];
        if (std::holds_alternative<Heading>(top.role)) ++headings;
        order.push_back(top.preorder);
    }
    // With no mapped block this is 0 > 0 and does not fire; the coverage check refuses that case
    // instead.
    if (headings * 2 > mapped) reasons.push_back(Refusal::Headings);
    // Measured in characters, not blocks, so a long unclaimed paragraph weighs more than a short
    // line. Exactly half covered is enough, and blocks without any text are refused.
    if (all == 0 || covered * 2 < all) reasons.push_back(Refusal::Coverage);
    // Compares the incoming block order with the tree's pre-order. When there are too few pairs to
    // judge, no refusal is made.
    if (auto tau = kendall_tau(order); tau && *tau < 0.2) reasons.push_back(Refusal::Order);
    return reasons;
}

}  // namespace pdf_engine::tagged_evidence
