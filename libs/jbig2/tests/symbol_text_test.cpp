// Symbol dictionaries and text regions written by the test encoder decode to
// the pages they were made from, and jbig2dec (run as a program) reads the
// same pages from them. Each stream is also decoded with direct drawing off.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "encoder/symbol_encoder.hpp"
#include "helpers.hpp"

namespace symbol_text_test {

namespace {

using namespace jbig2_test;

Pixels glyph(std::uint32_t seed) {
    std::mt19937 rng(seed);
    const std::uint32_t w = 4 + rng() % 17, h = 6 + rng() % 19;
    Pixels p(w, h);
    const unsigned shape = rng() % 4;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const bool edge = x == 0 || y == 0 || x + 1 == w || y + 1 == h;
            const bool on = shape == 0   ? edge
                            : shape == 1 ? (x == y % w || y == h / 2)
                            : shape == 2 ? (x < 2 || y + 2 >= h)
                                         : rng() % 3 == 0;
            if (on) p.set(x, y, 1);
        }
    return p;
}

std::vector<Pixels> glyphs(std::size_t n, std::uint32_t seed) {
    std::vector<Pixels> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(glyph(seed + static_cast<std::uint32_t>(i) * 7919));
    return out;
}

// Lines of instances across a region, some reaching past its edges.
std::vector<Instance> grid(const std::vector<Pixels>& symbols, std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Instance> out;
    for (std::int32_t top = -6; top < static_cast<std::int32_t>(h); top += 27) {
        for (std::int32_t x = -5; x < static_cast<std::int32_t>(w);) {
            Instance in;
            in.id = static_cast<std::uint32_t>(rng() % symbols.size());
            in.x = x;
            in.y = top + static_cast<std::int32_t>(rng() % 4);
            out.push_back(in);
            x += static_cast<std::int32_t>(symbols[in.id].width) + static_cast<std::int32_t>(rng() % 6);
        }
    }
    return out;
}

void compose(Pixels& page, const Pixels& region, std::int64_t rx, std::int64_t ry, unsigned op) {
    for (std::uint32_t j = 0; j < region.height; ++j)
        for (std::uint32_t i = 0; i < region.width; ++i) {
            const std::int64_t x = rx + i, y = ry + j;
            if (x < 0 || y < 0 || x >= page.width || y >= page.height) continue;
            const unsigned s = region.at(i, j), d = page.at(x, y);
            const unsigned v = op == 0 ? (s | d) : op == 1 ? (s & d) : op == 2 ? (s ^ d) : op == 3 ? 1 - (s ^ d) : s;
            page.set(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), v);
        }
}

struct Case {
    std::string name;
    std::vector<std::uint8_t> stream;
    std::vector<std::uint8_t> globals;
    Pixels expected;
    bool peer = true;
};

void write_seed(const Case& c) {
    const char* dir = std::getenv("JBIG2_SEED_DIR");
    if (!dir) return;
    std::string name = "sym-" + c.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '-';
    std::ofstream f(std::string(dir) + "/" + name, std::ios::binary);
    const auto n = static_cast<std::uint32_t>(c.globals.size());
    const auto len = u32(n);
    f.write(reinterpret_cast<const char*>(len.data()), 4);
    f.write(reinterpret_cast<const char*>(c.globals.data()), static_cast<std::streamsize>(c.globals.size()));
    f.write(reinterpret_cast<const char*>(c.stream.data()), static_cast<std::streamsize>(c.stream.size()));
}

void check(const Case& c) {
    SCOPED_TRACE(c.name);
    write_seed(c);
    std::optional<std::span<const std::uint8_t>> g;
    if (!c.globals.empty()) g = std::span<const std::uint8_t>(c.globals);
    for (bool direct : {true, false}) {
        const auto ours = decode_ours(c.stream, g, direct);
        ASSERT_TRUE(ours.has_value()) << "direct " << direct;
        EXPECT_TRUE(*ours == c.expected) << "direct " << direct;
    }
    static const bool peer = have_jbig2dec();
    if (peer && c.peer) {
        const auto theirs = decode_jbig2dec(c.stream, c.globals.empty() ? nullptr : &c.globals);
        ASSERT_TRUE(theirs.has_value());
        EXPECT_TRUE(*theirs == c.expected);
    }
}

constexpr std::uint32_t PW = 180, PH = 110;

// One dictionary (in the globals when asked) and one text region over it.
Case text_case(std::string name, const std::vector<Pixels>& symbols, const DictionaryOptions& dopt,
               const std::vector<Instance>& instances, const TextOptions& topt, bool in_globals,
               std::vector<CodeTable> tables = {}) {
    Case c;
    c.name = std::move(name);
    const EncodedDictionary dict = encode_dictionary(symbols, dopt);
    std::vector<Pixels> exported;
    for (std::size_t k : dict.exported) exported.push_back(symbols[k]);
    const std::uint32_t rw = PW - 20, rh = PH - 14;
    std::vector<SegmentOut> dict_segments;
    std::vector<std::uint32_t> refs;
    std::uint32_t number = 1;
    for (const CodeTable& t : tables) {
        dict_segments.push_back({number, 53, {}, 1, false, t.segment_data()});
        refs.push_back(number++);
    }
    std::vector<std::uint32_t> dict_refs = refs;
    dict_segments.push_back({number, 0, dict_refs, 1, false, dict.data});
    refs.push_back(number++);
    SegmentOut region{number + 1, 6, refs, 1, false, text_region_data(rw, rh, 10, 7, 4, exported, instances, topt)};
    std::vector<SegmentOut> page = {{0, 48, {}, 1, false, page_information(PW, PH, 0)}};
    if (in_globals) {
        c.globals = write_segments(dict_segments);
    } else {
        page.insert(page.end(), dict_segments.begin(), dict_segments.end());
    }
    // With more than four referred-to segments the header takes the long
    // form, which jbig2dec 0.19 reads one byte off (it reports the region
    // referring to segment 0 and belonging to another page).
    c.peer = refs.size() <= 4;
    page.push_back(std::move(region));
    page.push_back({number + 5, 49, {}, 1, false, {}});
    c.stream = write_segments(page);
    c.expected = Pixels(PW, PH);
    compose(c.expected, render_text_region(rw, rh, exported, instances, topt), 10, 7, 4);
    return c;
}

// Every placement mode with every strip size, in both codings, with the
// operators, default pixels and S offsets varied along.
TEST(Jbig2Text, PlacementModesAndStripsInBothCodings) {
    const auto symbols = glyphs(9, 11);
    int n = 0;
    for (bool huffman : {false, true})
        for (int corner = 0; corner < 4; ++corner)
            for (bool transposed : {false, true})
                for (int strips = 0; strips < 4; ++strips, ++n) {
                    DictionaryOptions d;
                    d.huffman = huffman;
                    d.template_ = n % 4;
                    TextOptions t;
                    t.huffman = huffman;
                    t.ref_corner = corner;
                    t.transposed = transposed;
                    t.log_strips = strips;
                    t.combop = n % 4;
                    t.default_pixel = (n / 4) % 2;
                    static constexpr int OFFSETS[] = {0, -16, 15, -1, 3};
                    t.ds_offset = OFFSETS[n % 5];
                    if (huffman) {
                        t.selections[0] = n % 2;        // FS: B.6, B.7
                        t.selections[1] = n % 3;        // DS: B.8, B.9, B.10
                        t.selections[2] = (n / 2) % 3;  // DT: B.11 .. B.13
                    }
                    // Region contents depend on the symbols only; the
                    // encoder derives S and T from the placement rules.
                    EncodedDictionary probe = encode_dictionary(symbols, d);
                    std::vector<Pixels> exported;
                    for (auto k : probe.exported) exported.push_back(symbols[k]);
                    const auto instances = grid(exported, PW - 20, PH - 14, static_cast<std::uint32_t>(n));
                    check(text_case((huffman ? "huffman" : "arith") + std::string(" corner ") + std::to_string(corner) +
                                        (transposed ? " transposed" : "") + " strips " + std::to_string(1 << strips),
                                    symbols, d, instances, t, n % 3 == 0));
                }
}

// Dictionaries: generic templates with free AT pixels, Huffman collective
// bitmaps uncompressed and MMR, the other standard tables, custom tables
// from code table segments, export runs over input and new symbols.
TEST(Jbig2Symbol, DictionaryCodings) {
    const auto symbols = glyphs(12, 3);
    std::vector<Case> cases;
    const std::vector<std::vector<At>> ats = {{{-2, -1}, {-3, -1}, {2, -2}, {-2, -2}},
                                              {{4, -3}, {-7, 0}, {0, -4}, {-5, -1}},
                                              {{-1, 0}},
                                              {{3, -2}},
                                              {{-4, -1}}};
    const int templates[] = {0, 0, 1, 2, 3};
    for (std::size_t i = 0; i < ats.size(); ++i) {
        DictionaryOptions d;
        d.template_ = templates[i];
        d.at = ats[i];
        d.reserved_bits = static_cast<int>(i);
        TextOptions t;
        EncodedDictionary probe = encode_dictionary(symbols, d);
        std::vector<Pixels> exported;
        for (auto k : probe.exported) exported.push_back(symbols[k]);
        cases.push_back(text_case("template " + std::to_string(templates[i]) + " AT " + std::to_string(i), symbols, d,
                                  grid(exported, PW - 20, PH - 14, 40 + static_cast<std::uint32_t>(i)), t, false));
    }
    CodeTable dh{false, 3, 3, 1, 40, {{2, 3}, {1, 4}, {3, 4}}, 4, 4, 0};  // 1..40 and beyond
    CodeTable dw{true, 4, 4, -8, 24, {{3, 3}, {2, 3}, {3, 4}}, 4, 4, 3};  // with OOB
    CodeTable bm{false, 2, 3, 0, 1, {{1, 0}}, 2, 2, 0};                   // 0 only, and beyond
    struct H {
        std::string name;
        int dh, dw, bmsize;
        bool mmr;
        std::vector<CodeTable> custom;
    };
    const H hs[] = {{"B.4 B.2 uncompressed", 0, 0, 0, false, {}},
                    {"B.5 B.3 uncompressed", 1, 1, 0, false, {}},
#ifdef FOLIVANE_HAVE_LIBTIFF
                    {"B.4 B.2 MMR", 0, 0, 0, true, {}},
                    {"custom DH DW BMSIZE, MMR", 3, 3, 1, true, {dh, dw, bm}},
#endif
                    {"custom DH and DW", 3, 3, 0, false, {dh, dw}}};
    for (const H& h : hs) {
        DictionaryOptions d;
        d.huffman = true;
        d.dh = h.dh, d.dw = h.dw, d.bmsize = h.bmsize, d.mmr = h.mmr, d.custom = h.custom;
        EncodedDictionary probe = encode_dictionary(symbols, d);
        std::vector<Pixels> exported;
        for (auto k : probe.exported) exported.push_back(symbols[k]);
        TextOptions t;
        t.huffman = true;
        cases.push_back(text_case(h.name, symbols, d, grid(exported, PW - 20, PH - 14, 77), t, true, h.custom));
    }
    for (const Case& c : cases) check(c);
}

// Export runs: a second dictionary re-exports some of the first's symbols
// between its own, starting with a run of 0; and carries the first's
// generic contexts on (context used and retained).
TEST(Jbig2Symbol, ExportRunsAndRetainedContexts) {
    const auto first = glyphs(6, 100), second = glyphs(7, 200);
    for (bool huffman : {false, true}) {
        std::vector<std::uint8_t> contexts;
        DictionaryOptions d1;
        d1.huffman = huffman;
        d1.template_ = 1;
        if (!huffman) d1.contexts_out = &contexts;
        const EncodedDictionary e1 = encode_dictionary(first, d1);
        DictionaryOptions d2;
        d2.huffman = huffman;
        d2.template_ = 1;
        if (!huffman) d2.contexts_in = &contexts;
        d2.num_input = first.size();
        // Input symbols 0 and 3 to 5 exported, then every second new one;
        // the flags start with "exported", a first run of length 0.
        d2.exported = {true, false, false, true, true, true};
        for (std::size_t i = 0; i < second.size(); ++i) d2.exported.push_back(i % 2 == 0);
        const EncodedDictionary e2 = encode_dictionary(second, d2);
        std::vector<Pixels> input;
        for (auto k : e1.exported) input.push_back(first[k]);
        std::vector<Pixels> exported;
        for (auto k : e2.exported) exported.push_back(k < d2.num_input ? input[k] : second[k - d2.num_input]);
        TextOptions t;
        t.huffman = huffman;
        const auto instances = grid(exported, PW, PH, 5);
        Case c;
        c.name = huffman ? "export runs, Huffman" : "export runs and retained contexts";
        // jbig2dec 0.19: "bitmap coding context as used (NYI)".
        c.peer = huffman;
        c.stream = write_segments({{0, 48, {}, 1, false, page_information(PW, PH, 0)},
                                   {1, 0, {}, 1, false, e1.data},
                                   {2, 0, {1}, 1, false, e2.data},
                                   {3, 6, {2}, 1, false, text_region_data(PW, PH, 0, 0, 0, exported, instances, t)},
                                   {4, 49, {}, 1, false, {}}});
        c.expected = render_text_region(PW, PH, exported, instances, t);
        check(c);
    }
}

// A shared dictionary that exports all of its 40,000 new symbols, as
// multi-page encoders write one: SDNUMEXSYMS and SDNUMNEWSYMS add up to
// more than 65535, but no count reaches it. Instances of its first, a
// middle and its last symbol.
TEST(Jbig2Symbol, ExportsEveryOneOfManySymbols) {
    std::vector<Pixels> symbols;
    for (std::uint32_t i = 0; i < 40000; ++i) {
        Pixels p(1 + i % 13, 1 + i % 7);
        for (std::uint32_t y = 0; y < p.height; ++y)
            for (std::uint32_t x = 0; x < p.width; ++x)
                if ((i >> ((x + 3 * y) % 16)) & 1 || x == y) p.set(x, y, 1);
        symbols.push_back(std::move(p));
    }
    for (bool huffman : {false, true}) {
        DictionaryOptions d;
        d.huffman = huffman;
        const EncodedDictionary probe = encode_dictionary(symbols, d);
        ASSERT_EQ(probe.exported.size(), symbols.size());
        std::vector<Pixels> exported;
        for (auto k : probe.exported) exported.push_back(symbols[k]);
        std::vector<Instance> instances;
        std::int32_t x = 2;
        for (std::uint32_t id : {0u, 1u, 20000u, 39998u, 39999u}) {
            instances.push_back({id, x, 3 + static_cast<std::int32_t>(id % 5), {}, 0, 0});
            x += static_cast<std::int32_t>(exported[id].width) + 4;
        }
        TextOptions t;
        t.huffman = huffman;
        check(text_case(huffman ? "40000 symbols, Huffman" : "40000 symbols", symbols, d, instances, t, true));
    }
}

// Refined instances in both codings, both refinement templates, free AT.
TEST(Jbig2Text, RefinedInstances) {
    const auto symbols = glyphs(6, 31);
    struct R {
        bool huffman, template1;
        std::vector<At> at;
    };
    const R rs[] = {{false, false, {{-1, -1}, {-1, -1}}}, {false, false, {{-2, -1}, {1, 2}}}, {false, true, {}},
                    {true, false, {{-1, -1}, {-1, -1}}},  {true, false, {{2, -2}, {-3, 1}}},  {true, true, {}}};
    int n = 0;
    for (const R& r : rs) {
        DictionaryOptions d;
        d.huffman = r.huffman;
        EncodedDictionary probe = encode_dictionary(symbols, d);
        std::vector<Pixels> exported;
        for (auto k : probe.exported) exported.push_back(symbols[k]);
        auto instances = grid(exported, PW - 20, PH - 14, 300 + static_cast<std::uint32_t>(n));
        std::mt19937 rng(static_cast<std::uint32_t>(n));
        for (std::size_t i = 0; i < instances.size(); i += 3) {
            const Pixels& s = exported[instances[i].id];
            // A refined bitmap a little larger or smaller, offset, with
            // some pixels flipped.
            const int dw = static_cast<int>(rng() % 5) - 2, dh = static_cast<int>(rng() % 5) - 2;
            Pixels p(static_cast<std::uint32_t>(std::max<int>(1, static_cast<int>(s.width) + dw)),
                     static_cast<std::uint32_t>(std::max<int>(1, static_cast<int>(s.height) + dh)));
            const int dx = static_cast<int>(rng() % 3) - 1, dy = static_cast<int>(rng() % 3) - 1;
            for (std::uint32_t y = 0; y < p.height; ++y)
                for (std::uint32_t x = 0; x < p.width; ++x)
                    p.set(x, y, s.at(std::int64_t{x} - dx, std::int64_t{y} - dy) ^ (rng() % 9 == 0));
            instances[i].refined = p;
            instances[i].dx = dx;
            instances[i].dy = dy;
        }
        TextOptions t;
        t.huffman = r.huffman;
        t.refine = true;
        t.refinement_template = r.template1;
        if (!r.template1) t.refinement_at = r.at;
        t.log_strips = n % 4;
        t.ref_corner = n % 4;
        t.transposed = n % 2;
        if (r.huffman) {
            t.selections[3] = n % 2;  // RDW: B.14, B.15
            t.selections[4] = 1;
            t.selections[5] = 0;
            t.selections[6] = 1;
        }
        Case c = text_case("refined " + std::to_string(n++), symbols, d, instances, t, false);
        // jbig2dec 0.19 gives no page like ours for a Huffman region with
        // SBREFINE: on a small case its log follows the stream as we read
        // it (offsets, three refinements, strips ending) and its page comes
        // out blank; with the refinement AT bytes present it fails on the
        // symbol ID table. The arithmetic ones agree with it.
        c.peer = !r.huffman;
        check(c);
    }
}

// Huffman text regions: custom FS, DS, DT, RDW..RDY and RSIZE tables, and a
// symbol ID table whose lengths use run codes 32, 33 and 34.
TEST(Jbig2Text, HuffmanCustomTablesAndRunCodedIds) {
    const auto symbols = glyphs(60, 57);
    DictionaryOptions d;
    d.huffman = true;
    EncodedDictionary probe = encode_dictionary(symbols, d);
    std::vector<Pixels> exported;
    for (auto k : probe.exported) exported.push_back(symbols[k]);
    // Lengths: 4 for 8 symbols in a row (run code 32), 0 for 5 (33) and 20
    // (34), 5 for the rest used, 6 for a run of 3.
    std::vector<int> lengths(60, 0);
    std::vector<std::uint32_t> used;
    for (int i = 0; i < 8; ++i) lengths[static_cast<std::size_t>(i)] = 4;
    for (int i = 13; i < 17; ++i) lengths[static_cast<std::size_t>(i)] = 5;
    for (int i = 37; i < 40; ++i) lengths[static_cast<std::size_t>(i)] = 6;
    for (int i = 40; i < 43; ++i) lengths[static_cast<std::size_t>(i)] = 6;
    for (std::uint32_t i = 0; i < 60; ++i)
        if (lengths[i]) used.push_back(i);
    std::mt19937 rng(9);
    std::vector<Instance> instances;
    for (std::int32_t top = 0; top < static_cast<std::int32_t>(PH) - 14; top += 26)
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(PW) - 20;) {
            Instance in;
            in.id = used[rng() % used.size()];
            in.x = x;
            in.y = top;
            if (rng() % 4 == 0) {
                Pixels p = exported[in.id];
                p.set(0, 0, 1 - p.at(0, 0));
                in.refined = p;
            }
            instances.push_back(in);
            x += static_cast<std::int32_t>(exported[in.id].width) + 2;
        }
    const CodeTable fs{false, 4, 4, -64, 512, {{2, 6}, {2, 7}, {2, 8}, {3, 8}}, 4, 4, 0};
    const CodeTable ds{true, 3, 3, -8, 16, {{2, 3}, {1, 4}}, 4, 4, 3};
    const CodeTable dt{false, 3, 4, 1, 30, {{1, 2}, {2, 4}, {3, 4}}, 4, 4, 0};
    const CodeTable r4{false, 2, 2, -2, 2, {{2, 0}, {2, 0}, {2, 1}}, 3, 3, 0};
    const CodeTable size{false, 3, 4, 0, 256, {{1, 8}}, 2, 2, 0};
    TextOptions t;
    t.huffman = true;
    t.refine = true;
    t.log_strips = 1;
    t.code_lengths = lengths;
    for (int i = 0; i < 7; ++i) t.selections[i] = 3;
    t.selections[7] = 1;
    t.custom = {fs, ds, dt, r4, r4, r4, r4, size};
    const std::vector<CodeTable> tables = {fs, ds, dt, r4, r4, r4, r4, size};
    Case refined = text_case("custom tables and run codes, refined", symbols, d, instances, t, true, tables);
    refined.peer = false;  // Huffman refinement: see RefinedInstances
    check(refined);
    for (auto& in : instances) in.refined.reset();
    t.refine = false;
    check(text_case("custom tables and run codes", symbols, d, instances, t, true, tables));
    TextOptions standard_tables = t;
    for (int& sel : standard_tables.selections) sel = 0;
    standard_tables.custom.clear();
    check(text_case("run codes, standard tables", symbols, d, instances, standard_tables, true));
    TextOptions equal_lengths = t;
    equal_lengths.code_lengths.clear();
    check(text_case("custom tables, equal code lengths", symbols, d, instances, equal_lengths, true, tables));
    for (int which = 0; which < 3; ++which) {
        TextOptions one = standard_tables;
        one.selections[which] = 3;
        const CodeTable only[] = {fs, ds, dt};
        one.custom = {only[which]};
        check(text_case("custom table " + std::to_string(which), symbols, d, instances, one, true, {only[which]}));
    }
    {
        TextOptions three = standard_tables;
        three.selections[0] = three.selections[1] = three.selections[2] = 3;
        three.custom = {fs, ds, dt};
        check(text_case("custom FS DS DT", symbols, d, instances, three, true, {fs, ds, dt}));
        TextOptions two = standard_tables;
        two.selections[0] = two.selections[2] = 3;
        two.custom = {fs, dt};
        check(text_case("custom FS DT", symbols, d, instances, two, true, {fs, dt}));
        check(text_case("custom FS DS DT, five referred", symbols, d, instances, three, true, {fs, ds, dt, r4}));
    }
}

// Gathering: a dictionary referring to a table, two dictionaries and another
// table takes its input symbols in header order and its custom tables in
// the fixed selection order; two text regions share it; an intermediate
// text region is refined by a refinement region.
TEST(Jbig2Symbol, GatheringOrderSharedDictionaryAndRefinedTextRegion) {
    const auto a = glyphs(4, 900), b = glyphs(5, 1900), c3 = glyphs(6, 2900);
    const EncodedDictionary da = encode_dictionary(a, {});
    DictionaryOptions ob;
    ob.template_ = 2;
    const EncodedDictionary db = encode_dictionary(b, ob);
    std::vector<Pixels> ea, eb;
    for (auto k : da.exported) ea.push_back(a[k]);
    for (auto k : db.exported) eb.push_back(b[k]);
    std::vector<Pixels> input = ea;
    input.insert(input.end(), eb.begin(), eb.end());
    // Delta height from the first table, bitmap size from the second.
    const CodeTable dh{false, 3, 3, 1, 40, {{2, 3}, {1, 4}, {3, 4}}, 4, 4, 0};
    const CodeTable bm{false, 2, 3, 0, 1, {{1, 0}}, 2, 2, 0};
    DictionaryOptions oc;
    oc.huffman = true;
    oc.dh = 3;
    oc.bmsize = 1;
    oc.custom = {dh, bm};
    oc.num_input = input.size();
    // Re-export the second dictionary's first symbol and the first's last:
    // wrong input order would swap them.
    oc.exported.assign(input.size() + c3.size(), true);
    for (std::size_t i = 0; i < input.size(); ++i) oc.exported[i] = i == ea.size() || i == ea.size() - 1;
    const EncodedDictionary dc = encode_dictionary(c3, oc);
    std::vector<Pixels> ec;
    for (auto k : dc.exported) ec.push_back(k < input.size() ? input[k] : c3[k - input.size()]);

    TextOptions t;
    const auto left = grid(ec, 80, 60, 1), right = grid(ec, 90, 60, 2);
    Pixels base = render_text_region(80, 60, ec, left, t);
    Pixels refined = base;
    for (std::uint32_t i = 0; i < 40; ++i)
        refined.set((i * 37) % 80, (i * 11) % 60, 1 - refined.at((i * 37) % 80, (i * 11) % 60));
    Case c;
    c.name = "gathering order";
    c.stream =
        write_segments({{0, 48, {}, 1, false, page_information(PW, PH, 0)},
                        {1, 0, {}, 1, false, da.data},
                        {2, 53, {}, 1, false, dh.segment_data()},
                        {3, 0, {}, 1, false, db.data},
                        {4, 53, {}, 1, false, bm.segment_data()},
                        {5, 0, {2, 1, 3, 4}, 1, false, dc.data},
                        {6, 4, {5}, 1, false, text_region_data(80, 60, 0, 0, 0, ec, left, t)},
                        {7,
                         42,
                         {6},
                         1,
                         false,
                         refinement_region_data(refined, base, 0, 0, 0, 0, 4, false, false, {{-1, -1}, {-1, -1}})},
                        {8, 6, {5}, 1, false, text_region_data(90, 60, 85, 40, 2, ec, right, t)},
                        {9, 49, {}, 1, false, {}}});
    c.expected = Pixels(PW, PH);
    compose(c.expected, refined, 0, 0, 4);
    compose(c.expected, render_text_region(90, 60, ec, right, t), 85, 40, 2);
    // jbig2dec does not handle intermediate text regions.
    c.peer = false;
    check(c);
}

}  // namespace

namespace {

// A page coded the way encoders code text scans: components classified into
// a dictionary in the globals, one text region over the page.
TEST(Jbig2Text, ClassifiedPageWithTheDictionaryInTheGlobals) {
    const auto symbols = glyphs(14, 4242);
    std::vector<Instance> instances = grid(symbols, 600, 380, 17);
    Pixels page(600, 380);
    TextOptions draw;
    page = render_text_region(600, 380, symbols, instances, draw);
    for (std::uint32_t x = 20; x < 580; ++x) page.set(x, 370, 1);  // a rule across, one wide component
    for (bool huffman : {false, true}) {
        const SymbolCoded coded = encode_symbol_page(page, huffman);
        EXPECT_LT(coded.symbols, coded.instances);  // identical components share symbols
        Case c;
        c.name = huffman ? "classified page, Huffman" : "classified page, arithmetic";
        c.stream = coded.stream;
        c.globals = coded.globals;
        c.expected = page;
        check(c);
    }
}

}  // namespace

}  // namespace symbol_text_test
