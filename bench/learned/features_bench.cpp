// What the page words, block records and text lines of the learned stages
// cost against the extraction that feeds them, per page:
//
//   bench_learned_features FILE [--repeat N]
//
// extract_blocks runs once (every learned stage off, the blocks taken at the
// learned entry as learned-features takes them); then page_features and
// grouped_lines run over every page N times (default 1). The program prints
// pages, words, lines and the wall time per page of both. The instruction
// counts come from features_cost.sh, which runs it under callgrind pinned to
// one core (no pool workers) and collects inside each of the three functions
// in turn.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "learned/features.hpp"
#include "learned/lines.hpp"
#include "learned/support.hpp"
#include "learned_entry.hpp"
#include "pdf_engine/document.hpp"

namespace features = pdf_engine::learned::features;
namespace lines = pdf_engine::learned::lines;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_learned_features FILE [--repeat N]\n");
        return 2;
    }
    int repeat = 1;
    if (argc >= 4 && std::string(argv[2]) == "--repeat") repeat = std::max(1, std::atoi(argv[3]));
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && bytes.empty()) {
        std::fprintf(stderr, "bench_learned_features: cannot read %s\n", argv[1]);
        return 1;
    }
    auto doc = pdf_engine::document::PdfDocument::open(std::move(bytes));
    if (!doc) {
        std::fprintf(stderr, "bench_learned_features: %s\n", doc.error().message().c_str());
        return 1;
    }
    const auto sizes = doc->block_page_sizes();
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    auto entry = folivane_tool::learned_entry_blocks(*doc, [](std::size_t) { return true; });
    const auto t1 = clock::now();
    if (!entry) {
        std::fprintf(stderr, "bench_learned_features: %s\n", entry.error().c_str());
        return 1;
    }
    std::size_t words = 0, line_count = 0, failures = 0;
    for (int r = 0; r < repeat; ++r) {
        for (const auto& [page, list] : *entry) {
            std::vector<const pdf_engine::blocks::Block*> refs;
            for (const auto& b : list) refs.push_back(&b);
            const auto size = page < sizes.size() ? sizes[page] : std::pair{0.0, 0.0};
            auto pf = features::page_features(refs, size.first, size.second);
            words += pf.words.size();
            try {
                for (const auto& block : lines::grouped_lines(pf.words, list.size())) line_count += block.size();
            } catch (const pdf_engine::learned::PageFailure&) {
                ++failures;
            }
        }
    }
    const auto t2 = clock::now();
    const double pages = static_cast<double>(std::max<std::size_t>(entry->size(), 1));
    const double extract_us = std::chrono::duration<double, std::micro>(t1 - t0).count() / pages;
    const double features_us = std::chrono::duration<double, std::micro>(t2 - t1).count() / pages / repeat;
    fmt::print("{} pages, {} words, {} lines, {} pages over a limit\n", entry->size(), words / repeat,
               line_count / repeat, failures / repeat);
    fmt::print("extract_blocks {:.1f} us/page, page_features + grouped_lines {:.1f} us/page ({:.2f} %)\n", extract_us,
               features_us, 100.0 * features_us / extract_us);
    return 0;
}
