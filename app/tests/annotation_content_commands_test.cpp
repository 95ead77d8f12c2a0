// Text boxes, stamps, placed pictures and visual signatures through the
// dispatcher: the entries and appearances written, the fonts their texts are
// drawn in, the refusals (nothing added, no undo step), and the signature
// fonts the application carries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "command_harness.hpp"
#include "doc_fixtures.hpp"
#include "folivane_lib/annot_write.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/commands/signature_font_commands.hpp"
#include "folivane_lib/signature_fonts.hpp"
#include "folivane_lib/system_fonts.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_support/base64.hpp"
#include "open_document_fixtures.hpp"
#include "pdf_manip/image_encode.hpp"

namespace annotation_content_commands_test {

namespace {

using namespace command_test;
namespace odt = open_document_test;
namespace df = doc_fixtures;
namespace fs = std::filesystem;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;

// The unnamed namespace keeps this helper apart from the one of the same name in
// annotation_commands_test.cpp. A refused answer fails the test without ending it and gives a null
// value.
nlohmann::json ok_json(const std::string& answer) {
    EXPECT_TRUE(answer.starts_with("ok:")) << answer;
    return answer.starts_with("ok:") ? nlohmann::json::parse(answer.substr(3)) : nlohmann::json();
}

std::string err(std::string_view text) { return "err:" + nlohmann::json(std::string(text)).dump(); }

std::string text_of(const Object& o) {
    const auto bytes = folivane_objkit::writer::to_bytes(o);
    return std::string(bytes.begin(), bytes.end());
}

std::string b64(std::span<const std::uint8_t> bytes) { return folivane_support::base64::encode(bytes); }

// The pixel bytes run 3, 10, 17, 24 and so on, wrapping at 256, so the alpha channel varies as
// well. The encoder's result is used unchecked, so the size must be one it accepts. Widening w
// first keeps the product out of 32-bit arithmetic.
std::vector<std::uint8_t> rgba_png(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return *pdf_manip::image_encode::encode_png(px, w, h, pdf_manip::image_encode::PngColor::Rgba);
}

// Three bytes a pixel and no alpha, all the same grey: the tests look at how the encoded file is
// stored and not at the picture.
std::vector<std::uint8_t> rgb_jpeg(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> px(std::size_t{w} * h * 3, 128);
    return *pdf_manip::image_encode::encode_jpeg(px, w, h, 90);
}

// What an appearance stream shows and the fonts it names.
struct Appearance {
    std::string content;
    // Holds the resource names as keys. The values may be references, so pass them through the
    // harness's font() before reading a font. It stays empty when the appearance has no /Font
    // resources.
    Dictionary fonts;
    Dictionary xobjects;
};

struct ContentHarness : Harness {
    ContentHarness() {
        register_document_commands(dispatcher);
        register_signature_font_commands(dispatcher);
    }
    // Opens a generated document with one page for each string.
    void open_texts(const std::vector<std::string>& texts, const df::TextDocOptions& options = {}) {
        open(odt::open_ok(odt::to_bytes(df::text_document(texts, options))));
    }
    // The result type comes from the callable. The lambdas passed in return by value, so what they
    // give back is a copy that remains valid after the access to the document ends.
    template <class F>
    auto read(F&& f) {
        using R = std::invoke_result_t<F, const folivane_objkit::document::Document&>;
        // The result is dereferenced without a check, so a document has to be open.
        return *state->with_document(
            [&](const OpenDocument& doc) -> std::expected<R, std::string> { return f(doc.document()); });
    }
    // Reads the first page, which has key 1, and takes an index counted from 0 that must be in
    // range. Tests therefore assert the length before they call it.
    Dictionary annotation(std::size_t index) {
        return read([&](const auto& d) {
            const auto& page = **d.get_dictionary(d.get_pages().at(1));
            return **d.get_dictionary(*page.find("Annots")->if_array()->at(index).if_reference());
        });
    }
    std::size_t annots_len() {
        return read([](const auto& d) -> std::size_t {
            const Object* a = (*d.get_dictionary(d.get_pages().at(1)))->find("Annots");
            // A page without /Annots counts as zero, so this also works before the first
            // annotation is added and after the last one is undone.
            return a && a->if_array() ? a->if_array()->size() : 0;
        });
    }
    std::size_t object_count() {
        return read([](const auto& d) { return d.objects.size(); });
    }
    // Reads the annotation first and then follows /AP /N to its stream. The content is taken as
    // stored, so the tests can search it for drawing operators.
    Appearance appearance(std::size_t index) {
        const Dictionary a = annotation(index);
        return read([&](const auto& d) {
            const ObjectId ap = *a.find("AP")->if_dict()->find("N")->if_reference();
            const auto* stream = (*d.get_object(ap))->if_stream();
            Appearance out;
            out.content.assign(stream->content.begin(), stream->content.end());
            // /Resources has to be a direct dictionary in the stream's own dictionary, while the
            // font and picture tables in it may be absent and then leave the result empty.
            const Dictionary& resources = *stream->dict.find("Resources")->if_dict();
            if (const Object* f = resources.find("Font")) out.fonts = *f->if_dict();
            if (const Object* x = resources.find("XObject")) out.xobjects = *x->if_dict();
            return out;
        });
    }
    // A font of an appearance, references followed.
    Dictionary font(const Object& value) {
        // Besides fonts this also serves for a descendant font and a font descriptor, since it
        // merely follows a reference to a dictionary.
        return read([&](const auto& d) { return *(*d.dereference(value)).second->if_dict(); });
    }
    nlohmann::json history() { return ok_json(call("get_document_history")); }
    // A failed ASSERT returns from this method and not from the test that called it, so a test
    // goes on after an undo that did not apply and its later checks fail as well.
    void undo() { ASSERT_TRUE(ok_json(call("undo_document"))["applied"].get<bool>()); }
};

// A missing key and a value that is not a name both give an empty string, so a wrong entry fails a
// comparison instead of dereferencing null.
std::string name_of(const Dictionary& d, const char* key) {
    const Object* v = d.find(key);
    return v && v->if_name() ? *v->if_name() : std::string();
}

TEST(AnnotationContent, EachKindWithItsEntriesAppearanceAndLabel) {
    ContentHarness h;
    h.open_texts({"One"});
    // The picture is 4 by 2, the same 2:1 shape as the 200 by 100 box it is placed in, so fitting
    // it leaves /Rect as requested.
    const std::string png = b64(rgba_png(4, 2));
    // The first box arrives with its x and y corners swapped and is stored in order; it names no
    // size or colour, so 12 and black are the defaults. The image arrives as a data URL, whose
    // prefix is accepted. The last signature starts with an empty stroke, which does not stop the
    // other one from being drawn.
    const struct {
        const char* command;
        std::string args;
        const char* label;
        // Dictionary keys with their serialized values. An entry that is not listed here goes
        // unchecked.
        std::vector<std::pair<const char*, const char*>> entries;
    } cases[] = {
        {"add_free_text_annotation",
         R"({"pageIndex":0,"rect":[300,700,100,650],"text":"Hello"})",
         "add-text-box",
         {{"Subtype", "/FreeText"},
          {"Rect", "[100.0 650.0 300.0 700.0]"},
          {"DA", "(/Helv 12 Tf 0 0 0 rg)"},
          {"C", "[0.0 0.0 0.0]"},
          {"Contents", "(Hello)"}}},
        {"add_stamp_annotation",
         R"({"pageIndex":0,"rect":[100,500,250,560],"name":"NotApproved"})",
         "add-stamp",
         {{"Subtype", "/Stamp"}, {"Name", "/NotApproved"}, {"C", "[0.8 0.0 0.0]"}, {"Contents", "(Not approved)"}}},
        {"add_image_annotation",
         R"({"pageIndex":0,"rect":[0,0,200,100],"imageBase64":"data:image/png;base64,)" + png + R"("})",
         "add-image",
         {{"Subtype", "/Stamp"}, {"Name", "/Image"}, {"Rect", "[0.0 0.0 200.0 100.0]"}}},
        {"add_signature_annotation",
         R"({"pageIndex":0,"rect":[50,50,250,110],"signer":"Ann","date":"2024-05-01","paths":null,"text":"Ann","fontId":null})",
         "add-signature",
         {{"Subtype", "/Stamp"}, {"Name", "/Signature"}, {"Contents", "(Signed by Ann \xB7 2024-05-01)"}}},
        {"add_signature_annotation",
         R"({"pageIndex":0,"rect":[50,150,250,210],"signer":"Ann","date":"2024-05-01","paths":[[],[[10,10],[40,30],[70,12]]]})",
         "add-signature",
         {{"Name", "/Signature"}, {"C", "[0.05 0.1 0.45]"}}},
    };
    // Serves both as the number of annotations so far and as the index of the next one, because
    // new annotations go to the end of the array.
    std::size_t n = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(h.call(c.command, c.args), "ok:null") << c.args;
        EXPECT_EQ(h.history()["undoLabel"], c.label) << c.args;
        // This ends the test on a mismatch, since the lookup below would otherwise index past the
        // end of the array.
        ASSERT_EQ(h.annots_len(), n + 1) << c.args;
        const Dictionary a = h.annotation(n);
        for (const auto& [key, value] : c.entries) {
            ASSERT_NE(a.find(key), nullptr) << c.args << " /" << key;
            EXPECT_EQ(text_of(*a.find(key)), value) << c.args << " /" << key;
        }
        EXPECT_FALSE(h.appearance(n).content.empty()) << c.args;
        ++n;
    }
    // The typed signature in Helvetica-Oblique, its line in Helvetica.
    const auto typed = h.appearance(3);
    // F1 is the font of the typed name and F0 that of the line with signer and date. With a null
    // fontId the name falls back to the built-in oblique face.
    EXPECT_EQ(name_of(h.font(*typed.fonts.find("F1")), "BaseFont"), "Helvetica-Oblique");
    EXPECT_EQ(name_of(h.font(*typed.fonts.find("F0")), "BaseFont"), "Helvetica");
    // The drawn one strokes its path and has no typed font.
    const auto drawn = h.appearance(4);
    // A line segment followed at once by the stroke operator, which is how the captured pen path
    // is drawn.
    EXPECT_NE(drawn.content.find(" l S"), std::string::npos);
    EXPECT_EQ(drawn.fonts.find("F1"), nullptr);
    // An image fills the unit square in PDF, so the matrix has to scale it by the box, 200 by 100.
    // Index 2 is the placed picture.
    EXPECT_NE(h.appearance(2).content.find("200 0 0 100 0 0 cm /Im0 Do"), std::string::npos);
    // Five adds take five undo steps. Had an add recorded more than one step, annotations would be
    // left over below.
    for (std::size_t i = 0; i < n; ++i) h.undo();
    EXPECT_EQ(h.annots_len(), 0u);
}

TEST(AnnotationContent, TextsAreEncodedForTheirFont) {
    ContentHarness h;
    h.open_texts({"One"});
    // WinAnsi: Helvetica with /WinAnsiEncoding, é as the one byte E9.
    ASSERT_EQ(
        h.call("add_free_text_annotation",
               R"({"pageIndex":0,"rect":[50,600,400,640],"text":"José Ærøskøbing","fontSize":14,"color":[0,0,1]})"),
        "ok:null");
    const auto latin = h.appearance(0);
    const Dictionary helv = h.font(*latin.fonts.find("F0"));
    EXPECT_EQ(name_of(helv, "BaseFont"), "Helvetica");
    EXPECT_EQ(name_of(helv, "Encoding"), "WinAnsiEncoding");
    // The string is split after \xF8 because the b of "bing" is a hex digit and would be read as
    // part of the escape.
    EXPECT_NE(latin.content.find("(Jos\xE9 \xC6r\xF8sk\xF8"
                                 "bing) Tj"),
              std::string::npos)
        << latin.content;
    EXPECT_NE(latin.content.find("0 0 1 rg"), std::string::npos);
    // The default appearance string repeats size and colour, which keeps both available for a
    // later redraw.
    EXPECT_EQ(text_of(*h.annotation(0).find("DA")), "(/Helv 14 Tf 0 0 1 rg)");
    // Beyond WinAnsi: an embedded Liberation Sans subset, two bytes a glyph.
    ASSERT_EQ(h.call("add_free_text_annotation", R"({"pageIndex":0,"rect":[50,500,400,540],"text":"Дмитрий"})"),
              "ok:null");
    // The text has no WinAnsi form, so the font becomes a composite one. F0 is the same resource
    // name the simple font has in the other box.
    const Dictionary type0 = h.font(*h.appearance(1).fonts.find("F0"));
    EXPECT_EQ(name_of(type0, "Subtype"), "Type0");
    EXPECT_EQ(name_of(type0, "Encoding"), "Identity-H");
    // The name starts with a subset tag before the plus sign, so the test compares just the end.
    EXPECT_TRUE(name_of(type0, "BaseFont").ends_with("+LiberationSans")) << name_of(type0, "BaseFont");
    // With Identity-H the codes in the content are glyph numbers, so text can be searched or
    // copied only through this map.
    EXPECT_NE(type0.find("ToUnicode"), nullptr);
    // The first three bytes are the opening parenthesis and the byte order mark FE FF, which tells
    // a PDF reader that the string is UTF-16 and not a single-byte encoding.
    EXPECT_EQ(text_of(*h.annotation(1).find("Contents")).substr(0, 3), "(\xFE\xFF") << "UTF-16 with its mark";
    // A stamp label and a signature line by the same rule; a Cyrillic signer
    // puts the line in the embedded face too.
    ASSERT_EQ(
        h.call("add_signature_annotation",
               R"({"pageIndex":0,"rect":[50,50,250,110],"signer":"Дмитрий","date":"2024-05-01","text":"Дмитрий"})"),
        "ok:null");
    const auto cyrillic = h.appearance(2);
    // The line under the signature contains the signer's name, so Cyrillic there moves F0 to an
    // embedded face as well. The typed name in F1 keeps its slant through the italic Liberation
    // face.
    EXPECT_EQ(name_of(h.font(*cyrillic.fonts.find("F0")), "Subtype"), "Type0");
    EXPECT_TRUE(name_of(h.font(*cyrillic.fonts.find("F1")), "BaseFont").ends_with("+LiberationSans-Italic"));
    // Moving a text box draws it again the same way, not as UTF-8 bytes.
    ASSERT_EQ(h.call("update_annotation_rect", R"({"annotationId":"annot-p0-0","rect":[60,600,420,660]})"), "ok:null");
    // The box grows from 350 by 40 to 360 by 60, which forces a new drawing from the stored text.
    // The size must remain the 14 chosen at first and not be scaled with the box.
    const auto moved = h.appearance(0);
    EXPECT_NE(moved.content.find("(Jos\xE9 \xC6r\xF8sk\xF8"
                                 "bing) Tj"),
              std::string::npos)
        << moved.content;
    EXPECT_NE(moved.content.find("/F0 14 Tf"), std::string::npos);
    ASSERT_EQ(h.call("update_annotation_color", R"({"annotationId":"annot-p0-0","color":[1,0,0]})"), "ok:null");
    // A change of colour redraws the box too, so the new fill colour must appear in the content
    // and not just in the annotation's entries.
    EXPECT_NE(h.appearance(0).content.find("1 0 0 rg"), std::string::npos);
}

// A document that claims PDF/A allows no font it does not carry: there the
// text box, the stamp label and the visual signature show even WinAnsi text
// in embedded Liberation subsets, with the /CIDSet part 1 asks for.
TEST(AnnotationContent, APdfaDocumentGetsEmbeddedFontsForWinAnsiTextToo) {
    ContentHarness h;
    // The smallest XMP packet that states part and conformance, which is the claim the choice of
    // fonts depends on.
    const std::string packet =
        R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
        R"(<rdf:Description xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/" pdfaid:part="1" pdfaid:conformance="B"/>)"
        "</rdf:RDF></x:xmpmeta>";
    df::TextDocOptions options;
    // The length is computed from the packet, so its text can be edited without breaking the
    // stream. The line breaks around the packet are not counted.
    options.extra_objects = {"<< /Type /Metadata /Subtype /XML /Length " + std::to_string(packet.size()) +
                             " >>\nstream\n" + packet + "\nendstream"};
    // The claim counts through the catalog's /Metadata entry, which has to point at the extra
    // object built above.
    options.catalog_extra = "/Metadata " + df::extra_ref(0);
    h.open_texts({"One"}, options);
    ASSERT_EQ(h.call("add_free_text_annotation", R"({"pageIndex":0,"rect":[50,600,400,640],"text":"José"})"),
              "ok:null");
    ASSERT_EQ(h.call("add_stamp_annotation", R"({"pageIndex":0,"rect":[100,500,250,560],"name":"Approved"})"),
              "ok:null");
    ASSERT_EQ(h.call("add_signature_annotation",
                     R"({"pageIndex":0,"rect":[50,50,250,110],"signer":"Ann","date":"2024-05-01","text":"Ann"})"),
              "ok:null");
    // Annotation index and font resource. The signature, index 2, appears twice because its line
    // and its typed name use different fonts.
    const std::pair<std::size_t, const char*> fonts[] = {{0, "F0"}, {1, "F0"}, {2, "F0"}, {2, "F1"}};
    for (const auto& [index, name] : fonts) {
        SCOPED_TRACE(fmt::format("annotation {} /{}", index, name));
        const Dictionary font = h.font(*h.appearance(index).fonts.find(name));
        EXPECT_EQ(name_of(font, "Subtype"), "Type0");
        // This searches within the name instead of comparing its end, because the italic face of
        // the typed signature has a suffix after the family name.
        EXPECT_NE(name_of(font, "BaseFont").find("+LiberationSans"), std::string::npos) << name_of(font, "BaseFont");
        // A composite font has no font file of its own: the path goes from /DescendantFonts to the
        // descendant's descriptor, where the embedded TrueType program and the /CIDSet are found.
        const Dictionary cid = h.font(font.find("DescendantFonts")->if_array()->front());
        const Dictionary descriptor = h.font(*cid.find("FontDescriptor"));
        EXPECT_NE(descriptor.find("FontFile2"), nullptr);
        EXPECT_NE(descriptor.find("CIDSet"), nullptr);
    }
}

TEST(AnnotationContent, StampStylesAreOneTable) {
    // The order of this table matters as well, since it is compared with the styles position by
    // position. The f suffixes make the colours the same float values, so exact comparison works.
    const struct {
        const char* name;
        const char* label;
        std::array<float, 3> color;
    } expected[] = {
        {"Approved", "Approved", {0, 0.5f, 0}}, {"NotApproved", "Not approved", {0.8f, 0, 0}},
        {"Draft", "Draft", {0, 0.3f, 0.8f}},    {"Confidential", "Confidential", {0.8f, 0, 0}},
        {"Final", "Final", {0, 0.5f, 0}},       {"ForComment", "For comment", {0, 0.3f, 0.8f}},
        {"Expired", "Expired", {0.8f, 0, 0}},
    };
    const auto styles = annot_write::stamp_styles();
    // The loop indexes both tables with one counter, so unequal lengths must end the test here.
    ASSERT_EQ(styles.size(), std::size(expected));
    for (std::size_t i = 0; i < styles.size(); ++i) {
        EXPECT_EQ(styles[i].name, expected[i].name);
        EXPECT_EQ(styles[i].label, expected[i].label);
        EXPECT_EQ(styles[i].color, expected[i].color) << expected[i].name;
    }
    // The frame and the label of the appearance take the stamp's colour.
    folivane_objkit::document::Document doc;
    // The stamp is built in an empty document without pages: it returns the annotation's id, and
    // putting it on a page is a separate step.
    const ObjectId id = *annot_write::stamp(doc, {0, 0, 120, 40}, "Draft");
    const Dictionary& a = **doc.get_dictionary(id);
    const auto* stream = (*doc.get_object(*a.find("AP")->if_dict()->find("N")->if_reference()))->if_stream();
    const std::string content(stream->content.begin(), stream->content.end());
    // RG sets the colour of strokes, here the frame, and rg that of fills, here the label. Both
    // must carry the blue of "Draft".
    EXPECT_NE(content.find("0 0.3 0.8 RG 0 0.3 0.8 rg"), std::string::npos) << content;
}

TEST(AnnotationContent, ImagesKeepTheirDataAndReplacingFitsTheBox) {
    ContentHarness h;
    h.open_texts({"One"});
    const auto jpeg = rgb_jpeg(16, 16);
    ASSERT_EQ(
        h.call("add_image_annotation", R"({"pageIndex":0,"rect":[0,0,200,100],"imageBase64":")" + b64(jpeg) + "\"}"),
        "ok:null");
    const auto ap = h.appearance(0);
    // Copies the stream's bytes and its filter name out together, so they can be compared after
    // the access to the document ends.
    const auto stored = h.read([&](const auto& d) {
        const auto* image = (*d.dereference(*ap.xobjects.find("Im0"))).second->if_stream();
        return std::pair{image->content, name_of(image->dict, "Filter")};
    });
    // PDF can hold JPEG data as it is under this filter, so the picture needs no second lossy
    // encoding.
    EXPECT_EQ(stored.second, "DCTDecode");
    EXPECT_EQ(stored.first, jpeg) << "the JPEG is stored byte for byte";
    // A square picture into the 200 by 100 box: [50 0 150 100], centred.
    ASSERT_EQ(h.call("replace_annotation_image",
                     R"({"annotationId":"annot-p0-0","imageBase64":")" + b64(rgba_png(10, 10)) + "\"}"),
              "ok:null");
    EXPECT_EQ(h.history()["undoLabel"], "replace-image");
    EXPECT_EQ(text_of(*h.annotation(0).find("Rect")), "[50.0 0.0 150.0 100.0]");
    // A 2:1 picture into a 1:1 box keeps the width, half the height, centred.
    ASSERT_EQ(h.call("add_image_annotation",
                     R"({"pageIndex":0,"rect":[320,140,400,220],"imageBase64":")" + b64(rgba_png(2, 2)) + "\"}"),
              "ok:null");
    ASSERT_EQ(h.call("replace_annotation_image",
                     R"({"annotationId":"annot-p0-1","imageBase64":")" + b64(rgba_png(40, 20)) + "\"}"),
              "ok:null");
    // The box is 80 wide and the picture 40 by 20, so the scale is 2 and the height 40. The 40
    // left over is split evenly: y starts at 140 + 20 = 160 and ends at 200.
    EXPECT_EQ(text_of(*h.annotation(1).find("Rect")), "[320.0 160.0 400.0 200.0]");
    // The old image of an unsigned document is pruned.
    const std::size_t objects = h.object_count();
    ASSERT_EQ(h.call("replace_annotation_image",
                     R"({"annotationId":"annot-p0-1","imageBase64":")" + b64(rgba_png(40, 20)) + "\"}"),
              "ok:null");
    // The count was taken with a 40 by 20 picture already in place, so the old and the new one
    // need the same number of objects. A larger count would mean the replaced picture stayed
    // behind.
    EXPECT_EQ(h.object_count(), objects);
}

// A PNG signature and IHDR that claims the size, then nothing.
std::vector<std::uint8_t> png_header(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // Width and height are written with the most significant byte first, as PNG stores them:
    // 100000 becomes the bytes 00 01 86 A0.
    for (std::uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
    b.insert(b.end(), {8, 6, 0, 0, 0});
    b.insert(b.end(), {0, 0, 0, 0});  // CRC (not checked before the size)
    return b;
}

TEST(AnnotationContent, RefusalsLeaveTheDocumentAndHistoryAlone) {
    ContentHarness h;
    df::TextDocOptions options;
    // One sticky note gives the replacement cases a valid id, annot-p0-0, that is no picture, and
    // sets the length of 1 that must hold after each refusal.
    options.first_page_annots = {"<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] >>"};
    h.open_texts({"One", "Two"}, options);
    auto png = rgba_png(8, 8);
    // The first half keeps the signature and header intact, so the refusal has to come from
    // reading the data and not from recognising the format.
    const std::string truncated = b64(std::span(png).first(png.size() / 2));
    const std::string gif = b64(std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0});
    // A few bytes that claim 100000 by 100000 pixels, to be refused for the size without the
    // pixels ever being present.
    const std::string huge = b64(png_header(100000, 100000));
    // A fragment without the opening brace, which the signature cases add in front along with
    // their own fields behind.
    const std::string sig = R"("pageIndex":0,"rect":[50,50,250,110],)";
    // Some cases fix the order of the checks. A box 0.5 wide with an empty signer and the date "x"
    // is refused for its size, so the box comes before both. A blank signer with nothing drawn or
    // typed is told to draw or type first, so the signature itself comes before the name. A list
    // holding one empty stroke counts as nothing drawn.
    const struct {
        const char* command;
        std::string args;
        std::string answer;  // a prefix when it ends in "…"
    } cases[] = {
        {"add_free_text_annotation", R"({"pageIndex":0,"rect":[10,10,10.5,50],"text":"x"})",
         err("The box is too small to hold an annotation")},
        {"add_free_text_annotation", R"({"pageIndex":0,"rect":[10,10,100,50],"text":""})",
         err("A text box needs text")},
        // A private-use character: neither the built-in faces nor any
        // installed one draws it.
        {"add_free_text_annotation", R"({"pageIndex":0,"rect":[10,10,100,50],"text":""})",
         err("The text has characters no built-in font can show: ")},
        {"add_free_text_annotation", R"({"pageIndex":4,"rect":[10,10,100,50],"text":"x"})",
         err("Failed to add text box to page: page 5 out of range (document has 2 pages)")},
        {"add_stamp_annotation", R"({"pageIndex":0,"rect":[10,10,100,50],"name":"X"})", err("Unknown stamp: X")},
        {"add_stamp_annotation", R"({"pageIndex":0,"rect":[10,10,100,50],"name":"approved"})",
         err("Unknown stamp: approved")},
        {"add_stamp_annotation", R"({"pageIndex":0,"rect":[10,10,100,10.2],"name":"Final"})",
         err("The box is too small to hold an annotation")},
        {"add_stamp_annotation", R"({"pageIndex":9,"rect":[10,10,100,50],"name":"Final"})",
         err("Failed to add stamp to page: page 10 out of range (document has 2 pages)")},
        {"add_image_annotation", R"({"pageIndex":0,"rect":[10,10,100,50],"imageBase64":")" + truncated + "\"}",
         "err:\"Could not read the image: …"},
        {"add_image_annotation", R"({"pageIndex":0,"rect":[10,10,100,50],"imageBase64":")" + gif + "\"}",
         err("Could not read the image: unsupported image data: expected JPEG or PNG")},
        {"add_image_annotation", R"({"pageIndex":0,"rect":[10,10,100,50],"imageBase64":")" + huge + "\"}",
         "err:\"Could not read the image: …"},
        {"add_image_annotation", R"({"pageIndex":0,"rect":[10,10,100,50],"imageBase64":"%%%"})",
         "err:\"The image could not be read: …"},
        {"add_image_annotation", R"({"pageIndex":7,"rect":[10,10,100,50],"imageBase64":")" + b64(png) + "\"}",
         err("Failed to add image to page: page 8 out of range (document has 2 pages)")},
        {"replace_annotation_image", R"({"annotationId":"annot-p0-0","imageBase64":")" + b64(png) + "\"}",
         err("Only a placed image can have its image replaced")},
        {"replace_annotation_image", R"({"annotationId":"annot-p0-5","imageBase64":")" + b64(png) + "\"}",
         err("Annotation index 5 out of bounds (len 1)")},
        {"add_signature_annotation", "{" + sig + R"("signer":"Ann","date":"2024-05-01","paths":[[]]})",
         err("Draw or type the signature first")},
        {"add_signature_annotation", "{" + sig + R"("signer":"   ","date":"2024-05-01"})",
         err("Draw or type the signature first")},
        {"add_signature_annotation", "{" + sig + R"("signer":"   ","date":"2024-05-01","paths":[[[1,1]]]})",
         err("A signature needs the signer's name")},
        {"add_signature_annotation", "{" + sig + R"("signer":"Ann","date":"1 May 2025","paths":[[[1,1]]]})",
         err("The signature date must be YYYY-MM-DD, not 1 May 2025")},
        {"add_signature_annotation", "{" + sig + R"("signer":"Ann","date":"2024-1-1","text":"Ann"})",
         err("The signature date must be YYYY-MM-DD, not 2024-1-1")},
        {"add_signature_annotation",
         R"({"pageIndex":0,"rect":[0,0,20,40],"signer":"Ann","date":"2024-05-01","paths":[[[1,1]]]})",
         err("The box is too small to hold a signature")},
        {"add_signature_annotation", R"({"pageIndex":0,"rect":[0,0,0.5,40],"signer":"","date":"x","paths":[[[1,1]]]})",
         err("The box is too small to hold an annotation")},
        {"add_signature_annotation", "{" + sig + R"("signer":"Ann","date":"2024-05-01","text":"  "})",
         err("Nothing was typed")},
        {"add_signature_annotation", "{" + sig + R"("signer":"Ann","date":"2024-05-01","text":"Ann","fontId":"x"})",
         err("Unknown signature font: x")},
        // The font subset is embedded before the box is checked: the refusal
        // takes it out again.
        {"add_signature_annotation",
         R"({"pageIndex":0,"rect":[0,0,20,40],"signer":"Ann","date":"2024-05-01","text":"Ann","fontId":"dancing-script"})",
         err("The box is too small to hold a signature")},
        {"add_signature_annotation",
         "{" + sig + R"("signer":"Ann","date":"2024-05-01","text":"漢","fontId":"dancing-script"})",
         err("missing-glyphs: 漢")},
        {"add_signature_annotation", "{" + sig + R"("signer":"","date":"2024-05-01","text":"Ann"})",
         err("The text has characters no built-in font can show: ")},
        {"add_signature_annotation",
         R"({"pageIndex":3,"rect":[50,50,250,110],"signer":"Ann","date":"2024-05-01","text":"Ann"})",
         err("Failed to add signature to page: page 4 out of range (document has 2 pages)")},
    };
    // Taken once before the loop, so an object left behind by one case also fails the cases after
    // it.
    const std::size_t objects = h.object_count();
    for (const auto& c : cases) {
        const auto answer = h.call(c.command, c.args);
        // The ellipsis is three bytes in UTF-8, which is why three are cut off before the prefix
        // is compared.
        if (c.answer.ends_with("…"))
            EXPECT_TRUE(answer.starts_with(c.answer.substr(0, c.answer.size() - 3))) << answer;
        else
            EXPECT_EQ(answer, c.answer) << c.args;
        // Catches pictures, fonts and appearances that were put into the document before the
        // command found its reason to refuse.
        EXPECT_EQ(h.object_count(), objects) << c.args;
        EXPECT_EQ(h.annots_len(), 1u) << c.args;
        EXPECT_FALSE(h.history()["canUndo"].get<bool>()) << c.args;
    }
}

TEST(AnnotationContent, BadImageTextIsRefusedBeforeTheLock) {
    // With nothing open, the wording of the answer shows which check came first: a complaint about
    // the image means the document was not looked at yet.
    ContentHarness h;  // no document open
    EXPECT_TRUE(h.call("add_image_annotation", R"({"pageIndex":0,"rect":[0,0,9,9],"imageBase64":"%%%"})")
                    .starts_with("err:\"The image could not be read: "));
    EXPECT_TRUE(h.call("replace_annotation_image", R"({"annotationId":"annot-p0-0","imageBase64":"%%%"})")
                    .starts_with("err:\"The image could not be read: "));
    // This has to be read before the next call, whose valid picture gets as far as looking for the
    // document.
    EXPECT_TRUE(h.handle->take().empty()) << "no document-history without the lock";
    EXPECT_EQ(h.call("add_image_annotation",
                     R"({"pageIndex":0,"rect":[0,0,9,9],"imageBase64":")" + b64(rgba_png(1, 1)) + "\"}"),
              err("No PDF file open"));
}

TEST(AnnotationContent, BoxesArriveInTheDisplayedSpace) {
    // Both rows stand for the user box [150 300 250 360]. Under the crop box 100 is taken from
    // every coordinate. Under the rotation (150, 300) is shown at (300, 450) and (250, 360) at
    // (360, 350).
    const struct {
        const char* what;
        std::string page;
        std::array<float, 4> shown;
    } cases[] = {
        {"crop box", "/CropBox [100 100 500 700]", {50, 200, 150, 260}},
        // Rotate 90: displayed (x, y) = (y, width - x) of user space.
        {"rotate 90", "/Rotate 90", {300, 350, 360, 450}},
    };
    for (const auto& c : cases) {
        ContentHarness h;
        folivane_test::PdfBuilder b;
        const auto pages = b.reserve();
        // The page has neither contents nor resources nor /Annots, so the commands also have to
        // cope with a bare page.
        const auto page =
            b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 600 800] " + c.page + " >>");
        b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 >>");
        b.trailer("/Root " + b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>")));
        h.open(odt::open_ok(odt::to_bytes(b.build())));
        const nlohmann::json rect = {c.shown[0], c.shown[1], c.shown[2], c.shown[3]};
        // The picture is 5 by 3, like the 100 by 60 box in user space. On the rotated page the
        // displayed box is 60 by 100, so the fit has to follow the conversion to user space. The
        // pen path is given in displayed space as well, 5 inside the box.
        const std::string calls[][2] = {
            {"add_free_text_annotation", nlohmann::json{{"pageIndex", 0}, {"rect", rect}, {"text", "x"}}.dump()},
            {"add_stamp_annotation", nlohmann::json{{"pageIndex", 0}, {"rect", rect}, {"name", "Draft"}}.dump()},
            {"add_image_annotation",
             // Of the box's proportions, so that the picture fills it.
             nlohmann::json{{"pageIndex", 0}, {"rect", rect}, {"imageBase64", b64(rgba_png(5, 3))}}.dump()},
            {"add_signature_annotation",
             nlohmann::json{{"pageIndex", 0},
                            {"rect", rect},
                            {"signer", "Ann"},
                            {"date", "2024-05-01"},
                            {"paths", {{{c.shown[0] + 5, c.shown[1] + 5}, {c.shown[2] - 5, c.shown[3] - 5}}}}}
                 .dump()},
        };
        for (std::size_t i = 0; i < std::size(calls); ++i) {
            ASSERT_EQ(h.call(calls[i][0], calls[i][1]), "ok:null") << c.what << " " << calls[i][0];
            // The page started without annotations, so the position of the call is also the index
            // of its annotation.
            EXPECT_EQ(text_of(*h.annotation(i).find("Rect")), "[150.0 300.0 250.0 360.0]")
                << c.what << " " << calls[i][0];
        }
    }
}

// A picture keeps its proportions in the box the user placed: it fills the
// box along one side, centred along the other, and the mark covers what it
// shows.
TEST(AnnotationContent, APlacedPictureKeepsItsProportions) {
    // A 300 by 200 picture in a box of 150 is scaled by one half to 150 by 100, which leaves 50 in
    // height, 25 below and 25 above. The upright picture gives the same numbers along x.
    const struct {
        int width, height;
        const char* rect;
    } cases[] = {
        {300, 200, "[0.0 25.0 150.0 125.0]"},
        {200, 300, "[25.0 0.0 125.0 150.0]"},
        {150, 150, "[0.0 0.0 150.0 150.0]"},
    };
    for (const auto& c : cases) {
        ContentHarness h;
        h.open_texts({"One"});
        const std::string args =
            R"({"pageIndex":0,"rect":[0,0,150,150],"imageBase64":")" + b64(rgba_png(c.width, c.height)) + "\"}";
        ASSERT_EQ(h.call("add_image_annotation", args), "ok:null") << c.width << "x" << c.height;
        EXPECT_EQ(text_of(*h.annotation(0).find("Rect")), c.rect) << c.width << "x" << c.height;
    }
}

// A text box with a character that neither Helvetica nor the built-in
// Liberation face has is set in an installed face that has it.
TEST(AnnotationContent, ATextBoxTakesAnInstalledFaceForWhatTheBuiltInOnesLack) {
    // The question is put for the whole text and not for the check mark alone, because one face
    // has to draw all of it. Which fonts are installed depends on the machine, so the test is
    // skipped where none fits.
    if (folivane_lib::system_fonts::faces_covering(U"Approved \u2713", false, false).empty())
        GTEST_SKIP() << "no installed face has U+2713";
    ContentHarness h;
    h.open_texts({"One"});
    ASSERT_EQ(h.call("add_free_text_annotation", R"({"pageIndex":0,"rect":[10,10,200,50],"text":"Approved \u2713"})"),
              "ok:null");
    const Dictionary font = h.font(*h.appearance(0).fonts.find("F0"));
    EXPECT_EQ(name_of(font, "Subtype"), "Type0");
    const std::string base = name_of(font, "BaseFont");
    // A subset tag is six letters long, so the plus sign stands at position 6. This also excludes
    // a font that is named without being embedded as a subset.
    EXPECT_EQ(base.find('+'), 6u) << "an embedded subset: " << base;
    EXPECT_EQ(base.find("LiberationSans"), std::string::npos) << "not the built-in face, which lacks the mark";
}

TEST(AnnotationContent, TypedSignatureInAShippedFont) {
    ContentHarness h;
    h.open_texts({"One"});
    const auto fonts = ok_json(h.call("list_signature_fonts"));
    // With an empty list the loop below would check nothing and the test would pass.
    ASSERT_FALSE(fonts.empty()) << "the build stages the handwriting fonts";
    for (const auto& f : fonts) {
        const std::string id = f["id"];
        // The signatures pile up on the same spot of the page, so the count before the call is the
        // index of the one it adds.
        const std::size_t n = h.annots_len();
        ASSERT_EQ(h.call("add_signature_annotation", R"({"pageIndex":0,"rect":[50,50,300,120],"signer":"Ann Lovelace",)"
                                                     R"("date":"2024-05-01","text":"Ann Lovelace","fontId":")" +
                                                         id + "\"}"),
                  "ok:null")
            << id;
        // F1 carries the typed name and so shows the chosen font, while F0 belongs to the line
        // with signer and date.
        const Dictionary font = h.font(*h.appearance(n).fonts.find("F1"));
        EXPECT_EQ(name_of(font, "Subtype"), "Type0") << id;
        EXPECT_EQ(name_of(font, "BaseFont").find('+'), 6u) << id;
    }
}

TEST(SignatureFonts, ListAndDataFollowTheManifest) {
    ContentHarness h;
    // The fonts come with the application and not from a document, so listing them works with none
    // open.
    const auto listed = ok_json(h.call("list_signature_fonts"));
    std::vector<std::string> ids;
    for (const auto& f : listed) ids.push_back(f["id"]);
    // The order is checked as well as the ids, since the vectors are compared element by element.
    EXPECT_EQ(ids, (std::vector<std::string>{"dancing-script", "dkg-handwriting", "breip", "femke-klaver"}));
    EXPECT_EQ(listed[0]["family"], "Dancing Script");
    const auto data = ok_json(h.call("get_signature_font_data", R"({"fontId":"breip"})"));
    std::ifstream in(signature_fonts::font_dir() / "Breip.ttf", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. The file is read in binary, so the comparison is byte for byte.
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(*folivane_support::base64::decode(data.get<std::string>()), file);
    EXPECT_EQ(h.call("get_signature_font_data", R"({"fontId":"x"})"), err("Unknown signature font: x"));
}

TEST(SignatureFonts, AFolderOfItsOwn) {
    // The process id keeps test processes that run at the same time in separate folders, and the
    // removal that follows clears what an earlier run with the same id may have left.
    const fs::path dir = fs::temp_directory_path() / fmt::format("sigfonts-{}", ::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before anything reads it. Writing to an existing name replaces its contents.
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
    };
    write("a.ttf", "AAAA");
    // Four entries, two of them listed. "gone" names a file that does not exist and "up" one
    // outside the folder, so both drop out, while "b" may share its file with "a".
    write("manifest.json", R"([{"id":"a","family":"A","file":"a.ttf"},{"id":"gone","family":"G","file":"gone.ttf"},)"
                           R"({"id":"up","family":"U","file":"../a.ttf"},{"id":"b","family":"B","file":"a.ttf"}])");
    const auto listed = signature_fonts::list_in(dir);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, "a");
    EXPECT_EQ(listed[1].id, "b");
    // Four letters A are the bytes 41 41 41 41: the first three encode to QUFB and the last to
    // QQ==.
    EXPECT_EQ(*signature_fonts::file_base64_in(dir, "a"), "QUFBQQ==");
    EXPECT_EQ(signature_fonts::file_base64_in(dir, "gone").error(),
              "The signature font could not be read: No such file or directory");
    // The two entries that are not listed differ here: "gone" is known but cannot be read, whereas
    // "up" is treated as if the manifest had no such id.
    EXPECT_EQ(signature_fonts::file_base64_in(dir, "up").error(), "Unknown signature font: up");
    write("manifest.json", "{not json");
    // The capture has to start before the call and is ended by the read below. A broken manifest
    // gives an empty list and one line on stderr, not an exception.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(signature_fonts::list_in(dir).empty());
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        fmt::format("signature fonts: {} is not usable: it is not valid JSON\n", (dir / "manifest.json").string()));
    fs::remove_all(dir);
}

}  // namespace

}  // namespace annotation_content_commands_test
