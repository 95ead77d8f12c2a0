/*
 * Prints a PDF copy through CUPS or saves it to a file, as the print panel's choice says.
 * `print_pdf` reads the copy, counts its pages, runs the panel and follows the choice: a job for
 * the printer, the bytes unchanged, or a new document from `save_pages` when ranges or several
 * copies were asked for. It refuses to run off the main thread. The result is true when the job
 * was sent or the file saved, false when the panel gave no choice, and an error text otherwise.
 */
#include "folivane_platform/print.hpp"

#include <cups/cups.h>
#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "folivane_lib/atomic_file.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_platform/main_thread.hpp"
#include "pdf_engine/document.hpp"
#include "pdf_manip/output_file.hpp"
#include "pdf_manip/pages.hpp"

namespace folivane_platform::print {

namespace {

std::string ascii_lower(std::string s) {
    // Only A to Z change, whatever the locale, so "PDF" and "Pdf" both compare equal to "pdf".
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::optional<std::vector<std::uint8_t>> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// The 1-based page numbers of a ranges text as page_ranges_text writes it
// ("2-3,5").
std::vector<std::uint32_t> page_numbers_of(const std::string& ranges) {
    std::vector<std::uint32_t> pages;
    std::size_t at = 0;
    while (at < ranges.size()) {
        std::size_t end = ranges.find(',', at);
        if (end == std::string::npos) end = ranges.size();
        // For "2-3,5" the first part is "2-3" and yields 2 and 3; "5" has no dash, so `substr(0,
        // npos)` takes it whole and first equals last. `std::stoul` throws on text without a
        // leading number, so the ranges must be well formed.
        const std::string part = ranges.substr(at, end - at);
        const std::size_t dash = part.find('-');
        const auto first = static_cast<std::uint32_t>(std::stoul(part.substr(0, dash)));
        const auto last =
            dash == std::string::npos ? first : static_cast<std::uint32_t>(std::stoul(part.substr(dash + 1)));
        for (std::uint32_t p = first; p <= last; ++p) pages.push_back(p);
        at = end + 1;
    }
    return pages;
}

// "Print to File": the chosen pages (all when no range is given), as many
// times as the copies asked for, written over the target the same way as the
// whole copy. A file holds its copies itself, as GTK's own print to file
// writes them: each copy in turn when collated (1 2 3 1 2 3), else each page
// that many times (1 1 2 2 3 3).
std::expected<void, std::string> save_pages(std::span<const std::uint8_t> bytes, const PrintChoice& choice,
                                            const std::string& path) {
    auto source = folivane_objkit::document::Document::load_mem(bytes);
    if (!source) return std::unexpected(std::string("the print copy could not be read"));
    std::vector<std::uint32_t> numbers;
    if (choice.page_ranges.empty()) {
        const auto count = static_cast<std::uint32_t>(source->get_pages().size());
        for (std::uint32_t n = 1; n <= count; ++n) numbers.push_back(n);
    } else {
        numbers = page_numbers_of(choice.page_ranges);
    }
    // Zero or a negative count is written once.
    const int copies = std::max(1, choice.copies);
    // Runs of pages, each written `copies` times in a row.
    std::vector<std::vector<std::uint32_t>> runs;
    // With pages 1, 2, 3 and two copies, collating makes one run of three pages, written twice;
    // otherwise there are three runs of one page, each written twice.
    if (choice.collate) {
        runs.push_back(numbers);
    } else {
        for (const std::uint32_t n : numbers) runs.push_back({n});
    }
    std::optional<folivane_objkit::document::Document> out;
    std::uint32_t written = 0;
    for (const auto& run : runs) {
        for (int i = 0; i < copies; ++i) {
            auto part = pdf_manip::pages::extract_pages(*source, run);
            if (!part) return std::unexpected("the chosen pages could not be saved: " + part.error().to_string());
            if (!out) {
                // The first part becomes the document and later ones go in behind its last page:
                // after a run of three pages `written` is 3 and the next goes in at 4.
                out = std::move(*part);
            } else if (auto added = pdf_manip::pages::insert_pages(*out, *part, written + 1); !added) {
                return std::unexpected("the copies could not be saved: " + added.error().to_string());
            }
            written += static_cast<std::uint32_t>(run.size());
        }
    }
    // Reached when there were no runs, as with an uncollated choice on a document without pages.
    if (!out) return std::unexpected(std::string("the print copy has no pages"));
    if (auto saved = pdf_manip::output_file::save_document(*out, path); !saved)
        return std::unexpected("the print copy could not be saved: " + saved.error().to_string());
    return {};
}

}  // namespace

std::vector<std::pair<std::string, std::string>> cups_options(const PrintChoice& choice) {
    std::vector<std::pair<std::string, std::string>> options;
    const int copies = std::max(1, choice.copies);
    options.emplace_back("copies", std::to_string(copies));
    // Collation has no meaning for a single copy.
    if (copies > 1) options.emplace_back("collate", choice.collate ? "true" : "false");
    // Empty settings are left out, so the queue's own defaults hold for them.
    if (!choice.page_ranges.empty()) options.emplace_back("page-ranges", choice.page_ranges);
    if (!choice.sides.empty()) options.emplace_back("sides", choice.sides);
    if (!choice.color_mode.empty()) options.emplace_back("print-color-mode", choice.color_mode);
    options.emplace_back("print-scaling", "auto-fit");
    return options;
}

std::expected<int, std::string> send_to_cups(const std::string& path, const PrintChoice& choice) {
    // Asked first so that an unknown destination is named as such (the job
    // submission itself answers a bare system error then).
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, choice.printer.c_str(), nullptr);
    if (!dest) return std::unexpected(fmt::format("the print job could not be sent: {}", cupsLastErrorString()));
    // The lookup only shows that the queue exists; the job below names it again by text.
    cupsFreeDests(1, dest);
    cups_option_t* options = nullptr;
    int count = 0;
    // `cupsAddOption` may move the array and returns the new count, so both go back in on each
    // turn.
    for (const auto& [name, value] : cups_options(choice))
        count = cupsAddOption(name.c_str(), value.c_str(), count, &options);
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, choice.printer.c_str(), path.c_str(), "Folivane", count, options);
    cupsFreeOptions(count, options);
    if (job == 0) return std::unexpected(fmt::format("the print job could not be sent: {}", cupsLastErrorString()));
    return job;
}

namespace imp {

std::expected<bool, std::string> print_pdf(const std::string& path, PrintPanel& panel,
                                           std::optional<std::size_t> current_page) {
    if (!main_thread::is_main()) return std::unexpected(std::string("printing must run on the main thread"));
    auto bytes = read_file(path);
    if (!bytes) return std::unexpected(std::string("the print copy could not be read"));
    // The panel's page ranges are checked against the pages of the copy.
    auto document = pdf_engine::document::PdfDocument::open(*bytes);
    if (!document) return std::unexpected(std::string("the print copy could not be read"));
    const std::size_t count = document->page_count();
    // `current_page` counts from 0: of 5 pages, 4 is the last valid value, and 5 is dropped so
    // that the panel gets no current page.
    if (current_page && *current_page >= count) current_page.reset();
    auto chosen = panel.run(PanelRequest{path, count, current_page});
    if (!chosen) return std::unexpected(chosen.error());
    // An error and an empty choice differ: here the panel ran but was left without a choice, which
    // is not a failure.
    if (!*chosen) return false;
    const PrintChoice& choice = **chosen;
    if (choice.output_file) {
        // Checked before anything is written, so a refused format leaves the target as it was.
        if (ascii_lower(choice.output_format) != "pdf") {
            return std::unexpected(
                fmt::format("the print copy can only be saved as PDF, not as {}", choice.output_format));
        }
        // No print queue applies the ranges and copies on this path, so they must be worked into
        // the file itself.
        if (!choice.page_ranges.empty() || choice.copies > 1) {
            auto saved = save_pages(*bytes, choice, *choice.output_file);
            if (!saved) return std::unexpected(saved.error());
            return true;
        }
        // One copy of the whole document needs no rebuilding: the bytes read at the start are
        // written as they are.
        auto written = folivane_lib::atomic_file::replace(*choice.output_file, *bytes);
        if (!written) return std::unexpected("the print copy could not be saved: " + written.error().message);
        return true;
    }
    auto job = send_to_cups(path, choice);
    if (!job) return std::unexpected(job.error());
    return true;
}

std::expected<bool, std::string> print_pdf(const std::string& path, std::optional<std::size_t> current_page) {
    auto panel = gtk_print_panel();
    return print_pdf(path, *panel, current_page);
}

}  // namespace imp

}  // namespace folivane_platform::print
