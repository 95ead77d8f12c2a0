// "folivane-tool pptx FILE OUT.pptx [--password P]": the document as a 4:3
// presentation, one slide per page (at most 500 pages and about two minutes
// of work), each text block a text box where it stood, each image a picture.
// OUT is replaced atomically. Prints one JSON line: slides, text boxes,
// images, the images that could not be embedded, and the slowest page with
// its time in milliseconds.
#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <span>

#include "open_document.hpp"
#include "pdf_pptx/pptx.hpp"
#include "verbs.hpp"

namespace folivane_tool {

int run_pptx(std::span<char*> args) {
    auto parsed = parse_export_arguments(args);
    if (!parsed) return report_failure(parsed.error());
    auto document = open_writable(parsed->file, std::move(parsed->password));
    if (!document) return report_failure(document.error());
    auto exported = pdf_pptx::export_pptx(*document);
    if (!exported) return report_failure(OpenFailure{"export", exported.error().display()});
    if (auto written = write_output(parsed->out, exported->bytes); !written)
        return report_failure(
            OpenFailure{"io", fmt::format("Failed to save PowerPoint file: {}", written.error().message)});
    const nlohmann::json out{
        {"slides", exported->slides},
        {"text_boxes", exported->text_boxes},
        {"images", exported->images},
        {"skipped_images", exported->skipped_images},
        {"slowest_page", exported->slowest_page},
        {"slowest_page_ms",
         std::chrono::duration_cast<std::chrono::milliseconds>(exported->slowest_page_time).count()}};
    fmt::print("{}\n", out.dump());
    return 0;
}

}  // namespace folivane_tool
