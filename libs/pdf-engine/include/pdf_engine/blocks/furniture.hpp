// Page furniture: running heads, running feet and page numbers become page
// header and page footer blocks.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_engine/blocks.hpp"

namespace pdf_engine::furniture {

// One band block that may be furniture.
struct Candidate {
    std::string key;
    std::size_t block = 0;
    std::size_t page = 0;
    // 0 at the top of the page's content, 1 at its bottom.
    double rel_y = 0.0;
    // 0 at the content's left edge, 1 at its right.
    double rel_x = 0.0;
    bool top = false;
    // x0 within 1 % of the content width of the body's left edge.
    bool aligned = false;
    // The band stood apart from the body only once its inner blocks were
    // left out: such a candidate is never a lone page number and only joins
    // a group that repeats on three pages of full bands without it.
    bool shortened = false;
    bool operator==(const Candidate&) const = default;
};

// The text with each run of ASCII digits as "#", white space runs as one
// space (leading ones dropped), everything else lower-cased, trimmed; a key
// that is a lower-case roman numeral becomes "#".
[[nodiscard]] std::string key_of(std::string_view text);

// The candidates of one page's top or bottom band; `page_blocks` are the
// indexes of the page's blocks in list order.
[[nodiscard]] std::vector<Candidate> band(const std::vector<blocks::Block>& blocks,
                                          std::span<const std::size_t> page_blocks, bool top);

// The best of the clusters around each of the first 64 members: the first
// with the most distinct pages.
[[nodiscard]] std::vector<Candidate> best_cluster(std::span<const Candidate> group);

// Clusters taken from the group while it holds at least 3 members and the
// best cluster spans at least 3 pages of full bands (see `shortened`).
// `document_pages` is the number of pages the document's blocks lie on: a
// cluster held up by members of shortened bands is accepted when it covers
// at least half of them (a running head), 0 accepting none such.
[[nodiscard]] std::vector<std::vector<Candidate>> clusters(std::vector<Candidate> group,
                                                           std::size_t document_pages = 0);

// Marks page numbers (bottom band, a number in the key, not on the body's
// left edge) and, on documents of 3 or more pages, repeated heads and feet.
void mark(std::vector<blocks::Block>& blocks);

}  // namespace pdf_engine::furniture
