// Names through one mapping per document: keys, values and content
// operands that hold the same bytes get the same new name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../helpers.hpp"
#include "pdf_manip/pdfa_fixups.hpp"
#include "ppm.hpp"

namespace fixups_names_test {

using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using pdf_manip::pdfa::PdfATarget;
using namespace pdf_manip::pdfa_fixups;

// A page that shows text in a font named /Caf\xC3\xA9 (valid UTF-8) and
// draws an image named /Im\xFF (no UTF-8), a structure type /Titel\xFE
// mapped by /RoleMap, and names of 130 letters as key and value.
std::string named_page() {
    folivane_test::PdfBuilder b;
    const std::string long_name(130, 'L');
    b.set(1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 6 0 R /Private << /" + long_name + " /" + long_name +
                 " >> >>");
    b.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.set(3,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << /Font << "
          "/Caf\xC3\xA9 5 0 R >> /XObject << /Im\xFF 8 0 R /Im#FF 8 0 R >> >> >>");
    b.set_stream(4, "",
                 "BT /Caf\xC3\xA9 24 Tf 10 60 Td (Hi /Im\xFF) Tj ET q 40 0 0 40 10 10 cm /Im\xFF Do Q "
                 "q 20 0 0 20 60 10 cm /Im#FF Do Q % /Im\xFF in a comment\n"
                 "BI /W 1 /H 1 /BPC 8 /CS /G ID /\xFF EI");
    b.set(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.set(6, "<< /Type /StructTreeRoot /RoleMap << /Titel\xFE /H1 >> /K [7 0 R] >>");
    b.set(7, "<< /Type /StructElem /S /Titel\xFE /P 6 0 R >>");
    b.set_stream(8, "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                 std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\x00\x00\x00", 12));
    b.trailer("/Root 1 0 R");
    return b.build();
}

TEST(NameMapping, KeysValuesAndContentAgree) {
    auto doc = manip_test::load(named_page());
    FixupOptions options;
    options.level = PdfATarget::Pdfa1b;
    const auto report = run_fixups(doc, options);
    EXPECT_EQ(report.non_ascii_names_fixed, 2u);  // /S /Titel\xFE and the long value
    EXPECT_EQ(report.long_keys_fixed, 3u);        // /Im\xFF (twice: it is /Im#FF too), /Titel\xFE, the long key
    EXPECT_EQ(report.stream_names_fixed, 2u);     // the two Do operands

    const auto& resources = *doc.objects.at(ObjectId{3, 0}).if_dict()->find("Resources")->if_dict();
    EXPECT_TRUE(resources.find("Font")->if_dict()->has("Caf\xC3\xA9"));  // valid UTF-8 stays
    const auto& xobjects = *resources.find("XObject")->if_dict();
    ASSERT_EQ(xobjects.size(), 1u);
    EXPECT_EQ(xobjects.begin()->key, "ImFF");
    const auto content = doc.decode_stream(*doc.objects.at(ObjectId{4, 0}).if_stream(), std::nullopt, true);
    ASSERT_TRUE(content.has_value());
    const std::string text(content->begin(), content->end());
    EXPECT_EQ(text,
              "BT /Caf\xC3\xA9 24 Tf 10 60 Td (Hi /Im\xFF) Tj ET q 40 0 0 40 10 10 cm /ImFF Do Q "
              "q 20 0 0 20 60 10 cm /ImFF Do Q % /Im\xFF in a comment\n"
              "BI /W 1 /H 1 /BPC 8 /CS /G ID /\xFF EI");
    const auto& role_map = *doc.objects.at(ObjectId{6, 0}).if_dict()->find("RoleMap")->if_dict();
    EXPECT_EQ(role_map.begin()->key, "TitelFE");
    EXPECT_EQ(*doc.objects.at(ObjectId{7, 0}).if_dict()->find("S"), Object("TitelFE"));
    const auto& priv = *doc.objects.at(ObjectId{1, 0}).if_dict()->find("Private")->if_dict();
    EXPECT_EQ(priv.begin()->key, std::string(127, 'L'));
    EXPECT_EQ(priv.begin()->value, Object(std::string(127, 'L')));
}

// A NUL ends a name in content, as the content reader takes it: the name
// is renamed as its resource is, and the operator after the NUL stays.
TEST(NameMapping, ContentNameEndsAtNul) {
    folivane_test::PdfBuilder b;
    b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.set(3,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << /XObject << /Im\xFF 5 "
          "0 R >> >> >>");
    b.set_stream(4, "", std::string("q 40 0 0 40 10 10 cm /Im\xFF\0Do Q", 30));
    b.set_stream(5, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                 std::string("\x80", 1));
    b.trailer("/Root 1 0 R");
    auto doc = manip_test::load(b.build());
    (void)run_fixups(doc, FixupOptions{});
    const auto content = doc.decode_stream(*doc.objects.at(ObjectId{4, 0}).if_stream(), std::nullopt, true);
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(std::string(content->begin(), content->end()), std::string("q 40 0 0 40 10 10 cm /ImFF\0Do Q", 31));
}

// A new name that would meet one in use takes a suffix instead of merging
// two resources; a cut keeps whole UTF-8 characters.
TEST(NameMapping, NewNamesStayApart) {
    folivane_test::PdfBuilder b;
    const std::string accents(64, 'x');
    b.set(1, "<< /A\xFF 1 /AFF 2 /" + accents + std::string(32, '\0') + " 3 >>");
    std::string long_utf8;
    for (int i = 0; i < 70; ++i) long_utf8 += "\xC3\xA9";  // 140 bytes
    b.set(2, "<< /" + long_utf8 + " 1 >>");
    auto doc = manip_test::load(b.build());
    FixupContext context(doc, {});
    (void)fix_non_ascii_pdf_names(context);
    (void)fix_long_keys_in_object(context);
    const auto& first = *doc.objects.at(ObjectId{1, 0}).if_dict();
    EXPECT_EQ(*first.find("AFF"), Object(2));
    EXPECT_EQ(*first.find("AFF_2"), Object(1));
    const auto& second = *doc.objects.at(ObjectId{2, 0}).if_dict();
    EXPECT_EQ(second.begin()->key.size(), 126u);
}

// Peers see the same page: the image is drawn and listed, the font listed,
// the pixels unchanged, and the structure type still mapped.
TEST(NameMapping, PeersFindEveryResource) {
    for (const char* tool : {"pdftoppm", "pdfimages", "pdffonts", "qpdf", "mutool"})
        if (!manip_test::have_tool(tool)) GTEST_SKIP() << tool << " missing";
    manip_test::TempDir dir("names");
    manip_test::write_file(dir.file("in.pdf"), named_page());
    auto doc = manip_test::load(named_page());
    FixupOptions options;
    options.level = PdfATarget::Pdfa1b;
    (void)run_fixups(doc, options);
    manip_test::save_and_check(doc, dir.file("out.pdf"));
    // The table without poppler's complaints: the input's 130-byte names
    // draw "name token is longer" warnings, the output's none.
    const auto images = [&](const char* name, bool warnings) {
        const auto out = manip_test::run_tool("pdfimages -list " + manip_test::quoted(dir.file(name))).output;
        std::string table;
        std::size_t start = 0;
        while (start < out.size()) {
            const std::size_t end = std::min(out.find('\n', start), out.size());
            const std::string line = out.substr(start, end - start);
            if (line.starts_with("Syntax") == warnings) table += line + "\n";
            start = end + 1;
        }
        return table;
    };
    EXPECT_EQ(images("in.pdf", false), images("out.pdf", false));
    EXPECT_EQ(images("out.pdf", true), "");
    EXPECT_NE(images("out.pdf", false).find("image       2     2  rgb"), std::string::npos);
    const auto fonts = manip_test::run_tool("pdffonts " + manip_test::quoted(dir.file("out.pdf"))).output;
    EXPECT_NE(fonts.find("Helvetica"), std::string::npos) << fonts;
    for (const char* name : {"in", "out"})
        ASSERT_EQ(manip_test::run_tool(fmt::format("pdftoppm -r 72 -singlefile {} {}",
                                                   manip_test::quoted(dir.file(std::string(name) + ".pdf")),
                                                   manip_test::quoted(dir.path() / name)))
                      .status,
                  0);
    const std::string a = fixups_test::ppm_pixels(manip_test::read_file(dir.file("in.ppm")));
    const std::string b = fixups_test::ppm_pixels(manip_test::read_file(dir.file("out.ppm")));
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "the output draws other pixels than the input";
    const auto role_map = manip_test::run_tool("mutool show " + manip_test::quoted(dir.file("out.pdf")) +
                                               " trailer/Root/StructTreeRoot/RoleMap")
                              .output;
    EXPECT_NE(role_map.find("/TitelFE /H1"), std::string::npos) << role_map;
}

}  // namespace fixups_names_test
