// "folivane-tool struct FILE [--password P]": the document's structure tree
// as the reader parses it, one element per line, indented two spaces per
// level: the type after the role map (the type as written in parentheses
// when the map changed it), the element's page from 1, its marked-content
// identifiers each with the page it is drawn on ("?" when none is known),
// the row and column spans of table cells that have them, and the
// replacement texts. A document without a structure tree prints nothing and
// says so on standard error.
#include <fmt/format.h>

#include <cstdio>

#include "open_document.hpp"
#include "pdf_compliance/tagged.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

using pdf_compliance::tagged::ElementPath;
using pdf_compliance::tagged::StructElement;
using pdf_compliance::tagged::StructureTreeDetails;

void print_element(const StructElement& e, ElementPath& path, const StructureTreeDetails& details) {
    std::string line(2 * (path.size() - 1), ' ');
    line += e.mapped_type.empty() ? "-" : e.mapped_type;
    if (e.mapped_type != e.struct_type) line += fmt::format(" ({})", e.struct_type);
    if (e.page) line += fmt::format(" page={}", *e.page + 1);
    if (!e.mcids.empty()) {
        line += " mcids=";
        for (std::size_t j = 0; j < e.mcids.size(); ++j) {
            auto page = details.mcid_page(path, j);
            if (!page) page = e.page;
            line += fmt::format("{}{}@{}", j ? "," : "", e.mcids[j], page ? fmt::format("{}", *page + 1) : "?");
        }
    }
    const auto [rows, cols] = details.spans(path);
    if (rows != 1 || cols != 1) line += fmt::format(" spans={}x{}", rows, cols);
    if (e.alt) line += fmt::format(" alt={:?}", *e.alt);
    if (e.actual_text) line += fmt::format(" actual={:?}", *e.actual_text);
    fmt::print("{}\n", line);
    for (std::size_t i = 0; i < e.kids.size(); ++i) {
        path.push_back(i);
        print_element(e.kids[i], path, details);
        path.pop_back();
    }
}

}  // namespace

int run_struct(std::span<char*> args) {
    auto pdf = open_document(args);
    if (!pdf) return report_failure(pdf.error());
    auto parsed = pdf_compliance::tagged::parse_with_details(*pdf);
    if (!parsed) {
        std::fputs("no structure tree\n", stderr);
        return 0;
    }
    const auto& [tree, details] = *parsed;
    ElementPath path;
    for (std::size_t i = 0; i < tree.kids.size(); ++i) {
        path.assign(1, i);
        print_element(tree.kids[i], path, details);
    }
    return 0;
}

}  // namespace folivane_tool
