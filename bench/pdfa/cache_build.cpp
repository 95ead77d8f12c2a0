// pdfa_cache_build FILE...: for each file, opened as the application opens
// it, one tab-separated line: the file, the table's entries, the objects
// cached, the bytes counted against the cache's bound, whether the bound
// stopped it, and the milliseconds of the open and of the cache build.
#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdf_compliance/check/object_cache.hpp"
#include "pdf_engine/document.hpp"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        const auto t0 = std::chrono::steady_clock::now();
        auto doc = pdf_engine::document::PdfDocument::open_with(pdf_syntax::SharedBytes::from_vector(std::move(bytes)),
                                                                pdf_engine::document::OpenOptions{});
        const auto t1 = std::chrono::steady_clock::now();
        if (!doc) {
            fmt::print("{}\topen-error\n", argv[i]);
            continue;
        }
        const auto cache = pdf_compliance::check::ObjectCache::build(doc->pdf());
        const auto t2 = std::chrono::steady_clock::now();
        auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
        fmt::print("{}\t{}\t{}\t{}\t{}\t{:.1f}\t{:.1f}\n", argv[i], cache.entries(), cache.size(),
                   cache.counted_bytes(), cache.complete() ? "complete" : "bounded", ms(t0, t1), ms(t1, t2));
    }
    return 0;
}
