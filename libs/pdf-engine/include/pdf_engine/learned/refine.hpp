// The entry of learned page refinement. This build carries no models yet:
// the entry hands the blocks back unchanged, so the extraction driver can
// already compute and pass everything the stages will read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "pdf_engine/blocks.hpp"
#include "pdf_engine/text/span.hpp"

namespace pdf_engine::document {
class PdfDocument;
}

namespace pdf_engine::learned {

namespace tables {

// The table-structure model's options with the document they apply to.
struct TatrContext {
    blocks::TatrOptions options;
    const document::PdfDocument* document = nullptr;
};

}  // namespace tables

// One byte (0 or 1) per refinement stage.
using StageSwitches = std::array<std::uint8_t, 30>;

// The switches for a table strategy: bytes 1 to 3 off for strategy 0,
// byte 4 off for strategy 1, bytes 9, 19 and 20 always off.
[[nodiscard]] StageSwitches stage_switches(std::uint8_t strategy);

// Revises the blocks with the learned stages; without models in this build it
// returns them unchanged and says so once per process at debug level.
[[nodiscard]] std::vector<blocks::Block> refine_with_tatr(
    std::vector<blocks::Block> blocks, std::span<const std::pair<double, double>> page_sizes,
    std::span<const std::vector<text::HorizontalRule>> horizontal_rules,
    std::span<const std::vector<text::Ruling>> rulings, std::span<const std::vector<text::Box>> image_boxes,
    const StageSwitches& switches, const std::optional<tables::TatrContext>& tatr, bool cell_path_words);

}  // namespace pdf_engine::learned
