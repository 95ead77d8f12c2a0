// Test-only program: prints what our font-program readers make of a file, in
// lines that tests/fixtures/pdfa/sfnt_compare.py compares with fontTools.
//
//   font-dump sfnt FILE    units per em, glyph count, every advance, the cmap
//                          records in order and every code each one maps
//   font-dump widths PDF   the findings of the PDF/A width rule, with the
//                          number of programs parsed and codes compared
//   font-dump type1 FILE   the FontMatrix scale, the width of every glyph the
//                          PDF/A width rule reads and the composites it
//                          leaves out
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "pdf_compliance/check/font_widths.hpp"
#include "pdf_compliance/check/type1_widths.hpp"
#include "pdf_font/sfnt.hpp"
#include "pdf_syntax/pdf.hpp"

namespace {

std::vector<std::uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

int dump_sfnt(const char* path) {
    const auto data = read_file(path);
    const auto face = pdf_font::sfnt::Face::parse(data);
    if (!face) {
        std::printf("error %s\n", pdf_font::sfnt::to_string(face.error()).data());
        return 1;
    }
    std::printf("upem %u\nglyphs %u\nadvances", face->units_per_em(), face->glyph_count());
    for (std::uint32_t g = 0; g < face->glyph_count(); ++g) {
        const auto a = face->advance(static_cast<std::uint16_t>(g));
        if (a)
            std::printf(" %u", *a);
        else
            std::printf(" -");
    }
    std::printf("\n");
    const auto records = face->encoding_records();
    for (std::size_t i = 0; i < records.size(); ++i)
        std::printf("record %zu %u %u %u\n", i, records[i].platform_id, records[i].encoding_id, records[i].format);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::uint32_t last = records[i].format >= 8 ? 0x10FFFF : 0xFFFF;
        for (std::uint32_t c = 0; c <= last; ++c)
            if (const auto g = face->lookup(i, c)) std::printf("map %zu %u %u\n", i, c, *g);
    }
    return 0;
}

int dump_type1(const char* path) {
    const auto data = read_file(path);
    const auto parsed = pdf_compliance::check::t1_read_program(data);
    if (!parsed) {
        std::printf("error no private part\n");
        return 1;
    }
    std::printf("scale %.17g\n", parsed->scale);
    for (const auto& [name, width] : parsed->glyph_widths) std::printf("width %s %d\n", name.c_str(), width);
    for (const auto& name : parsed->composites) std::printf("composite %s\n", name.c_str());
    return 0;
}

int dump_widths(const char* path) {
    const auto data = read_file(path);
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(data));
    if (!pdf) {
        std::printf("error does not open\n");
        return 1;
    }
    std::vector<pdf_compliance::ComplianceIssue> issues;
    pdf_compliance::check::FontProgramWidthsStats stats;
    pdf_compliance::check::check_font_program_widths(*pdf, issues, &stats);
    for (const auto& issue : issues)
        std::printf("finding %s | %s | %s\n", issue.rule.c_str(), issue.message.c_str(),
                    issue.location.value_or("-").c_str());
    std::printf("programs %zu\ncompared %zu\n", stats.programs_parsed, stats.codes_compared);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "sfnt") return dump_sfnt(argv[2]);
    if (argc == 3 && std::string_view(argv[1]) == "type1") return dump_type1(argv[2]);
    if (argc == 3 && std::string_view(argv[1]) == "widths") return dump_widths(argv[2]);
    std::fprintf(stderr, "usage: font-dump sfnt|type1|widths FILE\n");
    return 2;
}
