// Writes a PBM page (1 = black) as an embedded JBIG2 stream with the test
// encoder: one immediate generic region covering the page, arithmetic
// (template N, optional TPGDON) or MMR; with --globals the page information
// goes into a separate globals stream, as multi-page encoders write it.
//
//   jbig2_encode IN.pbm OUT.jb2 [--template N] [--tpgdon] [--mmr] [--globals OUT.glob]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "encoder/encoder.hpp"
#include "encoder/symbol_encoder.hpp"

namespace {

bool read_pbm(const std::string& path, jbig2_test::Pixels& out) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    std::uint32_t w = 0, h = 0;
    if (!(f >> magic >> w >> h) || magic != "P4") return false;
    f.get();
    out = jbig2_test::Pixels(w, h);
    const std::size_t stride = (w + 7) / 8;
    std::string row(stride, '\0');
    for (std::uint32_t y = 0; y < h; ++y) {
        if (!f.read(row.data(), static_cast<std::streamsize>(stride))) return false;
        for (std::uint32_t x = 0; x < w; ++x) out.set(x, y, (static_cast<unsigned char>(row[x / 8]) >> (7 - x % 8)) & 1);
    }
    return true;
}

void write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: jbig2_encode IN.pbm OUT.jb2 [--template N] [--tpgdon] [--mmr] [--globals OUT.glob]\n"
                     "       jbig2_encode IN.pbm OUT.jb2 --symbols [--huffman] --globals OUT.glob\n";
        return 2;
    }
    int template_ = 0;
    bool tpgdon = false, mmr = false, symbols = false, huffman = false;
    std::string globals;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--template" && i + 1 < argc) template_ = std::atoi(argv[++i]) & 3;
        else if (a == "--tpgdon") tpgdon = true;
        else if (a == "--mmr") mmr = true;
        else if (a == "--symbols") symbols = true;
        else if (a == "--huffman") huffman = true;
        else if (a == "--globals" && i + 1 < argc) globals = argv[++i];
        else {
            std::cerr << "unknown argument " << a << "\n";
            return 2;
        }
    }
    jbig2_test::Pixels page;
    if (!read_pbm(argv[1], page)) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    if (symbols) {
        if (globals.empty()) {
            std::cerr << "--symbols needs --globals\n";
            return 2;
        }
        const auto coded = jbig2_test::encode_symbol_page(page, huffman);
        write(globals, coded.globals);
        write(argv[2], coded.stream);
        std::cerr << coded.symbols << " symbols, " << coded.instances << " instances\n";
        return 0;
    }
    using jbig2_test::SegmentOut;
    const SegmentOut info{0, 48, {}, 1, false, jbig2_test::page_information(page.width, page.height, 0)};
    const SegmentOut region{1, 38, {}, 1, false,
                            jbig2_test::generic_region_data(page, 0, 0, 0, template_, tpgdon,
                                                            jbig2_test::nominal_at(template_), mmr)};
    const SegmentOut end{2, 49, {}, 1, false, {}};
    if (globals.empty()) {
        write(argv[2], jbig2_test::write_segments({info, region, end}));
    } else {
        write(globals, jbig2_test::write_segments({info}));
        write(argv[2], jbig2_test::write_segments({region, end}));
    }
    return 0;
}
