// Bad symbol dictionaries, text regions and code tables: each error these
// segments raise, from a crafted stream; the bounds on loops that damaged
// arithmetic data could keep going; what the budget refuses.
#include <gtest/gtest.h>

#include <string>

#include "encoder/symbol_encoder.hpp"
#include "helpers.hpp"

namespace symbol_errors_test {

namespace {

using namespace jbig2_test;
using folivane_jbig2::DecodeError;
using folivane_jbig2::HuffmanError;
using folivane_jbig2::OverflowError;
using folivane_jbig2::SegmentError;
using folivane_jbig2::SymbolError;

std::vector<Pixels> shapes(std::size_t n) {
    std::vector<Pixels> out;
    for (std::size_t i = 0; i < n; ++i) {
        Pixels p(static_cast<std::uint32_t>(5 + i), static_cast<std::uint32_t>(7 + i % 2));
        for (std::uint32_t y = 0; y < p.height; ++y) p.set(static_cast<std::uint32_t>(y % p.width), y, 1);
        out.push_back(p);
    }
    return out;
}

std::vector<std::uint8_t> stream_of(std::vector<SegmentOut> segments) {
    segments.insert(segments.begin(), {0, 48, {}, 1, false, page_information(64, 32, 0)});
    segments.push_back({200, 49, {}, 1, false, {}});
    return write_segments(segments);
}

// An arithmetic text region header (no refinement) followed by `coded`.
std::vector<std::uint8_t> arith_region(std::uint32_t instances, unsigned log_strips,
                                       const std::vector<std::uint8_t>& coded) {
    auto d = region_info(64, 32, 0, 0, 0);
    const unsigned flags = log_strips << 2;
    d.push_back(static_cast<std::uint8_t>(flags >> 8));
    d.push_back(static_cast<std::uint8_t>(flags));
    for (auto b : u32(instances)) d.push_back(b);
    d.insert(d.end(), coded.begin(), coded.end());
    return d;
}

// The coded bytes of integers in the IADT contexts, then OOB or values in
// the IAFS ones.
std::vector<std::uint8_t> integers(std::vector<std::optional<std::int32_t>> dts,
                                   std::vector<std::optional<std::int32_t>> fs = {}) {
    MqEncoder enc;
    std::vector<std::uint8_t> iadt, iafs;
    for (auto v : dts) encode_integer(enc, iadt, v);
    for (auto v : fs) encode_integer(enc, iafs, v);
    return enc.finish();
}

// A Huffman text region over `symbols` with no instances written, its last
// (coded) byte replaced by `bits`.
std::vector<std::uint8_t> huffman_region(const std::vector<Pixels>& symbols, TextOptions t, const std::string& bits,
                                         std::uint32_t declared) {
    t.huffman = true;
    t.declared_instances = declared;
    auto d = text_region_data(64, 32, 0, 0, 0, symbols, {}, t);
    d.pop_back();  // DT0 = 1: the single code "0" of B.11
    BitWriter w;
    for (char c : bits) w.bits(c == '1', 1);
    const auto tail = w.finish();
    d.insert(d.end(), tail.begin(), tail.end());
    return d;
}

TEST(Jbig2SymbolErrors, EachErrorFromACraftedStream) {
    const auto syms = shapes(3);
    DictionaryOptions arith;
    const auto dict = encode_dictionary(syms, arith);
    std::vector<Pixels> exported;
    for (auto k : dict.exported) exported.push_back(syms[k]);
    DictionaryOptions huff;
    huff.huffman = true;
    const auto hdict = encode_dictionary(syms, huff);

    auto patched = [](std::vector<std::uint8_t> d, std::size_t at, std::uint32_t v) {
        const auto b = u32(v);
        std::copy(b.begin(), b.end(), d.begin() + static_cast<std::ptrdiff_t>(at));
        return d;
    };
    // Arithmetic dictionary: flags 2, AT 8, SDNUMEXSYMS at 10, SDNUMNEWSYMS at 14.
    auto flags = [](std::vector<std::uint8_t> d, std::uint16_t f) {
        d[0] = static_cast<std::uint8_t>(f >> 8);
        d[1] = static_cast<std::uint8_t>(f);
        return d;
    };
    std::vector<Instance> three = {{0, 1, 1, {}, 0, 0}, {1, 20, 1, {}, 0, 0}, {2, 40, 1, {}, 0, 0}};
    std::vector<Pixels> one_more = exported;
    one_more.push_back(exported[0]);
    std::vector<Instance> beyond = {{3, 1, 1, {}, 0, 0}};
    TextOptions plain;
    TextOptions fs2;
    fs2.selections[0] = 2;
    TextOptions custom_fs;
    custom_fs.selections[0] = 3;
    custom_fs.custom = {CodeTable{false, 2, 2, 1, 2, {{1, 0}}, 2, 2, 0}};  // for the encoder only
    DictionaryOptions input_claimed = arith;
    input_claimed.num_input = 2;
    input_claimed.exported = {true, true, true, true, true};
    DictionaryOptions wants_contexts = arith;
    std::vector<std::uint8_t> contexts(65536, 0);
    wants_contexts.contexts_in = &contexts;
    DictionaryOptions keeps_small = arith;
    keeps_small.template_ = 2;
    std::vector<std::uint8_t> kept;
    keeps_small.contexts_out = &kept;
    CodeTable too_long{false, 6, 1, 0, 1, {{33, 0}}, 1, 2, 0};
    CodeTable dt_oob{true, 2, 2, 1, 2, {{1, 0}}, 3, 3, 2};  // 1: "0", OOB: "10"

    struct Row {
        std::string name;
        std::vector<SegmentOut> segments;
        DecodeError error;
    };
    const std::vector<Row> rows = {
        {"SDHUFFDH 2", {{1, 0, {}, 1, false, flags(hdict.data, 0x0009)}}, HuffmanError::InvalidSelection},
        {"SDHUFFDW 2", {{1, 0, {}, 1, false, flags(hdict.data, 0x0021)}}, HuffmanError::InvalidSelection},
        {"custom DH without a table", {{1, 0, {}, 1, false, flags(hdict.data, 0x000D)}}, HuffmanError::MissingTable},
        {"custom aggregate table unused, none given",
         {{1, 0, {}, 1, false, flags(dict.data, 0x0080)}},
         HuffmanError::MissingTable},
        {"SBHUFFFS 2",
         {{1, 0, {}, 1, false, hdict.data}, {2, 6, {1}, 1, false, huffman_region(exported, fs2, "", 0)}},
         HuffmanError::InvalidSelection},
        {"custom FS without a table",
         {{1, 0, {}, 1, false, hdict.data}, {2, 6, {1}, 1, false, huffman_region(exported, custom_fs, "", 0)}},
         HuffmanError::MissingTable},
        {"OOB for DT",
         {{1, 0, {}, 1, false, hdict.data},
          {2, 53, {}, 1, false, dt_oob.segment_data()},
          [&] {
              TextOptions t;
              t.selections[2] = 3;
              t.custom = {dt_oob};
              // DT0 = 1 is "0"; then OOB for the first strip's DT.
              auto d = huffman_region(exported, t, "010", 1);
              return SegmentOut{3, 6, {1, 2}, 1, false, d};
          }()},
         HuffmanError::UnexpectedOob},
        {"prefix length 33", {{1, 53, {}, 1, false, too_long.segment_data()}}, HuffmanError::CodeTooLong},
        {"over-subscribed symbol ID lengths",
         {{1, 0, {}, 1, false, hdict.data},
          {2,
           6,
           {1},
           1,
           false,
           [&] {
               TextOptions t;
               t.code_lengths = {1, 1, 2};  // "00" runs through the leaf "0"
               return huffman_region(exported, t, "", 0);
           }()}},
         HuffmanError::CodeConflict},
        {"symbol ID lengths end early",
         {{1, 0, {}, 1, false, hdict.data},
          {2,
           6,
           {1},
           1,
           false,
           [&] {
               auto d = huffman_region(exported, plain, "", 0);
               d.resize(d.size() - 4);  // inside the 35 run-code lengths
               return d;
           }()}},
         HuffmanError::InvalidCode},
        {"export count", {{1, 0, {}, 1, false, patched(dict.data, 10, 2)}}, SymbolError::ExportCountMismatch},
        {"more symbols than declared",
         {{1, 0, {}, 1, false, patched(patched(dict.data, 10, 1), 14, 1)}},
         SymbolError::CountExceeded},
        {"export run past the symbols",
         {{1, 0, {}, 1, false, encode_dictionary(syms, input_claimed).data}},
         SymbolError::IdOutOfRange},
        {"contexts used, none retained",
         {{1, 0, {}, 1, false, encode_dictionary(syms, wants_contexts).data}},
         SymbolError::MalformedDictionary},
        {"retained contexts too small",
         {{1, 0, {}, 1, false, encode_dictionary(syms, keeps_small).data},
          {2,
           0,
           {1},
           1,
           false,
           [&] {
               DictionaryOptions o = arith;
               o.contexts_in = &contexts;
               return encode_dictionary(syms, o).data;
           }()}},
         SymbolError::MalformedDictionary},
        {"65536 exported symbols",
         {{1, 0, {}, 1, false, patched(dict.data, 10, 65536)}},
         OverflowError::TooManySymbols},
        {"65536 new symbols", {{1, 0, {}, 1, false, patched(dict.data, 14, 65536)}}, OverflowError::TooManySymbols},
        {"instances beyond the count",
         {{1, 0, {}, 1, false, dict.data},
          {2,
           6,
           {1},
           1,
           false,
           [&] {
               TextOptions t;
               t.ref_corner = 1;  // top left: T is y, one strip for all three
               t.declared_instances = 2;
               return text_region_data(64, 32, 0, 0, 0, exported, three, t);
           }()}},
         SymbolError::CountExceeded},
        {"symbol ID beyond the symbols",
         {{1, 0, {}, 1, false, dict.data},
          {2, 6, {1}, 1, false, text_region_data(64, 32, 0, 0, 0, one_more, beyond, plain)}},
         SymbolError::IdOutOfRange},
        {"OOB for the first DT",
         {{1, 6, {}, 1, false, arith_region(1, 0, integers({std::nullopt}))}},
         SymbolError::UnexpectedOob},
        {"OOB for the first S",
         {{1, 6, {}, 1, false, arith_region(1, 0, integers({0, 0}, {std::nullopt}))}},
         SymbolError::UnexpectedOob},
        {"DT times strips overflows",
         {{1, 6, {}, 1, false, arith_region(1, 3, integers({1 << 29}))}},
         SymbolError::StripOverflow},
        {"first DT the smallest value",
         {{1, 6, {}, 1, false, arith_region(1, 0, integers({INT32_MIN}))}},
         OverflowError::CoordinateOverflow},
        {"strip T overflows",
         {{1, 6, {}, 1, false, arith_region(1, 0, integers({-INT32_MAX, 2}))}},
         OverflowError::CoordinateOverflow},
        {"region 65536 wide",
         {{1,
           6,
           {},
           1,
           false,
           [] {
               auto d = arith_region(0, 0, integers({0}));
               const auto w = u32(65536);
               std::copy(w.begin(), w.end(), d.begin());
               return d;
           }()}},
         OverflowError::ImageTooLarge},
        // Huffman coded data that is empty: reading DT would fail with
        // UnexpectedEof; the count is refused first.
        {"instances above 32 x data length",
         {{1, 0, {}, 1, false, hdict.data},
          {2,
           6,
           {1},
           1,
           false,
           [&] {
               auto d = huffman_region(exported, plain, "", 0);
               const auto n = u32(static_cast<std::uint32_t>(32 * d.size() + 1));
               std::copy(n.begin(), n.end(), d.begin() + 21);
               return d;
           }()}},
         SymbolError::InstancesExceedData},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto stream = stream_of(r.segments);
        auto image = folivane_jbig2::Image::new_embedded(stream, std::nullopt);
        ASSERT_TRUE(image);
        auto page = image->decode_page();
        ASSERT_FALSE(page);
        EXPECT_EQ(page.error(), r.error) << int(page.error().kind()) << " " << int(page.error().detail());
    }
}

}  // namespace

namespace {

// An arithmetic dictionary header (template 0, nominal AT) and `coded`.
std::vector<std::uint8_t> arith_dictionary(std::uint32_t exported, std::uint32_t fresh,
                                           const std::vector<std::uint8_t>& coded) {
    std::vector<std::uint8_t> d = {0, 0};
    for (const At& a : nominal_at(0)) {
        d.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(a.x)));
        d.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(a.y)));
    }
    for (auto b : u32(exported)) d.push_back(b);
    for (auto b : u32(fresh)) d.push_back(b);
    d.insert(d.end(), coded.begin(), coded.end());
    return d;
}

// Ten empty height classes (HCDH 0, DW OOB) leave the contexts so that the
// 0xFF bytes read past the end go on giving empty classes; a hundred
// export runs of 0 do the same for the export flags. Without a bound
// neither loop would end.
TEST(Jbig2SymbolErrors, DamagedArithmeticDataEndsTheLoops) {
    MqEncoder classes;
    std::vector<std::uint8_t> iadh, iadw;
    for (int i = 0; i < 10; ++i) {
        encode_integer(classes, iadh, 0);
        encode_integer(classes, iadw, std::nullopt);
    }
    MqEncoder runs;
    std::vector<std::uint8_t> iaex;
    for (int i = 0; i < 100; ++i) encode_integer(runs, iaex, 0);
    const auto input = encode_dictionary(shapes(1), {});
    const std::vector<std::vector<SegmentOut>> streams = {
        {{1, 0, {}, 1, false, arith_dictionary(1, 1, classes.finish())}},
        {{1, 0, {}, 1, false, input.data}, {2, 0, {1}, 1, false, arith_dictionary(0, 0, runs.finish())}},
    };
    for (const auto& segments : streams) {
        const auto stream = stream_of(segments);
        auto image = folivane_jbig2::Image::new_embedded(stream, std::nullopt);
        ASSERT_TRUE(image);
        auto page = image->decode_page();
        ASSERT_FALSE(page);
        EXPECT_EQ(page.error(), DecodeError(SymbolError::MalformedDictionary));
    }
}

// The symbols a text region refers to are charged before the list is
// made: a region naming one dictionary many times is refused by the budget
// instead of allocating the list.
TEST(Jbig2SymbolErrors, GatheredSymbolsAreCharged) {
    const auto dict = encode_dictionary(shapes(3), {});
    std::vector<std::uint32_t> refs(60000, 1);
    TextOptions t;
    const auto stream = stream_of(
        {{1, 0, {}, 1, false, dict.data}, {2, 6, refs, 1, false, text_region_data(64, 32, 0, 0, 0, shapes(3), {}, t)}});
    auto image = folivane_jbig2::Image::new_embedded(stream, std::nullopt);
    ASSERT_TRUE(image);
    // 180,000 symbol references of 8 bytes against a 1 MiB budget.
    auto page = image->decode_page(std::uint64_t{1} << 20);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error(), DecodeError(OverflowError::ImageTooLarge));
}

}  // namespace

namespace {

// Symbols, exported copies, collective bitmaps and the IAID array are
// charged: the peak of a decode is enough, one byte less is refused; and
// the peak covers at least the exported copies of both dictionaries.
TEST(Jbig2SymbolErrors, SymbolsStayWithinTheBudget) {
    std::vector<Pixels> big;
    for (int i = 0; i < 4; ++i) big.push_back(Pixels(300, 200 + static_cast<std::uint32_t>(i)));
    DictionaryOptions huffman;
    huffman.huffman = true;
    const auto first = encode_dictionary(big, huffman);
    const auto second = encode_dictionary(big, {});
    std::vector<Pixels> exported;
    for (auto k : second.exported) exported.push_back(big[k]);
    TextOptions t;
    const auto stream = stream_of({{1, 0, {}, 1, false, first.data},
                                   {2, 0, {}, 1, false, second.data},
                                   {3, 6, {1, 2}, 1, false, text_region_data(64, 32, 0, 0, 0, exported, {}, t)}});
    auto image = folivane_jbig2::Image::new_embedded(stream, std::nullopt);
    ASSERT_TRUE(image);
    folivane_jbig2::DecoderContext context;
    ASSERT_TRUE(folivane_jbig2::decode_segments(image->segments(), image->stripe_height(), context));
    const std::uint64_t peak = context.budget.peak();
    // Two dictionaries of four 300 x 200 symbols (10 words a row), kept.
    EXPECT_GE(peak, 2u * 4 * 10 * 200 * 4);
    EXPECT_TRUE(image->decode_page(peak));
    const auto over = image->decode_page(peak - 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), DecodeError(OverflowError::ImageTooLarge));
}

}  // namespace

namespace {

// Refined instance bitmaps stay charged until their region ends: a region
// refining many large instances one after another is bounded by the budget
// like one holding them all (a short arithmetic segment can ask for
// thousands of them).
TEST(Jbig2SymbolErrors, RefinedInstancesAreChargedForTheRegion) {
    Pixels square(100, 100);
    for (std::uint32_t i = 0; i < 100; ++i) square.set(i, i, 1);
    const std::vector<Pixels> symbols = {square};
    const auto dict = encode_dictionary(symbols, {});
    std::vector<Instance> instances;
    for (int i = 0; i < 200; ++i) {
        Instance in;
        in.x = (i % 10) * 6;
        in.y = (i / 10) % 4;
        in.refined = square;
        instances.push_back(in);
    }
    TextOptions t;
    t.refine = true;
    t.ref_corner = 1;
    const auto stream = stream_of({{1, 0, {}, 1, false, dict.data},
                                   {2, 6, {1}, 1, false, text_region_data(64, 32, 0, 0, 0, symbols, instances, t)}});
    auto image = folivane_jbig2::Image::new_embedded(stream, std::nullopt);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->decode_page());
    // 200 bitmaps of 4 words x 100 rows: 320,000 bytes over the region.
    auto small = image->decode_page(300000);
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error(), DecodeError(OverflowError::ImageTooLarge));
}

}  // namespace

}  // namespace symbol_errors_test
