#include "stage_options.hpp"

#include <fmt/format.h>

#include <charconv>

#include "pdf_engine/learned/refine.hpp"

namespace folivane_tool {

std::expected<bool, std::string> read_stage_option(std::string_view arg, std::optional<std::string_view> value,
                                                   StageOptions& out) {
    if (arg == "--learned") {
        if (value == "on" || value == "off") {
            out.learned = *value == "on";
            return true;
        }
        return std::unexpected("--learned needs on or off");
    }
    if (arg != "--stage") return false;
    constexpr auto usage = "--stage needs N=0 or N=1 with N from 0 to 29";
    const auto v = value.value_or("");
    const auto eq = v.find('=');
    if (eq == std::string_view::npos || eq + 2 != v.size() || (v[eq + 1] != '0' && v[eq + 1] != '1'))
        return std::unexpected(usage);
    std::size_t n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + eq, n);
    const auto switches = pdf_engine::learned::StageSwitches{};
    if (eq == 0 || ec != std::errc{} || end != v.data() + eq || n >= switches.size()) return std::unexpected(usage);
    out.stages.emplace_back(n, static_cast<std::uint8_t>(v[eq + 1] - '0'));
    return true;
}

void apply_stage_options(const StageOptions& stages, pdf_engine::blocks::ExtractOptions& options) {
    if (stages.learned) options.learned = *stages.learned;
    if (stages.stages.empty()) return;
    auto switches = pdf_engine::learned::stage_switches(options.table_strategy);
    for (const auto& [n, on] : stages.stages) switches[n] = on;
    options.stages = switches;
}

}  // namespace folivane_tool
