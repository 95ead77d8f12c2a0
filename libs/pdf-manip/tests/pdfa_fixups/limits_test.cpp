// Limits of numbers and strings in objects, font types, form bounding boxes
// and stream lengths, by level where the parts of PDF/A differ.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../helpers.hpp"
#include "pdf_manip/pdfa_fixups.hpp"
#include "ppm.hpp"

namespace fixups_limits_test {

using folivane_objkit::document::Document;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::StringFormat;
using folivane_test::PdfBuilder;
using pdf_manip::pdfa::PdfATarget;
using namespace pdf_manip::pdfa_fixups;

// Wraps the leaf in one single-element array per step, so a walk that starts at depth 0 meets it
// at exactly `depth`. With depth 0 the leaf comes back unwrapped.
Object nested(Object leaf, int depth) {
    for (int i = 0; i < depth; ++i) leaf = Object(Array{std::move(leaf)});
    return leaf;
}

// Each function under test takes an object and a starting depth and returns a pair: the rewritten
// object and the number of values it changed. Both halves are checked, since a value put right but
// not counted would make the report wrong.
TEST(ObjectLimits, LeafRules) {
    struct Case {
        const char* what;
        Object in;
        Object want;
        std::uint64_t count;
    };
    const double nan = std::nan("");
    // Integers outside the signed 32-bit range are clamped to the nearer end, and the ends
    // themselves count as in range. The last two rows pin the depth limit: 1 << 40 inside 128
    // arrays is still clamped, while inside 129 it is returned as it was with a count of 0.
    const Case integers[] = {
        {"above", Object(std::int64_t{2147483648}), Object(std::int64_t{2147483647}), 1},
        {"below", Object(std::int64_t{-2147483649}), Object(std::int64_t{-2147483648}), 1},
        {"top", Object(std::int64_t{2147483647}), Object(std::int64_t{2147483647}), 0},
        {"bottom", Object(std::int64_t{-2147483648}), Object(std::int64_t{-2147483648}), 0},
        {"at depth 128", nested(Object(std::int64_t{1} << 40), 128), nested(Object(std::int64_t{2147483647}), 128), 1},
        {"at depth 129", nested(Object(std::int64_t{1} << 40), 129), nested(Object(std::int64_t{1} << 40), 129), 0},
    };
    for (const Case& c : integers) {
        SCOPED_TRACE(c.what);
        const auto [out, count] = fix_overflow_in_object(c.in, 0);
        EXPECT_EQ(out, c.want);
        EXPECT_EQ(count, c.count);
    }
    // Without a third argument the limit is 32767 on both sides, so -40000.0 becomes -32767.0, not
    // -32768.0. A nonzero value too close to zero, such as 1.0e-39, becomes 0.0 and is counted,
    // but a real zero is not. The integer 40000 stays because this function changes reals;
    // integers belong to fix_overflow_in_object.
    const Case reals[] = {
        {"above", Object::real(32767.5), Object::real(32767.0), 1},
        {"below", Object::real(-40000.0), Object::real(-32767.0), 1},
        {"limit", Object::real(32767.0), Object::real(32767.0), 0},
        {"tiny", Object::real(1.0e-39), Object::real(0.0), 1},
        {"zero", Object::real(0.0), Object::real(0.0), 0},
        {"integer", Object(40000), Object(40000), 0},
    };
    for (const Case& c : reals) {
        SCOPED_TRACE(c.what);
        const auto [out, count] = fix_overflow_reals_in_object(c.in, 0);
        EXPECT_EQ(out, c.want);
        EXPECT_EQ(count, c.count);
    }
    // NaN is neither above nor below a limit and must not be counted as a change. The count alone
    // is checked because NaN does not compare equal to itself.
    EXPECT_EQ(fix_overflow_reals_in_object(Object::real(nan), 0).second, 0u);
    // PDF/A-2 takes reals up to 3.403e38: 40000 is a number there.
    EXPECT_EQ(fix_overflow_reals_in_object(Object::real(40000.0), 0, REAL_LIMIT_PART2).second, 0u);

    const std::string long_text(32768, 'a');
    // 32768 bytes is one more than the limit, so one byte goes. The cut string has to stay
    // hexadecimal, as the format decides how it is written out.
    const auto [hex, hex_count] =
        fix_long_strings_in_object(Object::string(long_text, StringFormat::Hexadecimal), 0, 32767);
    EXPECT_EQ(hex_count, 1u);
    ASSERT_NE(hex.if_string(), nullptr);
    EXPECT_EQ(hex.if_string()->bytes, long_text.substr(0, 32767));
    EXPECT_EQ(hex.if_string()->format, StringFormat::Hexadecimal);
    // Dropping the first character leaves 32767 bytes, exactly the limit, which is not a change.
    EXPECT_EQ(fix_long_strings_in_object(Object::string(long_text.substr(1)), 0, 32767).second, 0u);
    // UTF-16: the cut keeps whole code units and never halves a pair.
    std::string utf16 = "\xFE\xFF";
    while (utf16.size() < 40000) utf16 += std::string("\xD8\x3D\xDE\x00", 4);
    // The string is a 2-byte mark followed by 4-byte surrogate pairs, 40002 bytes in all. Within
    // 32767 bytes there is room for the mark and 8191 whole pairs: 2 + 8191 * 4 = 32766. The
    // second byte from the end is then 0xDE, the start of a low surrogate, which shows that the
    // last pair is complete.
    const auto cut = fix_long_strings_in_object(Object::string(utf16), 0, 32767).first.if_string()->bytes;
    EXPECT_EQ(cut.size(), 32766u);
    EXPECT_EQ(static_cast<unsigned char>(cut[cut.size() - 2]), 0xDE);
    // Here whole code units alone would give 32764 bytes, but the last unit would be a high
    // surrogate without its partner. Two more bytes go, leaving 2 + 8190 * 4 = 32762.
    const auto shorter = fix_long_strings_in_object(Object::string(utf16), 0, 32765).first.if_string()->bytes;
    EXPECT_EQ(shorter.size(), 32762u);
}

TEST(ObjectLimits, StreamDictionariesButNotTheirData) {
    Dictionary dict{{"Big", Object(std::int64_t{1} << 33)}, {"Keep", Object(1)}};
    // The eleven digits of the data would be a number far over the limit if they were read as one.
    // The count of 1 and the unchanged size show that the walk goes into the stream's dictionary
    // and leaves its bytes alone.
    Object stream(folivane_objkit::object::Stream(dict, {'9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9'}));
    const auto [out, count] = fix_overflow_in_object(stream, 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(*out.if_stream()->dict.find("Big"), Object(std::int64_t{2147483647}));
    // The clamped value must replace the old one in place. Removing and adding the key again would
    // put it behind /Keep.
    EXPECT_EQ(out.if_stream()->dict.begin()->key, "Big");  // order kept
    EXPECT_EQ(out.if_stream()->content.size(), 11u);
}

// A 40,000-byte annotation text is within PDF/A-1's 65,535 bytes and beyond
// PDF/A-2's 32,767; a document without out-of-range values is not touched.
TEST(ObjectLimits, StringLimitByLevel) {
    PdfBuilder b;
    b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [4 0 R] >>");
    b.set(4, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (" + std::string(40000, 'x') + ") >>");
    b.trailer("/Root 1 0 R");
    const std::string file = b.build();
    struct Case {
        PdfATarget level;
        std::size_t kept;
        std::uint64_t count;
    };
    for (const Case& c :
         {Case{PdfATarget::Pdfa1b, 40000, 0}, Case{PdfATarget::Pdfa2b, 32767, 1}, Case{PdfATarget::Pdfa3b, 32767, 1}}) {
        // The fixups change the document they are given, so each level needs a fresh copy loaded
        // from the same bytes.
        auto doc = manip_test::load(file);
        FixupOptions options;
        options.level = c.level;
        // This goes through run_fixups and not the string function itself, so it also covers the
        // choice of limit from options.level and the total that reaches the report.
        const auto report = run_fixups(doc, options);
        EXPECT_EQ(report.strings_truncated, c.count);
        const auto* annot = doc.objects.at(ObjectId{4, 0}).if_dict();
        EXPECT_EQ(annot->find("Contents")->if_string()->bytes.size(), c.kept);
    }
}

TEST(FontDictTypes, Table) {
    struct Case {
        const char* dict;
        const char* want_type;  // null: left as it was
        bool first;             // /Type in the first position
    };
    // A dictionary counts as a font here by its /Subtype: /Type2 and /CIDFontType1 are not
    // accepted and their dictionaries stay untyped. A wrong name in /Type is replaced where it
    // stands, while a missing /Type is added behind the existing entries; `first` tells the two
    // apart. A /Type that is a string or a number is left alone.
    const Case cases[] = {
        {"<< /Subtype /TrueType /BaseFont /Arial >>", "Font", false},
        {"<< /Type /Fnt /Subtype /Type1 >>", "Font", true},
        {"<< /Type (Font) /Subtype /Type1 >>", nullptr, false},
        {"<< /Type 5 /Subtype /Type1 >>", nullptr, false},
        {"<< /Subtype /Type2 >>", nullptr, false},
        {"<< /Subtype /CIDFontType1 >>", nullptr, false},
        {"<< /Type /Font /Subtype /CIDFontType2 >>", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dict);
        PdfBuilder b;
        b.set(1, c.dict);
        const std::string file = b.build();
        auto doc = manip_test::load(file);
        // A copy, not a reference: the fixup works on the document's own object, and a reference
        // would compare that object with itself.
        const Object before = doc.objects.at(ObjectId{1, 0});
        FixupContext context(doc, {});
        EXPECT_EQ(fix_font_dict_types(context), c.want_type ? 1u : 0u);
        const auto* dict = doc.objects.at(ObjectId{1, 0}).if_dict();
        if (!c.want_type) {
            // Comparing the whole object also catches a change to an entry other than /Type.
            EXPECT_EQ(doc.objects.at(ObjectId{1, 0}), before);
            continue;
        }
        // Object("Font") is a name. The string (Font) is a different object and would not compare
        // equal.
        EXPECT_EQ(*dict->find("Type"), Object("Font"));
        EXPECT_EQ(dict->begin()->key == "Type", c.first);
    }
}

// Descriptors without /Type /FontDescriptor get it, held by reference or in
// place; a typed one, and a font's other entries, stay.
TEST(FontDictTypes, Descriptors) {
    PdfBuilder b;
    b.set(1, "<< /Type /Font /Subtype /Type1 /BaseFont /CMR10 /FontDescriptor 2 0 R >>");
    b.set(2, "<< /FontName /CMR10 /Flags 4 /CapHeight 683 >>");
    b.set(3, "<< /Type /Font /Subtype /TrueType /FontDescriptor << /Type /Descriptor /FontName /A >> >>");
    b.set(4, "<< /Type /Font /Subtype /Type1 /FontDescriptor 5 0 R >>");
    b.set(5, "<< /Type /FontDescriptor /FontName /B >>");
    auto doc = manip_test::load(b.build());
    FixupContext context(doc, {});
    // The two changes are object 2, which has no /Type, and the direct descriptor in font 3, whose
    // /Type is the wrong name. Font 3's descriptor gets no /CapHeight because it has neither an
    // ascent nor a box to take one from.
    EXPECT_EQ(fix_font_dict_types(context), 2u);
    // debug() prints entries in their stored order, so these strings also pin where /Type goes: at
    // the end when it was missing, in its old place when it was wrong.
    EXPECT_EQ(doc.objects.at(ObjectId{2, 0}).debug(),
              "<</FontName /CMR10/Flags 4/CapHeight 683/Type /FontDescriptor>>");
    EXPECT_EQ(doc.objects.at(ObjectId{3, 0}).debug(),
              "<</Type /Font/Subtype /TrueType/FontDescriptor <</Type /FontDescriptor/FontName /A>>>>");
    EXPECT_EQ(doc.objects.at(ObjectId{5, 0}).debug(), "<</Type /FontDescriptor/FontName /B>>");
    // A second run finds nothing to do. What the first run writes must satisfy its own checks, or
    // the count would keep reporting changes.
    EXPECT_EQ(fix_font_dict_types(context), 0u);
}

TEST(FontDictTypes, DescriptorsWithoutType) {
    // pdfTeX wrote descriptors without /Type; the fonts themselves are typed.
    struct Case {
        const char* font;
        const char* descriptor;  // object 2, or null
        std::uint64_t count;
        bool typed;  // object 2 (or the direct descriptor) gets /Type /FontDescriptor
        int cap;     // the /CapHeight after, -1 for none
    };
    // The count is of dictionaries changed, not of entries: an untyped font with an untyped
    // descriptor gives 2, yet a descriptor that gains both /Type and /CapHeight gives 1. For the
    // cap height, /Ascent 700 wins over a /FontBBox of [0 -200 900 750]; without the ascent the
    // fourth number, 750, is used. An existing /CapHeight of 650 stays although /Ascent is 700. An
    // untyped dictionary is taken for a descriptor when it has /FontName, and it must be reached
    // from a font.
    const Case cases[] = {
        {"<< /Type /Font /Subtype /Type1 /FontDescriptor 2 0 R >>", "<< /FontName /CMR6 /Flags 4 >>", 1, true, -1},
        {"<< /Subtype /Type1 /FontDescriptor 2 0 R >>", "<< /FontName /CMR6 /Flags 4 >>", 2, true, -1},
        {"<< /Type /Font /Subtype /TrueType /FontDescriptor << /FontName /Arial /Flags 32 >> >>", nullptr, 1, true, -1},
        {"<< /Type /Font /Subtype /Type1 /FontDescriptor 2 0 R >>",
         "<< /Type /FontDescriptor /FontName /X /CapHeight 650 /Ascent 700 >>", 0, true, 650},
        // A missing cap height: the ascent, else the top of the box; never
        // for Type 3 fonts, which do not need one.
        {"<< /Type /Font /Subtype /Type1 /FontDescriptor 2 0 R >>",
         "<< /Type /FontDescriptor /FontName /X /Ascent 700 /FontBBox [0 -200 900 750] >>", 1, true, 700},
        {"<< /Type /Font /Subtype /Type1 /FontDescriptor 2 0 R >>", "<< /FontName /X /FontBBox [0 -200 900 750] >>", 1,
         true, 750},
        {"<< /Type /Font /Subtype /Type3 /FontDescriptor 2 0 R >>", "<< /FontName /X /Ascent 700 >>", 1, true, -1},
        // Not a descriptor: left alone. A descriptor typed wrongly (a
        // string) gets the name.
        {"<< /Type /Font /Subtype /Type1 /FontDescriptor 2 0 R >>", "<< /Flags 4 /Ascent 700 >>", 0, false, -1},
        {"<< /Type /Font /Subtype /Type1 /FontDescriptor 2 0 R >>",
         "<< /Type (FontDescriptor) /FontName /X /Ascent 700 >>", 1, true, 700},
        // No font names it.
        {"<< /Type /XObject /FontDescriptor 2 0 R >>", "<< /FontName /CMR6 /Ascent 700 >>", 0, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        PdfBuilder b;
        b.set(1, c.font);
        if (c.descriptor) b.set(2, c.descriptor);
        const std::string file = b.build();
        auto doc = manip_test::load(file);
        FixupContext context(doc, {});
        EXPECT_EQ(fix_font_dict_types(context), c.count);
        // The descriptor is object 2 when the case supplies one, otherwise the dictionary held
        // directly in the font. It is looked up after the fixup ran, so it shows the final state.
        const Dictionary* descriptor =
            c.descriptor ? doc.objects.at(ObjectId{2, 0}).if_dict()
                         : doc.objects.at(ObjectId{1, 0}).if_dict()->find("FontDescriptor")->if_dict();
        ASSERT_NE(descriptor, nullptr);
        const Object* type = descriptor->find("Type");
        // A missing /Type and one with any other value, such as the string (FontDescriptor), both
        // count as untyped.
        EXPECT_EQ(type != nullptr && *type == Object("FontDescriptor"), c.typed);
        const Object* cap = descriptor->find("CapHeight");
        // -1 asks for no /CapHeight at all, so a made-up value such as 0 would fail too.
        if (c.cap < 0) {
            EXPECT_EQ(cap, nullptr);
        } else {
            ASSERT_NE(cap, nullptr);
            EXPECT_EQ(*cap, Object(std::int64_t{c.cap}));
        }
    }
}

TEST(StreamLengths, MisspeltKeys) {
    struct Case {
        const char* key;
        bool misspelt;
    };
    // Length1 and Length3 are real keys of embedded font programs and must not be taken for slips,
    // or the repair would drop them. The match is loose enough to take in Strength and LengthX1,
    // but not Height, Lengthiness or Gth.
    const Case cases[] = {
        {"Length", false},  {"Lenght", true},   {"length", true},   {"LENGTH", true},  {"Length1", false},
        {"Length3", false}, {"Lengths", true},  {"Strength", true}, {"Height", false}, {"Lengthiness", false},
        {"Gth", false},     {"LengthX1", true}, {"Filter", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_misspelt_length_key(c.key), c.misspelt) << c.key;
}

TEST(StreamLengths, Repairs) {
    Document doc;
    // The indirect length is correct, 37 for 37 bytes. The repair still replaces the reference
    // with a direct number and counts it as a change.
    const ObjectId indirect = doc.add_object(Object(37));
    folivane_objkit::object::Stream wrong(Dictionary{}, Bytes(37, 'a'));
    wrong.dict.set("Length", Object(indirect));
    const ObjectId a = doc.add_object(Object(std::move(wrong)));
    folivane_objkit::object::Stream extra(Dictionary{}, Bytes(5, 'b'));
    extra.dict.set("Lenght", Object(5));
    // The five bytes are not valid Flate data, and they need not be: /Length is the number of
    // stored bytes, so it can be set without decoding anything.
    extra.dict.set("Filter", Object("FlateDecode"));
    const ObjectId b = doc.add_object(Object(std::move(extra)));
    const ObjectId c = doc.add_object(Object(folivane_objkit::object::Stream(Dictionary{}, Bytes(3, 'c'))));
    FixupContext context(doc, {});
    // The two changes are the indirect length and the misspelt key. The third stream is not
    // counted and ends with a single entry in its dictionary.
    EXPECT_EQ(fix_stream_lengths(context), 2u);
    EXPECT_EQ(*doc.objects.at(a).if_stream()->dict.find("Length"), Object(37));
    const auto& fixed = doc.objects.at(b).if_stream()->dict;
    EXPECT_FALSE(fixed.has("Lenght"));
    EXPECT_EQ(*fixed.find("Length"), Object(5));
    EXPECT_EQ(doc.objects.at(c).if_stream()->dict.size(), 1u);
    // The length object stays in the document although this stream no longer refers to it; the
    // fixup replaces the reference and does not delete its target.
    EXPECT_TRUE(doc.objects.contains(indirect));
}

// A form without /BBox drawn on an A3 page: the box of the page that draws
// it, so nothing of its content is clipped away; a form no page draws gets
// the Letter box and a warning.
TEST(FormBoundingBox, TheDrawingPageGivesTheBox) {
    PdfBuilder b;
    b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // The page itself has no /MediaBox. It inherits this one from its parent, so the fixup has to
    // look up the tree to find the box for form 5.
    b.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 842 1191] >>");
    b.set(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /XObject << /X1 5 0 R >> >> >>");
    b.set_stream(4, "", "/X1 Do");
    // The red square covers 700 to 800 across and 1000 to 1100 up, wholly outside a Letter box of
    // 612 by 792. Giving this form the fallback box would clip it away.
    b.set_stream(5, "/Type /XObject /Subtype /Form", "1 0 0 rg 700 1000 100 100 re f 0 0 1 rg 10 10 50 50 re f");
    b.set_stream(6, "/Type /XObject /Subtype /Form", "0 0 m 1 1 l S");
    b.set_stream(7, "/Type /XObject /Subtype /Form /BBox null", "");
    b.trailer("/Root 1 0 R");
    const std::string file = b.build();
    auto doc = manip_test::load(file);
    std::vector<std::string> warnings;
    FixupOptions options;
    // The callback holds `warnings` by reference, so the vector has to outlive the use of the
    // context.
    options.warn = [&](std::string text) { warnings.push_back(std::move(text)); };
    FixupContext context(doc, options);
    // Forms 5 and 6 are changed. Form 7 has a /BBox entry whose value is null; it counts as
    // present, stays null and brings no warning.
    EXPECT_EQ(fix_form_xobject_bbox(context), 2u);
    EXPECT_EQ(*doc.objects.at(ObjectId{5, 0}).if_stream()->dict.find("BBox"),
              Object(Array{Object(0), Object(0), Object(842), Object(1191)}));
    EXPECT_EQ(*doc.objects.at(ObjectId{6, 0}).if_stream()->dict.find("BBox"),
              Object(Array{Object(0), Object(0), Object(612), Object(792)}));
    EXPECT_TRUE(doc.objects.at(ObjectId{7, 0}).if_stream()->dict.find("BBox")->is_null());
    EXPECT_EQ(warnings, std::vector<std::string>{
                            "form XObject 6 0 R has no bounding box and no page draws it; it was given [0 0 612 792]"});

    // The checks above need no outside tools and have already run. GTEST_SKIP leaves the test
    // here, so just the comparison of drawings is lost where a tool is missing.
    if (!manip_test::have_tool("pdftoppm") || !manip_test::have_tool("mutool"))
        GTEST_SKIP() << "pdftoppm or mutool missing";
    manip_test::TempDir dir("form-bbox");
    manip_test::write_file(dir.file("in.pdf"), file);
    manip_test::save_and_check(doc, dir.file("out.pdf"));
    // Readers differ on a form without a box (poppler skips it): the input
    // as mutool draws it against the output as poppler does.
    const auto drawn =
        manip_test::run_tool("mutool draw -q -r 72 -c rgb -F pnm -o " + manip_test::quoted(dir.file("in.ppm")) + " " +
                             manip_test::quoted(dir.file("in.pdf")));
    ASSERT_EQ(drawn.status, 0) << drawn.output;
    // pdftoppm adds .ppm to the name it is given, and -singlefile keeps a page number out of it,
    // which is why the result is read from out.ppm. Both tools draw at 72 dpi, one pixel per
    // point, so the two images can be compared byte by byte.
    const auto rendered = manip_test::run_tool("pdftoppm -r 72 -singlefile " + manip_test::quoted(dir.file("out.pdf")) +
                                               " " + manip_test::quoted(dir.path() / "out"));
    ASSERT_EQ(rendered.status, 0) << rendered.output;
    const std::string a = fixups_test::ppm_pixels(manip_test::read_file(dir.file("in.ppm")));
    const std::string b_out = fixups_test::ppm_pixels(manip_test::read_file(dir.file("out.ppm")));
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.size(), b_out.size());
    // EXPECT_TRUE on the comparison, not EXPECT_EQ: on a mismatch EXPECT_EQ would print both pixel
    // buffers, about three million bytes each.
    EXPECT_TRUE(a == b_out) << "the output draws other pixels than the input";
    // Both squares are there, the one beyond a Letter page's box too.
    EXPECT_NE(a.find("\xff\x00\x00"), std::string::npos);
}

}  // namespace fixups_limits_test

namespace fixups_lang_test {

using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using namespace pdf_manip::pdfa_fixups;

TEST(LangEntries, Table) {
    struct Case {
        std::string lang;            // the /Lang value as written in the file
        std::optional<Object> want;  // none: removed
        std::uint64_t count;
    };
    // Languages are written in lower case, scripts with a capital and regions in upper case. Empty
    // subtags are dropped, so en--US becomes en-US. Blanks around a good tag are tolerated and
    // kept, but a string of blanks alone is removed, as are en_US, English and tags starting with
    // i- or x-. A name such as /en-US becomes a string, which counts as a change even when its
    // text stays the same; so does rewriting UTF-16 as plain text. A number is left as it is.
    const Case cases[] = {
        {"(en-US)", Object::string("en-US"), 0},
        {"(en-us)", Object::string("en-US"), 1},
        {"(EN)", Object::string("en"), 1},
        {"(zh-hant-tw)", Object::string("zh-Hant-TW"), 1},
        {"(de-DE-1996)", Object::string("de-DE-1996"), 0},
        {"(  en-US )", Object::string("  en-US "), 0},
        {"(en--US)", Object::string("en-US"), 1},
        {"(en-)", Object::string("en"), 1},
        {"(es-419)", Object::string("es-419"), 0},
        {"(en_US)", std::nullopt, 1},
        {"(English)", std::nullopt, 1},
        {"(i-klingon)", std::nullopt, 1},
        {"(x-unknown)", std::nullopt, 1},
        {"(X-Unknown)", std::nullopt, 1},
        {"(   )", std::nullopt, 1},
        {"/en-US", Object::string("en-US"), 1},
        {"/EN-gb", Object::string("en-GB"), 1},
        // A text string in UTF-16 holds a tag as well as any other string.
        {"<FEFF0065006E002D00550053>", Object::string("en-US"), 1},
        {"<FEFF00450020006E>", std::nullopt, 1},
        {"12", Object(12), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        folivane_test::PdfBuilder b;
        // The value is pasted in as PDF syntax, so a case chooses between a literal string, a
        // hexadecimal string, a name and a number by how it is spelt.
        b.set(1, "<< /Type /Catalog /Lang " + c.lang + " /Marked true >>");
        // The nested and the stream entry both hold en-us, which would be changed in a top-level
        // dictionary. Had the fixup looked at either, the count and the comparisons below would
        // show it.
        b.set(2, "<< /Inner << /Lang (en-us) >> >>");
        b.set_stream(3, "/Lang (en-us)", "");
        const std::string file = b.build();
        auto doc = manip_test::load(file);
        // The clone has to be taken before the fixup runs, as it is the reference for objects 2
        // and 3.
        folivane_objkit::document::Document before = doc.clone();
        FixupContext context(doc, {});
        EXPECT_EQ(fix_lang_entries(context), c.count);
        const Object* lang = doc.objects.at(ObjectId{1, 0}).if_dict()->find("Lang");
        if (c.want) {
            ASSERT_NE(lang, nullptr);
            EXPECT_EQ(*lang, *c.want);
        } else {
            EXPECT_EQ(lang, nullptr);
        }
        // Nested dictionaries and stream dictionaries are not looked at.
        EXPECT_EQ(doc.objects.at(ObjectId{2, 0}), before.objects.at(ObjectId{2, 0}));
        EXPECT_EQ(doc.objects.at(ObjectId{3, 0}), before.objects.at(ObjectId{3, 0}));
    }
    // The tag function is also called without a document. A tag it cannot accept gives no value at
    // all, not a partly repaired one: en-US! does not become en-US.
    EXPECT_EQ(normalize_bcp47("sr-latn-rs"), "sr-Latn-RS");
    EXPECT_EQ(normalize_bcp47("en-US!"), std::nullopt);
}

}  // namespace fixups_lang_test

namespace fixups_containers_test {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using pdf_manip::pdfa::PdfATarget;
using namespace pdf_manip::pdfa_fixups;

// Gives n consecutive numbers, each followed by a space, for pasting into a PDF array: numbers(3,
// 100) is "100 101 102 ". With n = 0 the result is empty.
std::string numbers(std::size_t n, std::size_t first = 0) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += std::to_string(first + i) + " ";
    return out;
}

TEST(LongContainers, CutRuleAndDepth) {
    Array long_array(8192, Object(1));
    auto [cut, count] = fix_long_containers_in_object(Object(long_array), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(cut.if_array()->size(), 8191u);
    // 8191 elements is the limit itself and is not cut.
    EXPECT_EQ(fix_long_containers_in_object(Object(Array(8191, Object(1))), 0).second, 0u);
    // The long array sits inside 129 others, one level deeper than the walk goes, so it is neither
    // cut nor counted.
    Object deep(long_array);
    for (int i = 0; i < 129; ++i) deep = Object(Array{std::move(deep)});
    EXPECT_EQ(fix_long_containers_in_object(deep, 0).second, 0u);
    Dictionary big;
    for (int i = 0; i < 5000; ++i) big.set("K" + std::to_string(i), Object(i));
    // Object(big) copies the dictionary before K1 is replaced, so the inner copy has 5000 plain
    // entries and no cycle arises. Outer and inner dictionary are both cut, hence the count of 2.
    big.set("K1", Object(Array{Object(big)}));  // a dictionary of 5000 inside the first 4095
    auto [dict, dict_count] = fix_long_containers_in_object(Object(big), 0);
    EXPECT_EQ(dict_count, 2u);
    EXPECT_EQ(dict.if_dict()->size(), 4095u);
    EXPECT_EQ(dict.if_dict()->begin()->key, "K0");
    // The first 4095 entries stay, K0 to K4094. This also relies on K1 having kept its place when
    // it was set again; had it moved to the end, K4095 would be the last one kept.
    EXPECT_EQ((dict.if_dict()->end() - 1)->key, "K4094");
}

// An array of 10,000 numbers in a private dictionary is data PDF/A-2 takes
// whole; PDF/A-1 cannot, and the cut is said.
TEST(LongContainers, OnlyPdfA1LimitsThem) {
    folivane_test::PdfBuilder b;
    b.set(1, "<< /Type /Catalog /Pages 2 0 R /Private << /Data [" + numbers(10000) + "] >> >>");
    b.set(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.trailer("/Root 1 0 R");
    const std::string file = b.build();
    // The file is loaded anew for each level, as a cut made for PDF/A-1 would otherwise carry over
    // to the next one.
    for (const PdfATarget level : {PdfATarget::Pdfa1b, PdfATarget::Pdfa2b, PdfATarget::Pdfa3b}) {
        auto doc = manip_test::load(file);
        std::vector<std::string> warnings;
        FixupOptions options;
        options.level = level;
        options.warn = [&](std::string text) { warnings.push_back(std::move(text)); };
        FixupContext context(doc, options);
        const bool one = pdf_manip::pdfa::part(level) == 1;
        EXPECT_EQ(fix_long_containers_in_object(context), one ? 1u : 0u);
        const auto* data = doc.objects.at(ObjectId{1, 0}).if_dict()->find("Private")->if_dict()->find("Data");
        EXPECT_EQ(data->if_array()->size(), one ? 8191u : 10000u);
        // The array lies in the nested /Private dictionary, which has no number of its own, so the
        // warning names object 1, the indirect object around it. At the other levels there must be
        // no warning.
        EXPECT_EQ(warnings, one ? std::vector<std::string>{"array of 10000 elements in object 1 cut to 8191"}
                                : std::vector<std::string>{});
    }
}

// Structures that can be split are split: a number tree's entries go into
// leaves, a CIDFont's long width run into several runs.
TEST(LongContainers, TreesAndWidthsAreSplit) {
    std::string nums;
    // 5000 pairs make an array of 10000 elements, over the limit of 8191. The keys are the even
    // numbers from 0 to 9998, so a lost or reordered pair shows up as a wrong key.
    for (int i = 0; i < 5000; ++i) nums += std::to_string(i * 2) + " << /S /D /St " + std::to_string(i + 1) + " >> ";
    folivane_test::PdfBuilder b;
    b.set(1, "<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [" + nums + "] >> >>");
    b.set(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.set(3, "<< /Type /Font /Subtype /CIDFontType2 /W [1 [500 600] 10 [" + numbers(9000, 100) + "] 20000 20010 7] >>");
    b.trailer("/Root 1 0 R");
    auto doc = manip_test::load(b.build());
    std::vector<std::string> warnings;
    FixupOptions options;
    options.level = PdfATarget::Pdfa1b;
    options.warn = [&](std::string text) { warnings.push_back(std::move(text)); };
    FixupContext context(doc, options);
    // One change is the number tree and the other is the width array. Nothing is lost in either,
    // so no warning is due.
    EXPECT_EQ(fix_long_containers_in_object(context), 2u);
    EXPECT_TRUE(warnings.empty());
    const auto* labels = doc.objects.at(ObjectId{1, 0}).if_dict()->find("PageLabels")->if_dict();
    // The old root must give up /Nums once it has /Kids: a root holds its entries itself or points
    // to leaves, not both.
    EXPECT_FALSE(labels->has("Nums"));
    const Array& kids = *labels->find("Kids")->if_array();
    // An array of 8191 has room for 4095 whole pairs at most, so 5000 pairs need two leaves.
    ASSERT_EQ(kids.size(), 2u);
    std::size_t pairs = 0;
    std::int64_t expect_key = 0;
    for (const Object& kid : kids) {
        // The leaves are separate indirect objects, reached by reference from the root.
        const Dictionary& leaf = *doc.objects.at(*kid.if_reference()).if_dict();
        const Array& entries = *leaf.find("Nums")->if_array();
        const Array& limits = *leaf.find("Limits")->if_array();
        EXPECT_EQ(limits[0], entries.front());
        // Entries alternate key and value, so the last key is second from the end. A reader uses
        // /Limits to choose a leaf, and wrong limits would hide entries that are there.
        EXPECT_EQ(limits[1], entries[entries.size() - 2]);
        // expect_key carries on from one leaf to the next, so the keys are checked for order and
        // gaps across the split as well.
        for (std::size_t i = 0; i < entries.size(); i += 2, expect_key += 2) EXPECT_EQ(entries[i], Object(expect_key));
        pairs += entries.size() / 2;
    }
    EXPECT_EQ(pairs, 5000u);
    const Array& w = *doc.objects.at(ObjectId{3, 0}).if_dict()->find("W")->if_array();
    // The seven elements become nine: the run at 10 is divided, which adds a second start number
    // and a second array.
    ASSERT_EQ(w.size(), 9u);
    EXPECT_EQ(w[2], Object(10));
    EXPECT_EQ(w[3].if_array()->size(), 8191u);
    // The second run starts at the CID after the last one in the first run: 10 + 8191 = 8201. It
    // holds the remaining 809 widths, and its first is 100 + 8191 = 8291. A start off by one would
    // shift the width of each CID after the split.
    EXPECT_EQ(w[4], Object(10 + 8191));
    EXPECT_EQ(w[5].if_array()->size(), 9000u - 8191u);
    EXPECT_EQ(w[5].if_array()->front(), Object(100 + 8191));
}

// A flat tree of 10,000 pages at PDF/A-1: rebuilt, every page kept in its
// order, no node over the limit.
TEST(LongContainers, WidePageTreeKeepsItsPages) {
    folivane_test::PdfBuilder b;
    b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.set(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string kids;
    constexpr std::uint32_t PAGES = 10000;
    for (std::uint32_t i = 0; i < PAGES; ++i) {
        // Page i takes object 10 + 2i and its content 11 + 2i, so the numbers do not clash with
        // each other or with the catalog, tree and font below 10.
        b.set(10 + 2 * i,
              "<< /Type /Page /Parent 2 0 R /Contents " + folivane_test::PdfBuilder::ref(11 + 2 * i) + " >>");
        b.set_stream(11 + 2 * i, "", "BT /F1 12 Tf 20 100 Td (page " + std::to_string(i + 1) + ") Tj ET");
        kids += folivane_test::PdfBuilder::ref(10 + 2 * i) + " ";
    }
    // The box and the font resources are on the tree's root, not on the pages. After the rebuild
    // the pages must still inherit them, or their text would have no font.
    b.set(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(PAGES) +
                 " /MediaBox [0 0 200 200] /Resources << /Font << /F1 3 0 R >> >> >>");
    b.trailer("/Root 1 0 R");
    auto doc = manip_test::load(b.build());
    FixupOptions options;
    options.level = PdfATarget::Pdfa1b;
    const auto report = run_fixups(doc, options);
    // The rebuilt tree counts as one change, however many nodes it needs.
    EXPECT_EQ(report.long_containers_fixed, 1u);
    const auto pages = doc.get_pages();
    ASSERT_EQ(pages.size(), PAGES);
    // Goes over the document's objects and not down the tree, so the root and any nodes added
    // between it and the pages are all checked.
    for (const auto& [id, object] : doc.objects)
        if (const Dictionary* dict = object.if_dict(); dict && dict->has_type("Pages")) {
            EXPECT_LE(dict->find("Kids")->if_array()->size(), 8191u);
        }
    if (!manip_test::have_tool("qpdf") || !manip_test::have_tool("pdftotext"))
        GTEST_SKIP() << "qpdf or pdftotext missing";
    manip_test::TempDir dir("wide-tree");
    manip_test::save_and_check(doc, dir.file("out.pdf"));
    const auto count = manip_test::run_tool("qpdf --show-npages " + manip_test::quoted(dir.file("out.pdf")));
    EXPECT_EQ(count.output, "10000\n");
    // Page 8192 is the first one that a plain cut to 8191 kids would have lost. The others sample
    // the start, the middle and the end.
    for (const std::uint32_t n : {1u, 2u, 4096u, 8192u, 10000u}) {
        const auto text = manip_test::run_tool(
            fmt::format("pdftotext -f {} -l {} {} -", n, n, manip_test::quoted(dir.file("out.pdf"))));
        // pdftotext ends the page with a form feed. The exact text shows that page n is still the
        // nth page and that its inherited font is found.
        EXPECT_EQ(text.output, fmt::format("page {}\n\n\f", n));
    }
}

}  // namespace fixups_containers_test
