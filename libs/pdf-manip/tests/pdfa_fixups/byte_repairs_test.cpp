// The content-stream set and the byte-level content repairs of the fix-up
// pass, with damaged page streams checked against two renderers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "../helpers.hpp"
#include "pdf_manip/pdfa_fixups.hpp"
#include "ppm.hpp"

namespace fixups_byte_repairs_test {

using folivane_objkit::document::Document;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::Stream;
using folivane_test::PdfBuilder;
using namespace pdf_manip::pdfa_fixups;
using fixups_test::ppm_pixels;

std::string text_of(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// A one-page file whose page draws stream 4 with the given dictionary
// entries and data; `extra` objects from number 5 on.
std::string one_page(const std::string& entries, std::string_view data, const std::vector<std::string>& extra = {},
                     const std::string& page_extra = "") {
    // Objects 1 to 4 are fixed: catalog, page tree, page and content stream. `page_extra` is
    // pasted into the page dictionary just before its closing brackets, so it has to be complete
    // key and value pairs.
    PdfBuilder b;
    b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R " + page_extra + ">>");
    b.set_stream(4, entries, data);
    // The place in `extra` decides the object number: the first body becomes 5, the second 6. A
    // reference to them in `page_extra` has to count the same way.
    std::uint32_t n = 5;
    for (const auto& body : extra) b.set(n++, body);
    b.trailer("/Root 1 0 R");
    return b.build();
}

// Both lookups are dereferenced unchecked, so the object has to exist with generation 0 and be a
// stream. The reference points into `doc` and is good only while that object stays in place.
const Stream& stream_of(const Document& doc, std::uint32_t number) {
    return *doc.objects.at(ObjectId{number, 0}).if_stream();
}

Bytes decoded(const Document& doc, std::uint32_t number) {
    auto bytes = doc.decode_stream(stream_of(doc, number), std::nullopt, true);
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value. A stream that fails to decode marks the test as failed and yields empty bytes, so the
    // caller goes on.
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : Bytes{};
}

// The sign of `window_bits` picks the wrapping: -15 gives bare deflate data with a 32 KiB window,
// without the two-byte zlib header and the Adler-32 trailer, while 15 would give a full zlib
// stream.
std::string deflate_raw(std::string_view data, int window_bits) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // `deflateBound` is an upper limit for the whole input, so the single `Z_FINISH` call below
    // has room to end the stream and return `Z_STREAM_END`. The string is cut to `total_out`
    // afterwards, or it would carry zero bytes at its end.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Builds one file with each way of naming drawable content and compares the whole set of ids, so
// an id too many fails as surely as one too few.
TEST(ContentStreamSet, TakesEveryKindOfContent) {
    PdfBuilder b;
    b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.set(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>");
    b.set(3, "<< /Type /Page /Parent 2 0 R /Contents 10 0 R >>");  // an array object
    b.set(4, "<< /Type /Page /Parent 2 0 R /Contents [13 0 R 14 0 R] >>");
    b.set(5, "<< /Type /Page /Parent 2 0 R /Contents 15 0 R >>");
    b.set(6, "<< /Type /Page /Parent 2 0 R /Contents 99 0 R >>");  // missing: named all the same
    b.set(10, "[11 0 R 12 0 R]");
    // Number 99 is left out on purpose. The appearance and glyph streams 31 to 33, 37, 41, 42 and
    // 45 aren't defined either: their ids have to come from the references alone.
    for (std::uint32_t n : {11u, 12u, 13u, 14u, 15u}) b.set_stream(n, "", "q Q");
    b.set_stream(20, "/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "");
    // PatternType 1 is enough to count as content; the odd Subtype must not get in the way.
    b.set_stream(21, "/PatternType 1 /Subtype /Whatever", "");
    b.set_stream(22, "/PatternType 2", "");  // a shading pattern draws no content
    b.set_stream(23, "/Subtype /Image /Width 1 /Height 1", "x");
    // /N refers to a stream directly, while /D holds a dictionary of states, so both 32 and 33
    // have to be found one level further down.
    b.set(30, "<< /Type /Annot /AP << /N 31 0 R /D << /On 32 0 R /Off 33 0 R >> >> >>");
    b.set(34, "<< /Subtype /Widget /AP << /N 35 0 R >> >>");  // no /Type: not taken
    // The spelling /Annotation is taken like /Annot, so 37 is wanted while 35, from the annotation
    // without a /Type, is not.
    b.set(36, "<< /Type /Annotation /AP << /N 37 0 R >> >>");
    b.set(40, "<< /Type /Font /Subtype /Type3 /CharProcs << /a 41 0 R /b 42 0 R >> >>");
    // Here /CharProcs is a reference, which has to be followed to object 44 to reach glyph stream
    // 45. Font 40 has the same dictionary written inline.
    b.set(43, "<< /Type /Font /Subtype /Type3 /CharProcs 44 0 R >>");
    b.set(44, "<< /c 45 0 R >>");
    b.trailer("/Root 1 0 R");
    const auto doc = manip_test::load(b.build());
    std::set<ObjectId> want;
    // Absent are 22, 23 and 35, and also 10 and 44, which are an array and a dictionary on the way
    // to streams and not streams themselves.
    for (std::uint32_t n : {11u, 12u, 13u, 14u, 15u, 99u, 20u, 21u, 31u, 32u, 33u, 37u, 41u, 42u, 45u})
        want.insert(ObjectId{n, 0});
    EXPECT_EQ(collect_content_stream_ids(doc), want);
}

// Both spellings count, as a bare name or as the sole entry of an array. Two filters, an empty
// array, or a string in place of a name do not.
TEST(SingleFlateFilter, Table) {
    struct Case {
        const char* entries;
        bool single;
    };
    const Case cases[] = {
        {"/Filter /FlateDecode", true},
        {"/Filter /Fl", true},
        {"/Filter [/FlateDecode]", true},
        {"/Filter [/Fl]", true},
        {"", false},
        {"/Filter /LZWDecode", false},
        {"/Filter [/AHx /Fl]", false},
        {"/Filter [/FlateDecode /FlateDecode]", false},
        {"/Filter (FlateDecode)", false},
        {"/Filter []", false},
    };
    for (const Case& c : cases) {
        // The data is the plain text "q Q" in each row, even under /FlateDecode, so the answer has
        // to come from the dictionary and not from trying to decompress.
        const auto doc = manip_test::load(one_page(c.entries, "q Q"));
        EXPECT_EQ(is_single_flate_filter(stream_of(doc, 4)), c.single) << c.entries;
    }
}

TEST(DecodeFlate, StrictZlibOnly) {
    const std::string data = "0 0 m 10 10 l S";
    const std::string z = folivane_test::flate(data);
    // The span only views the string's bytes, so the string has to outlive the call it is passed
    // to.
    const auto as_span = [](const std::string& s) {
        return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    auto good = decode_flate(as_span(z));
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(text_of(*good), data);
    // The inputs are deflate data without its header, a stream cut in half, plain text, and a
    // sound stream with one bit of its last byte flipped. That byte belongs to the Adler-32
    // trailer, so the last input decompresses fully and is refused for its checksum alone.
    for (const std::string& bad : {deflate_raw(data, -15), z.substr(0, z.size() / 2), std::string("garbage"),
                                   z.substr(0, z.size() - 1) + std::string(1, static_cast<char>(z.back() ^ 1))}) {
        auto out = decode_flate(as_span(bad));
        // This has to be an ASSERT: `error()` on the next line may only be called when there is no
        // value.
        ASSERT_FALSE(out.has_value());
        EXPECT_TRUE(out.error().to_string().starts_with("FlateDecode failed: ")) << out.error().to_string();
    }
}

// Each byte repair alone, as its own step, on the decoded content of stream
// 4: what it leaves, how it stores the stream and what it counts.
TEST(ByteRepairs, Table) {
    // `count` is compared with the report's `content_stream_repairs`. `plain` is checked in one
    // direction only: true demands that /Filter is gone, false demands nothing.
    struct Case {
        const char* what;
        std::uint64_t (*step)(FixupContext&);
        std::string entries;
        std::string data;
        std::string want;  // decoded content after the step
        std::uint64_t count;
        bool plain;  // stored without a filter
    };
    // Only the keys /F and /DP are spelled out. The value /Fl and the keys /W and /H stay short,
    // and the row expects a count of 0 although the content changes.
    const std::string abbreviated = "q BI /W 8 /H 8 /F /Fl /DP << /Predictor 1 >> ID xyzw EI Q";
    const std::string spelled = "q BI /W 8 /H 8 /Filter /Fl /DecodeParms << /Predictor 1 >> ID xyzw EI Q";
    const std::string drawing = "0 0 m 10 10 l S";
    // The leading binary row passes the length 13 because its data holds a zero byte, which would
    // otherwise end the string: five bytes of garbage and eight of "/F1 1 Tf". Glued operators
    // count one by one, so BDC, DP and BMC in one stream give 3. In the last row the image is 5 by
    // 1 at 8 bits of grey, so its data is exactly the five bytes ">>BDC" and must stay, while the
    // BMC after EI gets its space.
    const Case cases[] = {
        {"inline keys spelled out", fix_inline_image_key_abbreviations, "/Filter /FlateDecode",
         folivane_test::flate(abbreviated), spelled, 0, true},
        {"inline keys in image data kept", fix_inline_image_key_abbreviations, "",
         "BI /W 1 /H 1 /BPC 8 /CS /G ID  BI /F /DP < EI Q", "BI /W 1 /H 1 /BPC 8 /CS /G ID  BI /F /DP < EI Q", 0, true},
        {"/Font and /DPx are no abbreviations", fix_inline_image_key_abbreviations, "", "BI /Font 1 /DPx 2 ID x EI",
         "BI /Font 1 /DPx 2 ID x EI", 0, true},
        {"double compression undone", fix_broken_content_compression, "/Filter /FlateDecode",
         folivane_test::flate(folivane_test::flate(drawing)), drawing, 1, false},
        {"sound content kept", fix_broken_content_compression, "/Filter /FlateDecode", folivane_test::flate(drawing),
         drawing, 0, false},
        {"raw deflate read", fix_broken_content_compression, "/Filter /FlateDecode", deflate_raw(drawing, -15), drawing,
         1, true},
        {"leading newline", fix_content_stream_leading_garbage, "", "\nq Q", "q Q", 1, false},
        {"leading binary", fix_content_stream_leading_garbage, "/Filter /FlateDecode",
         folivane_test::flate(std::string("\x01\xff\0 \t/F1 1 Tf", 13)), "/F1 1 Tf", 1, false},
        {"only white space", fix_content_stream_leading_garbage, "", " \n ", "", 1, false},
        {"starts well", fix_content_stream_leading_garbage, "", "[1] TJ", "[1] TJ", 0, false},
        {"one glued BDC", fix_glued_marked_content_operators, "", "/P <</MCID 0>>BDC EMC", "/P <</MCID 0>> BDC EMC", 1,
         false},
        {"two glued, BMC and DP", fix_glued_marked_content_operators, "",
         "/A <</MCID 0>>BDC EMC /B <<>>DP /C <</X 1>>BMC EMC", "/A <</MCID 0>> BDC EMC /B <<>> DP /C <</X 1>> BMC EMC",
         3, false},
        {"spaced already", fix_glued_marked_content_operators, "", "/P <</MCID 0>> BDC EMC", "/P <</MCID 0>> BDC EMC",
         0, false},
        {"glued after a string's >", fix_glued_marked_content_operators, "", "/P <</T<41>>>BDC EMC",
         "/P <</T<41>>> BDC EMC", 1, false},
        {"text, comments and image data kept", fix_glued_marked_content_operators, "",
         "BT (a>>BDC) Tj ET % b>>BMC\nBI /W 5 /H 1 /BPC 8 /CS /G ID >>BDC EI /P <<>>BMC EMC",
         "BT (a>>BDC) Tj ET % b>>BMC\nBI /W 5 /H 1 /BPC 8 /CS /G ID >>BDC EI /P <<>> BMC EMC", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = manip_test::load(one_page(c.entries, c.data));
        // The list holds this one step, so the content and the count below are its work alone and
        // no other repair can hide a mistake.
        const FixupStep steps[] = {{"step", c.step, 21}};
        const auto report = run_fixup_steps(doc, {}, steps);
        EXPECT_EQ(report.content_stream_repairs, c.count);
        EXPECT_EQ(text_of(decoded(doc, 4)), c.want);
        if (c.plain) {
            EXPECT_FALSE(stream_of(doc, 4).dict.has("Filter"));
        }
    }
}

// Fifty rectangles in the eight full colours, axis-aligned on whole points, so
// that two rasterisers agree on every pixel.
std::string rectangles() {
    std::string out;
    // The low three bits of `i` choose the colour, ten columns of 10 points and five rows of 20
    // fill the page, and the width goes through 10, 20 and 30. For i = 23 the line is "1 1 1 rg 30
    // 40 30 20 re f". Wider rectangles are partly painted over by later ones, so the order of
    // drawing shows in the pixels too.
    for (int i = 0; i < 50; ++i)
        out += fmt::format("{} {} {} rg {} {} {} {} re f\n", i % 2, i / 2 % 2, i / 4 % 2, i % 10 * 10, i / 10 * 20,
                           10 + i % 3 * 10, 20);
    return out;
}

// Damaged page content that readers still draw keeps its drawing: what
// mutool makes of the input, pdftoppm makes of the output, pixel for pixel,
// and nothing is said about it. Content that nothing can read is emptied,
// with a warning.
TEST(BrokenContent, DamagedStreamsKeepTheirDrawing) {
    // Skipping leaves the whole test, so the check of undecodable data at its end also runs only
    // where both tools are installed.
    if (!manip_test::have_tool("mutool") || !manip_test::have_tool("pdftoppm"))
        GTEST_SKIP() << "mutool or pdftoppm missing";
    const std::string content = rectangles();
    const std::string z = folivane_test::flate(content);
    std::string wrong_sum = z;
    // XOR with a value other than zero is sure to change the byte. It is the last one of the
    // Adler-32 trailer, so the compressed data before it stays whole.
    wrong_sum.back() = static_cast<char>(wrong_sum.back() ^ 0x5a);
    // Raw deflate is drawn by neither peer (both want the zlib header):
    // its drawing is that of the same content stored soundly.
    struct Case {
        // `data` goes through the fix-up pass, and `reference` is what mutool draws for
        // comparison. They differ only for raw deflate.
        const char* what;
        std::string data;
        std::string reference;
    };
    const Case cases[] = {
        {"cut in the middle", z.substr(0, z.size() / 2), z.substr(0, z.size() / 2)},
        {"raw deflate", deflate_raw(content, -15), z},
        {"wrong Adler-32", wrong_sum, wrong_sum},
    };
    manip_test::TempDir dir("broken-content");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = dir.file("in.pdf").string();
        manip_test::write_file(in, one_page("/Filter /FlateDecode", c.data));
        auto doc = manip_test::load(manip_test::read_file(in));
        std::vector<std::string> warnings;
        FixupOptions options;
        // The callback holds `warnings` by reference, so the vector has to live until `run_fixups`
        // returns.
        options.warn = [&](std::string text) { warnings.push_back(std::move(text)); };
        const auto report = run_fixups(doc, options);
        EXPECT_EQ(report.content_stream_repairs, 1u);
        EXPECT_TRUE(warnings.empty());
        EXPECT_FALSE(decoded(doc, 4).empty());
        manip_test::save_and_check(doc, dir.file("out.pdf"));
        const std::string reference = dir.file("reference.pdf").string();
        manip_test::write_file(reference, one_page("/Filter /FlateDecode", c.reference));
        // At 72 dpi one point is one pixel, so the edges of the rectangles fall on pixel borders
        // and neither tool has to blend colours.
        const auto drawn =
            manip_test::run_tool("mutool draw -q -r 72 -c rgb -F pnm -o " + manip_test::quoted(dir.file("in.ppm")) +
                                 " " + manip_test::quoted(reference));
        ASSERT_EQ(drawn.status, 0) << drawn.output;
        // With `-singlefile`, pdftoppm adds only ".ppm" to the given prefix and no page number,
        // hence "out" here and "out.ppm" when it is read back.
        const auto rendered =
            manip_test::run_tool("pdftoppm -r 72 -singlefile " + manip_test::quoted(dir.file("out.pdf")) + " " +
                                 manip_test::quoted(dir.path() / "out"));
        ASSERT_EQ(rendered.status, 0) << rendered.output;
        const std::string a = ppm_pixels(manip_test::read_file(dir.file("in.ppm")));
        const std::string b = ppm_pixels(manip_test::read_file(dir.file("out.ppm")));
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a.size(), b.size());
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both images as binary text on
        // a failure.
        EXPECT_TRUE(a == b) << "the output draws other pixels than the input";
        // Not a blank page: the drawing made it through.
        EXPECT_NE(a.find_first_not_of('\xff'), std::string::npos);
    }

    auto noise = manip_test::load(one_page("/Filter /FlateDecode", "\x13\x37 random bytes, no zlib \x99\x01"));
    std::vector<std::string> warnings;
    FixupOptions options;
    options.warn = [&](std::string text) { warnings.push_back(std::move(text)); };
    // Emptying a stream counts as a repair as well, so a caller can tell it from a real one only
    // by the warning.
    EXPECT_EQ(run_fixups(noise, options).content_stream_repairs, 1u);
    EXPECT_EQ(warnings, std::vector<std::string>{"content stream 4 0 R could not be decoded and was emptied"});
    EXPECT_TRUE(stream_of(noise, 4).content.empty());
    // The filter has to go together with the data, since zero bytes are no valid zlib stream and a
    // reader would fail on them.
    EXPECT_FALSE(stream_of(noise, 4).dict.has("Filter"));
}

}  // namespace fixups_byte_repairs_test
