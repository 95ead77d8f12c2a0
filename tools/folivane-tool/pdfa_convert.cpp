// "folivane-tool pdfa-convert IN OUT --level L [--password P] [--steps-csv FILE]
// [--time T]": the PDF/A conversion of IN at level L (1a, 1b, 2a, 2b, 2u, 3a,
// 3b, 3u), written to OUT atomically. An encrypted IN is opened with P and
// its copy written without encryption, which PDF/A forbids. Prints the conversion report as one JSON line
// (the keys the application sends to its front end); on failure the
// conversion's error text, exit 1. OUT is then validated at L as the "pdfa"
// verb validates a file: a copy that does not conform stays written (it is
// what the conversion could make, and the report says what it kept), but the
// run ends with status 3 and the count and first of its errors on standard
// error, so that a script does not take it for a PDF/A file. --steps-csv
// writes "step,ms" per step, in order. --time dates the output at T (seconds
// since 1970, UTC) instead of now, so that repeated conversions can be
// compared byte for byte.
#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "folivane_lib/pdfa_results.hpp"
#include "folivane_lib/records/answer_records.hpp"
#include "folivane_support/counted.hpp"
#include "open_document.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_manip/pdfa.hpp"
#include "pdf_syntax/crypto/decryptor.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

// OUT was written but is not a PDF/A file of the level asked for.
constexpr int EXIT_NOT_CONFORMING = 3;

// Why the written copy fails the level, or none when it conforms: the
// number of errors and the first of them, in the words of the "pdfa" verb.
std::optional<std::string> nonconformance(const std::string& path, pdf_compliance::PdfALevel level) {
    auto bytes = load_file(path);
    if (!bytes)
        return fmt::format("{} was written but could not be read back to check it: {}", path, bytes.error().message);
    auto document = pdf_engine::document::PdfDocument::open(std::move(*bytes));
    if (!document) return fmt::format("{} was written but could not be opened to check it: {}", path, document.error());
    const auto result = folivane_lib::pdfa_validation_result(*document, level);
    if (result.compliant) return std::nullopt;
    std::string first;
    for (const auto& issue : result.issues) {
        if (issue.severity != "error") continue;
        first = fmt::format("; the first, clause {}{}: {}", issue.rule, issue.location ? " at " + *issue.location : "",
                            issue.message);
        break;
    }
    return fmt::format(
        "{} was written but does not conform to {}: {}{}; folivane-tool pdfa {} --level {} "
        "lists every issue",
        path, folivane_lib::pdfa_level_text(level),
        folivane_support::text::counted(result.error_count, "error", "errors"), first, path, level.name());
}

// The conversion's refusal to load IN in the words the other verbs use when
// they say the same: a password wanted or wrong, or a document that has no
// pages at all (the converter's "could not be recovered" is meant for damage).
OpenFailure load_refusal(const pdf_manip::pdfa::PdfAConvertError& error, const std::string& path,
                         const std::string& password) {
    using Kind = pdf_manip::pdfa::PdfAConvertError::Kind;
    if (error.kind() == Kind::Encrypted)
        if (auto refused = reader_refusal(path, password)) return std::move(*refused);
    if (error.kind() == Kind::NoPages) {
        // A sound tree without kids, or one whose kids are all fonts or
        // images (which the other verbs show as blank pages), has no page.
        auto document = open_writable(path, password);
        if (document && pdf_manip::pdfa::has_no_pages(*document))
            return {"document", fmt::format("{} has no pages: there is nothing to convert to PDF/A", path)};
    }
    return {"conversion", error.to_string()};
}

}  // namespace

int run_pdfa_convert(std::span<char*> args) {
    std::vector<std::string> paths;
    std::optional<pdf_manip::pdfa::PdfATarget> level;
    // The same level as the validator names it.
    std::optional<pdf_compliance::PdfALevel> check_level;
    std::string steps_csv;
    std::string password;
    std::optional<std::int64_t> fixed_time;
    // Every return after the parse wipes the copy of the password.
    struct Wipe {
        std::string& text;
        ~Wipe() { pdf_syntax::crypto::wipe(text); }
    } wipe_password{password};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--level" || arg == "--steps-csv" || arg == "--time" || arg == "--password") {
            if (i + 1 >= args.size()) return report_failure({"usage", fmt::format("{} needs a value", arg)});
            const std::string_view value = args[++i];
            if (arg == "--password") {
                password = take_secret(args[i]);
                continue;
            }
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
            check_level = pdf_compliance::PdfALevel::from_name(value);
            if (!level || !check_level)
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
    options.password = password;
    if (fixed_time) {
        const std::chrono::system_clock::time_point at{std::chrono::seconds(*fixed_time)};
        options.clock = [at] { return at; };
    }
    if (!steps_csv.empty())
        options.step_time = [&](std::string_view step, double ms) { times.emplace_back(std::string(step), ms); };
    // The file is let go once it is loaded: the conversion holds the model, not both.
    auto converted = pdf_manip::pdfa::convert_bytes_releasing_input(std::span(bytes->data(), bytes->size()), options,
                                                                    [&] { *bytes = pdf_syntax::SharedBytes(); });
    pdf_syntax::crypto::wipe(options.password);
    if (!converted) return report_failure(load_refusal(converted.error(), paths[0], password));
    pdf_syntax::crypto::wipe(password);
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
    std::fflush(stdout);
    // Checked from the file as written, with the converted bytes let go
    // first, so that they and the re-opened copy are not held at once.
    decltype(converted->first)().swap(converted->first);
    if (auto failed = nonconformance(paths[1], *check_level)) {
        (void)report_failure({"conformance", *failed});
        return EXIT_NOT_CONFORMING;
    }
    return 0;
}

}  // namespace folivane_tool
