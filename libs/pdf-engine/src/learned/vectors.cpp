/*
 * Joins a page's feature records, grouped lines and line styles into one record per block. Both
 * public functions end in the same loop: one takes parts the caller already holds and copies the
 * styles, the other computes all parts from the blocks and moves the styles. The parts are matched
 * by block index alone, so every list must be in block order.
 */
#include "learned/vectors.hpp"

#include <string>
#include <type_traits>

#include "learned/support.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::learned {

namespace {

// Styles is either a span of const lists or a vector the caller gives up; its constness decides
// below between copying and moving.
template <class Styles>
std::vector<BlockVectors> vectors_of(std::span<const blocks::Block* const> blocks, const features::PageFeatures& page,
                                     std::span<const lines::BlockLines> grouped, const lines::HeadCounts& heads,
                                     Styles& styles) {
    std::vector<BlockVectors> out;
    out.reserve(blocks.size());
    const std::size_t page_index = blocks.empty() ? 0 : blocks.front()->page;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        // A missing feature record throws, whereas a missing entry in the grouped lines or styles
        // just leaves those fields empty.
        const auto& record = checked_at(page.blocks, b, "block feature record");
        lines::LineContext context{.kind = record.kind,
                                   .block_box = blocks[b]->bbox,
                                   .block_size = record.size,
                                   .page_size = page.body_size,
                                   .previous_ends_colon = std::nullopt};
        // The first block has no predecessor and keeps nullopt, which stays distinct from false.
        // Trimming lets "Items: " count as ending in a colon.
        if (b > 0) {
            const auto previous = text::chars::trim(blocks[b - 1]->text);
            context.previous_ends_colon = !previous.empty() && previous.back() == ':';
        }
        BlockVectors v;
        if (b < grouped.size()) {
            // The boxes come first because the line vectors are computed from them.
            v.boxes = lines::line_boxes_on_lines(grouped[b]);
            v.lines = lines::line_vectors_on_lines(grouped[b], context, heads, v.boxes);
        }
        if (b < styles.size()) {
            if constexpr (std::is_const_v<std::remove_reference_t<decltype(styles[b])>>)
                v.styles = styles[b];
            else
                v.styles = std::move(styles[b]);
        }
        v.kind = record.kind;
        v.page = page_index;
        v.block_vector = features::block_vector(record);
        out.push_back(std::move(v));
    }
    return out;
}

}  // namespace

std::vector<BlockVectors> vectors_from_parts(std::span<const blocks::Block* const> blocks,
                                             const features::PageFeatures& page,
                                             std::span<const lines::BlockLines> grouped, const lines::HeadCounts& heads,
                                             std::span<const std::vector<style::LineStyle>> styles) {
    return vectors_of(blocks, page, grouped, heads, styles);
}

// The order matters: the document facts must be in the block records before the vectors are built
// from them, and the grouping and styles both need the page words that the first step produces.
PreparedPage prepare_page(std::span<const blocks::Block* const> blocks, const features::DocumentFacts& facts,
                          double page_width, double page_height) {
    PreparedPage p;
    p.features = features::page_features(blocks, page_width, page_height, p.glued);
    facts.fill(p.features.blocks, blocks);
    p.grouped = lines::grouped_lines(p.features.words, blocks.size());
    p.heads = lines::heads_on_grouped(p.grouped);
    // Each block's styles move into its record.
    auto styles = style::page_style_on_grouped(p.grouped, p.features.words);
    p.vectors = vectors_of(blocks, p.features, p.grouped, p.heads, styles);
    return p;
}

}  // namespace pdf_engine::learned
