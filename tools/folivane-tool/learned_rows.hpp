// Every vector the line models of a page score, as the learned stages build
// them: what learned-features prints and learned-dump writes, from one place.
#pragma once

#include <span>
#include <vector>

#include "learned/captions.hpp"
#include "learned/heading_lines.hpp"
#include "learned/vectors.hpp"
#include "learned_entry.hpp"

namespace folivane_tool {

struct PageRows {
    pdf_engine::learned::PreparedPage prepared;
    std::vector<std::vector<pdf_engine::learned::heading_lines::LineRow>> rows;
    std::vector<std::vector<pdf_engine::learned::captions::CaptionRow>> caption_rows;
};

// May throw PageFailure (a page beyond a limit: the stages leave it as it is).
inline PageRows page_rows_of(const EntryPage& page, const pdf_engine::learned::features::DocumentFacts& facts) {
    std::vector<const pdf_engine::blocks::Block*> refs;
    refs.reserve(page.blocks.size());
    for (const auto& b : page.blocks) refs.push_back(&b);
    PageRows r{.prepared = pdf_engine::learned::prepare_page(refs, facts, page.size.first, page.size.second),
               .rows = {},
               .caption_rows = {}};
    r.rows = pdf_engine::learned::heading_lines::page_rows(r.prepared.vectors);
    r.caption_rows = pdf_engine::learned::captions::page_caption_rows_on_rows(r.rows, r.prepared.vectors, page.figures);
    return r;
}

// The facts of the whole document, as the entry gathers them.
inline pdf_engine::learned::features::DocumentFacts entry_facts(const std::map<std::size_t, EntryPage>& pages,
                                                                std::size_t page_count) {
    std::vector<pdf_engine::blocks::Block> all;
    for (const auto& [page, p] : pages) all.insert(all.end(), p.blocks.begin(), p.blocks.end());
    return pdf_engine::learned::features::document_facts(all, pdf_engine::learned::features::pages_of(all, page_count));
}

}  // namespace folivane_tool
