// "folivane-tool text FILE [--password P] [--first A] [--last B] [--blocks]":
// the plain text of the pages on standard output, each page's text followed
// by a form feed as pdftotext writes it. A page that fails is reported on
// standard error, still ends with its form feed, and makes the exit status 1.
// With --blocks each page prints its text blocks instead, one JSON line per
// span (page, block, text, origin, width, size, font), for looking into
// how a page was cut up.
#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "folivane_support/huge_pages.hpp"
#include "open_document.hpp"
#include "pdf_engine/document.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

struct TextArgs {
    std::optional<std::size_t> first;
    std::optional<std::size_t> last;
    bool blocks = false;
    // FILE and --password P, for open_document.
    std::vector<char*> open_args;
};

std::optional<std::size_t> parse_page(std::string_view s) {
    std::size_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size() || value == 0) return std::nullopt;
    return value;
}

std::expected<TextArgs, std::string> parse_text_args(std::span<char*> args) {
    TextArgs r;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--first" || arg == "--last") {
            const auto n = i + 1 < args.size() ? parse_page(args[++i]) : std::nullopt;
            if (!n) return std::unexpected(fmt::format("{} needs a page number from 1", arg));
            (arg == "--first" ? r.first : r.last) = *n;
        } else if (arg == "--blocks") {
            r.blocks = true;
        } else if (arg == "--password") {
            r.open_args.push_back(args[i]);
            if (i + 1 < args.size()) r.open_args.push_back(args[++i]);
        } else {
            r.open_args.push_back(args[i]);
        }
    }
    return r;
}

}  // namespace

int run_text(std::span<char*> args) {
    auto parsed = parse_text_args(args);
    if (!parsed) return report_failure(OpenFailure{"usage", parsed.error()});
    // Every page's text is read into small blocks freed page by page: a heap
    // grown in huge pages keeps them for the next page and faults its memory
    // in 2 MiB at a time.
    folivane_support::prefer_huge_page_heap(std::size_t{64} << 20);
    auto pdf = open_document(parsed->open_args);
    if (!pdf) return report_failure(pdf.error());
    const auto doc = pdf_engine::document::PdfDocument::from_pdf(std::move(*pdf), {});

    const auto range = page_range(parsed->first, parsed->last, doc.page_count());
    if (!range) return report_failure(range.error());
    const auto [first, last] = *range;
    std::size_t failed = 0;
    for (std::size_t n = first; n <= last && parsed->blocks; ++n) {
        auto blocks = doc.extract_text_blocks(n - 1);
        if (!blocks) {
            fmt::print(stderr, "folivane-tool text: page {}: {}\n", n, blocks.error().message());
            ++failed;
            continue;
        }
        for (std::size_t b = 0; b < blocks->size(); ++b) {
            for (const auto& span : (*blocks)[b].spans) {
                nlohmann::json line{{"page", n},
                                    {"block", b},
                                    {"text", span.text},
                                    {"x", span.x},
                                    {"y", span.y},
                                    {"width", span.width},
                                    {"size", span.font_size},
                                    {"font", span.font_name.value_or("")}};
                fmt::print("{}\n", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            }
        }
    }
    for (std::size_t n = first; n <= last && !parsed->blocks; ++n) {
        auto text = doc.extract_text(n - 1);
        if (text) {
            std::fwrite(text->data(), 1, text->size(), stdout);
        } else {
            fmt::print(stderr, "folivane-tool text: page {}: {}\n", n, text.error().message());
            ++failed;
        }
        std::fputc('\f', stdout);
    }
    std::fflush(stdout);
    return failed == 0 ? 0 : 1;
}

}  // namespace folivane_tool
