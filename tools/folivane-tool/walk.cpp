// folivane-tool walk: resolve every object of a document, decode every
// stream, read every page's content as typed operators, and count what could
// not be decoded or read.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "open_document.hpp"
#include "pdf_syntax/content.hpp"
#include "pdf_syntax/leniency.hpp"
#include "verbs.hpp"

namespace folivane_tool {

int run_walk(std::span<char*> args) {
    pdf_syntax::leniency::start_collecting();
    auto pdf = open_document(args);
    if (!pdf) return report_failure(pdf.error());

    std::size_t objects = 0;
    std::size_t streams = 0;
    std::size_t failures = 0;
    auto walk = pdf->xref().objects();
    while (auto object = walk.next()) {
        ++objects;
        if (const auto* stream = object->as_stream()) {
            ++streams;
            if (!stream->decoded()) ++failures;
        }
    }
    // A content error is an operator whose operands did not convert, or a
    // page whose content stopped before its end.
    std::uint64_t operators = 0;
    std::uint64_t content_errors = 0;
    for (const auto& page : pdf->pages()) {
        const auto content = page.page_stream();
        if (!content) continue;
        const auto count = pdf_syntax::content::count_operators(pdf_syntax::SharedBytes::copy_of(*content));
        operators += count.operators;
        content_errors += count.errors + (count.stopped_early ? 1 : 0);
    }
    nlohmann::ordered_json out;
    out["objects"] = objects;
    out["streams"] = streams;
    out["decode_failures"] = failures;
    out["operators"] = operators;
    out["content_errors"] = content_errors;
    auto codes = nlohmann::json::array();
    for (const auto& event : pdf_syntax::leniency::take_collected()) codes.push_back(std::string(event.code));
    out["leniency"] = codes;
    fmt::print("{}\n", out.dump());
    return 0;
}

}  // namespace folivane_tool
