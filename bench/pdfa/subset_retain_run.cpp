// The TrueType subsetter alone, for subset_bench.py: reads a font and a
// list of glyph ids (one per line), runs retain_glyphs N times and prints
// "ms_per_run bytes" (the bytes of the last result), or the reason. With
// OUT, the last result is also written there (for table-by-table size notes).
// A bare CFF program (first byte 1) goes through retain_charstrings instead,
// and a third figure follows: the ms per run of the outline-equivalence work
// alone (both programs parsed, every kept glyph and glyph 0 drawn in each).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cff_parser/cff.hpp"
#include "pdf_manip/cff_append.hpp"
#include "pdf_manip/pdfa_subset.hpp"

namespace {

// What retain_charstrings does to prove a CFF subset draws as before.
void outline_check(const std::vector<std::uint8_t>& before, const folivane_objkit::object::Bytes& after,
                   const pdf_manip::pdfa_subset::GlyphSet& kept) {
    const auto a = cff_parser::cff::Table::parse(before);
    const auto b = cff_parser::cff::Table::parse(after);
    if (!a || !b) return;
    for (std::uint32_t g = 0; g < a->glyph_count; ++g) {
        if (g != 0 && !kept[g]) continue;
        pdf_manip::cff_append::retain_charstrings_detail::Outline x;
        pdf_manip::cff_append::retain_charstrings_detail::Outline y;
        (void)a->outline(cff_parser::GlyphId{static_cast<std::uint16_t>(g)}, x);
        (void)a->glyph_width(cff_parser::GlyphId{static_cast<std::uint16_t>(g)});
        (void)b->outline(cff_parser::GlyphId{static_cast<std::uint16_t>(g)}, y);
        (void)b->glyph_width(cff_parser::GlyphId{static_cast<std::uint16_t>(g)});
    }
}

}  // namespace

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
        const bool cff = !program.empty() && program[0] == 1;
        const auto out = cff ? pdf_manip::cff_append::retain_charstrings(program, kept)
                             : pdf_manip::pdfa_subset::retain_glyphs(program, kept);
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
    if (!program.empty() && program[0] == 1) {
        const auto check_start = std::chrono::steady_clock::now();
        for (int i = 0; i < runs; ++i) outline_check(program, last, kept);
        const double check_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - check_start).count();
        std::printf("%.3f %zu %.3f\n", ms / runs, size, check_ms / runs);
        return 0;
    }
    std::printf("%.3f %zu\n", ms / runs, size);
    return 0;
}
