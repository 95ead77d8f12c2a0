// A developer check of the document-wide table passes, on only while
// "FOLIVANE_TABLE_PASS_CHECK" is present in the environment: before the
// passes it times them on a copy of the list and compares the resuming
// edge-row reclaim with the restarting one; after them it compares the
// visible characters of all blocks with those before. One line goes to
// standard error per extraction.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <vector>

#include "pdf_engine/blocks.hpp"

namespace pdf_engine::table_pass_check {

struct Before {
    std::map<char32_t, long> chars;
    double pass_ms = 0.0;
    bool reclaim_same = true;
};

// None unless the check is on.
[[nodiscard]] std::optional<Before> begin(const std::vector<blocks::Block>& list,
                                          std::span<const std::vector<text::Ruling>> rulings);
void end(const std::optional<Before>& before, const std::vector<blocks::Block>& list);

// Every table pass of the driver, in its order, without the passes of other
// concerns between them.
void run_table_passes(std::vector<blocks::Block>& list, std::span<const std::vector<text::Ruling>> rulings);

}  // namespace pdf_engine::table_pass_check
