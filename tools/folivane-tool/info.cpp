// folivane-tool info: open a document and say what opening found.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "open_document.hpp"
#include "verbs.hpp"

namespace folivane_tool {

// Opens the document named by the arguments and prints one line of JSON describing what opening it
// found; a failed open prints no JSON and returns what report_failure makes of the error.
int run_info(std::span<char*> args) {
    auto pdf = open_document(args);
    if (!pdf) return report_failure(pdf.error());
    nlohmann::ordered_json out;
    out["pages"] = pdf->pages().len();
    out["version"] = pdf_syntax::pdf::to_string(pdf->version());
    out["encrypted"] = pdf->is_encrypted();
    out["xref_rebuilt"] = pdf->xref_rebuilt();
    out["page_tree_rebuilt"] = pdf->page_tree_rebuilt();
    fmt::print("{}\n", out.dump());
    return 0;
}

}  // namespace folivane_tool
