// The learned-stage options of the extracting verbs (blocks, markdown,
// tables): "--learned on|off" and "--stage N=0|1", repeatable, N from 0 to 29;
// and, for measuring what the line decisions can reach, "--decision-labels
// LABELS.jsonl": the decision models answer from the tagged twin's labels
// (bench/learned/oracle_models.cpp).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "pdf_engine/blocks.hpp"

namespace folivane_tool {

// Takes the option at args[i] when it is one of these (moving i past its
// value) and says so; an error text for a wrong value.
std::expected<bool, std::string> take_stage_option(std::span<char*> args, std::size_t& i,
                                                   pdf_engine::blocks::ExtractOptions& options);

// "--page 9 is past the end: the document has 6 pages" when --page (from
// 0), --pages or --first names a page the document of `count` pages lacks:
// the reader's own text would give the index from 0 with the count.
std::optional<std::string> pages_past_end(const pdf_engine::blocks::ExtractOptions& options,
                                          std::optional<std::size_t> page, std::size_t count);

}  // namespace folivane_tool
