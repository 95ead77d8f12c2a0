// "folivane-tool redact-decode FILE [--page N] [--password P]": the page's
// content as redaction reads it: every content stream and every reachable
// Form XObject decoded strictly, then the content streams' bytes joined by
// line feeds on standard output. Without --page every page in turn, each
// followed by a form feed. A refusal is the error line's message.
#include <fmt/format.h>

#include <cstdio>
#include <optional>
#include <string>

#include "open_document.hpp"
#include "pdf_redact/area_filter.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace af = pdf_redact::area_filter;

int run_redact_decode(std::span<char*> args) {
    auto parsed = parse_page_arguments(args);
    if (!parsed) return report_failure(parsed.error());
    const std::optional<std::uint32_t> page = parsed->page;
    auto doc = open_writable(parsed->file, std::move(parsed->password));
    if (!doc) return report_failure(doc.error());
    const auto pages = doc->get_pages();
    if (page)
        if (auto past = page_past_end("--page", *page, pages.size())) return report_failure(*past);
    if (page && !pages.contains(*page)) {
        const pdf_redact::RedactError error =
            pdf_redact::error::PageOutOfRange{*page, static_cast<std::uint32_t>(pages.size())};
        return report_failure(OpenFailure{"page", error.to_string()});
    }
    for (const auto& [number, id] : pages) {
        if (page && number != *page) continue;
        if (auto checked = af::check_page_decodes(*doc, number, id, af::page_resources(*doc, id)); !checked)
            return report_failure(OpenFailure{"refused", checked.error().to_string()});
        auto content = af::page_content_strict(*doc, number, id);
        if (!content) return report_failure(OpenFailure{"refused", content.error().to_string()});
        std::fwrite(content->data(), 1, content->size(), stdout);
        if (!page) std::fputc('\f', stdout);
    }
    return 0;
}

}  // namespace folivane_tool
