/*
 * Feeds the ASCIIHex, ASCII85 and run-length decoders from tables that pair an input with its
 * exact output, or with no output where decoding must fail. Text inputs go through bytes_of and
 * come back through text_of, so a row can be written as a string. The ASCII85 cases also watch the
 * leniency events, since an input can decode and still be recorded as damaged. The last test
 * checks the output limit through the size reported when a decoder stops.
 */
#include <gtest/gtest.h>

#include "folivane_support/log.hpp"
#include "pdf_syntax/filter/ascii_85.hpp"
#include "pdf_syntax/filter/ascii_hex.hpp"
#include "pdf_syntax/filter/run_length.hpp"
#include "test_util.hpp"

namespace text_filters_test {

namespace ahx = pdf_syntax::filter::ascii_hex;
namespace a85 = pdf_syntax::filter::ascii_85;
namespace rl = pdf_syntax::filter::run_length;
using filter_test::bytes_of;
using filter_test::Events;
using pdf_syntax::filter::DecodeStop;
using pdf_syntax::filter::OutputLimit;

namespace {
struct TextCase {
    std::string input;
    std::optional<std::string> output;  // none: the decode fails
    // Read by the ASCII85 test alone; a row that leaves it out there expects no event.
    bool event = false;
};
}  // namespace

// An odd last digit is the high half of a byte whose low half is zero, so 4 gives 0x40, the
// character @. What follows the > does not matter, yet a bad character before it fails the whole
// decode.
TEST(AsciiHex, DecodesPairsSkipsWhiteSpaceAndStopsAtTheEndMarker) {
    const TextCase cases[] = {
        {"", ""},
        {">", ""},
        {"48656C6C6F>", "Hello"},
        {"48 65\n6c 6C6F >", "Hello"},
        {"4 1>", "A"},
        {"4", "@"},
        {"4>", "@"},
        {"41>zz", "A"},
        {std::string("4\0"
                     "1\t\f\r>",
                     7),
         "A"},
        {"4G>", std::nullopt},
        {"41 42 #>", std::nullopt},
        {"41\x0b"
         "42",
         std::nullopt},  // vertical tab is not PDF white space
    };
    for (const auto& c : cases) {
        const auto r = ahx::decode(bytes_of(c.input));
        if (c.output) {
            ASSERT_TRUE(r) << c.input;
            EXPECT_EQ(filter_test::text_of(*r), *c.output) << c.input;
        } else {
            EXPECT_FALSE(r) << c.input;
        }
    }
}

// A final group of n digits gives n - 1 bytes, so !! gives one. A lone digit holds no whole byte:
// it is dropped and recorded, also when a z cuts the group, as in !z!!!!!, where 4 + 4 bytes
// remain.
TEST(Ascii85, DecodesGroupsFinalGroupsAndZ) {
    const std::string z4(4, '\0');
    const TextCase cases[] = {
        {"", ""},
        {"~>", ""},
        {"z", z4},
        {"!!!!!", z4},
        {"s8W-!", "\xFF\xFF\xFF\xFF"},
        {"s8W-\"", std::nullopt},  // worth 2^32
        {"uuuuu", std::nullopt},
        {"!!", std::string(1, '\0')},
        {"!!!!!!", z4, true},
        {"!!z", std::string(5, '\0')},
        {"!z!!!!!", std::string(8, '\0'), true},
        {"!!!!!~garbage", z4},
        {"v", std::nullopt},
        {"87cURD]i,\"Ebo80~>", "Hello World!"},
        {"87cUR D]i,\n\"Ebo80", "Hello World!"},
        {"!!!!#", std::string("\0\0\0\x02", 4)},
        {"\x7f", std::nullopt},
    };
    for (const auto& c : cases) {
        Events events;
        const auto r = a85::decode(bytes_of(c.input));
        if (c.output) {
            ASSERT_TRUE(r) << c.input;
            EXPECT_EQ(filter_test::text_of(*r), *c.output) << c.input;
        } else {
            EXPECT_FALSE(r) << c.input;
        }
        // codes() empties the collector, so it is called once and its result kept for both checks.
        const auto codes = events.codes();
        EXPECT_EQ(!codes.empty(), c.event) << c.input;
        if (c.event) {
            EXPECT_EQ(codes.front(), "ASCII85_LENIENT_PARTIAL");
        }
    }
}

TEST(RunLength, DecodesRunsAndAcceptsAMissingEndOfData) {
    using V = std::vector<std::uint8_t>;
    // A length byte n below 128 copies the next n + 1 bytes, and one above 128 repeats the next
    // byte 257 - n times: 255 gives 2 copies, 129 gives 128.
    struct Case {
        V input;
        std::optional<V> output;
    };
    const Case cases[] = {
        {{128}, V{}},
        {{0, 65, 128}, V{65}},
        {{255, 120, 128}, V{120, 120}},
        {{129, 120, 128}, V(128, 120)},
        {{1, 65, 66, 254, 67, 128, 9}, V{65, 66, 67, 67, 67}},  // bytes after 128 are ignored
        // Without the end-of-data byte the end of the input ends the data.
        {{0, 65}, V{65}},
        {{255, 120}, V{120, 120}},
        {{0, 65, 5, 66}, V{65}},  // a cut literal run is dropped
        {{255}, std::nullopt},    // a repeated run without its byte
        {{0, 65, 200}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto r = rl::decode(c.input);
        if (c.output) {
            ASSERT_TRUE(r) << ::testing::PrintToString(c.input);
            EXPECT_EQ(*r, *c.output) << ::testing::PrintToString(c.input);
        } else {
            EXPECT_FALSE(r) << ::testing::PrintToString(c.input);
        }
    }
}

TEST(TextFilters, StopAsSoonAsTheOutputPassesTheCallerLimit) {
    // 1000 repeated runs of 128 bytes: 128,000 bytes from 2,000.
    std::vector<std::uint8_t> runs;
    for (int i = 0; i < 1000; ++i) runs.insert(runs.end(), {129, 7});
    auto r = rl::decode(runs, OutputLimit{1000});
    ASSERT_FALSE(r);
    // Seven runs make 896 bytes and the eighth makes 1024, the first total above 1000. The next
    // check shows that a limit equal to the output size still passes.
    EXPECT_EQ(r.error(), DecodeStop::over_limit(1024, 1000));
    ASSERT_TRUE(rl::decode(runs, OutputLimit{128000}));

    const std::string zs(1000, 'z');
    const auto z = a85::decode(bytes_of(zs), OutputLimit{10});
    ASSERT_FALSE(z);
    // A z is worth four bytes, so the third one takes the output from 8 to 12, past 10.
    EXPECT_EQ(z.error(), DecodeStop::over_limit(12, 10));
    EXPECT_FALSE(ahx::decode(bytes_of("414243"), OutputLimit{2}));
    EXPECT_TRUE(ahx::decode(bytes_of("414243"), OutputLimit{3}));
}

}  // namespace text_filters_test
