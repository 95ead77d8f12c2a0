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
#include "pdf_manip/pages.hpp"
#include "pdf_redact/area_filter.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

namespace af = pdf_redact::area_filter;

// The page's own resources, else the nearest ancestor's.
folivane_objkit::object::Dictionary effective_resources(const folivane_objkit::document::Document& doc,
                                                        folivane_objkit::object::ObjectId page) {
    if (auto dict = doc.get_dictionary(page)) {
        if (const auto* own = (*dict)->find("Resources")) {
            if (const auto* resources = af::dict_of(doc, *own)) return *resources;
        }
    }
    for (const auto& [key, value] : pdf_manip::pages::inherited_attributes(doc, page)) {
        if (key != "Resources") continue;
        if (const auto* resources = af::dict_of(doc, value)) return *resources;
    }
    return {};
}

}  // namespace

int run_redact_decode(std::span<char*> args) {
    auto parsed = parse_page_arguments(args);
    if (!parsed) return report_failure(parsed.error());
    const std::optional<std::uint32_t> page = parsed->page;
    auto doc = open_writable(parsed->file, std::move(parsed->password));
    if (!doc) return report_failure(doc.error());
    const auto pages = doc->get_pages();
    if (page && !pages.contains(*page)) {
        const pdf_redact::RedactError error =
            pdf_redact::error::PageOutOfRange{*page, static_cast<std::uint32_t>(pages.size())};
        return report_failure(OpenFailure{"page", error.to_string()});
    }
    for (const auto& [number, id] : pages) {
        if (page && number != *page) continue;
        if (auto checked = af::check_page_decodes(*doc, number, id, effective_resources(*doc, id)); !checked)
            return report_failure(OpenFailure{"refused", checked.error().to_string()});
        auto content = af::page_content_strict(*doc, number, id);
        if (!content) return report_failure(OpenFailure{"refused", content.error().to_string()});
        std::fwrite(content->data(), 1, content->size(), stdout);
        if (!page) std::fputc('\f', stdout);
    }
    return 0;
}

}  // namespace folivane_tool
