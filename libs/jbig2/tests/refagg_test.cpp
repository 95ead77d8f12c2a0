// Symbol dictionaries whose symbols refine or combine known symbols, as
// lossy text encoders write them: round trips through the test encoder in
// both codings (checked against jbig2dec too), and the edge cases of the
// symbol IDs and references.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "encoder/symbol_encoder.hpp"
#include "helpers.hpp"

namespace refagg_test {

namespace {

using namespace jbig2_test;
using folivane_jbig2::DecodeError;
using folivane_jbig2::HuffmanError;
using folivane_jbig2::OverflowError;
using folivane_jbig2::SymbolError;

Pixels shape(std::uint32_t w, std::uint32_t h, std::mt19937& rng) {
    Pixels p(w, h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            if (x == 0 || y == 0 || x + 1 == w || (x + y) % 4 == 0 || rng() % 5 == 0) p.set(x, y, 1);
    return p;
}

// `reference` seen through the offset (pixel (i, j) from (i - dx, j - dy))
// with a few pixels flipped, as a lossy encoder's near match.
Pixels near(const Pixels& reference, std::uint32_t w, std::uint32_t h, int dx, int dy, std::mt19937& rng) {
    Pixels p(w, h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) p.set(x, y, reference.at(std::int64_t{x} - dx, std::int64_t{y} - dy));
    for (int k = 0; k < 3 && w && h; ++k) {
        const std::uint32_t x = rng() % w, y = rng() % h;
        p.set(x, y, 1 - p.at(x, y));
    }
    return p;
}

struct Mix {
    int refinements = 0;  // out of every 3 symbols: 0 to 3 refinements, the rest aggregates
    std::uint32_t max_instances = 3;
};

// A dictionary of `count` new symbols over `inputs`, each a refinement or an
// aggregate of known symbols; returns the options with the symbols (sorted
// by height, then width, so the given order is the decoding order).
DictionaryOptions refagg_dictionary(const std::vector<Pixels>& inputs, std::size_t count, const Mix& mix, bool huffman,
                                    bool rtemplate, std::uint32_t seed, std::vector<Pixels>& symbols) {
    std::mt19937 rng(seed);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;  // (height, width)
    for (std::size_t i = 0; i < count; ++i) sizes.push_back({8 + rng() % 14, 6 + rng() % 20});
    // Two symbols of one size share a height class, and the later may
    // refine the earlier.
    if (count > 2) sizes[1] = sizes[0];
    std::sort(sizes.begin(), sizes.end());
    DictionaryOptions d;
    d.huffman = huffman;
    d.refagg = true;
    d.refinement_template = rtemplate;
    d.refinement_at = {{-1, -1}, {-1, -1}};
    if (seed % 2) d.refinement_at = {{-2, -1}, {1, 1}};
    d.inputs = inputs;
    d.num_input = inputs.size();
    std::vector<Pixels> known = inputs;
    symbols.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const auto [h, w] = sizes[i];
        std::vector<Instance> coding;
        if (static_cast<int>(i % 3) < mix.refinements || known.size() < 2) {
            Instance in;
            // Symbol 1 refines symbol 0 of its own height class.
            in.id = i == 1 && count > 2 ? static_cast<std::uint32_t>(inputs.size())
                                        : static_cast<std::uint32_t>(rng() % known.size());
            in.dx = static_cast<int>(rng() % 3) - 1;
            in.dy = static_cast<int>(rng() % 3) - 1;
            symbols.push_back(near(known[in.id], w, h, in.dx, in.dy, rng));
            coding.push_back(in);
        } else {
            const std::uint32_t n = 2 + rng() % (mix.max_instances - 1);
            for (std::uint32_t k = 0; k < n; ++k) {
                Instance in;
                in.id = static_cast<std::uint32_t>(rng() % known.size());
                in.x = static_cast<std::int32_t>(rng() % w) - 3;
                in.y = static_cast<std::int32_t>(rng() % h) - 2;
                if (rng() % 2) {
                    const Pixels& ref = known[in.id];
                    in.dx = static_cast<int>(rng() % 3) - 1;
                    in.dy = static_cast<int>(rng() % 3) - 1;
                    in.refined = near(ref, ref.width + 1 - rng() % 3, ref.height + 1 - rng() % 3, in.dx, in.dy, rng);
                }
                coding.push_back(std::move(in));
            }
            symbols.push_back(render_aggregate(w, h, known, coding));
        }
        d.refagg_coding.push_back(std::move(coding));
        known.push_back(symbols.back());
    }
    return d;
}

constexpr std::uint32_t PW = 200, PH = 90;

// Page information, a plain dictionary of the inputs, the refinement and
// aggregate dictionary over it, and a text region of its exported symbols.
void round_trip(const std::string& name, const std::vector<Pixels>& inputs, const std::vector<Pixels>& symbols,
                const DictionaryOptions& d, bool in_globals, bool peer) {
    DictionaryOptions plain;
    plain.huffman = d.huffman;
    const EncodedDictionary first = encode_dictionary(inputs, plain);
    ASSERT_EQ(first.order.size(), inputs.size());
    for (std::size_t i = 0; i < first.order.size(); ++i) ASSERT_EQ(first.order[i], i) << "inputs must be sorted";
    const EncodedDictionary second = encode_dictionary(symbols, d);
    std::vector<Pixels> exported;
    for (std::size_t k : second.exported)
        exported.push_back(k < inputs.size() ? inputs[k] : symbols[k - inputs.size()]);
    std::vector<Instance> instances;
    std::mt19937 rng(static_cast<std::uint32_t>(symbols.size()));
    for (std::int32_t top = 2; top + 24 < static_cast<std::int32_t>(PH); top += 28)
        for (std::int32_t x = 1; x + 26 < static_cast<std::int32_t>(PW);) {
            Instance in;
            in.id = static_cast<std::uint32_t>(rng() % exported.size());
            in.x = x;
            in.y = top;
            instances.push_back(in);
            x += static_cast<std::int32_t>(exported[in.id].width) + 2;
        }
    TextOptions t;
    t.huffman = d.huffman;
    t.ref_corner = 1;
    std::vector<SegmentOut> dicts = {{1, 0, {}, 1, false, first.data}, {2, 0, {1}, 1, false, second.data}};
    std::vector<SegmentOut> page = {{0, 48, {}, 1, false, page_information(PW, PH, 0)}};
    if (!in_globals) page.insert(page.end(), dicts.begin(), dicts.end());
    page.push_back({3, 6, {2}, 1, false, text_region_data(PW, PH, 0, 0, 0, exported, instances, t)});
    page.push_back({4, 49, {}, 1, false, {}});
    const Pixels expected = render_text_region(PW, PH, exported, instances, t);
    expect_round_trip("refagg-" + name, write_segments(page),
                      in_globals ? write_segments(dicts) : std::vector<std::uint8_t>{}, expected, peer);
}

std::vector<Pixels> sorted_inputs(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Pixels> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(shape(5 + rng() % 12, 7 + rng() % 10, rng));
    std::stable_sort(out.begin(), out.end(), [](const Pixels& a, const Pixels& b) {
        return a.height != b.height ? a.height < b.height : a.width < b.width;
    });
    return out;
}

// Both codings, both refinement templates, refinements only, aggregates
// only and mixtures; symbol counts that make the Huffman IDs 1, 2 and 3
// bits long.
TEST(Jbig2RefinementAggregate, RoundTrips) {
    struct Row {
        const char* name;
        std::size_t inputs, symbols;
        Mix mix;
    };
    const Row rows[] = {
        {"one input one refinement", 1, 1, {3, 2}},  // 2 known symbols: 1-bit IDs
        {"refinements only", 3, 2, {3, 2}},          // 5 known symbols: 3-bit IDs
        {"aggregates of two", 3, 6, {0, 2}},
        {"aggregates of two to five", 4, 9, {0, 5}},
        {"mixed", 5, 12, {1, 4}},
        {"mostly refinements", 2, 10, {2, 3}},
    };
    std::uint32_t seed = 7;
    for (const Row& r : rows)
        for (bool huffman : {false, true})
            for (bool rtemplate : {false, true}) {
                ++seed;
                const auto inputs = sorted_inputs(r.inputs, seed);
                std::vector<Pixels> symbols;
                const auto d = refagg_dictionary(inputs, r.symbols, r.mix, huffman, rtemplate, seed, symbols);
                const std::string name =
                    std::string(r.name) + (huffman ? " huffman" : " arith") + (rtemplate ? " T1" : " T0");
                // jbig2dec 0.19 agrees on arithmetic refinements and on
                // aggregates with refinement template 1. It decodes the
                // Huffman refinements to other pixels (as it does in
                // Huffman text regions, symbol_text_test.cpp) and refuses
                // aggregates with template 0 ("adaptive template pixel is
                // out of field", for the nominal pixels too); poppler's
                // decoder gives up on the same streams. Our decoder and
                // the encoder follow T.88 6.5.8.2 and Table 17 there.
                const bool peer = !huffman && (rtemplate || r.mix.refinements == 3);
                round_trip(name, inputs, symbols, d, seed % 3 == 0, peer);
            }
}

// Decodes a stream of a page and the given dictionary segment.
std::optional<DecodeError> error_of(const std::vector<std::uint8_t>& dictionary) {
    const auto stream = write_segments({{0, 48, {}, 1, false, page_information(20, 20, 0)},
                                        {1, 0, {}, 1, false, dictionary},
                                        {2, 49, {}, 1, false, {}}});
    auto image = folivane_jbig2::Image::new_embedded(stream, std::nullopt);
    if (!image) return image.error();
    auto page = image->decode_page();
    if (page) return std::nullopt;
    return page.error();
}

// The header of a dictionary without input symbols: flags, AT bytes,
// one exported and one new symbol.
std::vector<std::uint8_t> header(bool huffman, unsigned exported = 1, unsigned fresh = 1) {
    std::vector<std::uint8_t> d = {0x10, static_cast<std::uint8_t>(0x02 | (huffman ? 1 : 0))};  // SDRTEMPLATE 1
    // Room for the whole header first: growing a two-byte vector by an
    // inserted list makes g++ 12 warn of a copy out of bounds that is none.
    d.reserve(18);
    if (!huffman) d.insert(d.end(), {3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE});
    for (auto b : u32(exported)) d.push_back(b);
    for (auto b : u32(fresh)) d.push_back(b);
    return d;
}

TEST(Jbig2RefinementAggregate, OnlySymbolRefinedHasNothingToReferTo) {
    std::mt19937 rng(3);
    const Pixels s = shape(4, 4, rng);
    for (bool huffman : {false, true}) {
        SCOPED_TRACE(huffman ? "huffman" : "arith");
        DictionaryOptions d;
        d.huffman = huffman;
        d.refagg = true;
        d.refinement_template = true;
        Instance in;
        in.id = 0;
        d.refagg_coding = {{in}};
        const auto dict = encode_dictionary({s}, d);
        EXPECT_EQ(error_of(dict.data), DecodeError(SymbolError::IdOutOfRange));
    }
    // Huffman: one ID bit is read although SBSYMCODELEN is 0. HCDH 4 (7
    // bits of B.4), DW 1 (2 bits of B.2) and REFAGGNINST 1 (5 bits of B.1)
    // leave two bits: with the ID bit taken, RDX takes the second and RDY
    // finds no data.
    BitWriter w;
    EncTable::standard(4).put(w, 4);
    EncTable::standard(2).put(w, 1);
    EncTable::standard(1).put(w, 1);
    w.bits(0, 2);
    auto data = header(true);
    const auto bits = w.finish();
    ASSERT_EQ(bits.size(), 2u);
    data.insert(data.end(), bits.begin(), bits.end());
    EXPECT_EQ(error_of(data), DecodeError::unexpected_eof());
    // One more byte of zeros: ID 0, RDX 0, RDY 0, and then the reference.
    data.push_back(0);
    EXPECT_EQ(error_of(data), DecodeError(SymbolError::IdOutOfRange));
}

// Huffman refinement IDs are max(1, SBSYMCODELEN) bits: 3 for 5 known
// symbols, 1 for 2 and for 1. A refinement of input symbol k, read with a
// wrong length, would refer to another symbol (or none).
TEST(Jbig2RefinementAggregate, HuffmanIdLengths) {
    struct Row {
        std::size_t inputs;
        std::uint32_t id;
    };
    for (const Row r : {Row{4, 3}, Row{1, 0}, Row{4, 2}}) {
        SCOPED_TRACE(r.inputs);
        const auto inputs = sorted_inputs(r.inputs, 40 + static_cast<std::uint32_t>(r.inputs));
        std::mt19937 rng(1);
        const Pixels target = near(inputs[r.id], inputs[r.id].width, inputs[r.id].height, 0, 0, rng);
        DictionaryOptions d;
        d.huffman = true;
        d.refagg = true;
        d.inputs = inputs;
        d.num_input = inputs.size();
        Instance in;
        in.id = r.id;
        d.refagg_coding = {{in}};
        round_trip("huffman id of " + std::to_string(r.inputs + 1), inputs, {target}, d, false, false);
    }
}

TEST(Jbig2RefinementAggregate, Errors) {
    std::mt19937 rng(5);
    const auto inputs = sorted_inputs(2, 9);
    const Pixels s = shape(6, 8, rng);
    auto coded = [&](bool huffman, std::vector<Instance> coding, std::vector<Pixels> symbols) {
        DictionaryOptions d;
        d.huffman = huffman;
        d.refagg = true;
        d.inputs = inputs;
        d.num_input = inputs.size();
        d.refagg_coding.assign(symbols.size(), coding);
        return encode_dictionary(symbols, d).data;
    };
    // Inputs of the dictionary under test come from a first one.
    auto with_inputs = [&](const std::vector<std::uint8_t>& dictionary) -> std::optional<DecodeError> {
        DictionaryOptions plain;
        const auto first = encode_dictionary(inputs, plain);
        const auto stream = write_segments({{0, 48, {}, 1, false, page_information(20, 20, 0)},
                                            {1, 0, {}, 1, false, first.data},
                                            {2, 0, {1}, 1, false, dictionary},
                                            {3, 49, {}, 1, false, {}}});
        auto image = folivane_jbig2::Image::new_embedded(stream, std::nullopt);
        auto page = image->decode_page();
        if (page) return std::nullopt;
        return page.error();
    };
    Instance later;  // names the symbol being decoded (input count + 0)
    later.id = 2;
    Instance ok0, ok1;
    ok0.id = 0;
    ok1.id = 1;
    ok1.x = 2;
    for (bool huffman : {false, true}) {
        SCOPED_TRACE(huffman ? "huffman" : "arith");
        EXPECT_EQ(with_inputs(coded(huffman, {later}, {s})), DecodeError(SymbolError::IdOutOfRange));
        // An aggregate instance of a symbol not decoded yet, although the
        // Huffman ID table has a code for it.
        EXPECT_EQ(with_inputs(coded(huffman, {ok0, later}, {s})), DecodeError(SymbolError::IdOutOfRange));
        EXPECT_EQ(with_inputs(coded(huffman, {ok0, ok1}, {render_aggregate(6, 8, inputs, {ok0, ok1})})), std::nullopt);
    }
    // REFAGGNINST 0 and OOB (arithmetic), and an aggregate of more
    // instances than 32 per data byte.
    {
        MqEncoder enc;
        std::vector<std::uint8_t> iadh, iadw, iaai;
        encode_integer(enc, iadh, 8);
        encode_integer(enc, iadw, 6);
        encode_integer(enc, iaai, 0);
        auto zero = header(false);
        const auto c = enc.finish();
        zero.insert(zero.end(), c.begin(), c.end());
        EXPECT_EQ(error_of(zero), DecodeError(SymbolError::MalformedDictionary));
    }
    {
        MqEncoder enc;
        std::vector<std::uint8_t> iadh, iadw, iaai;
        encode_integer(enc, iadh, 8);
        encode_integer(enc, iadw, 6);
        encode_integer(enc, iaai, std::nullopt);
        auto oob = header(false);
        const auto c = enc.finish();
        oob.insert(oob.end(), c.begin(), c.end());
        EXPECT_EQ(error_of(oob), DecodeError(SymbolError::UnexpectedOob));
    }
    {
        BitWriter w;
        EncTable::standard(4).put(w, 8);
        EncTable::standard(2).put(w, 6);
        EncTable::standard(1).put(w, 100000);
        auto many = header(true);
        const auto bits = w.finish();
        many.insert(many.end(), bits.begin(), bits.end());
        EXPECT_EQ(error_of(many), DecodeError(SymbolError::InstancesExceedData));
    }
    // Huffman refinement whose BMSIZE block reaches past the data.
    {
        BitWriter w;
        EncTable::standard(4).put(w, 8);
        EncTable::standard(2).put(w, 6);
        EncTable::standard(1).put(w, 1);
        w.bits(0, 2);  // 2 inputs and 1 new symbol: 2-bit IDs
        EncTable::standard(15).put(w, 0);
        EncTable::standard(15).put(w, 0);
        EncTable::standard(1).put(w, 200);
        auto past = header(true);
        const auto bits = w.finish();
        past.insert(past.end(), bits.begin(), bits.end());
        past.insert(past.end(), 20, 0);
        EXPECT_EQ(with_inputs(past), DecodeError::unexpected_eof());
    }
    // A refinement target wider than 65535.
    {
        MqEncoder enc;
        std::vector<std::uint8_t> iadh, iadw, iaai, iaid, iardx, iardy;
        encode_integer(enc, iadh, 8);
        encode_integer(enc, iadw, 70000);
        encode_integer(enc, iaai, 1);
        encode_symbol_id(enc, iaid, 0, 2);  // 2 inputs and 1 new symbol
        encode_integer(enc, iardx, 0);
        encode_integer(enc, iardy, 0);
        auto wide = header(false);
        const auto c = enc.finish();
        wide.insert(wide.end(), c.begin(), c.end());
        EXPECT_EQ(with_inputs(wide), DecodeError(OverflowError::ImageTooLarge));
    }
}

// Pages coded as lossy text encoders code them: near matches become
// refined instances of one symbol.
TEST(Jbig2RefinementAggregate, LossyTextPages) {
    Pixels page(260, 120);
    std::mt19937 rng(17);
    const auto glyphs = sorted_inputs(6, 3);
    for (std::uint32_t top = 4; top + 20 < page.height; top += 22)
        for (std::uint32_t x = 3; x + 20 < page.width;) {
            const Pixels& g = glyphs[rng() % glyphs.size()];
            for (std::uint32_t j = 0; j < g.height; ++j)
                for (std::uint32_t i = 0; i < g.width; ++i)
                    if (g.at(i, j) ^ (rng() % 23 == 0)) page.set(x + i, top + j, 1);
            x += g.width + 3;
        }
    for (bool huffman : {false, true}) {
        const auto coded = encode_symbol_page(page, huffman, true);
        EXPECT_LT(coded.symbols, coded.instances);
        // jbig2dec 0.19 reads no Huffman refinement like T.88 (see the
        // refined Huffman text regions of symbol_text_test.cpp).
        expect_round_trip(std::string("lossy text ") + (huffman ? "huffman" : "arith"), coded.stream, coded.globals,
                          page, !huffman);
    }
}

}  // namespace

}  // namespace refagg_test
