// The document a render benchmark measures: the bytes of FOLIVANE_BENCH_PDF,
// or a page the benchmark makes itself when the variable is unset, and the
// page FOLIVANE_BENCH_PAGE (1-based, default 1) as an index.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace render_bench {

template <class Fallback>
std::string document_bytes(Fallback fallback) {
    if (const char* path = std::getenv("FOLIVANE_BENCH_PDF"); path && *path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    return fallback();
}

inline std::size_t page_index() {
    const char* p = std::getenv("FOLIVANE_BENCH_PAGE");
    return p ? static_cast<std::size_t>(std::max(std::atoi(p), 1) - 1) : 0;
}

}  // namespace render_bench
