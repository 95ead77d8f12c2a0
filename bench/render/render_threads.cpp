// Renders pages one after another through the engine, as the viewer asks
// for them, each page in bands on THREADS rasteriser threads (1: drawn whole
// on the calling thread), and prints the wall time and the process's CPU
// time of the renders alone (the document's opening left out), then a hash
// of every page's pixels, so that runs at different thread counts can be
// compared for speed and for identical pixels at once.
//
//   render_threads DPI FIRST LAST THREADS FILE
//
// prints "pages N wall_s W cpu_s C hash H". With RENDER_THREADS_PAGES set,
// one line per page follows (page, width, height, hash).
#include <fmt/format.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdf_engine/document.hpp"

namespace {

// FNV-1a over 64-bit words (the pixels' bytes, then their count): quick
// beside a render, so that the times measured are the renders'.
std::uint64_t hash_of(std::uint64_t h, const std::vector<std::uint8_t>& bytes) {
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes.data() + i, 8);
        h = (h ^ w) * 0x100000001b3ull;
    }
    for (; i < bytes.size(); ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
    return (h ^ bytes.size()) * 0x100000001b3ull;
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        fmt::print(stderr, "usage: render_threads DPI FIRST LAST THREADS FILE\n");
        return 2;
    }
    const double dpi = std::atof(argv[1]);
    const long first = std::max(1L, std::atol(argv[2]));
    const long last = std::atol(argv[3]);
    const long threads = std::atol(argv[4]);
    std::ifstream in(argv[5], std::ios::binary);
    std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    auto doc = pdf_engine::document::PdfDocument::open(std::move(bytes));
    if (!doc) {
        fmt::print(stderr, "render_threads: {} does not open\n", argv[5]);
        return 1;
    }
    pdf_engine::document::RenderOptions options;
    options.dpi = dpi;
    options.threads = static_cast<std::uint16_t>(threads <= 1 ? 0 : std::min(threads, 256L));
    const long end = std::min<long>(last, static_cast<long>(doc->page_count()));
    const bool each = std::getenv("RENDER_THREADS_PAGES") != nullptr;
    std::vector<std::string> lines;
    std::uint64_t hash = 0xcbf29ce484222325ull;
    long pages = 0;
    // Only the renders are timed: the hashing between them is not.
    double wall = 0;
    double cpu = 0;
    for (long p = first; p <= end; ++p) {
        const double cpu0 = cpu_seconds();
        const auto wall0 = std::chrono::steady_clock::now();
        auto image = doc->render_page(static_cast<std::size_t>(p - 1), options);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        cpu += cpu_seconds() - cpu0;
        if (!image) {
            lines.push_back(fmt::format("{}\trender failed", p));
            continue;
        }
        const std::uint64_t page_hash = hash_of(0xcbf29ce484222325ull, image->pixels);
        hash = (hash ^ page_hash) * 0x100000001b3ull;
        if (each) lines.push_back(fmt::format("{}\t{}\t{}\t{:016x}", p, image->width, image->height, page_hash));
        ++pages;
    }
    fmt::print("pages {} wall_s {:.4f} cpu_s {:.4f} hash {:016x}\n", pages, wall, cpu, hash);
    for (const auto& line : lines) fmt::print("{}\n", line);
    return 0;
}
