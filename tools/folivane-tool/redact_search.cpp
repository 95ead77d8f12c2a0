// "folivane-tool redact-search IN OUT --search TEXT [--regex] [--ignore-case]
// [--pages 1-3,7] [--password P]": search redaction through the library with
// the options the application does not use. Every match on the listed pages
// (all by default) is redacted, whole text operations that still show it
// are removed, the copies beside the pages are masked, and the text is
// proven gone before OUT is written whole, with no earlier revision. A
// refusal writes nothing and exits 1 with its text; the report is printed
// as one JSON line.
#include <fmt/format.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "folivane_lib/atomic_file.hpp"
#include "folivane_support/huge_pages.hpp"
#include "open_document.hpp"
#include "pdf_manip/page_range.hpp"
#include "pdf_redact/search_and_redact.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

// "1-3,7": the pages in the order written, ranges expanded.
std::expected<std::vector<std::uint32_t>, std::string> parse_search_pages(std::string_view text) {
    std::vector<std::uint32_t> pages;
    while (true) {
        const std::size_t comma = text.find(',');
        auto range = pdf_manip::page_range::parse_page_range(text.substr(0, comma));
        if (!range) return std::unexpected(range.error());
        if (range->end - range->start > 1'000'000) return std::unexpected("Invalid page range: too many pages");
        for (std::uint32_t p = range->start;; ++p) {
            pages.push_back(p);
            if (p == range->end) break;
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return pages;
}

}  // namespace

int run_redact_search(std::span<char*> args) {
    std::vector<std::string> positional;
    std::string password;
    std::optional<std::string> search;
    pdf_redact::search_redact::RedactSearchOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        const bool has_value = i + 1 < args.size();
        if (a == "--regex") {
            options.regular_expression = true;
        } else if (a == "--ignore-case") {
            options.case_sensitive = false;
        } else if (a == "--password" || a == "--search" || a == "--pages") {
            if (!has_value) return report_failure(OpenFailure{"usage", fmt::format("{} needs a value", a)});
            const std::string_view value = args[++i];
            if (a == "--pages") {
                auto pages = parse_search_pages(value);
                if (!pages) return report_failure(OpenFailure{"usage", pages.error()});
                options.pages = std::move(*pages);
            } else {
                (a == "--password" ? password : search.emplace()) = value;
            }
        } else if (!a.starts_with("--") && positional.size() < 2) {
            positional.emplace_back(a);
        } else {
            return report_failure(OpenFailure{"usage", fmt::format("unexpected argument '{}'", a)});
        }
    }
    if (positional.size() != 2 || !search)
        return report_failure(OpenFailure{"usage", "redact-search needs IN, OUT and --search TEXT"});
    if (pdf_manip::page_range::trim_unicode_space(*search).empty())
        return report_failure(OpenFailure{"usage", "Search redaction failed: the search text is empty"});
    // A bad pattern is refused before the file is read.
    if (auto matcher =
            pdf_redact::search_redact::build_matcher(*search, options.case_sensitive, options.regular_expression);
        !matcher)
        return report_failure(OpenFailure{"usage", matcher.error().to_string()});
    // The search, the area pass, the removal and the check each parse page
    // content into lists of small blocks that are freed page by page: with
    // the allocator's defaults a good part of that memory went back to the
    // system and was faulted in anew 4 KiB at a time for the next page.
    folivane_support::prefer_huge_page_heap(std::size_t{64} << 20);
    auto doc = open_writable(positional[0], std::move(password));
    if (!doc) return report_failure(doc.error());
    if (options.pages)
        for (const std::uint32_t page : *options.pages)
            if (auto past = page_past_end("--pages", page, doc->get_pages().size())) return report_failure(*past);
    auto report = pdf_redact::search_redact::search_and_redact(*doc, *search, options);
    if (!report) return report_failure(OpenFailure{"refused", report.error().to_string()});
    if (auto saved = save_edited(*doc, positional[1]); !saved) return report_failure(saved.error());
    nlohmann::json boxes = nlohmann::json::array();
    for (const auto& box : report->boxes) {
        boxes.push_back({{"page", box.page}, {"rect", {box.rect[0], box.rect[1], box.rect[2], box.rect[3]}}});
        // A box along a slanted baseline is upright in the page turned by this angle.
        if (box.angle != 0.0) boxes.back()["angle"] = box.angle;
    }
    const nlohmann::json out = {
        {"matches_found", report->matches_found},           {"areas_redacted", report->areas_redacted},
        {"operations_removed", report->operations_removed}, {"pages_affected", report->pages_affected},
        {"metadata_cleaned", report->metadata_cleaned},     {"boxes", boxes}};
    nlohmann::json answer = out;
    if (!report->trailer_keys_dropped.empty()) answer["trailer_keys_dropped"] = report->trailer_keys_dropped;
    // The pages left as they were keep their matches: the answer says so.
    for (const auto& refusal : report->pages_refused)
        answer["pages_refused"].push_back({{"page", refusal.page}, {"reason", refusal.reason}});
    fmt::print("{}\n", answer.dump());
    return 0;
}

}  // namespace folivane_tool
