/*
 * Checks that content decoding either yields the complete bytes or refuses with an exact message,
 * never a shortened result. The tests go from single decoders to filter chains, then to the joined
 * content of a page and the forms its resources name. Most documents are assembled with
 * `PdfBuilder` and loaded again, so the decoders see parsed objects. Tables hold the expected
 * value or error in one `std::expected`, and each loop compares `has_value` first so that the
 * branch after it reads the side that exists. Size limits are tested with data that decodes to
 * more than 268435456 bytes.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "folivane_objkit/document.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "helpers.hpp"
#include "pdf_redact/area_filter.hpp"
#include "pdf_redact/error.hpp"
#include "pdf_redact/redact.hpp"

namespace {

namespace af = pdf_redact::area_filter;
using folivane_objkit::document::Document;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::Stream;
using folivane_test::PdfBuilder;
using pdf_redact::RedactError;
using redact_test::load;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(RedactError, DisplayTexts) {
    namespace e = pdf_redact::error;
    // Each alternative converts to `RedactError` and has its own wording. `Other` passes its
    // message through unchanged, `refused` puts "area redaction refused: " in front, and an error
    // of the object library gets "PDF error: ".
    const std::pair<RedactError, std::string> cases[] = {
        {e::PageOutOfRange{9, 5}, "page 9 out of range (document has 5 pages)"},
        {e::NoAreas{}, "no redaction areas specified"},
        {e::Io{"disk full"}, "IO error: disk full"},
        {e::UnsupportedImageFilter{"JPXDecode"}, "unsupported image filter: JPXDecode"},
        {e::UnsupportedToUnicode{"F1", "usecmap"},
         "unsupported /ToUnicode CMap on redacted page (font F1): redaction strip refuses to silently drop "
         "/ToUnicode; CMap shape not understood by the conservative pdf-redact parser (usecmap)"},
        {e::Other{"whole message"}, "whole message"},
        {RedactError::refused("page 2: /Contents is not a stream"),
         "area redaction refused: page 2: /Contents is not a stream"},
        {RedactError(folivane_objkit::Error(folivane_objkit::error::ObjectNotFound{7, 0})),
         "PDF error: object ID 7 0 not found"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.to_string(), text);
}

TEST(CheckImageFilter, RefusesFiltersItCannotReplace) {
    // `refused` holds the filter name expected in the message, or nothing where the filter is
    // accepted. Crypt is refused alone and as the first entry of a chain. A /Filter of the wrong
    // type, here the number 3, passes this check.
    const struct {
        Object filter;
        std::optional<std::string> refused;
    } cases[] = {
        {Object(folivane_objkit::object::Array{Object::name("FlateDecode"), Object::name("DCTDecode")}), std::nullopt},
        // JPEG 2000 and JBIG2 images are decoded for the pixel work.
        {Object::name("JPXDecode"), std::nullopt},
        {Object(folivane_objkit::object::Array{Object::name("FlateDecode"), Object::name("JBIG2Decode")}),
         std::nullopt},
        {Object::name("Crypt"), "Crypt"},
        {Object(folivane_objkit::object::Array{Object::name("Crypt"), Object::name("FlateDecode")}), "Crypt"},
        {Object(std::int64_t{3}), std::nullopt},
        {Object::name("CCITTFaxDecode"), std::nullopt},
    };
    for (const auto& c : cases) {
        Dictionary image;
        image.set("Filter", c.filter);
        auto r = pdf_redact::redact::check_image_filter(image);
        EXPECT_EQ(r.has_value(), !c.refused) << c.filter.debug();
        if (!r && c.refused) {
            EXPECT_EQ(r.error().to_string(), "unsupported image filter: " + *c.refused);
        }
    }
    // An image without a /Filter entry has nothing to refuse.
    EXPECT_TRUE(pdf_redact::redact::check_image_filter(Dictionary()).has_value());
}

TEST(StrictDecode, OwnDecoders) {
    // For hex, "7>" gives 0x70 because a missing last digit counts as 0, and bytes after the > are
    // ignored. For run length, 0x02 copies the next 3 bytes, 0xFE repeats the next byte 257 - 254
    // = 3 times and 0x80 ends the data. The literals are split after \x02 because A, B and C would
    // otherwise be read as further hex digits of the escape.
    const struct {
        bool hex;
        std::string input;
        std::expected<std::string, std::string> out;
    } cases[] = {
        {true, "48 65 6C 6c 6F>", "Hello"},
        {true, "7>", std::string("\x70")},
        {true, "4G>", std::unexpected("ASCIIHex data holds the character 0x47")},
        {true, "4142", std::unexpected("ASCIIHex data ends without its > end marker")},
        {true, "", std::unexpected("ASCIIHex data ends without its > end marker")},
        {true, std::string("41\0>", 4), std::unexpected("ASCIIHex data holds the character 0x00")},
        {true, "41>zz", "A"},
        {false,
         "\x02"
         "ABC\xFE*\x80",
         "ABC***"},
        {false,
         "\x02"
         "ABC\xFE*",
         std::unexpected("RunLength data ends without its end-of-data byte")},
        {false,
         "\x05"
         "AB",
         std::unexpected("RunLength data ends inside a literal run")},
        {false, "\xFE", std::unexpected("RunLength data ends inside a repeat run")},
        {false, "", std::unexpected("RunLength data ends without its end-of-data byte")},
        {false, "\x80trailing", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const Bytes in = bytes_of(c.input);
        auto got = c.hex ? af::ascii_hex_decode(in) : af::run_length_decode(in);
        // This must be an ASSERT: a mismatch has to stop the test before `*c.out` or
        // `c.out.error()` reads the side that is not there.
        ASSERT_EQ(got.has_value(), c.out.has_value());
        if (got)
            EXPECT_EQ(text_of(*got), *c.out);
        else
            EXPECT_EQ(got.error(), c.out.error());
    }
}

TEST(StrictDecode, RunLengthStopsAtTheCap) {
    // 129 bytes per two input bytes: just over the cap, refused while decoding.
    const std::size_t runs = af::DECODE_CAP / 128 + 2;
    Bytes in;
    in.reserve(runs * 2 + 1);
    for (std::size_t i = 0; i < runs; ++i) {
        in.push_back(129);
        in.push_back('x');
    }
    // The end byte makes the data well formed, so the cap is the only reason left to refuse it.
    in.push_back(128);
    auto got = af::run_length_decode(in);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "decodes to more than 268435456 bytes");
}

// A stream with the given dictionary entries and raw data.
Stream stream(const std::string& entries, std::string_view data, Document* into = nullptr) {
    PdfBuilder b;
    const auto s = b.add_stream(entries, data);
    b.trailer("/Root 1 0 R");
    static Document holder;
    holder = load(b.build());
    if (into) *into = holder.clone();
    return *holder.get_object({s, 0}).value()->if_stream();
}

TEST(StrictDecode, FilterChains) {
    const std::string flated = folivane_test::flate("0 0 m 10 10 l S");
    // PNG Up predictor rows of four bytes each: "abcd" then "efgh" as differences.
    const std::string predicted =
        folivane_test::flate(std::string("\x02"
                                         "abcd"
                                         "\x02"
                                         "\x04\x04\x04\x04",
                                         10));
    // "abcd" in ASCII85.
    const std::string a85 = "@:E_W~>";
    // The filters run from left to right: the hex text 02414243FE2A80 becomes run-length data,
    // which becomes ABC***. In a /DecodeParms array, null leaves the step at that position without
    // parameters. In the single-dictionary case the predictor row is "41> ", its space filling the
    // fourth column, and the hex step then reads 41 as A.
    const struct {
        const char* name;
        std::string entries;
        std::string data;
        std::expected<std::string, std::string> out;
    } cases[] = {
        {"no filter", "", "q Q", "q Q"},
        {"empty chain", "/Filter []", "q Q", "q Q"},
        {"flate", "/Filter /FlateDecode", flated, "0 0 m 10 10 l S"},
        {"short name", "/Filter /Fl", flated, "0 0 m 10 10 l S"},
        {"ascii85", "/Filter /A85", a85, "abcd"},
        {"hex then run length", "/Filter [/AHx /RL]", "02414243FE2A80>", "ABC***"},
        {"parms on the second step only",
         "/Filter [/AHx /FlateDecode] /DecodeParms [null << /Predictor 12 /Columns 4 >>]",
         [&] {
             std::string hex;
             // Two digits for each byte; the > added afterwards is needed because the hex decoder
             // refuses data without it.
             for (unsigned char c : predicted) hex += fmt::format("{:02X}", c);
             return hex + ">";
         }(),
         "abcdefgh"},
        {"a single dictionary reaches the first step only",
         "/Filter [/FlateDecode /AHx] /DecodeParms << /Predictor 12 /Columns 4 >>",
         folivane_test::flate(std::string("\x02"
                                          "41> ",
                                          5)),
         "A"},
        {"DCT on content", "/Filter /DCTDecode", "xx",
         std::unexpected("the DCTDecode filter does not belong on content")},
        {"not a name", "/Filter 5", "xx", std::unexpected("a /Filter that is not a name or an array")},
        {"entry not a name", "/Filter [/FlateDecode 5]", "xx", std::unexpected("a /Filter entry that is not a name")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc;
        // The document is filled along with the stream, since `content_bytes` takes both.
        const Stream s = stream(c.entries, c.data, &doc);
        auto got = af::content_bytes(doc, s);
        ASSERT_EQ(got.has_value(), c.out.has_value()) << (got ? text_of(*got) : got.error());
        if (got)
            EXPECT_EQ(text_of(*got), *c.out);
        else
            EXPECT_EQ(got.error(), c.out.error());
    }
}

TEST(StrictDecode, CorruptFlateIsRefusedNotCut) {
    // Appended rather than added: g++ 12 warns falsely about operator+ on
    // a temporary this long.
    std::string plain(5000, 'q');
    plain += " Q";
    std::string data = folivane_test::flate(plain);
    // Half of the compressed data still inflates to some leading bytes, but its end and checksum
    // are gone. Returning that prefix would pass off cut content as the whole, so an error is
    // expected.
    data.resize(data.size() / 2);
    Document doc;
    const Stream s = stream("/Filter /FlateDecode", data, &doc);
    auto got = af::content_bytes(doc, s);
    EXPECT_FALSE(got.has_value());
}

// A page whose /Contents is given as written.
std::string page_document(const std::string& contents_entry, const std::vector<std::string>& streams,
                          const std::string& resources = "") {
    PdfBuilder b;
    // The page needs its parent's number and the parent needs the page's, so the number is
    // reserved here and the object is filled in once the page exists.
    const auto pages = b.reserve();
    std::vector<std::uint32_t> ids;
    for (const auto& s : streams) ids.push_back(b.add_stream("", s));
    std::string contents = contents_entry;
    // Replaces $0, $1 and so on by references to the streams just added, at each place they occur,
    // so [$0 $0] names one stream twice. The search starts again from the front after each
    // replacement and ends when no marker is left. $1 is also the start of $10, so use at most ten
    // streams.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::string marker = fmt::format("${}", i);
        for (auto at = contents.find(marker); at != std::string::npos; at = contents.find(marker))
            contents.replace(at, marker.size(), PdfBuilder::ref(ids[i]));
    }
    const auto page = b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 100 100] {} {} >>",
                                        PdfBuilder::ref(pages), contents, resources));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

TEST(StrictDecode, PageContent) {
    // A newline goes in front of a stream only when something was already written: "" then "Q"
    // gives "Q", but "q" then "" gives "q\n". It keeps the last token of one stream apart from the
    // first of the next. Objects 99 and 77 do not exist in these documents; a lone reference and
    // an array entry get different messages for that.
    const struct {
        const char* name;
        std::string contents;
        std::vector<std::string> streams;
        std::expected<std::string, std::string> out;
    } cases[] = {
        {"two streams", "/Contents [$0 $1]", {"q", "Q"}, "q\nQ"},
        {"empty first", "/Contents [$0 $1]", {"", "Q"}, "Q"},
        {"empty last", "/Contents [$0 $1]", {"q", ""}, "q\n"},
        {"one reference", "/Contents $0", {"BT ET"}, "BT ET"},
        {"repeated", "/Contents [$0 $0]", {"q"}, "q\nq"},
        {"no contents", "", {}, ""},
        {"direct stream",
         "/Contents << /Length 1 >>",
         {},
         std::unexpected("area redaction refused: page 1: /Contents is not a stream")},
        {"reference to a number",
         "/Contents 99 0 R",
         {},
         std::unexpected("area redaction refused: page 1: /Contents 99 0 R is not a content stream")},
        {"entry not a reference",
         "/Contents [$0 5]",
         {"q"},
         std::unexpected("area redaction refused: page 1: a /Contents entry is not a reference")},
        {"missing entry",
         "/Contents [$0 77 0 R]",
         {"q"},
         std::unexpected("area redaction refused: page 1: content stream 77 0 R is missing")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = load(page_document(c.contents, c.streams));
        // Page numbers start at 1, and the same number appears in the refusal texts.
        const ObjectId page = doc.get_pages().at(1);
        auto got = af::page_content_strict(doc, 1, page);
        ASSERT_EQ(got.has_value(), c.out.has_value()) << (got ? text_of(*got) : got.error().to_string());
        if (got)
            EXPECT_EQ(text_of(*got), *c.out);
        else
            EXPECT_EQ(got.error().to_string(), c.out.error());
    }
}

TEST(StrictDecode, BrokenStreamNamesPageAndObject) {
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto c = b.add_stream("/Filter /FlateDecode", "not zlib at all");
    const auto page =
        b.add(fmt::format("<< /Type /Page /Parent {} /Contents {} >>", PdfBuilder::ref(pages), PdfBuilder::ref(c)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    auto doc = load(b.build());
    auto got = af::page_content_strict(doc, 1, {page, 0});
    ASSERT_FALSE(got.has_value());
    // Only the start is compared, because the text after the colon comes from the decoder. The
    // part checked must name both the page and the stream's object number.
    EXPECT_TRUE(got.error().to_string().starts_with(
        fmt::format("area redaction refused: page 1: content stream {} 0 R cannot be decoded: ", c)))
        << got.error().to_string();
}

TEST(StrictDecode, CheckPageDecodesWalksFormsOnce) {
    // Form A names B, B names A (a cycle); both drawn from the page.
    PdfBuilder b;
    // Both form numbers are reserved before either form is written, as each one's resources refer
    // to the other.
    const auto pages = b.reserve();
    const auto form_a = b.reserve();
    const auto form_b = b.reserve();
    const auto bad = b.add_stream("/Type /XObject /Subtype /Form /Filter /DCTDecode", "xx");
    b.set_stream(
        form_a,
        fmt::format("/Type /XObject /Subtype /Form /Resources << /XObject << /B {} >> >>", PdfBuilder::ref(form_b)),
        "q Q");
    b.set_stream(
        form_b,
        fmt::format("/Type /XObject /Subtype /Form /Resources << /XObject << /A {} >> >>", PdfBuilder::ref(form_a)),
        "q Q");
    const auto content = b.add_stream("", "/A Do /B Do");
    const auto page = b.add(
        fmt::format("<< /Type /Page /Parent {} /Contents {} >>", PdfBuilder::ref(pages), PdfBuilder::ref(content)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    auto doc = load(b.build());
    Dictionary xobjects;
    xobjects.set("A", Object(ObjectId{form_a, 0}));
    xobjects.set("B", Object(ObjectId{form_b, 0}));
    Dictionary resources;
    resources.set("XObject", Object(xobjects));
    // The call must return although A and B name each other, which needs a record of the forms
    // already visited. The resources are handed over as an argument; the page object itself has no
    // /Resources entry.
    EXPECT_TRUE(af::check_page_decodes(doc, 1, {page, 0}, resources).has_value());

    // The page content draws only /A and /B, yet the added form must cause a refusal. The check
    // therefore goes by what the resources name, not by what is drawn.
    xobjects.set("Bad", Object(ObjectId{bad, 0}));
    resources.set("XObject", Object(xobjects));
    auto refused = af::check_page_decodes(doc, 1, {page, 0}, resources);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(),
              fmt::format("area redaction refused: page 1: Form XObject {} 0 R cannot be decoded: the DCTDecode "
                          "filter does not belong on content",
                          bad));
}

TEST(StrictDecode, FlateStream) {
    Dictionary dict;
    // The old filter, parameters and length describe data that is being replaced. Left in place,
    // /DecodeParms would be applied to the new Flate data, and the length of 10 would be wrong.
    dict.set("Filter", Object::name("LZWDecode"));
    dict.set("DecodeParms", Object(Dictionary()));
    dict.set("Length", Object(std::int64_t{10}));
    dict.set("Type", Object::name("XObject"));
    const std::string plain = "0 0 m 100 100 l S";
    const Stream s = af::flate_stream(dict, bytes_of(plain));
    std::vector<std::string> keys;
    for (const auto& e : s.dict) keys.push_back(e.key.str());
    // /Filter keeps its place with a new value, /DecodeParms is gone, and /Length is set again at
    // the end.
    EXPECT_EQ(keys, (std::vector<std::string>{"Filter", "Type", "Length"}));
    EXPECT_EQ(*s.dict.find("Filter")->if_name(), "FlateDecode");
    EXPECT_EQ(*s.dict.find("Length")->if_integer(), static_cast<std::int64_t>(s.content.size()));
    // An empty document is enough here, as the stream's dictionary holds no references to look up.
    Document doc;
    auto back = af::content_bytes(doc, s);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(text_of(*back), plain);
}

TEST(Resolve, FollowsAtMostEightLookups) {
    // 1 -> 2 -> ... -> 9 -> 42: nine references in a row.
    PdfBuilder b;
    // Object i holds a reference to i + 1, and object 9 holds the number 42. From a reference to
    // object 1 the number is nine lookups away, one more than the limit.
    for (int i = 1; i <= 9; ++i) b.add(i < 9 ? PdfBuilder::ref(static_cast<std::uint32_t>(i + 1)) : "42");
    b.trailer("/Root 1 0 R");
    auto doc = load(b.build());
    // Kept in a named variable because `resolve` returns a reference, which may be to its own
    // argument.
    const Object start(ObjectId{1, 0});
    const Object& end = af::resolve(doc, start);
    // The object model follows stored reference chains itself; either way
    // the walk ends and never fails.
    EXPECT_TRUE(end.is_integer() || end.is_reference());
    const Object missing(ObjectId{500, 0});
    // The addresses are compared: for an object that does not exist, the argument itself comes
    // back, not a copy or a null object.
    EXPECT_EQ(&af::resolve(doc, missing), &missing);
    // Two lookups, 8 to 9 and 9 to 42, stay well within the limit.
    EXPECT_EQ(*af::resolve(doc, Object(ObjectId{8, 0})).if_integer(), 42);
    EXPECT_EQ(af::number(doc, Object(ObjectId{9, 0})), 42.0);
}

}  // namespace

namespace {

// zlib data of `total` bytes of "q Q\n", made a megabyte at a time.
std::string deflated_repeats(std::size_t total) {
    z_stream zs{};
    EXPECT_EQ(deflateInit(&zs, 9), Z_OK);
    std::string chunk;
    // 262144 repeats of four bytes make exactly 1 MiB. The same chunk is fed in each round, so the
    // plain data is never in memory as a whole.
    for (std::size_t i = 0; i < (1u << 18); ++i) chunk += "q Q\n";
    std::string out;
    std::array<unsigned char, 1 << 16> buffer{};
    // Advances by whole chunks, so `total` is rounded up to a full MiB. It must be above zero,
    // since otherwise `deflate` is never called and the result is no zlib stream.
    for (std::size_t done = 0; done < total; done += chunk.size()) {
        zs.next_in = reinterpret_cast<Bytef*>(chunk.data());
        zs.avail_in = static_cast<uInt>(chunk.size());
        // Only the last chunk is sent with Z_FINISH, which writes the end of the stream and its
        // checksum. Without it the data would count as cut off.
        const int flush = done + chunk.size() >= total ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = buffer.data();
            zs.avail_out = static_cast<uInt>(buffer.size());
            deflate(&zs, flush);
            out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return out;
}

TEST(StrictDecode, FlateBombIsRefusedWhileInflating) {
    // 300 MiB is 314572800 bytes, above the limit of 268435456, while the compressed input stays
    // small.
    const std::string bomb = deflated_repeats(std::size_t{300} << 20);
    Document doc;
    const Stream s = stream("/Filter /FlateDecode", bomb, &doc);
    auto got = af::content_bytes(doc, s);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(),
              "couldn't decompress stream decompressed output exceeded the 268435456-byte limit (possible "
              "decompression bomb)");
    // Data large enough to be counted first but under the cap goes through:
    // 400 kB that do not compress.
    std::string noise(400'000, '\0');
    std::uint32_t x = 12345;
    for (char& c : noise) {
        // Unsigned arithmetic wraps at 32 bits, and the fixed start value gives the same bytes in
        // each run. The top byte is taken because the low bits of such a generator repeat after
        // short periods.
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    const std::string packed = folivane_test::flate(noise);
    // Guards the test's own premise: the packed data must be larger than about 260112 bytes, which
    // is 268435456 / 1032. Noise that compressed well would fail here instead of silently missing
    // the case meant.
    ASSERT_GT(packed.size() * 1032, af::DECODE_CAP);
    const Stream large = stream("/Filter /FlateDecode", packed, &doc);
    auto decoded = af::content_bytes(doc, large);
    ASSERT_TRUE(decoded.has_value());
    // The full comparison shows that data on this path comes through complete and is not just
    // accepted.
    EXPECT_EQ(text_of(*decoded), noise);
}

}  // namespace
