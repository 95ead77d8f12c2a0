// folivane-tool xfa-measure: the XFA text measurer on one text.
#include <fmt/format.h>

#include <charconv>
#include <nlohmann/json.hpp>

#include "open_document.hpp"
#include "verbs.hpp"
#include "xfa_layout_engine/text.hpp"

namespace folivane_tool {

namespace {

// Measures one text with the XFA layout engine's font metrics and prints what comes back. The
// argument loop fills the metrics, an optional width and an indent, and numeric values pass
// through a parser that must consume the whole argument, so "12pt" is refused. The unwrapped size
// is printed in any case, while wrapping runs just when a width was given. Bad arguments end the
// run before anything is measured.
bool number(std::string_view text, double& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

int run_xfa_measure(std::span<char*> args) {
    using xfa_layout_engine::types::FontFamily;
    xfa_layout_engine::types::FontMetrics metrics;
    // Optional rather than zero by default, so that an explicit "--width 0" still asks for
    // wrapping.
    std::optional<double> width;
    double indent = 0;
    std::optional<std::string> text;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--family" || arg == "--size" || arg == "--width" || arg == "--indent") {
            if (i + 1 >= args.size()) return report_failure({"usage", fmt::format("{} needs a value", arg)});
            const std::string_view value = args[++i];
            double n = 0;
            if (arg == "--family") {
                if (value == "serif")
                    metrics.family = FontFamily::Serif;
                else if (value == "sans")
                    metrics.family = FontFamily::SansSerif;
                else if (value == "mono")
                    metrics.family = FontFamily::Monospace;
                else
                    return report_failure({"usage", "--family takes serif, sans or mono"});
            } else if (!number(value, n) || !(n >= 0)) {
                // The test is written as !(n >= 0) so that NaN, which from_chars can parse, is
                // refused along with negative numbers.
                return report_failure({"usage", fmt::format("{} takes a number of points", arg)});
            } else if (arg == "--size") {
                metrics.size = n;
            } else if (arg == "--width") {
                width = n;
            } else {
                indent = n;
            }
        } else if (!text && !arg.starts_with("--")) {
            text = std::string(arg);
        } else {
            return report_failure({"usage", fmt::format("unexpected argument '{}'", arg)});
        }
    }
    if (!text) return report_failure({"usage", "no text given"});
    const auto [w, h] = xfa_layout_engine::text::measure_text(*text, metrics);
    fmt::print("measure_text\twidth {}\theight {}\n", w, h);
    if (width) {
        const auto layout = xfa_layout_engine::text::wrap_text(*text, metrics, false, *width, indent, 0);
        fmt::print("wrap_text\twidth {}\theight {}\tlines {}\n", layout.width, layout.height, layout.lines.size());
        // paragraph_starts is read at the same index as lines, so the two must run in parallel.
        // Widths are measured again line by line, and invalid UTF-8 is replaced in the dump, which
        // would otherwise throw.
        for (std::size_t i = 0; i < layout.lines.size(); ++i)
            fmt::print("{}\t{}\t{}\n", layout.paragraph_starts[i] ? "paragraph" : "wrapped",
                       metrics.measure_width(layout.lines[i]),
                       nlohmann::json(layout.lines[i]).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    return 0;
}

}  // namespace folivane_tool
