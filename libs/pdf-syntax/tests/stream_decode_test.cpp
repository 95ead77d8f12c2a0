// Filter lists, parameter dictionaries and decoding of streams under the
// document's limits.
#include <gtest/gtest.h>

#include <folivane_test/pdf_builder.hpp>

#include "pdf_syntax/leniency.hpp"
#include "pdf_syntax/object/stream.hpp"
#include "test_util.hpp"

namespace stream_decode_test {

using namespace pdf_syntax;
using namespace std::literals;
using filter::DecodeFailure;
using filter::Filter;
using object::Stream;
using Kind = Filter::Kind;

namespace {

// Writes two digits per byte and closes with the end marker, so "H" becomes "48". The loop
// variable is unsigned because packed data contain bytes from 0x80 up, which as a signed char
// would give a negative index.
std::string hex(std::string_view data) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : data) {
        out += DIGITS[c >> 4];
        out += DIGITS[c & 15];
    }
    return out + ">";
}

// "<< ENTRIES /Length n >>\nstream\nDATA\nendstream".
std::string stream_text(std::string_view entries, std::string_view data) {
    return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", entries, data.size(), data);
}

// The context has no document, so the entries must be written directly; tests that need references
// build a document instead. Its limits are the ones the stream decodes under.
std::optional<Stream> stream_of(std::string_view entries, std::string_view data,
                                PdfLimits limits = PdfLimits::unlimited()) {
    return tu::read<Stream>(stream_text(entries, data), reader::ReaderContext::detached(false, limits));
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Two rows of three bytes under the PNG Up predictor: 1 2 3, then 2 3 4.
const std::string PNG_UP_ROWS = "\x02\x01\x02\x03\x02\x01\x01\x01"s;
// Each stored row starts with the tag 2 for Up, which adds the byte above. The first row has zeros
// above it and stays 1 2 3; the second stores 1 1 1, and adding the first row gives 2 3 4.
const std::string PNG_UP_DECODED = "\x01\x02\x03\x02\x03\x04"s;

}  // namespace

// A parameter dictionary must match the form of the filter entry. A single name takes a dictionary
// and ignores an array; an array of two filters takes an array and ignores a lone dictionary. The
// short parameter key wins over the long one when both are present. An unknown name is dropped and
// the names after it are kept, but an item that is not a name ends the list, so the hexadecimal
// filter after the 5 is missing.
TEST(StreamFilters, ListsAndParameters) {
    struct Case {
        std::string_view entries;
        std::vector<Kind> filters;
        // Per filter: the value of /Predictor in its parameters, 0 for none.
        std::vector<int> predictors;
        // False where the list holds something that cannot be applied. The filters that were
        // recognised are still listed in that case, so the list alone does not tell whether the
        // stream can be decoded.
        bool usable = true;
    } cases[] = {
        {"", {}, {}},
        {"/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 5 >>", {Kind::FlateDecode}, {12}},
        {"/Filter /Fl /DecodeParms [ << /Predictor 12 >> ]", {Kind::FlateDecode}, {0}},
        {"/Filter /FlateDecode /DP << /Predictor 11 >> /DecodeParms << /Predictor 12 >>", {Kind::FlateDecode}, {11}},
        {"/Filter [ /ASCII85Decode /FlateDecode ] /DecodeParms << /Predictor 12 >>",
         {Kind::Ascii85Decode, Kind::FlateDecode},
         {0, 0}},
        {"/Filter [ /ASCII85Decode /FlateDecode ] /DecodeParms [ null << /Predictor 12 >> ]",
         {Kind::Ascii85Decode, Kind::FlateDecode},
         {0, 12}},
        {"/Filter [ /AHx /LZW /RL ] /DecodeParms [ 5 << /Predictor 2 >> ]",
         {Kind::AsciiHexDecode, Kind::LzwDecode, Kind::RunLengthDecode},
         {0, 2, 0}},
        // A one-filter array with its parameters as a single dictionary.
        {"/Filter [ /FlateDecode ] /DecodeParms << /Predictor 12 >>", {Kind::FlateDecode}, {12}},
        {"/Filter [ ] /DecodeParms << /Predictor 12 >>", {}, {}},
        {"/Filter null", {}, {}},
        // The inline-image spellings.
        {"/F [ /AHx /Fl ] /DP [ null << /Predictor 10 >> ]", {Kind::AsciiHexDecode, Kind::FlateDecode}, {0, 10}},
        // Unknown names are left out with their parameters; the stream cannot be decoded.
        {"/Filter [ /Bogus /FlateDecode ] /DecodeParms [ << /A 1 >> << /Predictor 2 >> ]",
         {Kind::FlateDecode},
         {2},
         false},
        {"/Filter [ /FlateDecode 5 /ASCIIHexDecode ]", {Kind::FlateDecode}, {0}, false},
        {"/Filter /Bogus", {}, {}, false},
        {"/Filter 5", {}, {}, false},
    };
    for (const auto& c : cases) {
        // Built directly, as the inline-image reader builds streams.
        auto dict = tu::read<object::Dict>(fmt::format("<< {} >>", c.entries));
        ASSERT_TRUE(dict) << c.entries;
        auto s = std::optional<Stream>(Stream(SharedBytes::copy_of("x"), *dict, std::nullopt));
        ASSERT_EQ(s->filters().size(), c.filters.size()) << c.entries;
        // Both lists have the same length whatever the dictionary says, so one index serves both.
        // Filters without usable parameters get an entry in which no predictor is found, counted
        // as 0 below.
        ASSERT_EQ(s->filter_params().size(), c.filters.size()) << c.entries;
        for (std::size_t i = 0; i < c.filters.size(); ++i) {
            EXPECT_EQ(s->filters()[i].kind(), c.filters[i]) << c.entries << " #" << i;
            EXPECT_EQ(s->filter_params()[i].get<int>("Predictor").value_or(0), c.predictors[i]) << c.entries;
        }
        EXPECT_EQ(!s->unusable_filter().has_value(), c.usable) << c.entries;
    }
}

TEST(StreamFilters, ReferencesAreFollowed) {
    auto doc = tu::make_doc({
        {1, stream_text("/Filter 2 0 R /DecodeParms 3 0 R", folivane_test::flate(PNG_UP_ROWS))},
        {2, "/FlateDecode"},
        {3, "<< /Predictor 12 /Columns 3 >>"},
        {4, stream_text("/Filter [ 5 0 R /FlateDecode ] /DecodeParms 6 0 R", hex(folivane_test::flate(PNG_UP_ROWS)))},
        {5, "/ASCIIHexDecode"},
        {6, "[ null 3 0 R ]"},
    });
    // Object 1 refers to its filter name and its parameters. Object 4 goes further: one item of
    // its filter array is a reference, and its parameters are a reference to an array that itself
    // holds a reference. Both must end at the same six bytes, which also needs the column count
    // from object 3, as the rows are three bytes wide.
    for (int number : {1, 4}) {
        auto s = doc.xref.get<Stream>(tu::id(number));
        ASSERT_TRUE(s) << number;
        auto decoded = s->decoded();
        ASSERT_TRUE(decoded) << number;
        EXPECT_EQ(text_of(*decoded), PNG_UP_DECODED) << number;
    }
}

// Filters run in the order listed, each on the output of the one before. In the run-length case
// the byte 2 means that three bytes follow to be copied, and 0x80 ends the data. Its literal is
// split after the first escape because "abc" are hexadecimal digits too and would be taken into
// it.
TEST(StreamDecode, ChainsOfFilters) {
    const std::string flated = folivane_test::flate(PNG_UP_ROWS);
    struct Case {
        std::string entries;
        std::string data;
        std::string decoded;
    } cases[] = {
        {"", "raw bytes", "raw bytes"},
        {"/Filter /ASCIIHexDecode", hex("Hello"), "Hello"},
        {"/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 3 >>", flated, PNG_UP_DECODED},
        {"/Filter [ /ASCIIHexDecode /FlateDecode ] /DecodeParms [ null << /Predictor 12 /Columns 3 >> ]", hex(flated),
         PNG_UP_DECODED},
        {"/Filter [ /AHx /RL ]",
         hex("\x02"
             "abc\x80"s),
         "abc"},
        // Crypt without a Name, or named Identity, leaves the bytes as they are.
        {"/Filter /Crypt", "plain", "plain"},
        {"/Filter [ /Crypt /AHx ] /DecodeParms [ << /Name /Identity >> null ]", hex("plain"), "plain"},
    };
    for (const auto& c : cases) {
        auto s = stream_of(c.entries, c.data);
        ASSERT_TRUE(s) << c.entries;
        auto decoded = s->decoded();
        ASSERT_TRUE(decoded) << c.entries;
        EXPECT_EQ(text_of(*decoded), c.decoded) << c.entries;
        // Image decoding takes the same chain and works for streams that are not images. None of
        // these filters yields image details, so that part of the result stays empty.
        auto image = s->decoded_image({});
        ASSERT_TRUE(image);
        EXPECT_FALSE(image->image_data) << c.entries;
    }
}

TEST(StreamDecode, FailuresAndTheirWarnings) {
    struct Case {
        std::string entries;
        std::string data;
        DecodeFailure::Kind kind;
        std::string_view warning;  // empty: no "failed to apply filter" warning at all
    } cases[] = {
        {"/Filter /ASCIIHexDecode", "zz", DecodeFailure::Kind::StreamFilter, "failed to apply filter ascii_hex"},
        {"/Filter [ /AHx /A85 ]", hex("v"), DecodeFailure::Kind::StreamFilter, "failed to apply filter ascii_85"},
        {"/Filter /RunLengthDecode", "", DecodeFailure::Kind::StreamFilter, "failed to apply filter run-length"},
        {"/Filter /DCTDecode", "not a jpeg", DecodeFailure::Kind::ImageFilter, "failed to apply filter dct"},
        {"/Filter /JPXDecode", "not a jpx", DecodeFailure::Kind::ImageFilter, "failed to apply filter jpx"},
        {"/Filter /JBIG2Decode", "not jbig2", DecodeFailure::Kind::ImageFilter, ""},
        {"/Filter /Crypt /DecodeParms << /Name /StdCF >>", "x", DecodeFailure::Kind::StreamFilter,
         "failed to apply filter crypt"},
        {"/Filter /Crypt /DecodeParms << /Name 5 >>", "x", DecodeFailure::Kind::StreamFilter,
         "failed to apply filter crypt"},
        // A filter this library does not know is a failure, not raw data.
        {"/Filter /Bogus", "x", DecodeFailure::Kind::StreamFilter, "failed to apply filter Bogus"},
        {"/Filter [ /Bogus /AHx ]", hex("x"), DecodeFailure::Kind::StreamFilter, "failed to apply filter Bogus"},
        {"/Filter [ /AHx 5 /A85 ]", hex("x"), DecodeFailure::Kind::StreamFilter,
         "failed to apply filter Number(Number(Integer(5)))"},
    };
    for (const auto& c : cases) {
        // A new capture for each case keeps the warnings of earlier cases out of the count.
        folivane_support::log::ScopedCapture cap;
        auto s = stream_of(c.entries, c.data);
        ASSERT_TRUE(s) << c.entries;
        auto decoded = s->decoded();
        ASSERT_FALSE(decoded) << c.entries;
        EXPECT_EQ(decoded.error().kind, c.kind) << c.entries;
        // One warning per failed decode shows that the chain stops at the first failure. In the
        // second case the hexadecimal stage succeeds and turns the data into "v", which the next
        // filter rejects. Where the list holds an unknown name or a number, the warning names that
        // item, even if a known filter stands beside it.
        std::size_t apply_warnings = 0;
        for (const auto& r : cap->records())
            if (r.message.starts_with("failed to apply filter")) {
                ++apply_warnings;
                EXPECT_EQ(r.target, "pdf_syntax::filter");
                EXPECT_EQ(r.level, folivane_support::log::Level::Warn);
            }
        // The JBIG2 failure comes back as an image error without this warning, so callers cannot
        // rely on the log to notice it.
        if (c.warning.empty()) {
            EXPECT_EQ(apply_warnings, 0u) << c.entries;
        } else {
            EXPECT_EQ(apply_warnings, 1u) << c.entries;
            EXPECT_TRUE(cap->contains(c.warning)) << c.entries;
        }
    }
    // The stream is built and thrown away without being decoded, so this warning comes from
    // reading the filter list. It is separate from the one logged when a decode is attempted.
    folivane_support::log::ScopedCapture cap;
    (void)stream_of("/Filter /Bogus", "x");
    EXPECT_TRUE(cap->contains("unknown filter: Bogus"));
}

TEST(StreamDecode, SizeLimitPassesAtTheLimitAndFailsOneByteAbove) {
    const std::string payload(1000, 'a');
    struct Case {
        std::string entries;
        std::string data;
    } cases[] = {
        {"", payload},
        {"/Filter /FlateDecode", folivane_test::flate(payload)},
        {"/Filter [ /AHx /FlateDecode ]", hex(folivane_test::flate(payload))},
    };
    for (const auto& c : cases) {
        // The third limit is the decoded size in bytes; the other two are switched off so that
        // they cannot cause the result. The limit is inclusive: 1000 bytes pass under a limit of
        // 1000.
        auto at_limit = stream_of(c.entries, c.data, PdfLimits{PdfLimits::UNLIMITED, PdfLimits::UNLIMITED, 1000});
        ASSERT_TRUE(at_limit);
        auto ok = at_limit->decoded();
        ASSERT_TRUE(ok) << c.entries;
        EXPECT_EQ(ok->size(), 1000u);

        folivane_support::log::ScopedCapture cap;
        // The same data with a limit one byte lower. The limit applies to unfiltered data too,
        // although nothing has to be unpacked there.
        auto below = stream_of(c.entries, c.data, PdfLimits{PdfLimits::UNLIMITED, PdfLimits::UNLIMITED, 999});
        auto failed = below->decoded();
        ASSERT_FALSE(failed) << c.entries;
        EXPECT_EQ(failed.error().kind, DecodeFailure::Kind::StreamTooLarge);
        EXPECT_EQ(failed.error().limit, 999u);
        EXPECT_GT(failed.error().size, 999u);
        // More than 999 and at most 1000 leaves 1000 as the one accepted figure. The warning is
        // compared with the figure from the error, so log and error must agree.
        EXPECT_LE(failed.error().size, 1000u);
        EXPECT_TRUE(cap->contains(
            fmt::format("decoded stream size {} exceeds limit 999, stopping decode", failed.error().size)))
            << c.entries;
    }
    // Without filters the figures are exact.
    folivane_support::log::ScopedCapture cap;
    auto raw = stream_of("", payload, PdfLimits{PdfLimits::UNLIMITED, PdfLimits::UNLIMITED, 999});
    EXPECT_EQ(raw->decoded().error(), DecodeFailure::stream_too_large(1000, 999));
    EXPECT_TRUE(cap->contains("decoded stream size 1000 exceeds limit 999, stopping decode"));
}

TEST(StreamDecode, EveryStageStopsAtTheLimit) {
    // 8 MiB of zeros behind a small limit: the first stage gives up near the
    // limit instead of building all of it.
    const std::string zeros(8u << 20, '\0');
    auto s = stream_of("/Filter [ /FlateDecode /AHx ]", folivane_test::flate(zeros),
                       PdfLimits{PdfLimits::UNLIMITED, PdfLimits::UNLIMITED, 4096});
    auto failed = s->decoded();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, DecodeFailure::Kind::StreamTooLarge);
    EXPECT_EQ(failed.error().limit, 4096u);
    // Building the whole stage would have given 8,388,608 bytes. A reported size under 1 MiB shows
    // that unpacking stopped early, while still leaving the decoder room to overshoot 4096 by some
    // amount.
    EXPECT_LT(failed.error().size, 1u << 20);

    // An intermediate result a little over the limit whose next filter
    // shrinks it still decodes within the limit.
    const std::string text(1000, 'q');
    // The hexadecimal form takes 2 digits for each of the 1000 bytes plus the end marker, 2001
    // bytes in all, about twice the limit. The next filter brings that down to exactly 1000, which
    // passes. Applying the final limit strictly to each stage would refuse this valid stream.
    auto shrinking = stream_of("/Filter [ /FlateDecode /AHx ]", folivane_test::flate(hex(text)),
                               PdfLimits{PdfLimits::UNLIMITED, PdfLimits::UNLIMITED, 1000});
    auto ok = shrinking->decoded();
    ASSERT_TRUE(ok);
    EXPECT_EQ(text_of(*ok), text);
}

TEST(StreamDecode, PixelLimit) {
    // The second limit is the number of pixels, width times height, and it is inclusive: 1000 x
    // 1000 passes and 1000 x 1001 gives 1,001,000 and fails. A side of 0 gives a product of 0, so
    // the other side may be larger than the limit itself.
    const PdfLimits limits{PdfLimits::UNLIMITED, 1'000'000, PdfLimits::UNLIMITED};
    struct Case {
        std::uint32_t width, height;
        bool passes;
    } cases[] = {{1000, 1000, true}, {1000, 1001, false}, {0, 5'000'000, true}, {5'000'000, 0, true}};
    for (const auto& c : cases) {
        folivane_support::log::ScopedCapture cap;
        // The hexadecimal data are broken: running the decoder would warn.
        auto s = stream_of("/Filter /ASCIIHexDecode", "zz", limits);
        filter::ImageDecodeParams image;
        image.width = c.width;
        image.height = c.height;
        auto result = s->decoded_image(image);
        ASSERT_FALSE(result);
        // A case that passes the pixel check still ends in an error, because the data are broken.
        // The kind tells the two apart: a stream filter error means that the decoder ran, an image
        // filter error that the size was refused before it.
        if (c.passes) {
            EXPECT_EQ(result.error().kind, DecodeFailure::Kind::StreamFilter) << c.width << "x" << c.height;
            continue;
        }
        EXPECT_EQ(result.error().kind, DecodeFailure::Kind::ImageFilter);
        EXPECT_TRUE(cap->contains("image pixel count 1001000 exceeds limit 1000000, stopping image decode"));
        EXPECT_FALSE(cap->contains("failed to apply filter ascii_hex")) << "no decoder may run";
    }
    auto unlimited = stream_of("", "abc");
    filter::ImageDecodeParams huge;
    // The product is 10,000,000,000, more than 32 bits can hold. Without a pixel limit the claimed
    // size is no reason to refuse the stream.
    huge.width = 100000;
    huge.height = 100000;
    EXPECT_TRUE(unlimited->decoded_image(huge));
}

TEST(StreamDecode, JbigGlobalsAreDecodedThroughTheirOwnChain) {
    // Without a JBIG2 decoder installed the image fails either way; what
    // matters here is that the globals stream is resolved and decoded, and
    // that globals pointing back at themselves do not recurse.
    auto doc = tu::make_doc({
        {1, stream_text("/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 2 0 R >>", "img")},
        {2, stream_text("/Filter /AHx /DecodeParms << /JBIG2Globals 2 0 R >>", hex("globals"))},
        {3, stream_text("/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 3 0 R >>", "img")},
    });
    auto image = doc.xref.get<Stream>(tu::id(1));
    ASSERT_TRUE(image);
    // Reading the parameters already resolves the reference and decodes the globals through the
    // hexadecimal filter, so the record holds finished bytes. Object 2 also names itself as
    // globals, but its own filter has no use for that key and the lookup ends there.
    auto parms = object::stream::decode_parms(image->filter_params()[0], image->filters()[0]);
    ASSERT_TRUE(parms.jbig2_globals);
    const auto bytes = parms.jbig2_globals->bytes();
    EXPECT_EQ(text_of(std::vector<std::uint8_t>(bytes.begin(), bytes.end())), "globals");

    auto self = doc.xref.get<Stream>(tu::id(3));
    ASSERT_TRUE(self);
    auto self_parms = object::stream::decode_parms(self->filter_params()[0], self->filters()[0]);
    // Decoding object 3 to obtain its globals would need the globals of object 3 again. The loop
    // is cut by leaving the globals out, and the image then fails as an ordinary image error.
    EXPECT_FALSE(self_parms.jbig2_globals);
    EXPECT_EQ(self->decoded().error().kind, DecodeFailure::Kind::ImageFilter);
}

TEST(StreamDecode, ParameterRecordReadsTheKeysOfItsFilter) {
    // One dictionary holds keys for three kinds of filter, so the checks below can show that each
    // filter picks out its own and leaves the others unset.
    auto params = tu::read<object::Dict>(
        "<< /Predictor 12 /Colors 3 /BitsPerComponent 16 /Columns 7.9 /EarlyChange 0 /K -1 /Rows 4 /BlackIs1 true "
        "/EndOfBlock false /ColorTransform 0 >>");
    ASSERT_TRUE(params);
    auto flate = object::stream::decode_parms(*params, Filter(Kind::FlateDecode));
    EXPECT_EQ(flate.predictor, 12);
    EXPECT_EQ(flate.colors, 3);
    EXPECT_EQ(flate.bits_per_component, 16);
    EXPECT_EQ(flate.columns, 7) << "a real loses its fraction";
    EXPECT_EQ(flate.early_change, 0);
    // The dictionary does have this key, but it belongs to the fax filter. The column count, in
    // contrast, is read for both filters.
    EXPECT_FALSE(flate.k);
    auto fax = object::stream::decode_parms(*params, Filter(Kind::CcittFaxDecode));
    EXPECT_EQ(fax.k, -1);
    EXPECT_EQ(fax.rows, 4);
    EXPECT_EQ(fax.columns, 7);
    EXPECT_EQ(fax.black_is_1, true);
    EXPECT_EQ(fax.end_of_block, false);
    // A key that is absent stays unset and does not turn into false. A decoder can so tell a
    // missing entry from one written as false, such as the end of block flag just above.
    EXPECT_FALSE(fax.end_of_line);
    auto dct = object::stream::decode_parms(*params, Filter(Kind::DctDecode));
    EXPECT_EQ(dct.color_transform, 0);
}

}  // namespace stream_decode_test
