#include "stage_options.hpp"

#include <charconv>
#include <string_view>

#include "oracle_models.hpp"
#include "pdf_engine/learned/refine.hpp"

namespace folivane_tool {

std::expected<bool, std::string> take_stage_option(std::span<char*> args, std::size_t& i,
                                                   pdf_engine::blocks::ExtractOptions& options) {
    const std::string_view arg = args[i];
    if (arg != "--learned" && arg != "--stage" && arg != "--decision-labels") return false;
    const std::string_view value = i + 1 < args.size() ? std::string_view(args[++i]) : std::string_view{};
    if (arg == "--decision-labels") {
        if (value.empty()) return std::unexpected("--decision-labels needs a labels file");
        if (!learned_bench::install_oracle(std::string(value)))
            return std::unexpected("--decision-labels: cannot read " + std::string(value));
        return true;
    }
    if (arg == "--learned") {
        if (value != "on" && value != "off") return std::unexpected("--learned needs on or off");
        options.learned = value == "on";
        return true;
    }
    const char* usage = "--stage needs N=0 or N=1 with N from 0 to 29";
    const auto eq = value.find('=');
    if (eq == std::string_view::npos) return std::unexpected(usage);
    std::size_t flag = 0;
    const auto digits = value.substr(0, eq);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), flag);
    const auto setting = value.substr(eq + 1);
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() || flag >= 30 ||
        (setting != "0" && setting != "1"))
        return std::unexpected(usage);
    // Starts from what this build would pass, so "--stage 3=1" changes flag 3 only.
    if (!options.stages) options.stages = pdf_engine::learned::default_switches(options.table_strategy);
    (*options.stages)[flag] = setting == "1" ? 1 : 0;
    return true;
}

}  // namespace folivane_tool
