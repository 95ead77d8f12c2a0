// folivane-tool walk: resolve every object of a document, decode every
// stream, and count what could not be decoded.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "open_document.hpp"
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
    nlohmann::ordered_json out;
    out["objects"] = objects;
    out["streams"] = streams;
    out["decode_failures"] = failures;
    auto codes = nlohmann::json::array();
    for (const auto& event : pdf_syntax::leniency::take_collected()) codes.push_back(std::string(event.code));
    out["leniency"] = codes;
    fmt::print("{}\n", out.dump());
    return 0;
}

}  // namespace folivane_tool
