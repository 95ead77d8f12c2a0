// Writes a PBM page (1 = black) as an embedded JBIG2 stream with the test
// encoder: one immediate generic region covering the page, arithmetic
// (template N, optional TPGDON) or MMR; with --globals the page information
// goes into a separate globals stream, as multi-page encoders write it.
//
//   jbig2_encode IN.pbm OUT.jb2 [--template N] [--tpgdon] [--mmr] [--globals OUT.glob]
//   jbig2_encode IN.pbm OUT.jb2 --symbols [--huffman] [--lossy] --globals OUT.glob
//   jbig2_encode IN.pgm OUT.jb2 --halftone [--cell N] [--levels L] [--mmr] [--template N]
//                [--skip] [--rotate] [--combop N] [--pattern-mmr]
//
// --symbols: the page's components in a dictionary (globals) and one text
// region; --lossy codes near matches as refined instances. --halftone: a
// grey page (P5, 0 black) as one halftone region of ordered-dither patterns
// N x N (default 4) with L levels (default 17), its gray values sampled at
// the cells; --rotate turns the grid by about 22 degrees (HRX and HRY both
// non-zero), its origin outside the page.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "bitmap_files.hpp"
#include "encoder/encoder.hpp"
#include "encoder/halftone_encoder.hpp"
#include "encoder/symbol_encoder.hpp"

namespace {

using jbig2_bench::read_pbm;
using jbig2_bench::write_bytes;

bool read_pgm(const std::string& path, std::vector<std::uint8_t>& grey, std::uint32_t& w, std::uint32_t& h) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    unsigned maxval = 0;
    if (!(f >> magic >> w >> h >> maxval) || magic != "P5" || maxval != 255) return false;
    f.get();
    grey.resize(std::size_t{w} * h);
    return static_cast<bool>(f.read(reinterpret_cast<char*>(grey.data()), static_cast<std::streamsize>(grey.size())));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: jbig2_encode IN.pbm OUT.jb2 [--template N] [--tpgdon] [--mmr] [--globals OUT.glob]\n"
                     "       jbig2_encode IN.pbm OUT.jb2 --symbols [--huffman] [--lossy] --globals OUT.glob\n"
                     "       jbig2_encode IN.pgm OUT.jb2 --halftone [--cell N] [--levels L] [--mmr] [--template N]\n"
                     "                    [--skip] [--rotate] [--combop N] [--pattern-mmr]\n";
        return 2;
    }
    int template_ = 0, combop = 0;
    std::uint32_t cell = 4, levels = 17;
    bool tpgdon = false, mmr = false, symbols = false, huffman = false, lossy = false, halftone = false, skip = false,
         rotate = false, pattern_mmr = false;
    std::string globals;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--template" && i + 1 < argc)
            template_ = std::atoi(argv[++i]) & 3;
        else if (a == "--tpgdon")
            tpgdon = true;
        else if (a == "--mmr")
            mmr = true;
        else if (a == "--symbols")
            symbols = true;
        else if (a == "--huffman")
            huffman = true;
        else if (a == "--lossy")
            lossy = true;
        else if (a == "--halftone")
            halftone = true;
        else if (a == "--skip")
            skip = true;
        else if (a == "--rotate")
            rotate = true;
        else if (a == "--pattern-mmr")
            pattern_mmr = true;
        else if (a == "--cell" && i + 1 < argc)
            cell = static_cast<std::uint32_t>(std::clamp(std::atoi(argv[++i]), 1, 255));
        else if (a == "--levels" && i + 1 < argc)
            levels = static_cast<std::uint32_t>(std::clamp(std::atoi(argv[++i]), 1, 4096));
        else if (a == "--combop" && i + 1 < argc)
            combop = std::atoi(argv[++i]) % 5;
        else if (a == "--globals" && i + 1 < argc)
            globals = argv[++i];
        else {
            std::cerr << "unknown argument " << a << "\n";
            return 2;
        }
    }
    if (halftone) {
        std::vector<std::uint8_t> grey;
        std::uint32_t w = 0, h = 0;
        if (!read_pgm(argv[1], grey, w, h)) {
            std::cerr << "cannot read " << argv[1] << " (P5, maxval 255)\n";
            return 1;
        }
        const auto patterns = jbig2_test::dither_patterns(cell, cell, levels);
        jbig2_test::HalftoneOptions o;
        o.mmr = mmr;
        o.template_ = template_;
        o.enable_skip = skip;
        o.combop = combop;
        if (rotate) {
            // About 22 degrees: cos 0.92, sin 0.38; the grid starts left of
            // the page so its rotated rows still cover it.
            o.rx = static_cast<std::uint16_t>(256 * cell * 92 / 100);
            o.ry = static_cast<std::uint16_t>(256 * cell * 38 / 100);
            const std::uint32_t side = static_cast<std::uint32_t>((w + h) / (cell * 0.9)) + 2;
            o.grid_width = o.grid_height = side;
            o.grid_x = -static_cast<std::int32_t>(h * 256 * 45 / 100);
            o.grid_y = 0;
        } else {
            o.rx = static_cast<std::uint16_t>(256 * cell);
            o.grid_width = (w + cell - 1) / cell;
            o.grid_height = (h + cell - 1) / cell;
        }
        const auto values = jbig2_test::quantise(grey, w, h, o, cell, cell, levels);
        using jbig2_test::SegmentOut;
        write_bytes(argv[2],
                    jbig2_test::write_segments(
                        {{0, 48, {}, 1, false, jbig2_test::page_information(w, h, 0)},
                         {1, 16, {}, 1, false, jbig2_test::pattern_dictionary_data(patterns, pattern_mmr, template_)},
                         {2, 22, {1}, 1, false, jbig2_test::halftone_region_data(w, h, 0, 0, 0, values, patterns, o)},
                         {3, 49, {}, 1, false, {}}}));
        std::cerr << o.grid_width << " x " << o.grid_height << " cells\n";
        return 0;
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
        const auto coded = jbig2_test::encode_symbol_page(page, huffman, lossy);
        write_bytes(globals, coded.globals);
        write_bytes(argv[2], coded.stream);
        std::cerr << coded.symbols << " symbols, " << coded.instances << " instances\n";
        return 0;
    }
    using jbig2_test::SegmentOut;
    const SegmentOut info{0, 48, {}, 1, false, jbig2_test::page_information(page.width, page.height, 0)};
    const SegmentOut region{
        1,
        38,
        {},
        1,
        false,
        jbig2_test::generic_region_data(page, 0, 0, 0, template_, tpgdon, jbig2_test::nominal_at(template_), mmr)};
    const SegmentOut end{2, 49, {}, 1, false, {}};
    if (globals.empty()) {
        write_bytes(argv[2], jbig2_test::write_segments({info, region, end}));
    } else {
        write_bytes(globals, jbig2_test::write_segments({info}));
        write_bytes(argv[2], jbig2_test::write_segments({region, end}));
    }
    return 0;
}
