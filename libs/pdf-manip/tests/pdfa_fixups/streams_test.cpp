// Stream and file steps of the fix-up pass: filter names and re-encoding,
// file specifications and embedded files by level, forbidden entries and
// objects, JBIG2 globals and JPEG 2000 images.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "../../../jpeg2000/tests/fixture.hpp"
#include "folivane_objkit/filters.hpp"
#include "pdf_manip/pdfa_fixups.hpp"
#include "pdf_manip/pdfa_fixups/streams.hpp"

namespace fixups_streams_test {

using folivane_objkit::document::Document;
using folivane_objkit::object::Array;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::Stream;
using pdf_manip::pdfa::PdfATarget;
using namespace pdf_manip::pdfa_fixups;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes zlib(std::string_view text, std::uint32_t level = 6) {
    return *folivane_objkit::filters::deflate(bytes_of(text), level);
}

// The steps of one level, run on a document, with the warnings they gave.
struct StepRun {
    explicit StepRun(PdfATarget level = PdfATarget::Pdfa2b) {
        options.level = level;
        options.warn = [this](std::string text) { warnings.push_back(std::move(text)); };
    }
    std::uint64_t operator()(std::uint64_t (*step)(FixupContext&), Document& document) {
        FixupContext context(document, options);
        return step(context);
    }
    FixupOptions options;
    std::vector<std::string> warnings;
};

const Stream& stream_of(const Document& document, ObjectId id) { return *document.objects.at(id).if_stream(); }

Bytes decoded(const Document& document, ObjectId id) {
    return *document.decode_stream(stream_of(document, id), std::nullopt, true);
}

// ---- filters -----------------------------------------------------------

// The LZW example of the PDF reference: "-----A---B".
const Bytes LZW_SAMPLE = {0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01};

std::string ascii_hex(std::string_view text) {
    std::string hex;
    for (unsigned char c : text) hex += fmt::format("{:02X}", c);
    return hex + ">";
}

TEST(StreamFilters, NamesAndReencoding) {
    const std::string text = "q 1 0 0 1 0 0 cm Q";
    const Object flate("FlateDecode");
    struct Case {
        const char* what;
        Object filter;
        Bytes content;
        Object want_filter;
        Bytes want_decoded;
        std::uint64_t count;
        bool warned;
    };
    const Case cases[] = {
        {"Fl spelled out", Object("Fl"), zlib(text), flate, bytes_of(text), 1, false},
        {"abbreviations in an array",
         Object(Array{Object("AHx"), Object("Fl")}),
         bytes_of(ascii_hex("")),
         Object(Array{Object("ASCIIHexDecode"), flate}),
         {},
         1,
         false},
        {"AHx Crypt re-encoded", Object(Array{Object("AHx"), Object("Crypt")}), bytes_of(ascii_hex(text)), flate,
         bytes_of(text), 1, false},
        {"LZW abbreviation re-encoded", Object("LZW"), LZW_SAMPLE, flate, bytes_of("-----A---B"), 1, false},
        {"LZWDecode re-encoded", Object("LZWDecode"), LZW_SAMPLE, flate, bytes_of("-----A---B"), 1, false},
        {"full names kept", Object(Array{flate}), zlib(text), Object(Array{flate}), bytes_of(text), 0, false},
        {"lower case kept with a warning", Object("flatedecode"), zlib(text), Object("flatedecode"), {}, 0, true},
        {"integer copied",
         Object(Array{Object(1), Object("Fl")}),
         zlib(text),
         Object(Array{Object(1), flate}),
         {},
         1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document document;
        const ObjectId id = document.add_object(Object(Stream(Dictionary{{"Filter", c.filter}}, c.content)));
        StepRun run;
        EXPECT_EQ(run(fix_crypt_filters, document), c.count);
        const Stream& out = stream_of(document, id);
        EXPECT_EQ(*out.dict.find("Filter"), c.want_filter);
        EXPECT_FALSE(out.dict.has("DecodeParms"));
        if (!c.want_decoded.empty()) EXPECT_EQ(decoded(document, id), c.want_decoded);
        if (c.warned) {
            EXPECT_EQ(out.content, c.content);
            ASSERT_EQ(run.warnings.size(), 1u);
            EXPECT_EQ(run.warnings[0], "stream 1 0 R uses a filter that cannot be decoded and was kept");
        } else {
            EXPECT_TRUE(run.warnings.empty());
        }
    }
}

TEST(StreamFilters, ReencodedDataIsTheDecodedData) {
    const std::string text = "BT /F1 12 Tf (Hello) Tj ET";
    Document document;
    const ObjectId crypt = document.add_object(Object(
        Stream(Dictionary{{"Filter", Object(Array{Object("AHx"), Object("Crypt")})},
                          {"DecodeParms", Object(Array{Object(), Object(Dictionary{{"Name", Object("Identity")}})})}},
               bytes_of(ascii_hex(text)))));
    // LZW, stored as Flate.
    const Bytes& lzw = LZW_SAMPLE;
    const ObjectId plain_lzw = document.add_object(Object(Stream(Dictionary{{"Filter", Object("LZWDecode")}}, lzw)));
    // An image filter stays, over Flate of what lies before it.
    const ObjectId image = document.add_object(
        Object(Stream(Dictionary{{"Filter", Object(Array{Object("LZW"), Object("DCTDecode")})}}, lzw)));
    StepRun run;
    EXPECT_EQ(run(fix_crypt_filters, document), 3u);
    EXPECT_TRUE(run.warnings.empty());
    EXPECT_EQ(decoded(document, crypt), bytes_of(text));
    EXPECT_EQ(*stream_of(document, crypt).dict.find("Filter"), Object("FlateDecode"));
    EXPECT_FALSE(stream_of(document, crypt).dict.has("DecodeParms"));
    EXPECT_EQ(decoded(document, plain_lzw), bytes_of("-----A---B"));
    EXPECT_EQ(*stream_of(document, plain_lzw).dict.find("Filter"), Object("FlateDecode"));
    EXPECT_EQ(*stream_of(document, image).dict.find("Filter"),
              Object(Array{Object("FlateDecode"), Object("DCTDecode")}));
    EXPECT_EQ(decoded(document, image), bytes_of("-----A---B"));  // DCT passes its bytes through
}

TEST(StreamFilters, UndecodableDataIsKeptNotStoredAsGarbage) {
    // Damaged LZW would have become Flate of its still-encoded bytes.
    Document document;
    const Bytes damaged = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const ObjectId id = document.add_object(Object(Stream(Dictionary{{"Filter", Object("LZWDecode")}}, damaged)));
    StepRun run;
    EXPECT_EQ(run(fix_crypt_filters, document), 0u);
    EXPECT_EQ(stream_of(document, id).content, damaged);
    EXPECT_EQ(*stream_of(document, id).dict.find("Filter"), Object("LZWDecode"));
    EXPECT_EQ(run.warnings.size(), 1u);
}

// ---- file specifications and embedded files --------------------------------

TEST(FileSpecs, EdgeCases) {
    const Object ef = Object(Dictionary{{"F", Object(ObjectId{5, 0})}});
    struct Case {
        const char* what;
        Dictionary in;
        Dictionary want;
        bool changed;
    };
    const Case cases[] = {
        {"name copied",
         {{"Type", Object("Filespec")}, {"F", Object::string("a.txt")}, {"EF", ef}},
         {{"F", Object::string("a.txt")}, {"UF", Object::string("a.txt")}},
         true},
        {"no name",
         {{"Type", Object("FileSpec")}, {"EF", ef}},
         {{"F", Object::string("attachment")}, {"UF", Object::string("attachment")}},
         true},
        {"no EF",
         {{"Type", Object("Filespec")}, {"F", Object::string("a.txt")}, {"UF", Object::string("a.txt")}},
         {{"Type", Object("Filespec")}, {"F", Object::string("a.txt")}, {"UF", Object::string("a.txt")}},
         false},
        {"other type kept",
         {{"Type", Object("Filespecification")}, {"EF", Object(Dictionary{})}, {"UF", Object::string("u")}},
         {{"Type", Object("Filespecification")}, {"UF", Object::string("u")}, {"F", Object::string("u")}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dictionary dict = c.in;
        EXPECT_EQ(fix_file_spec_ef_extra::fix_filespec_dict(dict), c.changed);
        EXPECT_EQ(dict, c.want);
    }
}

// A catalog whose names tree holds two attachments, and an annotation with
// a direct file specification.
Document attachments() {
    Document document;
    const ObjectId file =
        document.add_object(Object(Stream(Dictionary{{"Type", Object("EmbeddedFile")}}, bytes_of("x"))));
    const Object spec = Object(Dictionary{
        {"Type", Object("Filespec")}, {"F", Object::string("a.xml")}, {"EF", Object(Dictionary{{"F", Object(file)}})}});
    const ObjectId spec_id = document.add_object(spec);
    const ObjectId tree =
        document.add_object(Object(Dictionary{{"Names", Object(Array{Object::string("a.xml"), Object(spec_id)})}}));
    const ObjectId dests = document.add_object(Object(Dictionary{}));
    const ObjectId catalog = document.add_object(
        Object(Dictionary{{"Type", Object("Catalog")},
                          {"Names", Object(Dictionary{{"EmbeddedFiles", Object(tree)}, {"Dests", Object(dests)}})},
                          {"AF", Object(Array{Object(spec_id)})}}));
    document.add_object(Object(Dictionary{{"Subtype", Object("FileAttachment")}, {"FS", spec}}));
    document.trailer.set("Root", Object(catalog));
    return document;
}

// PDF/A-2 allows PDF/A attachments and PDF/A-3 any: the clean-up before the
// pass has kept only those, so the steps leave them.
TEST(FileSpecs, EmbeddedFilesGoAtPartOneOnly) {
    for (const PdfATarget level : {PdfATarget::Pdfa1b, PdfATarget::Pdfa2u, PdfATarget::Pdfa3b}) {
        SCOPED_TRACE(static_cast<int>(level));
        Document document = attachments();
        const Document before = document.clone();
        StepRun run(level);
        const std::uint64_t specs = run(fix_file_spec_ef_extra::run, document);
        run(fix_embedded_files, document);
        if (pdf_manip::pdfa::part(level) >= 2) {
            EXPECT_EQ(specs, 0u);
            EXPECT_EQ(document.objects, before.objects);
            continue;
        }
        EXPECT_EQ(specs, 2u);  // the object and the annotation's direct /FS
        const Dictionary& names = *document.catalog().value()->find("Names")->if_dict();
        EXPECT_FALSE(names.has("EmbeddedFiles"));
        EXPECT_TRUE(names.has("Dests"));
        EXPECT_FALSE(document.catalog().value()->has("AF"));  // associated files are PDF/A-3's
        EXPECT_FALSE(document.objects.at(ObjectId{2, 0}).if_dict()->has("EF"));
        EXPECT_TRUE(document.objects.contains(ObjectId{3, 0}));  // the tree stays as an object
    }
}

// ---- forbidden entries and objects ------------------------------------------

TEST(ForbiddenEntries, UseCMapOpiExternalAndRef) {
    Document document;
    auto cmap = [&](Object usecmap) {
        return document.add_object(
            Object(Stream(Dictionary{{"Type", Object("CMap")}, {"UseCMap", std::move(usecmap)}}, Bytes{})));
    };
    const ObjectId base = document.add_object(
        Object(Stream(Dictionary{{"Type", Object("CMap")}, {"CMapName", Object("MyBase")}}, Bytes{})));
    const ObjectId predefined = cmap(Object("90ms-RKSJ-H"));
    const ObjectId custom = cmap(Object("MyCMap"));
    const ObjectId embedded = cmap(Object(base));
    const ObjectId missing = cmap(Object(ObjectId{99, 0}));
    const ObjectId opi = document.add_object(Object(
        Stream(Dictionary{{"Subtype", Object("Form")}, {"OPI", Object(Dictionary{})}, {"Ref", Object(Dictionary{})}},
               Bytes{})));
    const ObjectId opi_dict = document.add_object(Object(Dictionary{{"OPI", Object(Dictionary{})}}));
    const ObjectId external = document.add_object(Object(Stream(
        Dictionary{{"F", Object::string("file.dat")}, {"FFilter", Object("FlateDecode")}, {"FDecodeParms", Object()}},
        Bytes{})));
    StepRun run;
    EXPECT_EQ(run(fix_undefined_usecmap, document), 3u);
    EXPECT_TRUE(stream_of(document, predefined).dict.has("UseCMap"));
    for (const ObjectId id : {custom, embedded, missing}) EXPECT_FALSE(stream_of(document, id).dict.has("UseCMap"));
    EXPECT_TRUE(stream_of(document, base).dict.has("CMapName"));
    EXPECT_EQ(run(fix_opi_entries, document), 1u);
    EXPECT_TRUE(document.objects.at(opi_dict).if_dict()->has("OPI"));
    EXPECT_EQ(run(fix_external_stream_keys, document), 1u);
    for (const char* key : {"F", "FFilter", "FDecodeParms"}) EXPECT_FALSE(stream_of(document, external).dict.has(key));
    EXPECT_EQ(run(fix_external_stream_keys, document), 0u);  // the second run finds nothing
    EXPECT_EQ(run(fix_reference_xobjects, document), 1u);
    EXPECT_FALSE(stream_of(document, opi).dict.has("Ref"));
}

TEST(ForbiddenEntries, PostScriptXObjectsLeaveNoReferenceBehind) {
    Document document;
    const ObjectId ps = document.add_object(
        Object(Stream(Dictionary{{"Type", Object("XObject")}, {"Subtype", Object("PS")}}, bytes_of("showpage"))));
    const ObjectId untyped = document.add_object(Object(Stream(Dictionary{{"Subtype", Object("PS")}}, Bytes{})));
    const ObjectId image = document.add_object(Object(Stream(Dictionary{{"Subtype", Object("Image")}}, Bytes{})));
    const ObjectId resources = document.add_object(
        Object(Dictionary{{"XObject", Object(Dictionary{{"P0", Object(ps)}, {"Im0", Object(image)}})}}));
    // A page with its resources written inside it, and a form inside those.
    const ObjectId page = document.add_object(Object(Dictionary{
        {"Type", Object("Page")},
        {"Resources",
         Object(Dictionary{{"XObject", Object(Dictionary{{"P0", Object(ps)}, {"P1", Object(untyped)}})}})}}));
    const ObjectId form = document.add_object(Object(
        Stream(Dictionary{{"Subtype", Object("Form")},
                          {"Resources", Object(Dictionary{{"XObject", Object(Dictionary{{"P0", Object(ps)}})}})}},
               Bytes{})));
    StepRun run;
    EXPECT_EQ(run(fix_postscript_xobjects, document), 1u);
    EXPECT_FALSE(document.objects.contains(ps));
    EXPECT_TRUE(document.objects.contains(untyped));  // not recognised without /Type
    EXPECT_EQ(*document.objects.at(resources).if_dict()->find("XObject"), Object(Dictionary{{"Im0", Object(image)}}));
    const Dictionary& page_xobjects =
        *document.objects.at(page).if_dict()->find("Resources")->if_dict()->find("XObject")->if_dict();
    EXPECT_EQ(page_xobjects, (Dictionary{{"P1", Object(untyped)}}));
    EXPECT_TRUE(stream_of(document, form).dict.find("Resources")->if_dict()->find("XObject")->if_dict()->empty());
}

TEST(ForbiddenEntries, JbigGlobalsStayInDecodeParms) {
    Document document;
    const ObjectId globals = document.add_object(Object(Stream(Dictionary{}, Bytes{})));
    auto jbig2 = [&](Dictionary dict) {
        dict.set("Filter", Object("JBIG2Decode"));
        return document.add_object(Object(Stream(std::move(dict), Bytes{})));
    };
    const ObjectId placed = jbig2({{"DecodeParms", Object(Dictionary{{"JBIG2Globals", Object(globals)}})}});
    const ObjectId direct =
        jbig2({{"DecodeParms", Object(Dictionary{{"JBIG2Globals", Object(Stream(Dictionary{}, Bytes{1}))}})}});
    const ObjectId stray = jbig2({{"JBIG2Globals", Object(globals)}});
    const ObjectId chained = document.add_object(
        Object(Stream(Dictionary{{"Filter", Object(Array{Object("FlateDecode"), Object("JBIG2Decode")})},
                                 {"JBIG2Globals", Object(globals)}},
                      Bytes{})));
    const std::uint32_t before = document.max_id;
    StepRun run;
    EXPECT_EQ(run(fix_jbig2_globals_placement, document), 3u);
    EXPECT_EQ(*stream_of(document, placed).dict.find("DecodeParms"),
              Object(Dictionary{{"JBIG2Globals", Object(globals)}}));
    EXPECT_EQ(document.max_id, before + 1);
    const Object* made = stream_of(document, direct).dict.find("DecodeParms")->if_dict()->find("JBIG2Globals");
    ASSERT_TRUE(made->is_reference());
    EXPECT_EQ(stream_of(document, *made->if_reference()).content, Bytes{1});
    EXPECT_FALSE(stream_of(document, stray).dict.has("JBIG2Globals"));
    EXPECT_EQ(*stream_of(document, stray).dict.find("DecodeParms"),
              Object(Dictionary{{"JBIG2Globals", Object(globals)}}));
    EXPECT_EQ(*stream_of(document, chained).dict.find("DecodeParms"),
              Object(Array{Object(), Object(Dictionary{{"JBIG2Globals", Object(globals)}})}));
}

// ---- JBIG2 images ------------------------------------------------------

// A page of 100 x 3 pixels whose page information sits in the globals (all
// pixels the default, white) and whose end of page is in the image stream.
Bytes jbig2_globals_page() {
    Bytes b = {0, 0, 0, 0, 48, 0, 1, 0, 0, 0, 19};
    const Bytes data = {0, 0, 0, 100, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    b.insert(b.end(), data.begin(), data.end());
    return b;
}
const Bytes JBIG2_END_OF_PAGE = {0, 0, 0, 1, 49, 0, 1, 0, 0, 0, 0};

TEST(Jbig2Images, GlobalsImageBecomesFlate) {
    // In /DecodeParms, in an array of parameters, or in the stream
    // dictionary where a producer put them.
    for (const int place : {0, 1, 2}) {
        SCOPED_TRACE(place);
        Document document;
        const ObjectId globals =
            document.add_object(Object(Stream(Dictionary{{"Filter", Object("FlateDecode")}},
                                              *folivane_objkit::filters::deflate(jbig2_globals_page(), 6))));
        const Object parms = Object(Dictionary{{"JBIG2Globals", Object(globals)}});
        Dictionary dict{
            {"Subtype", Object("Image")}, {"Filter", Object("JBIG2Decode")}, {"ColorSpace", Object("DeviceGray")}};
        if (place == 0) dict.set("DecodeParms", parms);
        if (place == 1) dict.set("DecodeParms", Object(Array{Object(), parms}));
        if (place == 2) dict.set("JBIG2Globals", Object(globals));
        const ObjectId image = document.add_object(Object(Stream(std::move(dict), JBIG2_END_OF_PAGE)));
        const ObjectId alone =
            document.add_object(Object(Stream(Dictionary{{"Filter", Object("JBIG2Decode")}}, JBIG2_END_OF_PAGE)));
        StepRun run;
        EXPECT_EQ(run(fix_jbig2_globals::run, document), 1u);
        const Stream& out = stream_of(document, image);
        EXPECT_EQ(*out.dict.find("Filter"), Object("FlateDecode"));
        EXPECT_FALSE(out.dict.has("DecodeParms"));
        EXPECT_FALSE(out.dict.has("JBIG2Globals"));
        EXPECT_EQ(*out.dict.find("Width"), Object(100));
        EXPECT_EQ(*out.dict.find("Height"), Object(3));
        EXPECT_EQ(*out.dict.find("BitsPerComponent"), Object(1));
        EXPECT_EQ(*out.dict.find("ColorSpace"), Object("DeviceGray"));
        // White pixels are 1 bits; the 4 padding bits of each row are 0.
        Bytes row(13, 0xFF);
        row[12] = 0xF0;
        Bytes want;
        for (int i = 0; i < 3; ++i) want.insert(want.end(), row.begin(), row.end());
        EXPECT_EQ(decoded(document, image), want);
        EXPECT_EQ(*stream_of(document, alone).dict.find("Filter"), Object("JBIG2Decode"));  // no globals: untouched
    }
}

TEST(Jbig2Images, DecodeIsBoundedByThePage) {
    // A page of 100 x 3 pixels whose region is 12,000 x 12,000 (18 MB): far
    // more than the page can show, and minutes of decoding for a few bytes.
    Bytes stream = {0, 0, 0, 1, 38, 0, 1, 0, 0, 0x01, 0x1A};  // immediate generic region, 282 bytes of data
    const Bytes region = {0, 0, 0x2E, 0xE0, 0,    0, 0x2E, 0xE0, 0,   0, 0, 0, 0, 0, 0, 0, 0,  // 12000 x 12000 at 0,0
                          0, 3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE};                        // template 0, nominal AT
    stream.insert(stream.end(), region.begin(), region.end());
    stream.insert(stream.end(), 256, 0x5A);
    stream.insert(stream.end(), JBIG2_END_OF_PAGE.begin(), JBIG2_END_OF_PAGE.end());
    Document document;
    const ObjectId globals = document.add_object(Object(Stream(Dictionary{}, jbig2_globals_page())));
    const ObjectId image = document.add_object(
        Object(Stream(Dictionary{{"Filter", Object("JBIG2Decode")},
                                 {"DecodeParms", Object(Dictionary{{"JBIG2Globals", Object(globals)}})}},
                      stream)));
    StepRun run;
    EXPECT_EQ(run(fix_jbig2_globals::run, document), 0u);
    EXPECT_EQ(stream_of(document, image).content, stream);
    ASSERT_EQ(run.warnings.size(), 1u);
    EXPECT_EQ(run.warnings[0], "JBIG2 image 2 0 R could not be decoded and keeps its globals");
}

// An image whose segments cannot be read stays as it was, with its
// globals, and says so like one whose decode fails.
TEST(Jbig2Images, UnreadableImageKeepsItsGlobalsWithAWarning) {
    const Bytes stream = {0, 0, 0, 1, 38, 0, 1};  // a segment header cut short
    Document document;
    const ObjectId globals = document.add_object(Object(Stream(Dictionary{}, jbig2_globals_page())));
    const ObjectId image = document.add_object(
        Object(Stream(Dictionary{{"Filter", Object("JBIG2Decode")},
                                 {"DecodeParms", Object(Dictionary{{"JBIG2Globals", Object(globals)}})}},
                      stream)));
    StepRun run;
    EXPECT_EQ(run(fix_jbig2_globals::run, document), 0u);
    EXPECT_EQ(stream_of(document, image).content, stream);
    EXPECT_EQ(*stream_of(document, image).dict.find("DecodeParms"),
              Object(Dictionary{{"JBIG2Globals", Object(globals)}}));
    ASSERT_EQ(run.warnings.size(), 1u);
    EXPECT_EQ(run.warnings[0], "JBIG2 image 2 0 R could not be decoded and keeps its globals");
}

TEST(Jbig2Images, ByteCollectorComplementsAndPads) {
    fix_jbig2_globals::ByteCollector collector(11);
    for (bool black : {true, false, true, true, false, false, false, false}) collector.push_pixel(black);
    for (bool black : {true, true, false}) collector.push_pixel(black);
    collector.next_line();
    collector.push_byte_run(true, 1);
    for (bool black : {false, false, false}) collector.push_pixel(black);
    collector.next_line();
    EXPECT_EQ(collector.output, (Bytes{0x4F, 0x20, 0x00, 0xE0}));
    EXPECT_EQ(collector.rows, 2u);
}

// ---- JPEG 2000 images ------------------------------------------------------

Bytes jp2(unsigned components, const jpx_fixture::Bytes& colour, unsigned size = 16) {
    using namespace jpx_fixture;
    Geometry g;
    g.xsiz = g.ysiz = g.xtsiz = g.ytsiz = size;
    g.components = std::vector<Component>(components);
    jpx_fixture::Bytes header = ihdr_box(size, size, components);
    header.append(colour);
    jpx_fixture::Bytes file = signature_box();
    file.append(ftyp_box()).append(box("jp2h", header)).append(box("jp2c", codestream(g)));
    return file.v;
}

TEST(JpxImages, ChannelCount) {
    using namespace jpx_fixture;
    EXPECT_EQ(jpx_channel_count(codestream().v), 1);
    Geometry three;
    three.components = std::vector<Component>(3);
    EXPECT_EQ(jpx_channel_count(codestream(three).v), 3);
    // ihdr inside jp2h is not at the top level: the SIZ segment answers.
    EXPECT_EQ(jpx_channel_count(jp2(2, colr_enum(17))), 2);
    EXPECT_EQ(jpx_channel_count(Bytes{0xFF, 0x51}), std::nullopt);
    // Box lengths near 2^64 end the walks instead of wrapping around.
    jpx_fixture::Bytes huge;
    huge.u32(1)
        .text("jp2h")
        .u32(0xFFFFFFFF)
        .u32(0xFFFFFFF0)
        .append(colr_enum(12))
        .u32(1)
        .text("free")
        .u32(0xFFFFFFFF)
        .u32(0xFFFFFFF8);
    EXPECT_EQ(jpx_channel_count(huge.v), std::nullopt);
    Document document;
    const ObjectId id = document.add_object(Object(Stream(Dictionary{{"Filter", Object("JPXDecode")}}, huge.v)));
    StepRun run;
    EXPECT_EQ(run(fix_jpx_images, document), 0u);        // CMYK: transcoding is tried
    EXPECT_EQ(stream_of(document, id).content, huge.v);  // and refused, with its warning
    EXPECT_EQ(run.warnings.size(), 1u);
    // A top-level ihdr answers first.
    EXPECT_EQ(jpx_channel_count(box("ihdr", jpx_fixture::Bytes().u32(1).u32(1).u16(5).u8(7).u8(7).u8(0).u8(0)).v), 5);
}

TEST(JpxImages, RelabelOrTranscodeByLevel) {
    using namespace jpx_fixture;
    const Bytes icc = jp2(3, box("colr", jpx_fixture::Bytes().u8(2).u8(0).u8(0).text("not a profile")));
    struct Case {
        const char* what;
        Bytes data;
        PdfATarget level;
        const char* outcome;   // "same", "relabel", "flate"
        std::uint8_t enum_cs;  // after a relabel
    };
    const Case cases[] = {
        {"sRGB kept", jp2(3, colr_enum(16)), PdfATarget::Pdfa2b, "same", 0},
        {"e-sRGB with 3 channels relabelled", jp2(3, colr_enum(20)), PdfATarget::Pdfa2b, "relabel", 16},
        {"METH 2 untouched", icc, PdfATarget::Pdfa2b, "same", 0},
        {"CMYK transcoded", jp2(4, colr_enum(12)), PdfATarget::Pdfa2b, "flate", 0},
        {"CIELab transcoded", jp2(3, colr_enum(14)), PdfATarget::Pdfa2b, "flate", 0},
        {"gray and alpha transcoded", jp2(2, colr_enum(17)), PdfATarget::Pdfa3b, "flate", 0},
        {"PDF/A-1 has no JPX", jp2(3, colr_enum(16)), PdfATarget::Pdfa1b, "flate", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document document;
        const ObjectId id = document.add_object(Object(Stream(
            Dictionary{{"Subtype", Object("Image")}, {"Filter", Object("JPXDecode")}, {"SMaskInData", Object(1)}},
            c.data)));
        StepRun run(c.level);
        const std::uint64_t count = run(fix_jpx_images, document);
        const Stream& out = stream_of(document, id);
        const std::string outcome = c.outcome;
        EXPECT_TRUE(run.warnings.empty());
        if (outcome == "same") {
            EXPECT_EQ(count, 0u);
            EXPECT_EQ(out.content, c.data);
            continue;
        }
        EXPECT_EQ(count, 1u);
        if (outcome == "relabel") {
            EXPECT_EQ(out.content.size(), c.data.size());
            const auto boxes =
                std::search(out.content.begin(), out.content.end(), std::begin("colr"), std::end("colr") - 1);
            ASSERT_NE(boxes, out.content.end());
            EXPECT_EQ(*(boxes + 10), c.enum_cs);
            continue;
        }
        EXPECT_EQ(*out.dict.find("Filter"), Object("FlateDecode"));
        EXPECT_EQ(*out.dict.find("Width"), Object(16));
        EXPECT_EQ(*out.dict.find("Height"), Object(16));
        EXPECT_EQ(*out.dict.find("BitsPerComponent"), Object(8));
        EXPECT_FALSE(out.dict.has("SMaskInData"));
        const Bytes pixels = decoded(document, id);
        const std::string what = c.what;
        if (what == "CMYK transcoded") {
            EXPECT_EQ(*out.dict.find("ColorSpace"), Object("DeviceCMYK"));
            EXPECT_EQ(pixels.size(), 16u * 16u * 4u);
        } else if (what == "gray and alpha transcoded") {
            // Gray with its alpha as a soft mask, never one white pixel.
            EXPECT_EQ(*out.dict.find("ColorSpace"), Object("DeviceGray"));
            EXPECT_EQ(pixels.size(), 16u * 16u);
            const Object* smask = out.dict.find("SMask");
            ASSERT_TRUE(smask && smask->is_reference());
            EXPECT_EQ(decoded(document, *smask->if_reference()).size(), 16u * 16u);
        } else if (what == "CIELab transcoded") {
            // The decoder's Lab samples, described by its Lab profile.
            const Object* space = out.dict.find("ColorSpace");
            ASSERT_TRUE(space && space->if_array() && space->if_array()->size() == 2);
            EXPECT_EQ((*space->if_array())[0], Object("ICCBased"));
            const ObjectId profile = *(*space->if_array())[1].if_reference();
            EXPECT_EQ(*stream_of(document, profile).dict.find("N"), Object(3));
            EXPECT_EQ(pixels.size(), 16u * 16u * 3u);
        } else {
            EXPECT_EQ(*out.dict.find("ColorSpace"), Object("DeviceRGB"));
            EXPECT_EQ(pixels.size(), 16u * 16u * 3u);
        }
    }
}

TEST(JpxImages, AlphaBecomesAMaskOnlyWhereTheLevelAndTheImageSaySo) {
    using namespace jpx_fixture;
    struct Case {
        const char* what;
        PdfATarget level;
        bool smask_in_data;
        bool want_mask;
        std::size_t warnings;
    };
    const Case cases[] = {
        {"PDF/A-2 with SMaskInData", PdfATarget::Pdfa2b, true, true, 0},
        {"PDF/A-2 without: drawn opaque", PdfATarget::Pdfa2b, false, false, 0},
        {"PDF/A-1 has no soft masks", PdfATarget::Pdfa1b, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document document;
        Dictionary dict{{"Subtype", Object("Image")}, {"Filter", Object("JPXDecode")}};
        if (c.smask_in_data) dict.set("SMaskInData", Object(1));
        const ObjectId id = document.add_object(Object(Stream(std::move(dict), jp2(2, colr_enum(17)))));
        StepRun run(c.level);
        EXPECT_EQ(run(fix_jpx_images, document), 1u);
        EXPECT_EQ(stream_of(document, id).dict.has("SMask"), c.want_mask);
        EXPECT_EQ(run.warnings.size(), c.warnings);
        EXPECT_EQ(decoded(document, id).size(), 16u * 16u);
    }
}

// A 12-bit CMYK image (every sample at its mid level 2048): from part 2 on
// the transcoded image keeps 16 bits (2048 of 4095 is 32776 of 65535), at
// part 1 it has 8 (128); an 8-bit image stays at 8 everywhere.
TEST(JpxImages, DeepSamplesKeepSixteenBitsFromPartTwo) {
    using namespace jpx_fixture;
    const auto file = [](unsigned ssiz) {
        Geometry g;
        g.components = std::vector<Component>(4, Component{ssiz});
        jpx_fixture::Bytes header;
        header.append(box("ihdr", jpx_fixture::Bytes().u32(16).u32(16).u16(4).u8(ssiz).u8(7).u8(0).u8(0)));
        header.append(colr_enum(12));
        jpx_fixture::Bytes out = signature_box();
        out.append(ftyp_box()).append(box("jp2h", header)).append(box("jp2c", codestream(g)));
        return out.v;
    };
    struct Case {
        const char* what;
        unsigned ssiz;
        PdfATarget level;
        int bits;
        Bytes sample;
    };
    const Case cases[] = {
        {"12 bits at 2b", 11, PdfATarget::Pdfa2b, 16, {0x80, 0x08}},
        {"12 bits at 3b", 11, PdfATarget::Pdfa3b, 16, {0x80, 0x08}},
        {"12 bits at 1b", 11, PdfATarget::Pdfa1b, 8, {128}},
        {"8 bits at 2b", 7, PdfATarget::Pdfa2b, 8, {128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document document;
        const ObjectId id = document.add_object(
            Object(Stream(Dictionary{{"Subtype", Object("Image")}, {"Filter", Object("JPXDecode")}}, file(c.ssiz))));
        StepRun run(c.level);
        EXPECT_EQ(run(fix_jpx_images, document), 1u);
        const Stream& out = stream_of(document, id);
        EXPECT_EQ(*out.dict.find("BitsPerComponent"), Object(c.bits));
        EXPECT_EQ(*out.dict.find("ColorSpace"), Object("DeviceCMYK"));
        const Bytes pixels = decoded(document, id);
        ASSERT_EQ(pixels.size(), 16u * 16u * 4u * c.sample.size());
        for (std::size_t i = 0; i < pixels.size(); i += c.sample.size())
            ASSERT_TRUE(std::equal(c.sample.begin(), c.sample.end(), pixels.begin() + static_cast<std::ptrdiff_t>(i)))
                << "at byte " << i;
    }
}

TEST(JpxImages, RefusedImageIsKeptWithAWarning) {
    Document document;
    const Bytes broken = {0xFF, 0x4F, 0xFF, 0x51, 0x00};
    const ObjectId id = document.add_object(Object(Stream(Dictionary{{"Filter", Object("JPXDecode")}}, broken)));
    StepRun run(PdfATarget::Pdfa1b);
    EXPECT_EQ(run(fix_jpx_images, document), 0u);
    EXPECT_EQ(stream_of(document, id).content, broken);
    ASSERT_EQ(run.warnings.size(), 1u);
    EXPECT_EQ(run.warnings[0], "JPEG 2000 image 1 0 R could not be decoded and was kept");
}

}  // namespace fixups_streams_test
