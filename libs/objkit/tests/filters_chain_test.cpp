// The filters of the chain one by one, the predictors, the in-place decode
// and the size checks made before anything large is allocated.
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>

#include "encoders.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_objkit/filters.hpp"
#include "folivane_support/log.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "helpers.hpp"
#include "pdf_syntax/filter/filter.hpp"
#include "pdf_syntax/filter/jpx.hpp"
#include "pdf_syntax/filter/lzw_flate/flate.hpp"

namespace filters_chain_test {

namespace {

using namespace objkit_test;
namespace error = folivane_objkit::error;
namespace filters = folivane_objkit::filters;

// Gives the same text on every run, from the letters a to w: position 0 gives 'a', 1 gives 'b', 2
// gives 'e' (4 % 23), and 7 gives 'e' again ((49 + 1) % 23 = 4). Neighbouring letters vary, so a
// short sample hardly compresses.
std::string sample_text(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + (i * i + i / 7) % 23));
    return s;
}

// Without parms the key /DecodeParms is absent altogether, which is a different input from a key
// that holds null.
Stream filtered(Object filter, Bytes data, std::optional<Object> parms = std::nullopt) {
    Dictionary d{{"Filter", std::move(filter)}};
    if (parms) d.set("DecodeParms", std::move(*parms));
    return Stream(std::move(d), std::move(data));
}

// No limit is passed, so the library's default limit applies, not an unlimited decode.
std::expected<Bytes, folivane_objkit::Error> decode(const Stream& s, bool strict = false) {
    return s.decode_filters_mode(std::nullopt, strict);
}

// EarlyChange only moves the point at which codes become one bit wider. A text too short to reach
// that point would decode alike under both settings, so the sample has to stay long.
TEST(FilterChainTest, Lzw) {
    const std::string text = sample_text(6000);
    for (bool early : {true, false}) {
        Stream s = filtered("LZWDecode", lzw_encode(text, early));
        // An absent key means early change is on, so only the other encoding has to be declared.
        if (!early) s.dict.set("DecodeParms", Dictionary{{"EarlyChange", 0}});
        EXPECT_EQ(text_of(*decode(s, true)), text) << early;
        EXPECT_EQ(text_of(*decode(s, false)), text) << early;
    }
    // EarlyChange false (a Boolean) or 5 count as on.
    for (const Object& v : {Object(false), Object(5)}) {
        Stream s = filtered("LZWDecode", lzw_encode(text, true), Dictionary{{"EarlyChange", v}});
        EXPECT_EQ(text_of(*decode(s)), text);
    }
    // Without its end-of-data code: lenient gives the bytes, strict fails,
    // and the in-place decode keeps the original.
    Stream open_ended = filtered("LZWDecode", lzw_encode("abcabcabc", true, false));
    EXPECT_EQ(text_of(*decode(open_ended)), "abcabcabc");
    auto strict = decode(open_ended, true);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().message(),
              "invalid stream: LZWDecode data is truncated, corrupt or lacks its end-of-data code");
    EXPECT_FALSE(open_ended.decompress());
    EXPECT_TRUE(open_ended.dict.has("Filter"));
    // A limit stops the output early.
    auto limited = filtered("LZWDecode", lzw_encode(text, true)).decode_filters_mode(100, false);
    ASSERT_FALSE(limited);
    // The error carries the limit that was passed in, not the size that was reached.
    EXPECT_EQ(limited.error().get_if<error::Decompress>()->error.limit, 100u);
}

TEST(FilterChainTest, AsciiAndRunLength) {
    struct Case {
        Object filter;
        std::string input;
        bool strict;
        std::string output;  // "!" + message for a failure
    };
    // An odd last hex digit is padded with zero: "6>" gives 0x60, a backquote. "s8W-!" is exactly
    // 4294967295, the largest group value; the next one, ending in a double quote, no longer fits.
    // For "uuuuu" the product already overflows: 52200624 * 85 is 4437053040. In the run-length
    // row 0x02 copies three bytes, 0xFE repeats the next one 257 - 254 = 3 times, and 0x80 ends
    // the data, so the last byte is ignored. Two hex layers turn "3631" into "61" and then into
    // "a".
    const Case cases[] = {
        {"AHx", "61 62 6>", true, "ab`"},
        {"ASCIIHexDecode", "6 1\n6 2", false, "ab"},
        {"ASCIIHexDecode", "6G", false, "!couldn't decompress stream decoding ASCIIHex failed: invalid hex digit"},
        {"ASCII85Decode", "87cURDZ~>", true, "Hello"},
        {"ASCII85Decode", "87cURDZ~>  \n", true, "Hello"},
        {"ASCII85Decode", "87cURDZ~>  \n", false, "Hello"},
        {"ASCII85Decode", "87cURDZ", true,
         "!couldn't decompress stream decoding ASCII85 failed: missing the ~> end-of-data marker"},
        {"ASCII85Decode", "z~>", true, std::string(4, '\0')},
        {"ASCII85Decode", "!z~>", false,
         "!couldn't decompress stream decoding ASCII85 failed: z character is not allowed in the middle of a group"},
        {"ASCII85Decode", "!!!!!!~>", true,
         "!couldn't decompress stream decoding ASCII85 failed: final group of a single character"},
        {"ASCII85Decode", "!!!!!!~>", false, std::string(4, '\0')},
        {"ASCII85Decode", "87c\x01URDZ~>", true,
         "!couldn't decompress stream decoding ASCII85 failed: byte outside the ASCII85 alphabet"},
        {"ASCII85Decode", "uuuuu~>", true,
         "!couldn't decompress stream decoding ASCII85 failed: multiplication overflow"},
        {"ASCII85Decode", "s8W-\"~>", true,
         "!couldn't decompress stream decoding ASCII85 failed: group value does not fit in 32 bits"},
        {"ASCII85Decode", "s8W-!~>", true, "\xFF\xFF\xFF\xFF"},
        {"RL", std::string("\x02\x41\x42\x43\xFE\x44\x80\x45", 8), true, "ABCDDD"},
        {"RunLengthDecode", std::string("\x01\x41\x42\xFE", 4), true, "AB"},
        {Array{"AHx", "AHx"}, "3631>", true, "a"},
        {Array{}, "raw", true, "raw"},
        {"Zip", "x", false, "!decompression algorithms"},
        {"LZX", "x", false, "!decompression algorithms"},
        {"A85", "9jqo^~>", false, "Man "},
        {"Crypt", "x", false, "!decompression algorithms"},
        {"DCT", "\xFF\xD8jpeg", false, "\xFF\xD8jpeg"},
        {Array{"AHx", "DCTDecode"}, "FFD8>", false, "\xFF\xD8"},
    };
    for (const Case& c : cases) {
        auto r = decode(filtered(c.filter, bytes_of(c.input)), c.strict);
        // Works as a marker only because no expected output in the table begins with an
        // exclamation mark.
        if (c.output.starts_with('!')) {
            ASSERT_FALSE(r) << c.input;
            const std::string msg = r.error().message();
            // The substring match is for the unimplemented filters, whose message wraps the
            // feature name in a longer sentence.
            EXPECT_TRUE(msg == c.output.substr(1) || msg.find(c.output.substr(1)) != std::string::npos)
                << c.input << " -> " << msg;
        } else {
            ASSERT_TRUE(r) << c.input << " -> " << r.error().message();
            EXPECT_EQ(text_of(*r), c.output) << c.input;
        }
    }
    // The capture is opened after the table has run, so the warning can only come from the one
    // decode below. Lenient mode accepts the missing end marker but logs it.
    folivane_support::log::ScopedCapture cap;
    EXPECT_TRUE(decode(filtered("ASCII85Decode", bytes_of("87cURDZ"))));
    EXPECT_TRUE(cap->contains("ASCII85 stream is missing its EOD marker"));
}

// Each input is one predictor-coded block, run in both modes. Strict refuses parameters or sizes
// that do not fit; lenient passes the data through where the predictor is unknown or unsupported,
// but still fails on a bad PNG row.
TEST(FilterChainTest, Predictors) {
    struct Case {
        Dictionary parms;
        std::string input;
        std::string strict;   // "!" + message for a failure
        std::string lenient;  // likewise
    };
    using S = std::string;
    // TIFF rows add the sample one pixel to the left: with three colours 01 02 03 after 10 20 30
    // becomes 11 22 33, and each row starts afresh. Sums wrap at the sample width, so 0001 + FFFF
    // gives 0000. With 4 bits the samples 1, 2, 1 become 1, 3, 4. PNG rows begin with a tag byte
    // that picks the filter; tag 2 adds the row above, so 01 01 01 under 01 02 03 gives 02 03 04.
    // Columns 0 and Colors -3 both count as 1.
    const Case cases[] = {
        {Dictionary{{"Predictor", 1}}, "abc", "abc", "abc"},
        {Dictionary{{"Predictor", 2}, {"Colors", 3}, {"Columns", 2}}, S("\x10\x20\x30\x01\x02\x03", 6),
         S("\x10\x20\x30\x11\x22\x33", 6), S("\x10\x20\x30\x11\x22\x33", 6)},
        {Dictionary{{"Predictor", 2}, {"Colors", 3}, {"Columns", 2}},
         S("\x10\x20\x30\x01\x02\x03\x10\x20\x30\x01\x02\x03", 12),
         S("\x10\x20\x30\x11\x22\x33\x10\x20\x30\x11\x22\x33", 12),
         S("\x10\x20\x30\x11\x22\x33\x10\x20\x30\x11\x22\x33", 12)},
        {Dictionary{{"Predictor", 2}, {"BitsPerComponent", 16}, {"Columns", 2}}, S("\x00\x01\xFF\xFF", 4),
         S("\x00\x01\x00\x00", 4), S("\x00\x01\x00\x00", 4)},
        {Dictionary{{"Predictor", 2}, {"BitsPerComponent", 4}, {"Columns", 3}}, S("\x12\x10", 2), S("\x13\x40", 2),
         S("\x13\x40", 2)},
        {Dictionary{{"Predictor", 2}, {"BitsPerComponent", 12}}, "ab",
         "!invalid stream: TIFF predictor 2 does not support 12 bits per component", "ab"},
        {Dictionary{{"Predictor", 2}, {"Columns", 2}}, "abc",
         "!invalid stream: TIFF predictor data is not a whole number of rows", S("a\xC3\x63", 3)},
        {Dictionary{{"Predictor", 12}, {"Columns", 3}}, S("\x02\x01\x02\x03\x02\x01\x01\x01", 8),
         S("\x01\x02\x03\x02\x03\x04", 6), S("\x01\x02\x03\x02\x03\x04", 6)},
        {Dictionary{{"Predictor", 15}, {"Columns", 2}}, S("\x05\x01\x02", 3), "!IO error: invalid PNG filter type (5)",
         "!IO error: invalid PNG filter type (5)"},
        {Dictionary{{"Predictor", 12}, {"Columns", 4}}, S("\x00\x01\x02\x03\x04\x00\x05", 7),
         "!invalid stream: PNG predictor data is not a whole number of rows", "!IO error: failed to fill whole buffer"},
        {Dictionary{{"Predictor", 7}}, "ab", "!invalid stream: unknown /Predictor value 7", "ab"},
        {Dictionary{{"Predictor", 16}}, "ab", "!invalid stream: unknown /Predictor value 16", "ab"},
        {Dictionary{{"Predictor", -1}}, "ab", "!invalid stream: unknown /Predictor value -1", "ab"},
        {Dictionary{{"Predictor", 12}, {"Columns", 0}, {"Colors", -3}}, S("\x01\x05\x02\x01", 4), S("\x05\x06", 2),
         S("\x05\x06", 2)},
        // Columns from the file far beyond the data: refused before any row buffer is made.
        {Dictionary{{"Predictor", 12}, {"Columns", std::int64_t{1} << 40}}, S("\x00\x01\x02", 3),
         "!invalid stream: PNG predictor data is not a whole number of rows", "!IO error: failed to fill whole buffer"},
        {Dictionary{{"Predictor", 12}, {"Columns", std::int64_t{1} << 62}, {"Colors", 1 << 20}}, S("\x00\x01\x02", 3),
         "!invalid stream: PNG predictor data is not a whole number of rows", "!IO error: failed to fill whole buffer"},
    };
    for (const Case& c : cases) {
        // The rows are deflated first, since the predictor is undone on the output of FlateDecode.
        const Stream s = filtered("FlateDecode", bytes_of(folivane_test::flate(c.input)), Object(c.parms));
        for (bool strict : {true, false}) {
            // The same stream is decoded in both modes; decoding through decode() leaves the
            // stream as it is.
            const std::string& want = strict ? c.strict : c.lenient;
            auto r = decode(s, strict);
            if (want.starts_with('!')) {
                ASSERT_FALSE(r) << Object(c.parms).debug() << " strict=" << strict;
                EXPECT_EQ(r.error().message(), want.substr(1)) << Object(c.parms).debug();
            } else {
                ASSERT_TRUE(r) << Object(c.parms).debug() << " strict=" << strict << ": " << r.error().message();
                EXPECT_EQ(text_of(*r), want) << Object(c.parms).debug() << " strict=" << strict;
            }
        }
    }
}

// Parameters belong to a filter by position. The decoded size shows which filter got them: two
// rows of a tag and three bytes make 8 bytes, and 6 once the predictor has removed the tags.
TEST(FilterChainTest, DecodeParmsSelection) {
    const std::string rows("\x02\x01\x02\x03\x02\x01\x01\x01", 8);
    std::string hex;
    // The deflated bytes are written as two hex digits each, which the first filter of the chain
    // undoes.
    for (unsigned char ch : folivane_test::flate(rows)) hex += fmt::format("{:02X}", ch);
    const Object filters = Array{"ASCIIHexDecode", "FlateDecode"};
    const Dictionary png{{"Predictor", 12}, {"Columns", 3}};
    // A single dictionary beside a list of filters still reaches FlateDecode, although that filter
    // comes second.
    EXPECT_EQ(decode(filtered(filters, bytes_of(hex), Object(png)))->size(), 6u);
    // In an array the null entry stands for ASCIIHexDecode and the second entry goes to
    // FlateDecode.
    EXPECT_EQ(decode(filtered(filters, bytes_of(hex), Object(Array{Object(), png})))->size(), 6u);
    // Here the only entry lines up with ASCIIHexDecode, so FlateDecode runs without a predictor
    // and the tag bytes stay in the output.
    EXPECT_EQ(decode(filtered(filters, bytes_of(hex), Object(Array{png})))->size(), 8u);
    // A reference cannot be followed by the stream alone: an error, not a
    // silent decode without the predictor.
    auto by_ref = decode(filtered(filters, bytes_of(hex), Object::reference(9, 0)));
    ASSERT_FALSE(by_ref);
    EXPECT_TRUE(by_ref.error().is<error::ObjectType>());
    // The document follows it.
    Document doc;
    // Both the parameters and one name inside the filter list are references now, so each place
    // has to be followed.
    const ObjectId parms = doc.add_object(Array{Object(), png});
    const ObjectId name = doc.add_object(Object::name("FlateDecode"));
    Stream s = filtered(Array{"ASCIIHexDecode", name}, bytes_of(hex), Object(parms));
    EXPECT_EQ(doc.decode_stream(s, std::nullopt, true)->size(), 6u);
    // The callback returns null for an unknown ID. Once the references are replaced, the stream
    // can be decoded in place without the document, which the next call relies on.
    ASSERT_TRUE(s.resolve_filter_references([&](ObjectId id) -> const Object* {
        auto it = doc.objects.find(id);
        return it == doc.objects.end() ? nullptr : &it->second;
    }));
    ASSERT_TRUE(s.decompress());
    EXPECT_EQ(text_of(s.content), std::string("\x01\x02\x03\x02\x03\x04", 6));
    // With every filter undone, /Filter and /DecodeParms must both go; leaving either would
    // describe the content wrongly.
    EXPECT_EQ(keys_of(s.dict), "Length");
    // An unreadable /Filter fails instead of counting as none.
    Stream odd(Dictionary{{"Filter", 5}}, bytes_of("abc"));
    EXPECT_FALSE(odd.decode_filters_mode(std::nullopt, false));
    EXPECT_FALSE(odd.decompress());
    EXPECT_TRUE(odd.dict.has("Filter"));
}

TEST(FilterChainTest, InPlaceDecodeKeepsImageFilters) {
    const std::string jpeg = "\xFF\xD8 not really a jpeg \xFF\xD9";
    // Flate over DCT: the Flate layer comes off, DCT and its parameters stay.
    Stream s = filtered(Array{"FlateDecode", "DCTDecode"}, bytes_of(folivane_test::flate(jpeg)),
                        Array{Object(), Dictionary{{"ColorTransform", 0}}});
    ASSERT_TRUE(s.decompress());
    EXPECT_EQ(text_of(s.content), jpeg);
    EXPECT_EQ(*s.dict.find("Filter"), Object::name("DCTDecode"));
    // The entry of the removed filter goes with it, so the remaining parameters still line up: a
    // list of two becomes a list of one, even though /Filter is now a single name.
    EXPECT_EQ(*s.dict.find("DecodeParms"), Object(Array{Dictionary{{"ColorTransform", 0}}}));
    EXPECT_EQ(*s.dict.find("Length"), Object(static_cast<std::int64_t>(jpeg.size())));
    // Image filters alone: nothing changes.
    for (const char* name : {"DCTDecode", "JPXDecode", "CCITTFaxDecode", "JBIG2Decode"}) {
        Stream img = filtered(name, bytes_of(jpeg));
        // decompress() edits the stream itself, so the comparison needs a copy taken beforehand.
        const Stream before = img;
        ASSERT_TRUE(img.decompress()) << name;
        EXPECT_EQ(Object(img), Object(before)) << name;
    }
    // A stream without filters loses /DecodeParms and gets its length right.
    Stream plain(Dictionary{{"DecodeParms", Dictionary{}}}, bytes_of("abc"));
    // The wrong length 99 is replaced by the real size of the content, 3.
    plain.dict.set("Length", 99);
    ASSERT_TRUE(plain.decompress());
    EXPECT_EQ(keys_of(plain.dict), "Length");
    EXPECT_EQ(*plain.dict.find("Length"), Object(3));
}

TEST(FilterChainTest, EveryDecodeHasALimit) {
    // 300 MiB of zeros compress to a few hundred KiB: the default limit stops them.
    const Stream bomb = filtered("FlateDecode", zeros_deflated(300u << 20));
    auto r = bomb.decode_filters_mode(std::nullopt, false);
    ASSERT_FALSE(r);
    // No limit was given to the call, so the error must name the default one.
    EXPECT_EQ(r.error().get_if<error::Decompress>()->error.limit, folivane_objkit::object::DEFAULT_DECODE_LIMIT);
    Document doc;
    const ObjectId content = doc.add_object(bomb);
    const ObjectId page = doc.add_object(Dictionary{{"Type", "Page"}, {"Contents", content}});
    // The page content falls back to the stored bytes instead of 300 MiB.
    EXPECT_LT(doc.get_page_content(page).size(), 2u << 20);
}

TEST(FilterChainTest, ImageFilterSteps) {
    // Fax sizes outside the 32-bit range are refused, as are sizes beyond the limit.
    struct Case {
        Dictionary parms;
        std::string message;
    };
    // The value 1 << 33 is 8589934592, beyond 32 bits. Two sides of 1 << 30 each pass the range
    // check, but their product of 2^60 pixels is 2^57 bytes at one bit each, far over the default
    // limit. The real number 100.0 is accepted as a width, so that row gets as far as the decoder
    // and fails on the data.
    const Case cases[] = {
        {Dictionary{{"Columns", -8}}, "invalid stream: CCITTFaxDecode /Columns -8 is out of range"},
        {Dictionary{{"Columns", std::int64_t{1} << 33}},
         "invalid stream: CCITTFaxDecode /Columns 8589934592 is out of range"},
        {Dictionary{{"Rows", -1}}, "invalid stream: CCITTFaxDecode /Rows -1 is out of range"},
        {Dictionary{{"Columns", 1 << 30}, {"Rows", 1 << 30}},
         "couldn't decompress stream decompressed output exceeded the 268435456-byte limit (possible decompression "
         "bomb)"},
        {Dictionary{{"Columns", 100.0}}, "missing feature of objkit: CCITTFaxDecode failed"},
    };
    for (const Case& c : cases) {
        auto r = decode(filtered("CCITTFaxDecode", bytes_of("data"), Object(c.parms)));
        ASSERT_FALSE(r);
        // Only the start is compared, because the message for an unimplemented feature goes on
        // after the feature name.
        EXPECT_TRUE(r.error().message().starts_with(c.message)) << r.error().message();
    }
    // The second input begins like a JP2 signature box and the third like a bare code stream; all
    // three must end in the same error, whether or not the start is recognised.
    for (const std::string& data :
         {std::string("abc"), std::string("\x00\x00\x00\x0CjP  more", 12), std::string("\xFF\x4F\xFF\x51")}) {
        auto r = decode(filtered("JPXDecode", bytes_of(data)));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().get_if<error::Unimplemented>()->feature, "JPXDecode failed");
    }
    EXPECT_EQ(decode(filtered("JBIG2Decode", bytes_of("x"))).error().get_if<error::Unimplemented>()->feature,
              "JBIG2Decode failed");
}

// A JPEG 2000 decoder that gives one pixel and remembers how it was asked.
namespace fake_jpx {
namespace jpx = pdf_syntax::filter::jpx;
// The backend is installed as a plain function with no object of its own, so what it was asked for
// is kept in this namespace-level variable. Each case has to reset it before decoding.
bool last_convert = false;
class Image final : public jpx::Image {
public:
    std::uint32_t width() const override { return 1; }
    std::uint32_t height() const override { return 1; }
    std::uint8_t first_component_precision() const override { return 8; }
    jpx::ColorSpace color_space() const override { return {jpx::ColorSpace::Kind::Rgb, 0}; }
    bool has_alpha() const override { return false; }
    // The three bytes are one RGB pixel of 8 bits per component without alpha, in agreement with
    // the values reported above.
    std::optional<std::vector<std::uint8_t>> decode_u8() override { return std::vector<std::uint8_t>{1, 2, 3}; }
};
// The data is ignored, so the test stream only needs enough bytes to be recognised as JPEG 2000.
std::unique_ptr<jpx::Image> parse(jpx::Format, pdf_syntax::filter::ByteView, const jpx::DecodeSettings& settings) {
    last_convert = settings.convert_colors;
    return std::make_unique<Image>();
}
}  // namespace fake_jpx

// A /ColorSpace of the image overrides the file's own colour specification:
// the decoder is asked for the samples as coded, and only without one for
// the conversions the file names (sYCC to RGB).
TEST(FilterChainTest, JpxColoursConvertOnlyWithoutAColorSpace) {
    namespace jpx = pdf_syntax::filter::jpx;
    // The backend is shared by the whole process. set_backend returns the one it replaces, and the
    // destructor puts that back even when a failed assertion leaves the test early; otherwise
    // later tests would decode with the fake.
    struct Installed {
        Installed() : previous(jpx::set_backend(&fake_jpx::parse)) {}
        ~Installed() { jpx::set_backend(previous); }
        jpx::Backend previous;
    } installed;
    const std::string j2c("\xFF\x4F\xFF\x51", 4);
    struct Case {
        const char* name;
        // An empty optional leaves the key out, while a null object writes it with a null value;
        // both count as having no colour space.
        std::optional<Object> space;
        bool convert;
    } cases[] = {
        {"no colour space", std::nullopt, true},
        {"null colour space", Object(), true},
        {"device RGB", Object::name("DeviceRGB"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stream s = filtered("JPXDecode", bytes_of(j2c));
        if (c.space) s.dict.set("ColorSpace", *c.space);
        // Set to the opposite of the expected answer, so the check below fails if the decoder is
        // never called.
        fake_jpx::last_convert = !c.convert;
        const auto r = decode(s);
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, bytes_of(std::string("\x01\x02\x03")));
        EXPECT_EQ(fake_jpx::last_convert, c.convert);
    }
}

// A 1 pixel becomes a set bit, most significant bit first, and end_row() fills the last byte with
// zeros so that the next row starts on a byte boundary. The 10 pixels of the first row therefore
// take two bytes, E0 00.
TEST(PixelSinkTest, FaxRows) {
    filters::ByteDecoder sink(1000);
    sink.push_pixels(1, 3);
    sink.push_pixels(0, 7);  // 10 pixels: 1110000000
    sink.end_row();
    sink.push_pixels(1, 16);
    sink.end_row();
    EXPECT_EQ(text_of(sink.output), std::string("\xE0\x00\xFF\xFF", 4));
    filters::ByteDecoder small(3);
    small.push_pixels(1, 0xFFFFFFFF);  // a run from a damaged stream: bounded
    // The run would need 512 MiB; output stops at the 3 bytes allowed, and overflowed() is how a
    // caller learns that pixels were dropped.
    EXPECT_EQ(small.output.size(), 3u);
    EXPECT_TRUE(small.overflowed());
}

// The page buffer has its full size from the start: 10 pixels take 2 bytes, and two rows make 4.
TEST(PixelSinkTest, Jbig2Page) {
    auto page = filters::InvertDecoder::create(10, 2, 1000);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->buffer().size(), 4u);
    for (int row = 0; row < 2; ++row) {
        // True stands for black and is stored as a 0 bit. Black and white in turn give 01010101
        // 01, and six zero bits of padding complete the row as 55 40.
        for (int x = 0; x < 10; ++x) page->push_pixel(x % 2 == 0);  // black, white, ...
        page->next_line();
    }
    EXPECT_EQ(text_of(page->buffer()), std::string("\x55\x40\x55\x40", 4));
    page->push_pixel_bytes(false, 100);  // past the end: dropped
    EXPECT_EQ(page->buffer().size(), 4u);
    // The header's size is checked before the buffer is made.
    auto huge = filters::InvertDecoder::create(0xFFFFFFFF, 0xFFFFFFFF, 1 << 20);
    ASSERT_FALSE(huge);
    EXPECT_TRUE(huge.error().is<error::Decompress>());
}

// Compression that does not pay is not an error: the call succeeds and leaves the stream without a
// /Filter. Callers must look at the dictionary, not at the result, to learn whether the content
// was replaced.
TEST(CompressTest, KeepsOnlyWorthwhileCompression) {
    Stream s(Dictionary{}, bytes_of(std::string(100, 'a')));
    ASSERT_TRUE(s.compress_with_level(6));
    EXPECT_EQ(*s.dict.find("Filter"), Object::name("FlateDecode"));
    EXPECT_EQ(text_of(*s.decode_filters_mode(std::nullopt, true)), std::string(100, 'a'));
    // Thirty varied letters gain too little from deflate to be worth a filter, even at level 9.
    Stream random(Dictionary{}, bytes_of(sample_text(30)));
    ASSERT_TRUE(random.compress_with_level(9));
    EXPECT_FALSE(random.dict.has("Filter"));
    // An existing /Filter key, even with an empty list, keeps the content from being compressed.
    Stream empty_list(Dictionary{{"Filter", Array{}}}, bytes_of(std::string(100, 'a')));
    ASSERT_TRUE(empty_list.compress_with_level(6));
    EXPECT_EQ(empty_list.content.size(), 100u);
}

}  // namespace

namespace {

// 9-bit LZW codes packed most significant bit first.
Bytes lzw_codes(std::initializer_list<unsigned> codes) {
    // The width stays at 9 bits throughout, so this suits only sequences too short for the decoder
    // to widen its codes.
    Bytes out;
    std::uint32_t bits = 0;
    unsigned count = 0;
    for (unsigned c : codes) {
        // At most 7 bits wait here before 9 more arrive, so the pending bits fit easily and older
        // ones may fall off the top. For 256 and 'a' the bits are 100000000 001100001, giving the
        // bytes 80 and 18 with 01 left over.
        bits = (bits << 9) | c;
        count += 9;
        while (count >= 8) {
            count -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> count));
        }
    }
    // The leftover bits move to the top of a last byte, with zeros below them.
    if (count > 0) out.push_back(static_cast<std::uint8_t>(bits << (8 - count)));
    return out;
}

Bytes deflated(std::string_view text) {
    // compressBound gives the worst case for allocating; compress2 then overwrites size with the
    // real length, to which the buffer is cut.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    Bytes out(size);
    compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 6);
    out.resize(size);
    return out;
}

}  // namespace

// The two object models share one decoder per filter and differ only where
// their rules for damaged data differ: the read side refuses what it cannot
// trust, the writable model keeps what was decoded in its lenient reading
// (marking the decode lossy, so an in-place decode refuses it) and refuses it
// in its strict one.
TEST(FilterChainTest, BothObjectModelsDecodeAlike) {
    const std::string text = sample_text(5000);
    const Bytes zlib = deflated(text);
    // Half of a valid stream has lost its end, so neither model can finish it.
    const Bytes cut_zlib(zlib.begin(), zlib.begin() + static_cast<std::ptrdiff_t>(zlib.size() / 2));
    // After the clear code 256, 'a' and 'b' have added a single table entry, so 300 refers to an
    // entry that does not exist yet; 257 would have ended the data.
    Bytes lzw_bad = lzw_codes({256, 'a', 'b', 300, 257});
    // A byte that occurs in no expected output, so a refusal stays distinct from a successful but
    // empty decode, as in the last row of the table.
    const std::string no = "\x01";  // refused
    struct Case {
        std::string filter;
        Bytes input;
        std::string read;     // the read side's output, or `no`
        std::string lenient;  // the writable model's lenient output, or `no`
        bool lossless;        // the lenient decode may replace the content
        std::string strict;   // the writable model's strict output, or `no`
    };
    auto inflated_prefix = [&] {
        // Whatever zlib gives for the first half: both sides must agree on it.
        auto r = pdf_syntax::filter::lzw_flate::flate::inflate(cut_zlib, 15, std::uint64_t{1} << 30);
        return std::string(r.bytes.begin(), r.bytes.end());
    }();
    // The sides part on damage. A NUL is skipped by the read side in hex and ASCII85, whereas the
    // writable model refuses it in hex and keeps only "Hell" in ASCII85. In the run-length rows
    // the length byte 5 asks for six bytes where two remain: the read side drops that run, the
    // writable model keeps "DE". Where the lenient result is a refusal, the lossless column is not
    // checked.
    const Case cases[] = {
        {"FlateDecode", zlib, text, text, true, text},
        {"FlateDecode", cut_zlib, inflated_prefix, inflated_prefix, false, no},
        {"LZWDecode", lzw_encode(text, true), text, text, true, text},
        {"LZWDecode", lzw_encode("abcabcabc", true, false), "abcabcabc", "abcabcabc", false, no},
        {"LZWDecode", lzw_bad, no, "ab", false, no},
        {"ASCIIHexDecode", bytes_of("61 62 6>"), "ab`", "ab`", true, "ab`"},
        {"ASCIIHexDecode", bytes_of(std::string("61\0 62>", 7)), "ab", no, true, no},
        {"ASCII85Decode", bytes_of("87cURDZ~>"), "Hello", "Hello", true, "Hello"},
        {"ASCII85Decode", bytes_of("87cURDZ~>  \n"), "Hello", "Hello", true, "Hello"},
        {"ASCII85Decode", bytes_of("!!!!!!~>"), std::string(4, '\0'), std::string(4, '\0'), true, no},
        {"ASCII85Decode", bytes_of("!z~>"), std::string(4, '\0'), no, true, no},
        {"ASCII85Decode", bytes_of("87cUR{DZ~>"), no, "Hell", false, no},
        {"ASCII85Decode", bytes_of(std::string("87cUR\0DZ~>", 10)), "Hello", "Hell", false, no},
        {"ASCII85Decode", bytes_of("uuuuu~>"), no, no, true, no},
        {"RunLengthDecode", Bytes{2, 'A', 'B', 'C', 0xFE, 'D', 0x80, 'E'}, "ABCDDD", "ABCDDD", true, "ABCDDD"},
        {"RunLengthDecode", Bytes{2, 'A', 'B', 'C', 5, 'D', 'E'}, "ABC", "ABCDE", true, "ABCDE"},
        {"RunLengthDecode", Bytes{2, 'A', 'B', 'C', 0xFE}, no, "ABC", true, "ABC"},
        {"RunLengthDecode", Bytes{}, no, "", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter + " " + text_of(c.input).substr(0, 24));
        auto filter = pdf_syntax::filter::Filter::from_name(c.filter);
        ASSERT_TRUE(filter);
        // The read side works on the bare bytes with no parameters, while the writable model below
        // gets the same input inside a stream.
        auto read = filter->apply(c.input, {}, {});
        EXPECT_EQ(read ? std::string(read->data.begin(), read->data.end()) : no, c.read);
        Stream s = filtered(Object::name(c.filter), c.input);
        auto lenient = decode(s, false);
        EXPECT_EQ(lenient ? text_of(*lenient) : no, c.lenient);
        auto strict = decode(s, true);
        EXPECT_EQ(strict ? text_of(*strict) : no, c.strict);
        if (lenient) {
            // This must come after both decodes, because a successful decompress() replaces the
            // content and removes the filter that they read.
            EXPECT_EQ(s.decompress().has_value(), c.lossless);
        }
    }
}

}  // namespace filters_chain_test
