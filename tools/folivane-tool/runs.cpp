// "folivane-tool runs FILE [--page N] [--password P]": the text runs of the
// page content read through the content editor, one JSON line per run:
// page, operation range, origin, width, font resource name, the number of
// character codes shown, the part of the width after the last code (numbers
// ending a TJ), the font size and the decoded text. Without --page every page.
#include <fmt/format.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "open_document.hpp"
#include "pdf_manip/content_editor.hpp"
#include "pdf_manip/text_run.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

namespace text_run = pdf_manip::text_run;

// The page's runs on standard output; false (with the reason on standard
// error) when the page or its content cannot be read.
bool print_page(const folivane_objkit::document::Document& doc, std::uint32_t page, std::string& out) {
    auto fonts = text_run::FontMap::from_page(doc, page);
    if (!fonts) {
        report_failure(OpenFailure{"page", fonts.error().to_string()});
        return false;
    }
    auto editor = pdf_manip::content_editor::editor_for_page(doc, page);
    if (!editor) {
        report_failure(OpenFailure{"content", fmt::format("page {}: {}", page, editor.error().to_string())});
        return false;
    }
    for (const auto& run : text_run::extract_text_runs(editor->operations, *fonts)) {
        nlohmann::ordered_json line;
        line["page"] = page;
        line["ops"] = {run.first_op, run.end_op};
        line["x"] = run.x;
        line["y"] = run.y;
        line["width"] = run.width;
        line["font"] = run.font;
        line["codes"] = run.codes;
        line["tail"] = run.tail;
        line["size"] = run.size;
        line["text"] = run.text;
        out += line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        out += '\n';
    }
    return true;
}

}  // namespace

int run_runs(std::span<char*> args) {
    auto parsed = parse_page_arguments(args);
    if (!parsed) return report_failure(parsed.error());
    const std::optional<std::uint32_t> page = parsed->page;
    auto doc = open_writable(parsed->file, std::move(parsed->password));
    if (!doc) return report_failure(doc.error());
    const auto count = static_cast<std::uint32_t>(doc->get_pages().size());
    if (page)
        if (auto past = page_past_end("--page", *page, count)) return report_failure(*past);
    bool ok = true;
    std::string out;
    for (std::uint32_t n = page.value_or(1); n <= (page ? *page : count); ++n) {
        ok = print_page(*doc, n, out) && ok;
        if (out.size() > (1u << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return ok ? 0 : EXIT_DOCUMENT_ERROR;
}

}  // namespace folivane_tool
