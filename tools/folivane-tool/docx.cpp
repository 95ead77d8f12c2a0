// "folivane-tool docx FILE OUT.docx [--password P]": the first 1,000 pages of
// the document as a Word document (paragraphs, ruled and column tables,
// inline pictures, a page break between pages). OUT is replaced atomically.
// Prints one JSON line: pages, paragraphs, tables, images and the images
// that could not be embedded.
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <span>

#include "open_document.hpp"
#include "pdf_docx/docx.hpp"
#include "verbs.hpp"

namespace folivane_tool {

int run_docx(std::span<char*> args) {
    auto parsed = parse_export_arguments(args);
    if (!parsed) return report_failure(parsed.error());
    auto document = open_writable(parsed->file, std::move(parsed->password));
    if (!document) return report_failure(document.error());
    auto exported = pdf_docx::export_docx(*document);
    if (!exported) return report_failure(OpenFailure{"export", exported.error().display()});
    if (auto written = write_output(parsed->out, exported->bytes); !written)
        return report_failure(OpenFailure{"io", fmt::format("Failed to save Word file: {}", written.error().message)});
    const nlohmann::json out{{"pages", exported->pages},
                             {"paragraphs", exported->paragraphs},
                             {"tables", exported->tables},
                             {"images", exported->images},
                             {"skipped_images", exported->skipped_images}};
    fmt::print("{}\n", out.dump());
    return 0;
}

}  // namespace folivane_tool
