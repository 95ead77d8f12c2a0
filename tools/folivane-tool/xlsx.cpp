// "folivane-tool xlsx FILE OUT.xlsx [--password P]": the tables found in the
// document's text as an Excel workbook, one worksheet per table, with the
// document's own creation date. OUT is replaced atomically. Prints one JSON
// line: the sheets with their row and column counts, the pages converted
// and the pages left out after the 500th.
#include <fmt/format.h>

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

#include "library_stderr.hpp"
#include "open_document.hpp"
#include "pdf_xlsx/xlsx.hpp"
#include "verbs.hpp"

namespace folivane_tool {

int run_xlsx(std::span<char*> args) {
    auto parsed = parse_export_arguments(args);
    if (!parsed) return report_failure(parsed.error());
    auto document = open_writable(parsed->file, std::move(parsed->password));
    if (!document) return report_failure(document.error());
    std::optional<std::expected<pdf_xlsx::XlsxExport, pdf_xlsx::XlsxError>> exported;
    const std::string writer_said = without_writer_reports([&] { exported.emplace(pdf_xlsx::export_xlsx(*document)); });
    if (!*exported)
        return report_failure(OpenFailure{"export", with_writer_cause(exported->error().display(), writer_said)});
    if (auto written = write_output(parsed->out, (*exported)->bytes); !written)
        return report_failure(OpenFailure{"io", fmt::format("Failed to save Excel file: {}", written.error().message)});
    nlohmann::json sheets = nlohmann::json::array();
    for (const auto& s : (*exported)->sheets)
        sheets.push_back({{"name", s.name}, {"rows", s.rows}, {"columns", s.columns}});
    const nlohmann::json out{{"sheets", sheets},
                             {"pages_converted", (*exported)->pages_converted},
                             {"pages_left_out", (*exported)->pages_left_out}};
    fmt::print("{}\n", out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return 0;
}

}  // namespace folivane_tool
