/*
 * Each test builds a small PDF in memory, loads it and compares what extract_xml_attachment makes
 * of it with a fixed text. A document goes through document_with, load and outcome, the last of
 * which folds error, absence and bytes into one string so that tables of cases can be compared
 * directly. Object numbers follow from the order in which objects are added, and the references
 * inside the case strings depend on that order. The compression tests use hand-made Flate data,
 * and the last test checks that data against zlib itself.
 */
#include "pdf_invoice/embed.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bomb.hpp"
#include "folivane_test/pdf_builder.hpp"

namespace embed_test {

namespace {

using folivane_test::PdfBuilder;
using namespace pdf_invoice::embed;

// Not a real invoice: extraction is expected to hand back the bytes as they stand, without judging
// them.
constexpr std::string_view XML = "<x>invoice</x>";

// A one-page document; `objects` get the numbers 3, 4, ... and the catalog
// carries `catalog_extra`.
std::string document_with(std::string_view catalog_extra, const std::vector<std::string>& objects) {
    PdfBuilder b;
    // The page needs its parent's number and the parent needs the page's, so the number is taken
    // first and the object filled in by set() below.
    const auto pages = b.reserve();
    const auto page = b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /MediaBox [0 0 10 10] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    // The case strings refer to these objects by number, so nothing may be added before this loop.
    // The catalog comes after them: with three objects it is number 6, and 9 stays free for the
    // cases that need a reference to nothing.
    for (const auto& body : objects) (void)b.add(body);
    const auto catalog =
        b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " " + std::string(catalog_extra) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

// A failed load is recorded without ending the test, because an ASSERT cannot be used in a
// function that returns a value; the caller then goes on with an empty Document. Callers pass
// temporary strings, so the Document outlives the bytes it was read from.
Document load(const std::string& bytes) {
    auto doc = Document::load_mem(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message());
    return doc ? std::move(*doc) : Document();
}

// /Length counts the data alone, not the line break before endstream. The data may hold zero
// bytes, as compressed streams do, since a string_view is written by its length.
std::string stream(std::string_view data, std::string_view entries = "") {
    return fmt::format("<< /Type /EmbeddedFile {} /Length {} >>\nstream\n{}\nendstream", entries, data.size(), data);
}

// "found:BYTES", "none" or the error's display text.
std::string outcome(const Document& doc, std::string_view name) {
    // The result has two layers: the outer one holds an error, the inner one says whether an
    // attachment was found. The outer one has to be tested first, as *r is only valid without an
    // error.
    auto r = extract_xml_attachment(doc, name);
    if (!r) return r.error().display();
    if (!*r) return "none";
    return "found:" + std::string((*r)->begin(), (*r)->end());
}

struct Shape {
    const char* what;
    std::string catalog;
    std::vector<std::string> objects;  // numbered from 3
    // A trailing '*' makes this a prefix, for messages whose end is not pinned down here.
    std::string expected;
};

// Trouble before an entry matches gives "none", while trouble in the matching entry gives an
// error. The first match is final: with a broken entry ahead of a good one of the same name, the
// error is reported and the second is not tried.
TEST(ExtractXmlAttachment, TreeShapesAndEntries) {
    const std::string file = stream(XML);
    // The key in the name tree decides, not this /F: the row with the key Factur-X.xml uses this
    // same object and still finds nothing. It is object 3 and points at the file as object 4, so a
    // row's further objects start at 5.
    const std::string filespec = "<< /Type /Filespec /F (factur-x.xml) /EF << /F 4 0 R >> >>";
    const std::string found = "found:" + std::string(XML);
    const std::vector<Shape> shapes = {
        {"root /Names array",
         "/Names << /EmbeddedFiles << /Names [(factur-x.xml) 3 0 R] >> >>",
         {filespec, file},
         found},
        {"indirect Names and EmbeddedFiles dictionaries",
         "/Names 5 0 R",
         {filespec, file, "<< /EmbeddedFiles 6 0 R >>", "<< /Names [(factur-x.xml) 3 0 R] >>"},
         found},
        {"only under /Kids, two levels",
         "/Names << /EmbeddedFiles << /Kids [5 0 R] >> >>",
         {filespec, file, "<< /Kids [6 0 R] >>", "<< /Limits [(a) (g)] /Names [(a.txt) 3 0 R (factur-x.xml) 3 0 R] >>"},
         found},
        {"kids that loop back",
         "/Names << /EmbeddedFiles 5 0 R >>",
         {filespec, file, "<< /Kids [5 0 R 6 0 R] >>", "<< /Names [(factur-x.xml) 3 0 R] >>"},
         found},
        {"/Names written as a reference is not followed",
         "/Names << /EmbeddedFiles << /Names 5 0 R >> >>",
         {filespec, file, "[(factur-x.xml) 3 0 R]"},
         "none"},
        {"/EF as a reference",
         "/Names << /EmbeddedFiles << /Names [(factur-x.xml) 3 0 R] >> >>",
         {"<< /Type /Filespec /EF 5 0 R >>", file, "<< /F 4 0 R >>"},
         found},
        {"direct file specification",
         "/Names << /EmbeddedFiles << /Names [(factur-x.xml) << /EF << /F 4 0 R >> >>] >> >>",
         {filespec, file},
         "parse error: EmbeddedFiles ref invalid"},
        {"first of two entries broken",
         "/Names << /EmbeddedFiles << /Names [(factur-x.xml) 5 0 R (factur-x.xml) 3 0 R] >> >>",
         {filespec, file, "<< /Type /Filespec /F (factur-x.xml) >>"},
         "parse error: no /EF in filespec"},
        {"odd /Names array",
         "/Names << /EmbeddedFiles << /Names [(a.txt) 3 0 R (factur-x.xml)] >> >>",
         {filespec, file},
         "none"},
        {"UTF-16 key",
         "/Names << /EmbeddedFiles << /Names [<FEFF0066006100630074007500720020002D0078002E0078006D006C> 3 0 R] >> >>",
         {filespec, file},
         "none"},
        {"a key that is not a string",
         "/Names << /EmbeddedFiles << /Names [/factur-x.xml 3 0 R] >> >>",
         {filespec, file},
         "none"},
        {"letter case matters",
         "/Names << /EmbeddedFiles << /Names [(Factur-X.xml) 3 0 R] >> >>",
         {filespec, file},
         "none"},
        {"no Names in the catalog", "", {filespec, file}, "none"},
        {"no EmbeddedFiles", "/Names << /Dests << >> >>", {filespec, file}, "none"},
        {"EmbeddedFiles not a dictionary",
         "/Names << /EmbeddedFiles [(factur-x.xml) 3 0 R] >>",
         {filespec, file},
         "none"},
        {"file specification missing",
         "/Names << /EmbeddedFiles << /Names [(factur-x.xml) 9 0 R] >> >>",
         {filespec, file},
         "PDF error: *"},
        {"file specification not a dictionary",
         "/Names << /EmbeddedFiles << /Names [(factur-x.xml) 5 0 R] >> >>",
         {filespec, file, "[1 2]"},
         "parse error: filespec not a dict"},
        {"/EF not a dictionary",
         "/Names << /EmbeddedFiles << /Names [(factur-x.xml) 5 0 R] >> >>",
         {filespec, file, "<< /EF [4 0 R] >>"},
         "parse error: /EF not a dict"},
        {"/EF a reference to nothing",
         "/Names << /EmbeddedFiles << /Names [(factur-x.xml) 5 0 R] >> >>",
         {filespec, file, "<< /EF 9 0 R >>"},
         "parse error: /EF not a dict"},
        {"no /F",
         "/Names << /EmbeddedFiles << /Names [(factur-x.xml) 5 0 R] >> >>",
         {filespec, file, "<< /EF << /UF 4 0 R >> >>"},
         "parse error: no /F in /EF"},
        {"/F not a reference",
         "/Names << /EmbeddedFiles << /Names [(factur-x.xml) 5 0 R] >> >>",
         {filespec, file, "<< /EF << /F (x) >> >>"},
         "parse error: /EF/F not a reference"},
        {"/F not a stream",
         "/Names << /EmbeddedFiles << /Names [(factur-x.xml) 5 0 R] >> >>",
         {filespec, file, "<< /EF << /F 3 0 R >> >>"},
         "parse error: embedded file not a stream"},
        {"Flate-compressed file",
         "/Names << /EmbeddedFiles << /Names [(factur-x.xml) 3 0 R] >> >>",
         {filespec, stream(folivane_test::flate(XML), "/Filter /FlateDecode")},
         found},
        {"unknown filter",
         "/Names << /EmbeddedFiles << /Names [(factur-x.xml) 3 0 R] >> >>",
         {filespec, stream(XML, "/Filter /NoSuchDecode")},
         "parse error: decompress: *"},
    };
    for (const auto& s : shapes) {
        const Document doc = load(document_with(s.catalog, s.objects));
        const std::string got = outcome(doc, "factur-x.xml");
        // The star is cut off before comparing, so "PDF error: *" accepts any text that starts
        // with "PDF error: ".
        if (s.expected.ends_with('*'))
            EXPECT_TRUE(got.starts_with(s.expected.substr(0, s.expected.size() - 1))) << s.what << ": " << got;
        else
            EXPECT_EQ(got, s.expected) << s.what;
    }
}

// /Root has to be a reference: a catalog written directly into the trailer gives the same error as
// no /Root at all.
TEST(ExtractXmlAttachment, WayToTheCatalog) {
    struct Case {
        const char* trailer;
        std::string expected;
    } cases[] = {
        {"", "parse error: no /Root in trailer"},
        {"/Root << /Type /Catalog >>", "parse error: no /Root in trailer"},
        {"/Root 3 0 R", "parse error: catalog not a dict"},
        {"/Root 9 0 R", "PDF error: *"},
    };
    for (const auto& c : cases) {
        // document_with writes a valid /Root of its own, so these cases build the file by hand.
        // The objects are 1 pages, 2 catalog and 3 an array, which makes 3 a catalog of the wrong
        // type and 9 a reference to nothing.
        PdfBuilder b;
        (void)b.add("<< /Type /Pages /Kids [] /Count 0 >>");
        (void)b.add("<< /Type /Catalog /Pages 1 0 R >>");
        (void)b.add("[1 2 3]");
        b.trailer(c.trailer);
        // Loading has to succeed even with a broken trailer entry; the error is expected only from
        // the extraction.
        const Document doc = load(b.build());
        const std::string got = outcome(doc, "factur-x.xml");
        if (c.expected.ends_with('*'))
            EXPECT_TRUE(got.starts_with(c.expected.substr(0, c.expected.size() - 1))) << c.trailer << ": " << got;
        else
            EXPECT_EQ(got, c.expected) << c.trailer;
    }
}

TEST(ExtractXmlAttachment, AFlateBombEndsAtTheCap) {
    // About 1 MB of Flate data that inflates to 1 GiB of zeros.
    const std::string bomb = invoice_test::flate_bomb(std::size_t{1} << 30);
    // Each run of 258 bytes costs two bits: 4161790 runs for 1 GiB come to about 1040447 bytes,
    // well below 2 MiB.
    ASSERT_LT(bomb.size(), std::size_t{2} << 20);
    const Document doc =
        load(document_with("/Names << /EmbeddedFiles << /Names [(factur-x.xml) 3 0 R] >> >>",
                           {"<< /Type /Filespec /EF << /F 4 0 R >> >>", stream(bomb, "/Filter /FlateDecode")}));
    auto r = extract_xml_attachment(doc, "factur-x.xml");
    // Stops here on success, since error() is read below and exists only on failure.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), pdf_invoice::error::InvoiceError::Kind::Parse);
    EXPECT_TRUE(r.error().display().starts_with("parse error: decompress: ")) << r.error().display();

    // Just under the cap the same kind of data is read whole.
    const std::string fits = invoice_test::flate_bomb(MAX_INVOICE_XML_BYTES - 1000);
    const Document small =
        load(document_with("/Names << /EmbeddedFiles << /Names [(factur-x.xml) 3 0 R] >> >>",
                           {"<< /Type /Filespec /EF << /F 4 0 R >> >>", stream(fits, "/Filter /FlateDecode")}));
    auto ok = extract_xml_attachment(small, "factur-x.xml");
    // Two fatal checks, one for each layer of the result, before the bytes are touched.
    ASSERT_TRUE(ok.has_value()) << ok.error().display();
    ASSERT_TRUE(ok->has_value());
    // The stream ends on a whole run and can fall up to 257 bytes short of the target, so the
    // exact length comes from flate_bomb_size.
    EXPECT_EQ((*ok)->size(), invoice_test::flate_bomb_size(MAX_INVOICE_XML_BYTES - 1000));
}

// The file's /Params /Size only sizes the inflater's first buffer: right,
// absent, too small, larger than the data, a lie past the cap, of the wrong
// type or behind a reference, the bytes read are the same; a bomb that
// claims a size under the cap is still refused at it.
TEST(ExtractXmlAttachment, TheParamsSizeChangesNoBytes) {
    std::string xml = "<rsm:CrossIndustryInvoice>";
    for (int i = 0; xml.size() < 300'000; ++i) xml += fmt::format("<ram:LineID>{}</ram:LineID>", i % 97);
    xml += "</rsm:CrossIndustryInvoice>";
    // compressBound gives the worst case. packed_size goes in as the room available and comes back
    // as the length used, to which the string is then cut.
    std::string packed(compressBound(xml.size()), '\0');
    uLongf packed_size = packed.size();
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                        reinterpret_cast<const Bytef*>(xml.data()), xml.size(), 9),
              Z_OK);
    packed.resize(packed_size);
    // Compressible enough that a blind first buffer (8 times the data) is
    // too small: the hint is what sizes it.
    ASSERT_GT(xml.size(), packed.size() * 8);
    std::string hex;
    // Taken as unsigned, a byte stays within 0 to 255 and fills exactly two digits: 10 gives 0A.
    // The '>' added afterwards is the end mark of ASCIIHexDecode.
    for (const unsigned char c : packed) hex += fmt::format("{:02X}", c);
    hex += '>';

    struct Case {
        const char* what;
        std::string entries;
        std::vector<std::string> more;  // numbered from 5
    };
    const std::string n = std::to_string(xml.size());
    const std::vector<Case> cases = {
        {"absent", "/Filter /FlateDecode", {}},
        {"right", "/Filter /FlateDecode /Params << /Size " + n + " >>", {}},
        {"too small", "/Filter /FlateDecode /Params << /Size 10 >>", {}},
        {"one short", "/Filter /FlateDecode /Params << /Size " + std::to_string(xml.size() - 1) + " >>", {}},
        {"larger", "/Filter /FlateDecode /Params << /Size " + std::to_string(xml.size() * 5) + " >>", {}},
        {"past the cap", "/Filter /FlateDecode /Params << /Size 1073741824 >>", {}},
        {"negative", "/Filter /FlateDecode /Params << /Size -5 >>", {}},
        {"a real", "/Filter /FlateDecode /Params << /Size 300000.5 >>", {}},
        {"a reference", "/Filter /FlateDecode /Params 5 0 R", {"<< /Size " + n + " >>"}},
        {"after another filter", "/Filter [/ASCIIHexDecode /FlateDecode] /Params << /Size " + n + " >>", {}},
    };
    for (const auto& c : cases) {
        // Only the row with two filters gets the hex text. Its /Size is still the length of the
        // final XML, not that of the Flate data between the filters.
        const bool is_hex = std::string_view(c.entries).find("ASCIIHex") != std::string_view::npos;
        std::vector<std::string> objects = {"<< /Type /Filespec /EF << /F 4 0 R >> >>",
                                            stream(is_hex ? hex : packed, c.entries)};
        // Appended after the file specification (3) and the stream (4), so that the /Params
        // reference 5 0 R finds its dictionary.
        objects.insert(objects.end(), c.more.begin(), c.more.end());
        const Document doc =
            load(document_with("/Names << /EmbeddedFiles << /Names [(factur-x.xml) 3 0 R] >> >>", objects));
        EXPECT_EQ(outcome(doc, "factur-x.xml"), "found:" + xml) << c.what;
    }

    // The claimed size equals the cap, so the claim alone gives no reason to refuse. The real
    // output is close to 64 MiB and has to stay above MAX_INVOICE_XML_BYTES for this check to mean
    // anything; a much higher cap needs a larger bomb.
    const std::string bomb = invoice_test::flate_bomb(std::size_t{64} << 20);
    const Document lying = load(document_with(
        "/Names << /EmbeddedFiles << /Names [(factur-x.xml) 3 0 R] >> >>",
        {"<< /Type /Filespec /EF << /F 4 0 R >> >>",
         stream(bomb, fmt::format("/Filter /FlateDecode /Params << /Size {} >>", MAX_INVOICE_XML_BYTES))}));
    EXPECT_TRUE(outcome(lying, "factur-x.xml").starts_with("parse error: decompress: "));
}

TEST(FlateBomb, InflatesToZerosOfTheGivenSize) {
    // The hand-made stream is checked with zlib itself.
    const std::string data = invoice_test::flate_bomb(100'000);
    // Filled with 0xAA so that the zeros found below must have been written by zlib. The buffer is
    // twice the target, leaving room to notice a stream that runs too long.
    std::vector<unsigned char> out(200'000, 0xAA);
    uLongf size = out.size();
    // Z_OK also covers the end of the stream and its Adler-32, so a wrong checksum or a missing
    // end code fails here.
    ASSERT_EQ(uncompress(out.data(), &size, reinterpret_cast<const Bytef*>(data.data()), data.size()), Z_OK);
    EXPECT_EQ(size, invoice_test::flate_bomb_size(100'000));
    // Checks the size without the helper's formula: 99999 / 258 gives 387 runs, hence 99847 bytes,
    // and the lower bound is 99742.
    EXPECT_GE(size, 100'000u - 258);
    EXPECT_TRUE(
        std::all_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size), [](auto c) { return c == 0; }));
}

}  // namespace

}  // namespace embed_test
