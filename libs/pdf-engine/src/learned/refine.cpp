#include "pdf_engine/learned/refine.hpp"

#include <mutex>

#include "folivane_support/log.hpp"

namespace pdf_engine::learned {

StageSwitches stage_switches(std::uint8_t strategy) {
    StageSwitches s;
    s.fill(1);
    if (strategy == 0) s[1] = s[2] = s[3] = 0;
    if (strategy == 1) s[4] = 0;
    s[9] = s[19] = s[20] = 0;
    return s;
}

std::vector<blocks::Block> refine_with_tatr(
    std::vector<blocks::Block> blocks, std::span<const std::pair<double, double>> /*page_sizes*/,
    std::span<const std::vector<text::HorizontalRule>> /*horizontal_rules*/,
    std::span<const std::vector<text::Ruling>> /*rulings*/, std::span<const std::vector<text::Box>> /*image_boxes*/,
    const StageSwitches& /*switches*/, const std::optional<tables::TatrContext>& /*tatr*/, bool /*cell_path_words*/) {
    static std::once_flag said;
    std::call_once(said, [] {
        folivane_support::log::debug("pdf_engine::learned",
                                     "learned refinement is not in this build; blocks pass unchanged");
    });
    return blocks;
}

}  // namespace pdf_engine::learned
