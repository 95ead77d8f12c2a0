/*
 * Checks that a font program placed in a PDF leaves the font dictionary, its descriptor, its
 * widths and the program stream agreeing with each other. Most tests build a small document from
 * numbered object strings, describe the font to fill as a NonEmbeddedFont, pass both to
 * embed_font_on_target with a FontSource, and then read the changed objects back by number. The
 * collection tests work a step earlier, on raw bytes: choose_face gives an index and extract cuts
 * that face out as a font of its own. Tests share no state, but those that need fontTools,
 * pdftotext or an installed Nimbus face skip when it is absent.
 */
#include "pdf_manip/pdfa_fonts/font_embedding.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "cff_parser/cff.hpp"
#include "fixtures.hpp"
#include "folivane_test/peer_tools.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "sfnt_build.hpp"

// Named, not anonymous: the test batches share one translation unit.
namespace font_embedding_test {

using namespace pdf_manip::pdfa_fonts;
using folivane_objkit::document::Document;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_test::TempDir;
using folivane_test::write_file;
using pdfa_fonts_test::dict;
using pdfa_fonts_test::doc_with;
using pdfa_fonts_test::doc_with_pages;

// Copies the face into a std::string, so that tests can cut tables out with substr and patch
// single bytes without touching the source. The name has to be one of the built-in faces, since
// the result is dereferenced unchecked.
std::string face_bytes(std::string_view file_name) {
    const auto source = FontSource::builtin_face(file_name);
    const auto bytes = source->bytes();
    return {bytes->begin(), bytes->end()};
}

// A view, not a copy: the string must outlive the span. A temporary such as ttc.substr(0, 200)
// works only because it lives to the end of the expression that makes the call.
std::span<const std::uint8_t> span_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A simple font holds its own descriptor, so both ids are the same object and the last field is
// false. A composite target is written out by hand instead, with the Type0 font as the first id
// and its descendant as the second.
NonEmbeddedFont simple(std::string base_font, std::string subtype, std::uint32_t font) {
    return {std::move(base_font), std::move(subtype), {font, 0}, {font, 0}, false};
}

// The owner is the object that holds /FontDescriptor: the font itself when simple, the descendant
// when composite. The entry must be an indirect reference, and the result points into the
// document.
const Dictionary& descriptor_of(const Document& d, std::uint32_t owner) {
    return **d.get_dictionary(*dict(d, owner).find("FontDescriptor")->if_reference());
}

// A collection of the faces given, each face's tables after its directory.
std::string collection(const std::vector<std::string>& faces) {
    using sfnt_build::get16;
    using sfnt_build::get32;
    using sfnt_build::put32;
    // The header is the tag, a version and a face count, 12 bytes, followed by one 4-byte offset
    // per face. With two faces the first face therefore starts at byte 20.
    std::string head = "ttcf";
    put32(head, 0x00010000), put32(head, unsigned(faces.size()));
    std::string body;
    std::size_t at = 12 + 4 * faces.size();
    for (const std::string& face : faces) {
        // The header entry of a face points at its directory, which sits right before its tables,
        // so this is also the start used for the table offsets below.
        put32(head, unsigned(at + body.size()));
        const std::size_t start = at + body.size();
        const unsigned tables = get16(face, 4);
        std::string directory = face.substr(0, 12);
        std::string data;
        // Table offsets in a collection count from the start of the whole file, not of the face,
        // so start is part of the sum. A first face of two, with 10 tables, has its data at 20 +
        // 12 + 160 = 192.
        const std::size_t data_start = start + 12 + 16 * tables;
        for (unsigned t = 0; t < tables; ++t) {
            const std::size_t r = 12 + 16 * t;
            // The first 8 bytes of a record, tag and checksum, do not depend on where the table
            // lies. Only the offset after them has to be written anew; the length is carried over.
            directory += face.substr(r, 8);
            while (data.size() % 4) data += '\0';
            // The data has just been padded to a multiple of 4, and data_start is one too, so each
            // offset written here is aligned.
            put32(directory, unsigned(data_start + data.size()));
            put32(directory, get32(face, r + 12));
            // The offset read here is the one in the standalone face, which is where the bytes
            // still are; the rewritten one holds only inside the collection.
            data += face.substr(get32(face, r + 8), get32(face, r + 12));
        }
        while (data.size() % 4) data += '\0';
        body += directory + data;
    }
    return head + body;
}

// Both names that must match belong to the second face, because an unknown name falls back to face
// 0: a match on the first face could not be told from no match at all.
TEST(FontEmbedding, CollectionFaceByPostScriptNameAndItsTables) {
    const std::string regular = face_bytes("LiberationSans-Regular.ttf");
    const std::string bold = face_bytes("LiberationSans-Bold.ttf");
    const std::string ttc = collection({regular, bold});
    // The subset prefix of six letters and a plus sign is passed over, and case does not matter.
    EXPECT_EQ(extract_ttc_face::choose_face(span_of(ttc), "ABCDEF+liberationsans-bold"), 1u);
    EXPECT_EQ(extract_ttc_face::choose_face(span_of(ttc), "Liberation Sans Bold"), 1u);
    // The index alone does not say whether the name was found, so a caller sees 0 both for the
    // first face and for a miss.
    EXPECT_EQ(extract_ttc_face::choose_face(span_of(ttc), "NoSuchFace"), 0u);
    const auto face = extract_ttc_face::extract(span_of(ttc), 1);
    ASSERT_TRUE(face);
    const std::string out(face->begin(), face->end());
    // Tables from 12 + 16 × numTables, 4-byte aligned, each as in the face.
    const unsigned tables = sfnt_build::get16(out, 4);
    // A running position rather than a mere alignment check: it proves that the tables follow each
    // other with no gap but the padding.
    std::size_t expected_offset = 12 + 16 * tables;
    for (unsigned t = 0; t < tables; ++t) {
        const std::size_t r = 12 + 16 * t;
        const std::size_t offset = sfnt_build::get32(out, r + 8);
        const std::size_t length = sfnt_build::get32(out, r + 12);
        EXPECT_EQ(offset, expected_offset);
        EXPECT_EQ(out.substr(r, 8), bold.substr(r, 8));  // tag and checksum copied
        // The two offsets differ, since the extracted face is laid out afresh, so each side is
        // read through its own directory.
        EXPECT_EQ(out.substr(offset, length), bold.substr(sfnt_build::get32(bold, r + 8), length));
        // Rounds up to the next multiple of 4: a length of 54 advances by 56, and a length of 56
        // also by 56.
        expected_offset += (length + 3) & ~std::size_t{3};
    }
    const auto opened = open_program_face(*face);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->face.postscript_name(), "LiberationSans-Bold");
    // Inconsistent headers: no face.
    EXPECT_FALSE(extract_ttc_face::extract(span_of(ttc), 2));
    // The first 200 bytes still hold the header with both face offsets, but the second face's
    // offset now points past the end.
    EXPECT_FALSE(extract_ttc_face::extract(span_of(ttc.substr(0, 200)), 1));
}

// fontTools builds the collection; the face we cut out holds, table by
// table, what fontTools reads from the collection's second font.
TEST(FontEmbedding, CollectionFaceAgreesWithFontTools) {
    using manip_test::quoted;
    using manip_test::run_tool;
    constexpr const char* PYTHON = "/usr/bin/python3";
    // Importing the module is the probe, so a machine with Python but without fontTools skips as
    // well instead of failing.
    if (run_tool(fmt::format("{} -c 'import fontTools'", PYTHON)).status != 0) GTEST_SKIP() << "no python3-fonttools";
    TempDir dir("ttc-peer");
    write_file(dir.file("a.ttf"), face_bytes("LiberationSerif-Regular.ttf"));
    write_file(dir.file("b.ttf"), face_bytes("LiberationMono-Bold.ttf"));
    const auto script = dir.file("make.py");
    // fontTools chooses the layout here, so the extraction also has to cope with a collection that
    // was not arranged by the helper above.
    write_file(script,
               "import sys\n"
               "from fontTools.ttLib import TTFont, TTCollection\n"
               "c = TTCollection()\n"
               "c.fonts = [TTFont(sys.argv[1]), TTFont(sys.argv[2])]\n"
               "c.save(sys.argv[3])\n");
    const auto made = run_tool(fmt::format("{} {} {} {} {}", PYTHON, quoted(script), quoted(dir.file("a.ttf")),
                                           quoted(dir.file("b.ttf")), quoted(dir.file("c.ttc"))));
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string ttc = folivane_test::read_file(dir.file("c.ttc"));
    const std::size_t index = extract_ttc_face::choose_face(span_of(ttc), "LiberationMono-Bold");
    // The script puts b.ttf second, and the comparison below reads fonts[1], so index 1 is needed
    // for both sides to mean the same face.
    EXPECT_EQ(index, 1u);
    const auto face = extract_ttc_face::extract(span_of(ttc), index);
    ASSERT_TRUE(face);
    write_file(dir.file("face.ttf"), std::string(face->begin(), face->end()));
    // The reader objects give the raw bytes of a table without decoding it, so the comparison is
    // byte for byte. The tag lists are compared first, sorted, so that a lost or added table fails
    // whatever the directory order; a difference reaches the test through the exit status.
    write_file(dir.file("compare.py"),
               "import sys\n"
               "from fontTools.ttLib import TTFont, TTCollection\n"
               "want = TTCollection(sys.argv[1]).fonts[1].reader\n"
               "got = TTFont(sys.argv[2]).reader\n"
               "tags = sorted(want.keys())\n"
               "assert sorted(got.keys()) == tags, (sorted(got.keys()), tags)\n"
               "bad = [t for t in tags if want[t] != got[t]]\n"
               "print(len(tags), 'tables', len(bad), 'differ', bad)\n"
               "sys.exit(1 if bad else 0)\n");
    const auto compared = run_tool(fmt::format("{} {} {} {}", PYTHON, quoted(dir.file("compare.py")),
                                               quoted(dir.file("c.ttc")), quoted(dir.file("face.ttf"))));
    EXPECT_EQ(compared.status, 0) << compared.output;
    // Printed on success too, so that the log shows how many tables were really compared.
    std::cout << "fontTools: " << compared.output;
}

TEST(FontEmbedding, ShortCollectionFailsWithFaceZero) {
    TempDir dir("ttc-short");
    // The explicit length keeps the zero bytes, at which a plain C string would stop. Eleven bytes
    // leave the 4-byte face count, which begins at byte 8, one byte short.
    write_file(dir.file("x.ttc"), std::string("ttcf\0\1\0\0\0\0\2", 11));
    Document d = doc_with({{5, "<< /Type /Font /Subtype /TrueType /BaseFont /Foo >>"}});
    const FontSource source{FontSource::SystemFile{dir.file("x.ttc").string()}};
    const auto result = embed_font_on_target(d, simple("Foo", "TrueType", 5), source);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), "failed to extract face 0 from TTC " + dir.file("x.ttc").string());
    // A failed call must leave the font as it was, without a descriptor that has no program behind
    // it.
    EXPECT_FALSE(dict(d, 5).has("FontDescriptor"));
    // A file that cannot be read reports a different error from one that is read but cannot be
    // cut, and both name the path.
    const FontSource gone{FontSource::SystemFile{dir.file("gone.ttf").string()}};
    EXPECT_EQ(embed_font_on_target(d, simple("Foo", "TrueType", 5), gone).error().to_string(),
              "failed to read font " + dir.file("gone.ttf").string());
}

// Three starting points in one document: a symbolic font and a text font without descriptors, and
// a font with a direct descriptor and no /BaseFont.
TEST(FontEmbedding, NewDescriptorsAndBuiltinPrograms) {
    Document d = doc_with({
        {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /Encoding /WinAnsiEncoding >>"},
        {6,
         "<< /Type /Font /Subtype /TrueType /BaseFont /Helvetica /FirstChar 32 /LastChar 33 /Widths [278.02 "
         "300] >>"},
        {7, "<< /Type /Font /Subtype /Type1 /FontDescriptor << /FontName /X >> >>"},
    });
    ASSERT_TRUE(embed_font_on_target(d, simple("Symbol", "Type1", 5), *FontSource::standard("Symbol")));
    ASSERT_TRUE(embed_font_on_target(d, simple("Helvetica", "TrueType", 6), *FontSource::standard("Helvetica")));
    ASSERT_TRUE(embed_font_on_target(d, simple("FallbackFont7", "Type1", 7), *FontSource::standard("Helvetica")));

    const Dictionary& symbol = descriptor_of(d, 5);
    // In descriptor flags 4 marks a symbolic font and 32 a nonsymbolic one. Readers choose how to
    // treat the encoding by them, so Symbol must not come out as 32.
    EXPECT_EQ(*symbol.find("Flags")->if_integer(), 4);
    const Dictionary& helvetica = descriptor_of(d, 6);
    EXPECT_EQ(*helvetica.find("Flags")->if_integer(), 32);
    // A new descriptor of a built-in program carries that font's published
    // metrics: poppler sized the text's boxes by them before the font had a
    // program, and by the descriptor after.
    using folivane_objkit::object::Array;
    // One row of expected numbers; font is the object number of the font whose descriptor is read.
    struct Metrics {
        std::uint32_t font;
        Array box;
        std::int64_t ascent, descent, cap_height;
    };
    // Font 7 is expected to match font 6 because the metrics follow the program given, and both
    // get Helvetica. Symbol's ascent and descent equal the top and bottom of its box, 1010 and
    // -293.
    for (const Metrics& m : {Metrics{6, Array{-166, -225, 1000, 931}, 718, -207, 718},
                             Metrics{5, Array{-180, -293, 1090, 1010}, 1010, -293, 700},
                             Metrics{7, Array{-166, -225, 1000, 931}, 718, -207, 718}}) {
        const Dictionary& fd = descriptor_of(d, m.font);
        EXPECT_EQ(*fd.find("FontBBox"), Object(m.box)) << m.font;
        EXPECT_EQ(*fd.find("Ascent")->if_integer(), m.ascent) << m.font;
        EXPECT_EQ(*fd.find("Descent")->if_integer(), m.descent) << m.font;
        EXPECT_EQ(*fd.find("CapHeight")->if_integer(), m.cap_height) << m.font;
    }
    // The built-in CFF program, byte for byte, under FontFile3 /Type1C.
    const auto program = read_embedded_font_data(d, *dict(d, 6).find("FontDescriptor")->if_reference());
    ASSERT_TRUE(program);
    EXPECT_EQ(*program, *FontSource::standard("Helvetica")->bytes());
    // The Subtype of the stream tells a reader which kind of program FontFile3 holds, as that key
    // serves several formats.
    const auto* stream = (*d.get_object(*helvetica.find("FontFile3")->if_reference()))->if_stream();
    EXPECT_EQ(*stream->dict.find("Subtype")->if_name(), "Type1C");
    // A TrueType font given a CFF program becomes Type1; its widths run 0..255,
    // a declared width within 0.05 of the program's kept as written.
    EXPECT_EQ(*dict(d, 6).find("Subtype")->if_name(), "Type1");
    const auto& widths = *dict(d, 6).find("Widths")->if_array();
    ASSERT_EQ(widths.size(), 256u);
    // The array starts at code 0, so the index is the character code. The document declared 278.02
    // for code 32, only 0.02 from the program's 278, so it stays; the 300 declared for code 33 is
    // 22 away and is replaced.
    EXPECT_EQ(widths[32], Object(278.02));
    EXPECT_EQ(widths[33], Object(278));
    EXPECT_TRUE(helvetica.find("MissingWidth") && helvetica.find("MissingWidth")->is_integer());

    // The Symbol font's built-in encoding replaces WinAnsi.
    const Dictionary& encoding = *dict(d, 5).find("Encoding")->if_dict();
    const auto& differences = *encoding.find("Differences")->if_array();
    // A Differences array mixes numbers, each setting the code of the name after it, with the
    // names themselves. Only names are counted, so the total does not depend on how the codes are
    // split into runs.
    std::size_t names = 0;
    for (const Object& entry : differences) names += entry.is_name() ? 1 : 0;
    EXPECT_EQ(names, 189u);
    EXPECT_EQ(differences[0], Object(32));
    EXPECT_EQ(differences[1], Object::name("space"));

    // A direct descriptor gives way to a new indirect one; no /BaseFont: FallbackFont7.
    EXPECT_TRUE(dict(d, 7).find("FontDescriptor")->is_reference());
    // The name /X of the direct descriptor is not carried over; with no /BaseFont to take a name
    // from, the new descriptor says Unknown.
    EXPECT_EQ(*descriptor_of(d, 7).find("FontName")->if_name(), "Unknown");
    EXPECT_EQ(*dict(d, 7).find("BaseFont")->if_name(), "FallbackFont7");
}

// Fonts 5 and 6 share descriptor 8, whose program is junk, and only font 5 is to be mended.
TEST(FontEmbedding, SharedBrokenDescriptorIsCopied) {
    Document d = doc_with({
        {5, "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FontDescriptor 8 0 R >>"},
        {6, "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FontDescriptor 8 0 R >>"},
        {8, "<< /Type /FontDescriptor /FontName /Arial /Flags 32 /FontFile2 9 0 R >>"},
        {9, "stream:|junk"},
    });
    const auto source = FontSource::builtin_face("LiberationSans-Regular.ttf");
    ASSERT_TRUE(embed_font_on_target(d, simple("Arial", "TrueType", 5), *source));
    // Writing into object 8 would change font 6 as well, although its widths and dictionary were
    // not adapted to the new program. Font 5 therefore gets a descriptor of its own, and object 8
    // keeps pointing at stream 9.
    const ObjectId copy = *dict(d, 5).find("FontDescriptor")->if_reference();
    EXPECT_NE(copy, (ObjectId{8, 0}));
    EXPECT_EQ(*dict(d, 6).find("FontDescriptor")->if_reference(), (ObjectId{8, 0}));
    EXPECT_EQ(*dict(d, 8).find("FontFile2")->if_reference(), (ObjectId{9, 0}));
    const Dictionary& fresh = **d.get_dictionary(copy);
    // The new program also goes into a new stream, as the old one is still in use through object
    // 8.
    EXPECT_NE(*fresh.find("FontFile2")->if_reference(), (ObjectId{9, 0}));
    // Metrics from the face: Liberation Sans' ascent and box in thousandths.
    EXPECT_EQ(*fresh.find("Ascent")->if_integer(), 905);
    EXPECT_EQ(*fresh.find("Descent")->if_integer(), -212);
}

// A substitute's tables describe another face: the numbers of the
// document's own descriptor stay (readers size the lines of text by them);
// those it lacks, or holds as something other than numbers, come from the
// face.
TEST(FontEmbedding, DocumentsOwnDescriptorMetricsStay) {
    // The entries are spliced as text into the descriptor, so a case can hold values of the wrong
    // type or leave keys out.
    struct Case {
        const char* what;
        std::string entries;
        std::array<std::int64_t, 3> want;  // Ascent, Descent, CapHeight
        std::array<std::int64_t, 4> box;
    };
    // The first case keeps 1040 although the face says 905. In the last one a name, a string and a
    // box of three numbers are each unusable, and CapHeight is absent, so all four values come
    // from the face; a short box is replaced whole, not filled up.
    const std::vector<Case> cases = {
        {"the producer's numbers",
         "/Ascent 1040 /Descent -307 /CapHeight 662 /FontBBox [-568 -307 2046 1040]",
         {1040, -307, 662},
         {-568, -307, 2046, 1040}},
        {"none of its own: the face's", "", {905, -212, 688}, {-544, -303, 1302, 980}},
        {"not numbers: the face's",
         "/Ascent /Big /Descent (x) /FontBBox [1 2 3]",
         {905, -212, 688},
         {-544, -303, 1302, 980}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document d = doc_with({
            {5, "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FontDescriptor 8 0 R >>"},
            {8, "<< /Type /FontDescriptor /FontName /Arial /Flags 32 " + c.entries + " >>"},
        });
        const auto source = FontSource::builtin_face("LiberationSans-Regular.ttf");
        ASSERT_TRUE(embed_font_on_target(d, simple("Arial", "TrueType", 5), *source));
        const Dictionary& fd = descriptor_of(d, 5);
        EXPECT_EQ(*fd.find("Ascent")->as_i64(), c.want[0]);
        EXPECT_EQ(*fd.find("Descent")->as_i64(), c.want[1]);
        EXPECT_EQ(*fd.find("CapHeight")->as_i64(), c.want[2]);
        const auto& box = *fd.find("FontBBox")->if_array();
        // Stops the test before the loop below would index past a shorter array.
        ASSERT_EQ(box.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(*box[i].as_i64(), c.box[i]) << i;
        // Whichever numbers win, the program itself is embedded in each case.
        EXPECT_TRUE(fd.has("FontFile2"));
    }
}

// A simple font named as a standard font was shown, and its lines sized,
// as that standard font while it had no program: given the built-in
// program, its descriptor takes that program's metrics over the producer's
// (Arial's 905 ascent is Helvetica's 718, as pdftotext measured the input).
// A font given a standard program only for the words of its name keeps its
// own numbers, which readers went by; so does a composite font.
TEST(FontEmbedding, StandardNamedFontsTakeTheStandardProgramsMetrics) {
    // The base_font goes into the target passed to the call, while program picks the source, so
    // that name and program can be made to disagree.
    struct Case {
        const char* base_font;
        const char* subtype;
        const char* program;               // the built-in standard program given
        std::array<std::int64_t, 3> want;  // Ascent, Descent, CapHeight
        std::array<std::int64_t, 4> box;
    };
    // The same box as in the descriptor text written below; the two have to change together.
    const std::array<std::int64_t, 4> own_box{-665, -325, 2000, 1006};
    // In the first four rows the name stands for the very standard font that is given, so its
    // metrics win. FranklinGothic-Demi is no standard name, and in the last row Arial is given
    // Times-Roman, which is not the font it stands for, so both keep the producer's 905, -212 and
    // 716.
    const std::vector<Case> cases = {
        {"Arial", "TrueType", "Helvetica", {718, -207, 718}, {-166, -225, 1000, 931}},
        {"Times New Roman,Bold", "TrueType", "Times-Bold", {683, -217, 676}, {-168, -218, 1000, 935}},
        {"CourierNewPS-ItalicMT", "TrueType", "Courier-Oblique", {629, -157, 562}, {-27, -250, 849, 805}},
        {"Helvetica", "Type1", "Helvetica", {718, -207, 718}, {-166, -225, 1000, 931}},
        {"FranklinGothic-Demi", "Type1", "Helvetica", {905, -212, 716}, own_box},
        {"Arial", "TrueType", "Times-Roman", {905, -212, 716}, own_box},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base_font) + " given " + c.program);
        // The dictionary says /BaseFont /Arial in every case; the name under test reaches the
        // embedder only through the NonEmbeddedFont.
        Document d = doc_with({
            {5, std::string("<< /Type /Font /Subtype /") + c.subtype +
                    " /BaseFont /Arial /Encoding /WinAnsiEncoding /FontDescriptor 8 0 R >>"},
            {8,
             "<< /Type /FontDescriptor /FontName /Arial /Flags 32 /Ascent 905 /Descent -212 /CapHeight 716 "
             "/FontBBox [-665 -325 2000 1006] /ItalicAngle 0 /StemV 80 >>"},
        });
        ASSERT_TRUE(embed_font_on_target(d, simple(c.base_font, c.subtype, 5), *FontSource::standard(c.program)));
        const Dictionary& fd = descriptor_of(d, 5);
        EXPECT_TRUE(fd.has("FontFile3"));
        EXPECT_EQ(*fd.find("Ascent")->as_i64(), c.want[0]);
        EXPECT_EQ(*fd.find("Descent")->as_i64(), c.want[1]);
        EXPECT_EQ(*fd.find("CapHeight")->as_i64(), c.want[2]);
        const auto& box = *fd.find("FontBBox")->if_array();
        ASSERT_EQ(box.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(*box[i].as_i64(), c.box[i]) << i;
    }
}

// The same through a reader: pdftotext's word boxes of a non-embedded Arial
// are those of the embedded one.
TEST(FontEmbedding, StandardNamedFontKeepsItsWordBoxesInPdftotext) {
    if (!folivane_test::have_tool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
    // Both documents are built from this one map, so the embedding is the only thing that can move
    // a word box.
    const std::map<std::uint32_t, std::string> objects = {
        {3,
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R >> >> "
         "/Contents 4 0 R >>"},
        {4, "stream:|BT /F1 12 Tf 20 100 Td (left edge) Tj ET"},
        {5,
         "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding /FirstChar 32 "
         "/LastChar 122 /Widths [278 278 355 556 556 889 667 191 333 333 389 584 278 333 278 278 556 556 556 556 "
         "556 556 556 556 556 556 278 278 584 584 584 556 1015 667 667 722 722 667 611 778 722 278 500 667 556 "
         "833 722 778 667 778 722 667 611 722 667 944 667 667 611 278 278 278 469 556 333 556 556 500 556 556 "
         "278 556 556 222 222 500 222 833 556 556 556 556 333 500 278 556 500 722 500 500 500] "
         "/FontDescriptor 8 0 R >>"},
        {8,
         "<< /Type /FontDescriptor /FontName /Arial /Flags 32 /Ascent 905 /Descent -212 /CapHeight 716 "
         "/FontBBox [-665 -325 2000 1006] /ItalicAngle 0 /StemV 80 >>"},
    };
    TempDir dir("standard-named");
    // Keeps just the lines that begin a word element, with their coordinates and text, and drops
    // the rest of the output. Searching on from at + 1 steps past the element just taken.
    const auto boxes = [](const std::filesystem::path& file) {
        const auto out = manip_test::run_tool("pdftotext -bbox " + manip_test::quoted(file) + " -").output;
        std::string words;
        for (std::size_t at = out.find("<word"); at != std::string::npos; at = out.find("<word", at + 1))
            words += out.substr(at, out.find('\n', at) - at) + "\n";
        return words;
    };
    Document before = doc_with_pages({3}, objects);
    manip_test::save_and_check(before, dir.file("before.pdf"));
    Document after = doc_with_pages({3}, objects);
    // The source is asked for as Arial here, not as Helvetica, so the lookup of a standard font by
    // its common alias is exercised too.
    ASSERT_TRUE(embed_font_on_target(after, simple("Arial", "TrueType", 5), *FontSource::standard("Arial")));
    manip_test::save_and_check(after, dir.file("after.pdf"));
    const std::string want = boxes(dir.file("before.pdf"));
    // If pdftotext gave no words, both strings would be empty and equal, and the comparison below
    // would pass without showing anything.
    ASSERT_NE(want.find(">left</word>"), std::string::npos) << want;
    EXPECT_EQ(boxes(dir.file("after.pdf")), want);
}

TEST(FontEmbedding, UnusableNames) {
    // Spaces turn into hyphens and the comma is dropped. The number is used only when nothing
    // usable remains, as in the third call, where a replacement character and a comma leave
    // FallbackFont12.
    EXPECT_EQ(usable_font_name("Times New Roman,Bold", 3), "Times-New-RomanBold");
    EXPECT_EQ(usable_font_name("Times New\xEF\xBF\xBD Roman,Bold", 3), "Times-New-RomanBold");
    EXPECT_EQ(usable_font_name("\xEF\xBF\xBD,", 12), "FallbackFont12");

    // Invalid UTF-8 in /BaseFont is replaced; a valid name with spaces stays.
    folivane_test::PdfBuilder b;
    b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.set(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // In a PDF name #20 is a space and #FF the byte 0xFF, which cannot occur in UTF-8. Object 6
    // has the same name without that byte, so the pair isolates its effect.
    b.set(5, "<< /Type /Font /Subtype /TrueType /BaseFont /Times#20New#20Roman,Bold#FF >>");
    b.set(6, "<< /Type /Font /Subtype /TrueType /BaseFont /Times#20New#20Roman,Bold >>");
    b.trailer("/Root 1 0 R");
    Document d = manip_test::load(b.build());
    const auto source = FontSource::builtin_face("LiberationSerif-Bold.ttf");
    // The target carries the name as decoded text, in which the bad byte has become U+FFFD,
    // written here as its three UTF-8 bytes.
    ASSERT_TRUE(embed_font_on_target(d, simple("Times New Roman,Bold\xEF\xBF\xBD", "TrueType", 5), *source));
    ASSERT_TRUE(embed_font_on_target(d, simple("Times New Roman,Bold", "TrueType", 6), *source));
    EXPECT_EQ(*dict(d, 5).find("BaseFont")->if_name(), "Times-New-RomanBold");
    // The comma and the spaces survive here, though usable_font_name would change them: a valid
    // name is not rewritten just for being unusual.
    EXPECT_EQ(*dict(d, 6).find("BaseFont")->if_name(), "Times New Roman,Bold");
}

// A face whose licence restricts embedding is refused; one that also sets
// an editable bit may travel.
TEST(FontEmbedding, RestrictedInstalledFaceIsNotEmbedded) {
    TempDir home("font-licence");
    // A font folder inside a temporary home, so that the faces are found by the normal search
    // without installing anything on the machine.
    const auto folder = home.path() / ".fonts";
    std::filesystem::create_directories(folder);
    std::string face = face_bytes("LiberationSans-Regular.ttf");
    const unsigned tables = sfnt_build::get16(face, 4);
    // Zero can stand for "not found", because the font's header occupies offset 0 and no table can
    // start there.
    std::size_t os2 = 0;
    for (unsigned t = 0; t < tables; ++t)
        if (face.substr(12 + 16 * t, 4) == "OS/2") os2 = sfnt_build::get32(face, 12 + 16 * t + 8);
    ASSERT_NE(os2, 0u);
    // The embedding permissions, fsType, are a 16-bit big-endian number at byte 8 of the OS/2
    // table. Only these two bytes change; the table's checksum in the directory stays as it was.
    const auto with_fs_type = [&](unsigned bits) {
        std::string out = face;
        out[os2 + 8] = char(bits >> 8), out[os2 + 9] = char(bits & 0xFF);
        return out;
    };
    write_file(folder / "ShopFace.ttf", with_fs_type(0x0002));
    // 0x000A is the restricted bit 0x0002 together with the editable bit 0x0008; the more
    // permissive of the two decides.
    write_file(folder / "EditFace.ttf", with_fs_type(0x000A));
    FontLookup lookup(system_font_folders(home.path().string()));
    // Both files still carry Liberation Sans names inside, so only the file name can lead to
    // ShopFace. The lookup returns the restricted face all the same; the refusal comes when it is
    // to be embedded.
    const auto path = lookup.find_system_font("ShopFace");
    ASSERT_EQ(path, (folder / "ShopFace.ttf").string());

    Document d = doc_with({{5, "<< /Type /Font /Subtype /TrueType /BaseFont /ShopFace >>"},
                           {6, "<< /Type /Font /Subtype /TrueType /BaseFont /EditFace >>"}});
    const auto refused =
        embed_font_on_target(d, simple("ShopFace", "TrueType", 5), FontSource{FontSource::SystemFile{*path}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "font " + *path + " does not permit embedding");
    // The interface words the refusal and the file it names by their codes.
    const auto coded = refused.error().to_coded();
    EXPECT_EQ(coded.text, refused.error().to_string());
    EXPECT_EQ(coded.code, "embedding-not-permitted");
    EXPECT_EQ(coded.params, (std::vector<std::pair<std::string, std::string>>{
                                {"source", *path}, {"source_code", "system-font"}, {"path", *path}}));
    // The refusal leaves the font dictionary without a descriptor, just as an unreadable file
    // does.
    EXPECT_FALSE(dict(d, 5).has("FontDescriptor"));
    const auto edit = lookup.find_system_font("EditFace");
    ASSERT_TRUE(edit);
    EXPECT_TRUE(embed_font_on_target(d, simple("EditFace", "TrueType", 6), FontSource{FontSource::SystemFile{*edit}}));
    EXPECT_TRUE(has_embedded_font_program(d, dict(d, 6)));
}

// An Identity-H font whose CID 5 stands for "fi": the map sends it to the
// face's ligature glyph, not to the glyph of "f".
TEST(FontEmbedding, LigatureCidsGetTheLigatureGlyph) {
    // The map gives CID 3 as "A", CID 5 as "fi", CID 6 as "ffl" and CID 7 as "AB". The last has
    // several characters but no ligature, which separates the two outcomes.
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <0000> <FFFF> "
        "endcodespacerange 4 beginbfchar <0003> <0041> <0005> <00660069> <0006> <00660066006C> <0007> "
        "<00410042> endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
    Document d = doc_with({
        {5,
         "<< /Type /Font /Subtype /Type0 /BaseFont /TimesNewRomanPSMT /Encoding /Identity-H /DescendantFonts [6 0 "
         "R] /ToUnicode 7 0 R >>"},
        {6,
         "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /TimesNewRomanPSMT /CIDSystemInfo << /Registry (Adobe) "
         "/Ordering (Identity) /Supplement 0 >> >>"},
        {7, "stream:|" + cmap},
    });
    const auto source = FontSource::builtin_face("LiberationSerif-Regular.ttf");
    const NonEmbeddedFont target{"TimesNewRomanPSMT", "Type0", {5, 0}, {6, 0}, true};
    ASSERT_TRUE(embed_font_on_target(d, target, *source));
    // The descendant was declared as CIDFontType0, but a TrueType program needs CIDFontType2, the
    // kind that also uses a CIDToGIDMap.
    EXPECT_EQ(*dict(d, 6).find("Subtype")->if_name(), "CIDFontType2");
    const auto* map = (*d.get_object(*dict(d, 6).find("CIDToGIDMap")->if_reference()))->if_stream();
    // The map holds two bytes per CID from 0 to the highest one in use: CIDs 0 to 7 make 8 × 2 =
    // 16 bytes.
    ASSERT_EQ(map->content.size(), 16u);
    const auto face = open_program_face(*source->bytes());
    // Entries are big-endian, so CID 5 is read from bytes 10 and 11.
    const auto gid = [&](std::size_t cid) { return (map->content[2 * cid] << 8) | map->content[2 * cid + 1]; };
    EXPECT_EQ(gid(3), face->face.glyph_for(U'A'));
    // U+FB01 is the "fi" ligature and U+FB04, checked for CID 6, is "ffl".
    EXPECT_EQ(gid(5), face->face.glyph_for(0xFB01));
    EXPECT_NE(gid(5), face->face.glyph_for(U'f'));
    EXPECT_EQ(gid(6), face->face.glyph_for(0xFB04));
    EXPECT_EQ(gid(7), 0);  // no one glyph for "AB"
    EXPECT_TRUE(dict(d, 6).has("W") || dict(d, 6).has("DW"));
}

// At PDF/A-1 an OpenType program goes in as its bare CFF table.
TEST(FontEmbedding, OpenTypeAtPartOneIsBareCff) {
    constexpr const char* NIMBUS = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    if (!std::filesystem::exists(NIMBUS)) GTEST_SKIP() << "no fonts-urw-base35";
    const FontSource source{FontSource::SystemFile{NIMBUS}};
    // The same font and source run twice, with only the part 1 option changed, so any difference
    // in the stream comes from it.
    for (const bool part1 : {true, false}) {
        Document d = doc_with({{5,
                                "<< /Type /Font /Subtype /TrueType /BaseFont /NimbusSans-Regular /Encoding "
                                "/WinAnsiEncoding >>"}});
        ASSERT_TRUE(embed_font_on_target(d, simple("NimbusSans-Regular", "TrueType", 5), source, {part1, false}));
        const Dictionary& descriptor = descriptor_of(d, 5);
        const auto* stream = (*d.get_object(*descriptor.find("FontFile3")->if_reference()))->if_stream();
        EXPECT_EQ(*stream->dict.find("Subtype")->if_name(), part1 ? "Type1C" : "OpenType");
        EXPECT_EQ(*dict(d, 5).find("Subtype")->if_name(), "Type1");
        // A bare CFF table parses directly, while an OpenType file begins with its own table
        // directory and does not. The parse must therefore succeed at part 1 and fail otherwise,
        // which checks the content and not just its label.
        EXPECT_EQ(cff_parser::cff::Table::parse(stream->content).has_value(), part1);
        // Widths from the OpenType face either way: NimbusSans' A is 667.
        EXPECT_EQ((*dict(d, 5).find("Widths")->if_array())[65 - *dict(d, 5).find("FirstChar")->if_integer()],
                  Object(667));
    }
    // A composite font carries only a CID-keyed CFF at part 1: the
    // name-keyed one goes in CID-keyed, each glyph under its glyph id (the
    // CID readers took it for as a name-keyed program).
    Document d = doc_with({{5,
                            "<< /Type /Font /Subtype /Type0 /BaseFont /NimbusSans-Regular /Encoding /Identity-H "
                            "/DescendantFonts [6 0 R] >>"},
                           {6, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /NimbusSans-Regular >>"}});
    ASSERT_TRUE(embed_font_on_target(d, {"NimbusSans-Regular", "Type0", {5, 0}, {6, 0}, true}, source, {true, false}));
    EXPECT_EQ(*dict(d, 6).find("Subtype")->if_name(), "CIDFontType0");
    // The descendant turns from CIDFontType2 into CIDFontType0, and a CIDToGIDMap belongs only to
    // the former; here the program's own charset relates CIDs to glyphs.
    EXPECT_FALSE(dict(d, 6).has("CIDToGIDMap"));
    const Dictionary& descriptor = descriptor_of(d, 6);
    EXPECT_FALSE(descriptor.has("FontFile2"));
    const auto* stream = (*d.get_object(*descriptor.find("FontFile3")->if_reference()))->if_stream();
    EXPECT_EQ(*stream->dict.find("Subtype")->if_name(), "CIDFontType0C");
    const auto program = cff_parser::cff::Table::parse(stream->content);
    ASSERT_TRUE(program);
    EXPECT_TRUE(program->is_cid());
    const auto face = open_program_face(*source.bytes());
    const auto a = face->face.glyph_for(U'A');
    // In a CID-keyed CFF the charset yields CIDs where a name-keyed one yields string ids. Equal
    // numbers on both sides mean that the identity mapping was written, so the text's codes still
    // reach the same glyphs.
    EXPECT_EQ(program->charset.gid_to_sid(a), a);
    EXPECT_EQ(program->glyph_width_f64(cff_parser::GlyphId{a}), 667);
}

}  // namespace font_embedding_test
