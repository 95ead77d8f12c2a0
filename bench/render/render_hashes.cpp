// Prints one line per rendered page: file, page number, width, height and a
// 64-bit hash of the pixels, for comparing two builds of the renderer.
//
//   render_hashes SCALE PAGES FILE...
//
// renders the first PAGES pages of each FILE through the engine at SCALE
// (pixels per point) as the viewer asks for them. With RENDER_HASHES_DUMP
// set to a folder, each page's pixels are also written there as raw RGBA
// (FILE-NAME.PAGE.WxH.rgba), to see where two builds differ. With
// RENDER_HASHES_CLEAR set, pages render on a transparent background.
#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdf_engine/document.hpp"

namespace {

std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        fmt::print(stderr, "usage: render_hashes SCALE PAGES FILE...\n");
        return 2;
    }
    const double scale = std::atof(argv[1]);
    const long pages = std::atol(argv[2]);
    for (int i = 3; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
        auto doc = pdf_engine::document::PdfDocument::open(std::move(bytes));
        if (!doc) {
            fmt::print("{}\t-\topen failed\n", argv[i]);
            continue;
        }
        pdf_engine::document::RenderOptions options;
        options.fit_to_budget = true;
        options.max_pixels = 67'108'864;
        options.dpi = 72.0 * scale;
        if (std::getenv("RENDER_HASHES_CLEAR")) options.background = {0, 0, 0, 0};
        const std::size_t n = std::min<std::size_t>(doc->page_count(), static_cast<std::size_t>(pages));
        for (std::size_t p = 0; p < n; ++p) {
            auto image = doc->render_page(p, options);
            if (!image) {
                fmt::print("{}\t{}\trender failed\n", argv[i], p + 1);
                continue;
            }
            fmt::print("{}\t{}\t{}\t{}\t{:016x}\n", argv[i], p + 1, image->width, image->height, fnv1a(image->pixels));
            if (const char* dump = std::getenv("RENDER_HASHES_DUMP"); dump && *dump) {
                const std::string name = std::filesystem::path(argv[i]).filename().string();
                std::ofstream out(fmt::format("{}/{}.{}.{}x{}.rgba", dump, name, p + 1, image->width, image->height),
                                  std::ios::binary);
                out.write(reinterpret_cast<const char*>(image->pixels.data()),
                          static_cast<std::streamsize>(image->pixels.size()));
            }
        }
    }
    return 0;
}
