/*
 * Reads extraction options from the command line into ExtractOptions, and later holds the pages
 * chosen there against the opened document. The two functions serve different moments:
 * take_stage_option is offered one argument at a time while a verb parses its command line, and
 * pages_past_end needs a page count, so it can run only once the document is open. Both hand their
 * messages back as text and print nothing, which leaves output and exit status to the caller.
 */
#include "stage_options.hpp"

#include <fmt/format.h>

#include <charconv>
#include <string_view>

#include "folivane_support/counted.hpp"
#include "oracle_models.hpp"
#include "pdf_engine/learned/refine.hpp"

namespace folivane_tool {

// False means the word is not one of these and i has not moved, so the caller goes on to its own
// options. After true, i stands on the value, and the caller's loop increment steps past it.
std::expected<bool, std::string> take_stage_option(std::span<char*> args, std::size_t& i,
                                                   pdf_engine::blocks::ExtractOptions& options) {
    const std::string_view arg = args[i];
    if (arg != "--learned" && arg != "--stage" && arg != "--decision-labels") return false;
    // A missing value becomes an empty view, which each branch below refuses with its own message.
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
    // The parse must use up all the digits: "3x=1" stops at the x and is refused, as is "30=1" by
    // the range check, before flag is used as an index.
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

std::optional<std::string> pages_past_end(const pdf_engine::blocks::ExtractOptions& options,
                                          std::optional<std::size_t> page, std::size_t count) {
    const auto past = [count](std::string_view option, std::size_t index) {
        return fmt::format("{} {} is past the end: the document has {}", option, index + 1,
                           folivane_support::text::counted(count, "page", "pages"));
    };
    if (page && *page >= count) return past("--page", *page);
    if (options.pages)
        for (const std::size_t index : *options.pages)
            if (index >= count) return past("--pages", index);
    // --first 1 is the default, and stands for a document without pages too.
    if (options.first_page > 0 && options.first_page >= count) return past("--first", options.first_page);
    return std::nullopt;
}

}  // namespace folivane_tool
