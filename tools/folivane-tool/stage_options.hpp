// "--learned on|off" and "--stage N=0|1" of the blocks, markdown and tables
// verbs: the learned refinement stages switched for a before/after comparison.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf_engine/blocks.hpp"

namespace folivane_tool {

// The options as read; applied once every option is read, so that the
// stages start from the table strategy the options end with.
struct StageOptions {
    std::optional<bool> learned;
    std::vector<std::pair<std::size_t, std::uint8_t>> stages;
};

// When ARG is one of the two options, reads it (and its VALUE) into OUT and
// returns true; false for any other argument; the message for a bad value.
[[nodiscard]] std::expected<bool, std::string> read_stage_option(std::string_view arg,
                                                                 std::optional<std::string_view> value,
                                                                 StageOptions& out);

void apply_stage_options(const StageOptions& stages, pdf_engine::blocks::ExtractOptions& options);

}  // namespace folivane_tool
