// The tagged-structure pass over the blocks of a whole extraction.
#include "pdf_engine/tagged_evidence.hpp"

namespace pdf_engine::tagged_evidence {

namespace {

// What one run gathers for both entry points. The element indices in ownership and maps point into
// totals.elements, and maps runs parallel to the blocks passed in. When the tree places nothing,
// only totals and refusals are filled.
struct Collected {
    VisitTotals totals;
    std::vector<std::vector<PlacedGlyph>> glyphs;
    Ownership ownership;
    std::vector<BlockMap> maps;
    std::vector<Refusal> refusals;
};

// Everything up to the refusal checks. The pages are interpreted only when
// the tree claims some content: without it the first check refuses anyway.
std::optional<Collected> collect(const pdf_syntax::pdf::Pdf& pdf,
                                 const pdf_interpret::interpret::InterpreterSettings& settings,
                                 std::span<const blocks::Block> blocks) {
    // No parsed tree gives nullopt, which evaluate reports as has_tree left unset. A tree that was
    // refused comes back as a value with its reasons.
    auto parsed = pdf_compliance::tagged::parse_with_details(pdf);
    if (!parsed) return std::nullopt;
    Collected c;
    c.totals = visit_tree(parsed->first, parsed->second);
    if (c.totals.elements.empty()) {
        c.refusals = {Refusal::NothingPlaceable};
        return c;
    }
    c.glyphs = collect_glyphs(pdf, settings);
    c.ownership = owner_map(c.totals.elements);
    c.maps = map_blocks(blocks, c.glyphs, c.ownership);
    c.refusals = refusal_reasons(blocks, c.maps, c.totals, c.ownership, c.glyphs);
    return c;
}

}  // namespace

Evaluation evaluate(const pdf_syntax::pdf::Pdf& pdf, const pdf_interpret::interpret::InterpreterSettings& settings,
                    std::span<const blocks::Block> blocks) {
    Evaluation e;
    auto c = collect(pdf, settings, blocks);
    if (!c) return e;
    e.has_tree = true;
    e.totals = std::move(c->totals);
    e.refusals = std::move(c->refusals);
    return e;
}

std::vector<blocks::Block> apply(const pdf_syntax::pdf::Pdf& pdf,
                                 const pdf_interpret::interpret::InterpreterSettings& settings,
                                 std::vector<blocks::Block> blocks,
                                 std::span<const std::pair<double, double>> page_sizes, bool cell_path_words) {
    if (blocks.empty()) return blocks;
    auto c = collect(pdf, settings, blocks);
    // One refusal of any sort is enough to hand the blocks back unchanged.
    if (!c || !c->refusals.empty()) return blocks;
    // Cutting a span changes the number of spans in its block, so the old span_owners would no
    // longer line up with them. The maps are built again before split_mixed reads them by span
    // index, while the refusals keep their first result.
    if (part_cell_spans(blocks, c->glyphs, c->ownership, c->totals.elements))
        c->maps = map_blocks(blocks, c->glyphs, c->ownership);
    auto pieces = split_mixed(std::move(blocks), c->maps, cell_path_words);
    pieces = join_pieces(std::move(pieces), cell_path_words);
    // Kinds must be set before ordering, because order_by_tree picks out headers and footers by
    // block kind.
    set_kinds(pieces, c->totals.elements, page_sizes);
    return order_by_tree(std::move(pieces), c->totals.elements, cell_path_words, c->totals.empty_cells);
}

}  // namespace pdf_engine::tagged_evidence
