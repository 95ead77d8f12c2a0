// bench_office_xlsx FILE: where the XLSX export's time goes on one document:
// reading the text of the converted pages and finding the tables, against
// the whole export (the same plus the workbook written through
// libxlsxwriter's scratch folder). Median of five runs each.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <vector>

#include "folivane_extract/text.hpp"
#include "pdf_xlsx/table.hpp"
#include "pdf_xlsx/xlsx.hpp"

namespace {

template <class F>
double median_seconds(F&& f) {
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fmt::print(stderr, "usage: bench_office_xlsx FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto doc = folivane_objkit::document::Document::load_mem(bytes);
    if (!doc) {
        fmt::print(stderr, "{}\n", doc.error().message());
        return 1;
    }
    std::size_t tables = 0;
    const double detect = median_seconds([&] {
        tables = 0;
        for (const auto& [number, id] : doc->get_pages()) {
            if (number > pdf_xlsx::MAX_PAGES) break;
            const auto blocks = folivane_extract::text::extract_blocks_from_page_id(*doc, id, number);
            tables += pdf_xlsx::table::detect_tables(blocks, number).size();
        }
    });
    std::size_t size = 0;
    const double total = median_seconds([&] {
        auto out = pdf_xlsx::pdf_to_xlsx(*doc);
        size = out ? out->size() : 0;
    });
    fmt::print(
        "{}: {} pages, {} tables, workbook {} bytes; text and tables {:.3f} s, whole export {:.3f} s, "
        "workbook writing {:.1f} %\n",
        argv[1], doc->get_pages().size(), tables, size, detect, total, 100.0 * (total - detect) / total);
    return 0;
}
