// "folivane-tool pdfa-convert IN OUT --level L [--steps-csv FILE] [--time T]":
// the PDF/A conversion of IN at level L (1a, 1b, 2a, 2b, 2u, 3a, 3b, 3u),
// written to OUT atomically. Prints the conversion report as one JSON line
// (the keys the application sends to its front end); on failure the
// conversion's error text, exit 1. --steps-csv writes "step,ms" per step, in
// order. --time dates the output at T (seconds since 1970, UTC) instead of
// now, so that repeated conversions can be compared byte for byte.
#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "folivane_lib/records/answer_records.hpp"
#include "open_document.hpp"
#include "pdf_manip/pdfa.hpp"
#include "verbs.hpp"

namespace folivane_tool {

int run_pdfa_convert(std::span<char*> args) {
    std::vector<std::string> paths;
    std::optional<pdf_manip::pdfa::PdfATarget> level;
    std::string steps_csv;
    std::optional<std::int64_t> fixed_time;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--level" || arg == "--steps-csv" || arg == "--time") {
            if (i + 1 >= args.size()) return report_failure({"usage", fmt::format("{} needs a value", arg)});
            const std::string_view value = args[++i];
            if (arg == "--steps-csv") {
                steps_csv = value;
                continue;
            }
            if (arg == "--time") {
                std::int64_t seconds = 0;
                const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
                // Years 1970 to 9999: the range a PDF date and an XMP date can hold.
                if (ec != std::errc() || end != value.data() + value.size() || seconds < 0 || seconds > 253'402'300'799)
                    return report_failure({"usage", fmt::format("--time wants seconds since 1970, not '{}'", value)});
                fixed_time = seconds;
                continue;
            }
            level = pdf_manip::pdfa::target_from_name(value);
            if (!level)
                return report_failure(
                    {"usage", fmt::format("unknown level '{}' (1a, 1b, 2a, 2b, 2u, 3a, 3b, 3u)", value)});
        } else if (!arg.starts_with("--") && paths.size() < 2) {
            paths.emplace_back(arg);
        } else {
            return report_failure({"usage", fmt::format("unexpected argument '{}'", arg)});
        }
    }
    if (paths.size() != 2) return report_failure({"usage", "IN and OUT are required"});
    if (!level) return report_failure({"usage", "--level is required"});
    if (!steps_csv.empty())
        for (const std::string& path : paths)
            if (auto same = output_is_input(path, steps_csv)) return report_failure(*same);
    // A path that cannot take a file is refused before the conversion, so
    // that neither output is written when the other cannot be.
    for (const std::string& out : {paths[1], steps_csv})
        if (!out.empty())
            if (auto refused = output_path_refused(out)) return report_failure({"io", *refused});

    auto bytes = load_file(paths[0]);
    if (!bytes) return report_failure(bytes.error());

    std::vector<std::pair<std::string, double>> times;
    pdf_manip::pdfa::PdfAConvertOptions options;
    options.level = *level;
    if (fixed_time) {
        const std::chrono::system_clock::time_point at{std::chrono::seconds(*fixed_time)};
        options.clock = [at] { return at; };
    }
    if (!steps_csv.empty())
        options.step_time = [&](std::string_view step, double ms) { times.emplace_back(std::string(step), ms); };
    // The file is let go once it is loaded: the conversion holds the model, not both.
    auto converted = pdf_manip::pdfa::convert_bytes_releasing_input(std::span(bytes->data(), bytes->size()), options,
                                                                    [&] { *bytes = pdf_syntax::SharedBytes(); });
    if (!converted) return report_failure({"conversion", converted.error().to_string()});
    // The step times go first: a CSV that cannot be written (a full disk)
    // leaves OUT as it was, and an OUT that cannot be written puts the CSV
    // back as it was, so the two are written together or not at all.
    std::optional<std::vector<std::uint8_t>> csv_before;
    if (!steps_csv.empty()) {
        if (std::ifstream old{steps_csv, std::ios::binary}; old)
            csv_before.emplace(std::istreambuf_iterator<char>(old), std::istreambuf_iterator<char>());
        std::string csv = "step,ms\n";
        for (const auto& [step, ms] : times) csv += fmt::format("{},{:.3f}\n", step, ms);
        if (auto written =
                write_output(steps_csv, std::span(reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size()));
            !written)
            return report_failure({"io", cannot_write(steps_csv, written.error())});
    }
    if (auto written = write_output(paths[1], converted->first); !written) {
        if (!steps_csv.empty()) {
            std::error_code ec;
            if (csv_before)
                (void)write_output(steps_csv, *csv_before);
            else
                std::filesystem::remove(steps_csv, ec);
        }
        return report_failure({"io", cannot_write(paths[1], written.error())});
    }
    const auto dto = folivane_lib::commands::PdfAConvertReportDto::from(converted->second);
    fmt::print("{}\n", dto.to_json().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    return 0;
}

}  // namespace folivane_tool
