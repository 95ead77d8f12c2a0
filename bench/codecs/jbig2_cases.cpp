// The JBIG2 streams of the globals checks (bench/pdfa/jbig2_globals_check.py),
// coded by the test encoder from one PBM page (1 = black):
//
//   jbig2_cases IN.pbm DIR
//   jbig2_cases --book DIR PAGE.pbm...
//
// writes into DIR the page streams (*.jb2), their globals (*.glob), the page
// each stream must decode to (*.pbm, 1 = black) and manifest.tsv, one line
// per stream: name, width, height, stream, globals ("-": none), page.
//
// Like the streams PDF producers embed, none has an end of page segment
// (PDF asks for none; poppler reports one as an unknown segment type).
//
// - plain: page information and one arithmetic generic region in the
//   stream itself, no globals.
// - symbols: the page's components in a symbol dictionary in the globals
//   (page association 0, as PDF asks of global segments) and one text
//   region over the whole page.
// - top, bottom: two pages over that same dictionary, the components whose
//   top is above the middle and the others (two images sharing one globals
//   stream).
// - generic-arith, generic-mmr: the top components as a text region over
//   the dictionary and the lower half of the page as a generic region
//   (arithmetic template 1 with TPGDON, or MMR) at its place, OR-ed in.
// - refined: a dictionary of the first component of each size, the near
//   matches as refined instances (globals of page association 1, as
//   bench/codecs/jbig2_encode --symbols --lossy writes them).
// - huffman: symbols as above, the dictionary and text region Huffman-coded.
// - halftone, halftone-mmr: a grey test picture (page size) as a halftone
//   region whose pattern dictionary is in the globals, arithmetic or MMR
//   (with the skip bitmap).
//
// --book codes the pages as multi-page encoders do: one dictionary of the
// components of every page in book.glob (page association 0) and one page
// stream per page, book-1.jb2 on, a text region over that dictionary.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "bitmap_files.hpp"
#include "encoder/encoder.hpp"
#include "encoder/halftone_encoder.hpp"
#include "encoder/symbol_encoder.hpp"

namespace {

using jbig2_bench::read_pbm;
using jbig2_bench::write_bytes;

using jbig2_test::Pixels;
using jbig2_test::SegmentOut;

void write_pbm(const std::string& path, const Pixels& page) {
    std::string out = "P4\n" + std::to_string(page.width) + " " + std::to_string(page.height) + "\n";
    const std::size_t stride = (page.width + 7) / 8;
    for (std::uint32_t y = 0; y < page.height; ++y) {
        std::string row(stride, '\0');
        for (std::uint32_t x = 0; x < page.width; ++x)
            if (page.at(x, y)) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        out += row;
    }
    std::ofstream(path, std::ios::binary) << out;
}

std::vector<std::uint8_t> page_info(const Pixels& page) {
    return jbig2_test::page_information(page.width, page.height, 0);
}

// The pages' components in one dictionary, each page a text region over it.
int book(const std::string& dir, const std::vector<std::string>& paths) {
    std::vector<Pixels> pages(paths.size());
    std::vector<Pixels> symbols;
    std::map<std::vector<std::uint8_t>, std::uint32_t> index;  // key: width, height, pixels
    std::vector<std::vector<jbig2_test::Instance>> instances(paths.size());
    for (std::size_t k = 0; k < paths.size(); ++k) {
        if (!read_pbm(paths[k], pages[k])) {
            std::cerr << "cannot read " << paths[k] << " (P4)\n";
            return 1;
        }
        const jbig2_test::Classified c = jbig2_test::classify(pages[k]);
        std::vector<std::uint32_t> global(c.symbols.size());
        for (std::size_t i = 0; i < c.symbols.size(); ++i) {
            const Pixels& s = c.symbols[i];
            std::vector<std::uint8_t> key = jbig2_test::u32(s.width);
            for (auto b : jbig2_test::u32(s.height)) key.push_back(b);
            key.insert(key.end(), s.p.begin(), s.p.end());
            auto [it, fresh] = index.emplace(std::move(key), static_cast<std::uint32_t>(symbols.size()));
            if (fresh) symbols.push_back(s);
            global[i] = it->second;
        }
        for (jbig2_test::Instance in : c.instances) {
            in.id = global[in.id];
            instances[k].push_back(std::move(in));
        }
    }
    const jbig2_test::EncodedDictionary dict = jbig2_test::encode_dictionary(symbols, {});
    std::vector<std::uint32_t> where(symbols.size());
    std::vector<Pixels> exported;
    for (std::size_t e = 0; e < dict.exported.size(); ++e) {
        where[dict.exported[e]] = static_cast<std::uint32_t>(e);
        exported.push_back(symbols[dict.exported[e]]);
    }
    write_bytes(dir + "/book.glob", jbig2_test::write_segments({{0, 0, {}, 0, false, dict.data}}));
    std::ofstream manifest(dir + "/manifest.tsv");
    jbig2_test::TextOptions t;
    t.log_strips = 2;
    std::size_t placed = 0;
    for (std::size_t k = 0; k < pages.size(); ++k) {
        for (jbig2_test::Instance& in : instances[k]) in.id = where[in.id];
        placed += instances[k].size();
        const Pixels& page = pages[k];
        const std::string name = "book-" + std::to_string(k + 1);
        write_bytes(dir + "/" + name + ".jb2",
                    jbig2_test::write_segments(
                        {{1, 48, {}, 1, false, page_info(page)},
                         {2,
                          6,
                          {0},
                          1,
                          false,
                          jbig2_test::text_region_data(page.width, page.height, 0, 0, 0, exported, instances[k], t)}}));
        write_pbm(dir + "/" + name + ".pbm", page);
        manifest << name << '\t' << page.width << '\t' << page.height << '\t' << name << ".jb2\tbook.glob\t" << name
                 << ".pbm\n";
    }
    std::cerr << pages.size() << " pages, " << symbols.size() << " symbols, " << placed << " instances\n";
    return manifest ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--book")
        return book(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    if (argc != 3) {
        std::cerr << "usage: jbig2_cases IN.pbm DIR\n       jbig2_cases --book DIR PAGE.pbm...\n";
        return 2;
    }
    Pixels page;
    if (!read_pbm(argv[1], page)) {
        std::cerr << "cannot read " << argv[1] << " (P4)\n";
        return 1;
    }
    const std::string dir = argv[2];
    std::ofstream manifest(dir + "/manifest.tsv");
    auto emit = [&](const std::string& name, const Pixels& expected, const std::vector<std::uint8_t>& stream,
                    const std::string& globals) {
        write_bytes(dir + "/" + name + ".jb2", stream);
        write_pbm(dir + "/" + name + ".pbm", expected);
        manifest << name << '\t' << expected.width << '\t' << expected.height << '\t' << name << ".jb2\t"
                 << (globals.empty() ? "-" : globals) << '\t' << name << ".pbm\n";
    };
    const std::uint32_t w = page.width, h = page.height;

    // No globals.
    emit("plain", page,
         jbig2_test::write_segments(
             {{0, 48, {}, 1, false, page_info(page)},
              {1,
               38,
               {},
               1,
               false,
               jbig2_test::generic_region_data(page, 0, 0, 0, 0, false, jbig2_test::nominal_at(0), false)}}),
         "");

    // One dictionary of every component in the globals, as segment 0.
    const jbig2_test::Classified c = jbig2_test::classify(page);
    const jbig2_test::EncodedDictionary dict = jbig2_test::encode_dictionary(c.symbols, {});
    std::vector<std::uint32_t> where(c.symbols.size());
    std::vector<Pixels> exported;
    for (std::size_t e = 0; e < dict.exported.size(); ++e) {
        where[dict.exported[e]] = static_cast<std::uint32_t>(e);
        exported.push_back(c.symbols[dict.exported[e]]);
    }
    write_bytes(dir + "/dict.glob", jbig2_test::write_segments({{0, 0, {}, 0, false, dict.data}}));
    std::vector<jbig2_test::Instance> all, top, bottom;
    for (jbig2_test::Instance in : c.instances) {
        in.id = where[in.id];
        (static_cast<std::uint32_t>(in.y) < h / 2 ? top : bottom).push_back(in);
        all.push_back(std::move(in));
    }
    jbig2_test::TextOptions t;
    t.log_strips = 2;
    auto text_page = [&](const std::vector<jbig2_test::Instance>& instances) {
        return jbig2_test::write_segments(
            {{1, 48, {}, 1, false, page_info(page)},
             {2, 6, {0}, 1, false, jbig2_test::text_region_data(w, h, 0, 0, 0, exported, instances, t)}});
    };
    emit("symbols", page, text_page(all), "dict.glob");
    emit("top", jbig2_test::render_text_region(w, h, exported, top, t), text_page(top), "dict.glob");
    emit("bottom", jbig2_test::render_text_region(w, h, exported, bottom, t), text_page(bottom), "dict.glob");

    // The top components as text, the lower half as a generic region.
    Pixels lower(w, h - h / 2);
    for (std::uint32_t y = h / 2; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) lower.set(x, y - h / 2, page.at(x, y));
    for (const bool mmr : {false, true}) {
        // MMR regions have template 0 (its flag bits must be 0).
        const int template_ = mmr ? 0 : 1;
        const auto region = jbig2_test::generic_region_data(lower, 0, static_cast<std::int32_t>(h / 2), 0, template_,
                                                            !mmr, jbig2_test::nominal_at(template_), mmr);
        emit(mmr ? "generic-mmr" : "generic-arith", page,
             jbig2_test::write_segments(
                 {{1, 48, {}, 1, false, page_info(page)},
                  {2, 6, {0}, 1, false, jbig2_test::text_region_data(w, h, 0, 0, 0, exported, top, t)},
                  {3, 38, {}, 1, false, region}}),
             "dict.glob");
    }

    // Near matches as refined instances.
    const jbig2_test::SymbolCoded refined = jbig2_test::encode_symbol_page(page, false, true);
    write_bytes(dir + "/refined.glob", refined.globals);
    // Without its last segment, the end of page (11 bytes).
    emit("refined", page, std::vector<std::uint8_t>(refined.stream.begin(), refined.stream.end() - 11), "refined.glob");

    // The dictionary and the text region Huffman-coded (standard tables).
    const jbig2_test::SymbolCoded huffman = jbig2_test::encode_symbol_page(page, true, false);
    write_bytes(dir + "/huffman.glob", huffman.globals);
    emit("huffman", page, std::vector<std::uint8_t>(huffman.stream.begin(), huffman.stream.end() - 11), "huffman.glob");

    // A halftone region: rings and a left-to-right ramp, in 4 x 4 cells of
    // 17 levels, the pattern dictionary in the globals.
    std::vector<std::uint8_t> grey(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const double r = std::hypot(double(x) - w / 2.0, double(y) - h / 2.0);
            const double v = 0.5 * (255.0 * x / w) + 0.5 * (127.5 + 127.5 * std::cos(r / 40.0));
            grey[std::size_t{y} * w + x] = static_cast<std::uint8_t>(std::lround(v));
        }
    const std::uint32_t cell = 4, levels = 17;
    const auto patterns = jbig2_test::dither_patterns(cell, cell, levels);
    jbig2_test::HalftoneOptions o;
    o.rx = static_cast<std::uint16_t>(256 * cell);
    o.grid_width = (w + cell - 1) / cell;
    o.grid_height = (h + cell - 1) / cell;
    const auto values = jbig2_test::quantise(grey, w, h, o, cell, cell, levels);
    // Arithmetic, and MMR with the skip bitmap (the patterns MMR-coded too).
    for (const bool mmr : {false, true}) {
        const std::string name = mmr ? "halftone-mmr" : "halftone";
        o.mmr = mmr;
        o.enable_skip = mmr;
        write_bytes(
            dir + "/" + name + ".glob",
            jbig2_test::write_segments({{0, 16, {}, 0, false, jbig2_test::pattern_dictionary_data(patterns, mmr, 0)}}));
        emit(name, jbig2_test::render_halftone(w, h, values, patterns, o),
             jbig2_test::write_segments(
                 {{1, 48, {}, 1, false, page_info(page)},
                  {2, 22, {0}, 1, false, jbig2_test::halftone_region_data(w, h, 0, 0, 0, values, patterns, o)}}),
             name + ".glob");
    }
    std::cerr << c.symbols.size() << " symbols, " << top.size() << " + " << bottom.size() << " instances, "
              << refined.symbols << " refined-case symbols\n";
    return manifest ? 0 : 1;
}
