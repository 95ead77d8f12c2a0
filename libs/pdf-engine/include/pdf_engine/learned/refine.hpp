// The entry of learned page refinement: the document facts, the page loop
// and the stage switches every learned stage is gated by.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "pdf_engine/blocks.hpp"
#include "pdf_engine/learned/tables.hpp"
#include "pdf_engine/text/span.hpp"

namespace pdf_engine::learned {

// One byte (0 or 1) per refinement stage.
using StageSwitches = std::array<std::uint8_t, 30>;
static_assert(std::tuple_size_v<StageSwitches> ==
              std::tuple_size_v<decltype(blocks::ExtractOptions::stages)::value_type>);

// The switches for a table strategy: bytes 1 to 3 off for strategy 0,
// byte 4 off for strategy 1, bytes 9, 19 and 20 always off.
[[nodiscard]] StageSwitches stage_switches(std::uint8_t strategy);

// Per flag, whether this build switches its stage on by default: a stage is
// turned on here only once it has shown its figures.
[[nodiscard]] const StageSwitches& enabled_by_default();

// stage_switches(strategy) with every flag not enabled by default set to 0.
[[nodiscard]] StageSwitches default_switches(std::uint8_t strategy);

// What extract_blocks hands the entry: the options' explicit override as it
// is, else the defaults for the options' table strategy.
[[nodiscard]] StageSwitches switches_for(const blocks::ExtractOptions& options);

// Revises the blocks of a whole document page by page with the stages the
// switches turn on. The result keeps the document order; reading indices run
// 0, 1, 2, … and only table cells keep a weakness record. A page whose
// refinement fails, or that is beyond a per-page limit, comes back with its
// blocks unchanged.
[[nodiscard]] std::vector<blocks::Block> refine_with_tatr(
    std::vector<blocks::Block> blocks, std::span<const std::pair<double, double>> page_sizes,
    std::span<const std::vector<text::HorizontalRule>> horizontal_rules,
    std::span<const std::vector<text::Ruling>> rulings, std::span<const std::vector<text::Box>> figure_regions,
    const StageSwitches& switches, const std::optional<tables::TatrContext>& tatr, bool cell_path_words);

// Per page, what the caption rows and the line network measure a line
// against: the page's image boxes, then its drawn regions. Vector drawings
// carry captions as often as images do; with the image boxes alone their
// captions would stand as far from any figure as a body line.
[[nodiscard]] std::vector<std::vector<text::Box>> figure_regions(std::span<const std::vector<text::Box>> image_boxes,
                                                                 std::span<const std::vector<text::Box>> drawn_regions);

// Seams for the tests of the entry and for the developer tool that dumps what
// the stages read; the application never sets them.
namespace testing {

// Called at the start of each page's refinement with the page index and its
// blocks, which it may change or throw from. When it rearranges them it
// returns each block's origin (position in the page's input); none means
// block k came from input k. Empty removes it.
using PageHook =
    std::function<std::optional<std::vector<std::size_t>>(std::size_t page, std::vector<blocks::Block>& blocks)>;
void set_page_hook(PageHook hook);

// Called for every page the entry hands to its pipeline, before the page
// hook, with the page's figure regions and size. Empty removes it.
using PageInputsHook =
    std::function<void(std::size_t page, std::span<const text::Box> figure_regions, std::pair<double, double> size)>;
void set_page_inputs_hook(PageInputsHook hook);

// While on, figure_regions gives the image boxes alone: the caption
// measurements compare both readings.
void set_figures_from_images_only(bool on);

// Calls of refine_with_tatr in this process, and the switches of the last.
[[nodiscard]] std::size_t entry_calls();
[[nodiscard]] StageSwitches last_switches();

}  // namespace testing

}  // namespace pdf_engine::learned
