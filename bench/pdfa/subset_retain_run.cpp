// The TrueType subsetter alone, for subset_bench.py: reads a font and a
// list of glyph ids (one per line), runs retain_glyphs N times and prints
// "ms_per_run bytes" (the bytes of the last result), or the reason. With
// OUT, the last result is also written there (for table-by-table size notes).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdf_manip/pdfa_subset.hpp"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s FONT GLYPH_IDS RUNS [OUT]\n", argv[0]);
        return 2;
    }
    std::ifstream font(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> program((std::istreambuf_iterator<char>(font)), std::istreambuf_iterator<char>());
    auto kept = pdf_manip::pdfa_subset::empty_glyph_set();
    std::ifstream ids(argv[2]);
    for (unsigned g; ids >> g;) {
        if (g < kept.size()) kept[g] = true;
    }
    const int runs = std::atoi(argv[3]);
    std::size_t size = 0;
    folivane_objkit::object::Bytes last;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) {
        const auto out = pdf_manip::pdfa_subset::retain_glyphs(program, kept);
        if (const auto* reason = std::get_if<std::string_view>(&out)) {
            std::fprintf(stderr, "%.*s\n", static_cast<int>(reason->size()), reason->data());
            return 1;
        }
        size = std::get<folivane_objkit::object::Bytes>(out).size();
        if (i + 1 == runs) last = std::get<folivane_objkit::object::Bytes>(out);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (argc == 5) {
        std::ofstream(argv[4], std::ios::binary)
            .write(reinterpret_cast<const char*>(last.data()), static_cast<std::streamsize>(last.size()));
    }
    std::printf("%.3f %zu\n", ms / runs, size);
    return 0;
}
