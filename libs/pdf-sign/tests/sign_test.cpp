/*
 * Signs small PDFs built in memory and reads the results back, as objects through Document to see
 * what the signer wrote, and through validate_signatures to see what a verifier concludes. A file
 * starts as PdfBuilder text, goes through sign_pdf with the shared rsa_signer(), and comes back as
 * the same bytes with an update appended. Later tests stack more updates on top, by
 * Document::save_incremental or by a second sign_pdf, so the order of updates within one file is
 * what decides the expected verdict. The keys and certificates are files on disk, so the tests
 * that sign run REQUIRE_IDENTITIES() before they ask for a signer. External tools give a second
 * opinion on some results where they are installed.
 */
#include "folivane_sign/sign.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "folivane_objkit/common_data_structures.hpp"
#include "folivane_objkit/encryption.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_sign/cms_builder.hpp"
#include "folivane_sign/validate_signatures.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "folivane_test/sign_identities.hpp"

namespace {

namespace sign = folivane_sign::sign;
using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_sign::signer::Pkcs12Signer;
using folivane_test::PdfBuilder;
using sign_test::identities;
using sign_test::read_bytes;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Four pages; the first page's /Annots through a reference to an array with
// one link, and an AcroForm whose /Fields is a reference holding one field
// named "Signature1".
std::string fixture(bool certified_p1 = false) {
    PdfBuilder b;
    // The number of the page tree is taken before its content exists, because each page names it
    // as /Parent while the tree in turn lists the pages.
    const auto pages = b.reserve();
    const auto link = b.add("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>");
    const auto annots = b.add("[" + PdfBuilder::ref(link) + "]");
    std::string kids;
    std::vector<std::uint32_t> page_ids;
    for (int i = 0; i < 4; ++i) {
        // Only the first page has /Annots, and through a reference. The signer thus meets both
        // situations: a shared array object to extend, and a page where it has to create the
        // entry.
        const std::string extra = i == 0 ? " /Annots " + PdfBuilder::ref(annots) : "";
        page_ids.push_back(
            b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /MediaBox [0 0 612 792]" + extra + " >>"));
        kids += PdfBuilder::ref(page_ids.back()) + " ";
    }
    b.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count 4 >>");
    // A field without /V, so nobody has signed it, but its name is in use. The signer must pick
    // another name for its own field.
    const auto field = b.add("<< /FT /Sig /T (Signature1) /Rect [0 0 0 0] /P " + PdfBuilder::ref(page_ids[1]) + " >>");
    const auto fields = b.add("[" + PdfBuilder::ref(field) + "]");
    std::string perms;
    // A certification reduced to what the signer looks at before it starts: /Perms in the catalog
    // leading to a DocMDP transform with /P 1. It has no signature value, so this file is for the
    // refusal test and not for validation.
    if (certified_p1) {
        const auto sig = b.add(
            "<< /Type /Sig /Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type "
            "/TransformParams /P 1 /V /1.2 >> >>] >>");
        perms = " /Perms << /DocMDP " + PdfBuilder::ref(sig) + " >>";
    }
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " /AcroForm << /Fields " +
                               PdfBuilder::ref(fields) + " >>" + perms + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

// Loads the identity on the first call and shares it for the rest of the run. The result is used
// without a check, so a test must have run REQUIRE_IDENTITIES() before it calls this.
const Pkcs12Signer& rsa_signer() {
    static const auto signer = Pkcs12Signer::from_pkcs12(read_bytes(identities() / "leaf.p12"), "pw");
    return *signer;
}

// Uses EXPECT and not ASSERT because the fatal form returns from the function without a value,
// which a function that returns a Document cannot do.
Document load(const std::vector<std::uint8_t>& bytes) {
    auto doc = Document::load_mem(bytes);
    EXPECT_TRUE(doc) << doc.error().message();
    return std::move(*doc);
}

// The widget of the newest field (the last object) and its signature dictionary.
std::pair<const Dictionary*, const Dictionary*> newest(const Document& doc) {
    // The objects are ordered by number, so the last one has the highest number, and the signer
    // gives that number to its widget. This holds right after a signing; a change that adds
    // objects afterwards would make it pick something else. Both pointers look into `doc`, which
    // must outlive them.
    const Dictionary* widget = doc.objects.rbegin()->second.if_dict();
    const Dictionary* sig = doc.get_dictionary(*widget->find("V")->if_reference()).value_or(nullptr);
    return {widget, sig};
}

TEST(FindPlaceholders, WorkedExampleKeepsTheFileLength) {
    // The "<" at offset 1000 of a 40,000-byte file with the default room.
    std::string text = "/ByteRange [0 1000000000 1000000000 1000000000] /Contents ";
    // Blanks in front bring the text to exactly 1,000 bytes, which puts the "<" that follows at
    // offset 1000.
    text = std::string(1000 - text.size(), ' ') + text;
    text += "<" + std::string(16384, '0') + ">";
    // Filler after the placeholder brings the file to 40,000 bytes, so the second signed range has
    // a length worth checking.
    text += std::string(40000 - text.size(), 'x');
    auto bytes = bytes_of(text);
    // The room is given in hex digits, two for each byte: 16,384 digits hold a CMS of up to 8,192
    // bytes.
    auto at = sign::find_placeholders(bytes, 16384);
    ASSERT_TRUE(at) << at.error().to_string();
    EXPECT_EQ(at->contents_start, 1000u);
    // The end lies just past the ">": 1000 + 1 + 16384 + 1 = 17386. The angle brackets belong to
    // the part that the signature does not cover.
    EXPECT_EQ(at->contents_end, 17386u);
    // The width of a slot is the number of digits found there: one for the "0" and ten for each
    // placeholder number. It limits the value that can be written later.
    const std::size_t widths[] = {1, 10, 10, 10};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(at->byte_range_slots[i].width, widths[i]);
    auto values = sign::patch_byte_range(bytes, *at);
    ASSERT_TRUE(values);
    // Two ranges, each an offset and a length: 0 to 1000, and 17386 to the end, which is 40000 -
    // 17386 = 22614 bytes.
    EXPECT_EQ(*values, (std::array<std::uint64_t, 4>{0, 1000, 17386, 22614}));
    EXPECT_EQ(bytes.size(), 40000u);
    const std::string patched(bytes.begin(), bytes.end());
    // Each value is filled up with blanks to the width of its slot, so "1000" is followed by six
    // blanks and the separating one. Nothing behind it moves, and the offsets just written stay
    // true.
    EXPECT_NE(patched.find("/ByteRange [0 1000       17386      22614     ] /Contents <000"), std::string::npos);
}

TEST(FindPlaceholders, Failures) {
    struct Case {
        std::string text;
        const char* error;
    };
    // The first text has seven zeros where eight are asked for. The last two have no /Contents key
    // and still fail on /ByteRange, so the run of zeros alone is enough to find the room. A
    // /ByteRange needs its bracket and four numbers.
    const Case cases[] = {
        {"/ByteRange [0 1 1 1] /Contents <0000000>", "CMS build error: cannot locate /Contents placeholder"},
        {"/Contents <00000000>", "CMS build error: cannot locate /ByteRange placeholder"},
        {"/ByteRange [0 1 1] <00000000>", "CMS build error: cannot locate /ByteRange placeholder"},
        {"/ByteRange 0 1 1 1 <00000000>", "CMS build error: cannot locate /ByteRange placeholder"},
    };
    for (const Case& c : cases) {
        auto at = sign::find_placeholders(bytes_of(c.text), 8);
        ASSERT_FALSE(at) << c.text;
        EXPECT_EQ(at.error().to_string(), c.error);
    }
    // A value wider than its slot.
    auto bytes = bytes_of("/ByteRange [0 1 1 1] /Contents <00000000>");
    // The "<" is at offset 31, which has two digits, while the slots here are one digit wide.
    // Finding the placeholders still works, as it only measures; the failure comes when the value
    // is to be written.
    auto at = sign::find_placeholders(bytes, 8);
    ASSERT_TRUE(at);
    auto patched = sign::patch_byte_range(bytes, *at);
    ASSERT_FALSE(patched);
    EXPECT_EQ(patched.error().to_string(), "CMS build error: ByteRange value 31 doesn't fit in 1 digits");
}

TEST(SignPdf, SmallHelpers) {
    const std::uint8_t raw[] = {0x00, 0x9F, 0xAB, 0xFF};
    // Two upper-case digits for each byte, with the leading zero kept. Without it a byte below
    // 0x10 would shift all the digits after it.
    EXPECT_EQ(sign::hex_encode(raw), "009FABFF");
    EXPECT_EQ(sign::pdf_date(0), "D:19700101000000Z");
    // 951782400 is midnight UTC on 29 February 2000, a leap day in a century year, and 3723
    // seconds are 1 hour, 2 minutes and 3 seconds.
    EXPECT_EQ(sign::pdf_date(951782400 + 3723), "D:20000229010203Z");
}

TEST(SignPdf, AddsFieldWidgetAndFormEntries) {
    REQUIRE_IDENTITIES();
    const std::string input = fixture();
    struct Case {
        const char* label;
        std::optional<sign::SignaturePlacement> placement;
        // Counts from 0, while the page in a SignaturePlacement counts from 1: page 3 gives index
        // 2. Page 9 does not exist in the four-page fixture and gives index 0.
        std::size_t page_index;  // of the page the widget lands on
        bool appearance;
    };
    const Case cases[] = {
        {"invisible", {}, 0, false},
        {"visible on page 3", sign::SignaturePlacement{3, {50, 50, 250, 100}}, 2, true},
        {"missing page lands on page 1", sign::SignaturePlacement{9, {50, 50, 250, 100}}, 0, true},
        {"zero width keeps /Rect, no /AP", sign::SignaturePlacement{2, {50, 50, 50, 100}}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        sign::SignOptions options;
        options.placement = c.placement;
        options.reason = "Approved";
        // The time is one day before the epoch. The check of /M further down expects the epoch
        // itself, so a negative time is raised to 0 and does not produce a date before 1970.
        auto out = sign::sign_pdf(bytes_of(input), rsa_signer(), options, -86400);  // before 1970
        ASSERT_TRUE(out) << out.error().to_string();
        const auto in = bytes_of(input);
        // The input must stand unchanged at the start of the output. If the signer rewrote the
        // file instead of appending to it, signatures already in it would break.
        ASSERT_TRUE(std::equal(in.begin(), in.end(), out->begin())) << "not an incremental update";
        const Document doc = load(*out);
        auto [widget, sig] = newest(doc);
        ASSERT_NE(widget, nullptr);
        ASSERT_NE(sig, nullptr);
        // Signature1 is taken by the form's empty field.
        EXPECT_EQ(*folivane_objkit::common_data_structures::decode_text_string(*widget->find("T")), "Signature2");
        // 132 is 4 + 128, the annotation flags Print and Locked: the widget is printed, and a
        // viewer should not let the user move or delete it.
        EXPECT_EQ(*widget->find("F")->if_integer(), 132);
        EXPECT_EQ(widget->has("AP"), c.appearance);
        const auto rect = *widget->find("Rect")->if_array();
        // A placed widget keeps the rectangle it was given, also when the width is zero and no
        // appearance is drawn. An unplaced one has whole numbers written by the signer itself.
        if (c.placement)
            EXPECT_FLOAT_EQ(*rect[2].as_float(), static_cast<float>(c.placement->rect[2]));
        else
            EXPECT_TRUE(rect[2].is_integer());
        // get_pages is keyed by page number from 1, hence the + 1 on the index.
        const auto pages = doc.get_pages();
        EXPECT_EQ(*widget->find("P")->if_reference(), pages.at(static_cast<std::uint32_t>(c.page_index + 1)));
        // The page's /Annots, through its reference when it had one.
        const Dictionary* page = *doc.get_dictionary(pages.at(static_cast<std::uint32_t>(c.page_index + 1)));
        // dereference returns the object at the end of a reference, or the object itself when it
        // is direct, as a pair of id and object. One line therefore serves the first page's array
        // object and the arrays made for the other pages.
        auto annots = doc.dereference(*page->find("Annots"));
        ASSERT_TRUE(annots);
        const auto& list = *annots->second->if_array();
        // The first page had a link already, so the widget is its second annotation; on the other
        // pages it is the only one.
        EXPECT_EQ(list.size(), c.page_index == 0 ? 2u : 1u);
        EXPECT_EQ(*list.back().if_reference(), doc.objects.rbegin()->first);
        // The referenced /Fields array gained the widget; /SigFlags 3.
        const Dictionary* form = doc.get_dict_in_dict(**doc.catalog(), "AcroForm").value_or(nullptr);
        ASSERT_NE(form, nullptr);
        // The entry in the form must still be the reference, with the field added to the array it
        // leads to: the old field and the new one make 2.
        EXPECT_TRUE(form->find("Fields")->is_reference());
        EXPECT_EQ(doc.dereference(*form->find("Fields"))->second->if_array()->size(), 2u);
        // 3 is 1 + 2: the file contains signatures, and it should only be saved by appending.
        EXPECT_EQ(*form->find("SigFlags")->if_integer(), 3);
        EXPECT_EQ(*sig->find("SubFilter")->as_name(), "ETSI.CAdES.detached");
        EXPECT_EQ(*sig->find("M")->as_str(), "D:19700101000000Z");
        // The whole reserved room is read back, padding included, and not just the length of the
        // CMS within it.
        EXPECT_EQ(sig->find("Contents")->as_str()->size(), 8192u);
        // No certification level was asked for, so the signature must neither carry a DocMDP
        // reference nor be entered in the catalog's /Perms. Either one would turn a plain approval
        // into a certification.
        EXPECT_FALSE(sig->has("Reference"));
        EXPECT_FALSE((*doc.catalog())->has("Perms"));
    }
}

// A face that has the check mark and is expected on the test machine. If the file is not there,
// the case that uses it fails and is not passed over.
constexpr const char* DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// One page, with `packet` as the catalog's /Metadata stream unless empty.
std::string with_metadata(std::string_view packet) {
    // An empty packet leaves the /Metadata entry out altogether, which differs from a packet that
    // is present but makes no claim. The font test has one case for each.
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto page = b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /MediaBox [0 0 612 792] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    std::string metadata;
    if (!packet.empty())
        metadata = " /Metadata " + PdfBuilder::ref(b.add_stream("/Type /Metadata /Subtype /XML", packet));
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + metadata + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

// PDF/A allows no font a file does not carry: in a document that claims a
// part, the signature box shows its text in an embedded subset (a CIDFont
// with its program, widths, ToUnicode and the CIDSet part 1 asks for);
// elsewhere in the standard Helvetica as before. A character Liberation Sans
// lacks (the check mark) shows as "?" either way, unless the caller finds an
// installed face that has every character: then the whole text is in it.
TEST(SignPdf, AVisibleSignatureEmbedsItsFontWhereTheDocumentClaimsPdfa) {
    REQUIRE_IDENTITIES();
    constexpr std::string_view RDF_OPEN =
        R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)";
    constexpr std::string_view RDF_CLOSE = "</rdf:RDF></x:xmpmeta>";
    struct Case {
        const char* label;
        std::string packet;
        bool embedded;
        // The installed face the caller finds for the check mark.
        const char* installed = nullptr;
        // Compared with the end of /BaseFont only, since the name of an embedded subset starts
        // with a tag in front of the "+".
        const char* base_font = "+LiberationSans";
    };
    // XMP may write a property as an element or as an attribute, and a claim must be recognised in
    // both forms. The packet that has only a dc namespace shows that metadata by itself does not
    // cause embedding.
    const Case cases[] = {
        {"no metadata", "", false},
        {"XMP without a claim",
         fmt::format(R"({}<rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/"/>{})", RDF_OPEN, RDF_CLOSE),
         false},
        {"PDF/A-1b as elements",
         fmt::format("{}<rdf:Description xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"><pdfaid:part>1</pdfaid:part>"
                     "<pdfaid:conformance>B</pdfaid:conformance></rdf:Description>{}",
                     RDF_OPEN, RDF_CLOSE),
         true},
        {"PDF/A-2u as attributes",
         fmt::format("{}<rdf:Description xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" pdfaid:part=\"2\" "
                     "pdfaid:conformance=\"U\"/>{}",
                     RDF_OPEN, RDF_CLOSE),
         true},
        {"PDF/A-1b with an installed face that has the check mark",
         fmt::format("{}<rdf:Description xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" pdfaid:part=\"1\"/>{}",
                     RDF_OPEN, RDF_CLOSE),
         true, DEJAVU_SANS, "+DejaVuSans"},
    };
    const bool peer = folivane_test::have_tool("pdffonts");
    folivane_test::TempDir dir("sign-pdfa-font");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string input = with_metadata(c.packet);
        sign::SignOptions options;
        options.placement = sign::SignaturePlacement{1, {50, 50, 250, 100}};
        // Each part has its purpose: "ë" lies outside ASCII, the parentheses have to be escaped in
        // a PDF string, and the check mark is a character that the built-in face does not have.
        options.reason = "Zo\u00EB (ok) \u2713";
        if (c.installed) {
            if (!std::filesystem::exists(c.installed)) {
                ADD_FAILURE() << c.installed << " missing (fonts-dejavu-core)";
                continue;
            }
            // The callback gets the characters to show and answers with a face, or with nothing to
            // decline. It refers to the current case, which is fine because the options last no
            // longer than one turn of the loop.
            options.installed_face = [&](std::u32string_view chars,
                                         bool truetype_only) -> std::optional<pdf_manip::font_embed::Face> {
                EXPECT_EQ(chars.back(), U'\u2713');
                EXPECT_TRUE(truetype_only);  // part 1
                auto face = pdf_manip::font_embed::open_face_file(c.installed);
                return face ? std::optional(std::move(*face)) : std::nullopt;
            };
        }
        auto out = sign::sign_pdf(bytes_of(input), rsa_signer(), options);
        ASSERT_TRUE(out) << out.error().to_string();
        const Document doc = load(*out);
        const Dictionary* widget = newest(doc).first;
        // The normal appearance /N is a stream that draws the box. Its own resources, and not
        // those of the page, name the font as /F1.
        const auto ap = doc.dereference(*doc.get_dict_in_dict(*widget, "AP").value()->find("N"));
        ASSERT_TRUE(ap);
        const auto& form = *ap->second->if_stream();
        const std::string content(form.content.begin(), form.content.end());
        const Dictionary* resources = form.dict.find("Resources")->if_dict();
        const Dictionary* font = resources->find("Font")->if_dict();
        const Dictionary* f1 = *doc.get_dictionary(*font->find("F1")->if_reference());
        // With the standard font the text is a literal string of one byte per character: 0xEB for
        // "ë", backslashes before the parentheses, and "?" for the check mark.
        if (!c.embedded) {
            EXPECT_EQ(*f1->find("BaseFont")->as_name(), "Helvetica");
            EXPECT_NE(content.find("(Reason: Zo\xEB \\(ok\\) ?) Tj"), std::string::npos) << content;
            continue;
        }
        EXPECT_EQ(*f1->find("Subtype")->as_name(), "Type0");
        EXPECT_TRUE(f1->find("BaseFont")->as_name()->ends_with(c.base_font)) << *f1->find("BaseFont")->as_name();
        EXPECT_TRUE(f1->find("ToUnicode")->is_reference());
        // An embedded composite font is a chain: the Type0 font names one descendant, the
        // descendant has the widths and names a descriptor, and the descriptor leads to the font
        // program. A viewer needs each link to draw the text.
        const Dictionary* cid = *doc.get_dictionary(*f1->find("DescendantFonts")->if_array()->front().if_reference());
        EXPECT_TRUE(cid->has("W"));
        const Dictionary* descriptor = *doc.get_dictionary(*cid->find("FontDescriptor")->if_reference());
        EXPECT_TRUE(descriptor->find("FontFile2")->is_reference());
        // The CIDSet marks glyph 0 and every glyph /W lists, and nothing else.
        const auto set = doc.dereference(*descriptor->find("CIDSet"));
        ASSERT_TRUE(set && set->second->if_stream());
        const auto bits = set->second->if_stream()->get_plain_content();
        ASSERT_TRUE(bits);
        // `listed` starts with glyph 0, the shape for a character the font does not have. It
        // belongs to every font program, so the CIDSet must mark it even where /W does not mention
        // it.
        std::set<std::int64_t> marked, listed{0};
        // One bit for each glyph, the highest bit of a byte first. Glyph 10 is in byte 10 / 8 = 1
        // under the mask 0x80 >> 2 = 0x20.
        for (std::size_t i = 0; i < bits->size() * 8; ++i)
            if ((*bits)[i / 8] & (0x80 >> (i % 8))) marked.insert(static_cast<std::int64_t>(i));
        const auto& w = *cid->find("W")->if_array();
        // Reads /W as pairs of a first glyph and an array of widths: 36 [667 600] would list the
        // glyphs 36 and 37. The standard's other form, first, last and one common width, would not
        // be understood by this loop.
        for (std::size_t i = 0; i + 1 < w.size(); i += 2)
            for (std::size_t k = 0; k < w[i + 1].if_array()->size(); ++k)
                listed.insert(*w[i].if_integer() + static_cast<std::int64_t>(k));
        EXPECT_EQ(marked, listed);
        // Two lines of glyph ids: "Signed by: …" and the 18 characters of the reason.
        EXPECT_EQ(content.find("("), std::string::npos) << content;
        // Searches from the end, because the reason is on the last line and the signer's name
        // comes before it.
        const auto reason = content.rfind("Tm <");
        ASSERT_NE(reason, std::string::npos) << content;
        // The 4 taken off is the length of "Tm <" itself. "Reason: " has 8 characters and the
        // reason 10, which makes 18 glyph ids of four hex digits each, or 72 digits.
        EXPECT_EQ(content.find('>', reason) - reason - 4, 18u * 4) << content;
        if (peer) {
            const auto path = dir.file("signed.pdf");
            folivane_test::write_file(path, std::string(out->begin(), out->end()));
            const std::string fonts =
                folivane_test::run_tool("pdffonts " + path.string(), folivane_test::Stderr::Merge).output;
            EXPECT_NE(fonts.find(c.base_font), std::string::npos) << fonts;
            // The three columns with "yes" say that the font is embedded, that it is a subset, and
            // that it has a map back to Unicode.
            EXPECT_NE(fonts.find("CID TrueType      Identity-H       yes yes yes"), std::string::npos) << fonts;
        }
    }
}

TEST(SignPdf, RefusesWhatCannotBeSigned) {
    REQUIRE_IDENTITIES();
    PdfBuilder b;
    // The page tree is well formed and merely empty, so the file loads and the refusal comes from
    // the page count.
    const auto pages = b.add("<< /Type /Pages /Kids [] /Count 0 >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    // The texts are compared as prefixes, since after "load: " the message goes on with the
    // loader's own words.
    const std::pair<std::string, const char*> cases[] = {
        {b.build(), "CMS build error: PDF has no pages"},
        {fixture(true), "CMS build error: the document is certified and allows no changes"},
        {"%PDF-1.7\n", "CMS build error: load: "},
    };
    for (const auto& [input, text] : cases) {
        auto out = sign::sign_pdf(bytes_of(input), rsa_signer(), {});
        ASSERT_FALSE(out);
        EXPECT_TRUE(out.error().to_string().starts_with(text)) << out.error().to_string();
    }
}

// A file that opens only with its user password signs with the key an
// earlier load of it decoded, and never with the password: the update is
// encrypted under the file's key (its reason is not in the file as written)
// except the signature's /Contents, which readers take as it lies. Signed
// again, the first signature stays valid: its later revision holds only the
// second signature, read under the same key.
TEST(SignPdf, AFileThatOpensOnlyWithItsUserPasswordSignsUnderItsOwnKey) {
    REQUIRE_IDENTITIES();
    namespace enc = folivane_objkit::encryption;
    // The default anchor directories are cleared so that the test CA is the only root. The verdict
    // then does not depend on which certificates the machine has installed.
    folivane_sign::ValidationOptions trust;
    trust.trust_anchor_dirs.clear();
    trust.trust_anchor_files.push_back(identities() / "ca.pem");
    // Bits 3 to 6 and 9 to 12, the ones that the PDF standard defines as permissions for a user:
    // printing, changing, copying, filling in and so on.
    constexpr std::int64_t ALL = 0xF3C;
    Document plain = load(bytes_of(fixture()));
    // The RC4 key hangs on the file's identifier.
    plain.trailer.set("ID", enc::random_file_identifier());
    // The states are computed while the array is built and may hold an error, which the loop
    // checks before use. The identifier has to be set before this point, since the RC4 state reads
    // it from the document.
    const struct {
        const char* label;
        std::expected<enc::EncryptionState, folivane_objkit::error::Error> state;
    } cases[] = {
        {"AES-256", enc::aes256_encryption_state("owner", "user", ALL)},
        {"RC4-128",
         enc::EncryptionState::try_from(enc::EncryptionVersion::Revision3{plain, "owner", "user", 128, ALL})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(c.state) << c.state.error().message();
        // Each case encrypts a copy of its own, as encrypting changes the document in place and
        // the next case needs it unencrypted again.
        Document doc = plain.clone();
        ASSERT_TRUE(doc.encrypt(*c.state));
        std::vector<std::uint8_t> input;
        folivane_objkit::writer::VecSink sink(input);
        ASSERT_TRUE(doc.save_internal(sink));

        sign::SignOptions options;
        options.reason = "Checked under password";
        // Without the key the signer must stop at loading. An update written in the clear into an
        // encrypted file could not be read back with the rest of it.
        const auto without = sign::sign_pdf(input, rsa_signer(), options);
        ASSERT_FALSE(without);
        EXPECT_TRUE(without.error().to_string().starts_with("CMS build error: load: ")) << without.error().to_string();

        auto opened =
            Document::load_mem_with_options(input, folivane_objkit::load_options::LoadOptions::with_password("user"));
        ASSERT_TRUE(opened) << opened.error().message();
        // This is the step that the test is about: the password is used once, to open the file,
        // and the signer gets only the state that came out of it. The state is cloned, so it does
        // not depend on `opened`.
        options.encryption_state = std::make_shared<const enc::EncryptionState>(opened->encryption_state->clone());
        const auto once = sign::sign_pdf(input, rsa_signer(), options);
        ASSERT_TRUE(once) << once.error().to_string();
        // Encryption does not change the rule for updates: the encrypted input remains byte for
        // byte at the start.
        EXPECT_TRUE(std::equal(input.begin(), input.end(), once->begin()));
        const std::string_view text(reinterpret_cast<const char*>(once->data()), once->size());
        EXPECT_EQ(text.find("Checked under password"), std::string_view::npos);
        // The signed file must still ask for the password. The update needs its own trailer, and
        // one that lost the encryption entry would break the whole file for readers.
        EXPECT_FALSE(Document::load_mem(*once));
        options.reason.reset();
        // The same options, and so the same key, serve for the file as signed once: an update must
        // not change the key.
        const auto twice = sign::sign_pdf(*once, rsa_signer(), options);
        ASSERT_TRUE(twice) << twice.error().to_string();

        auto pdf = pdf_syntax::pdf::Pdf::new_with_password(pdf_syntax::SharedBytes::from_vector(*twice),
                                                           pdf_syntax::as_bytes(std::string_view("user")));
        ASSERT_TRUE(pdf);
        const auto results = folivane_sign::validate_signatures(*pdf, trust);
        // Both signatures must come out valid, also the first, whose byte range stops where the
        // second update begins.
        ASSERT_EQ(results.size(), 2u);
        for (const auto& result : results) {
            EXPECT_TRUE(result.intact);
            EXPECT_EQ(result.status.to_string(), "valid");
        }
        // The reader with the file's key alone finds the same.
        auto keyed = pdf_syntax::pdf::Pdf::open_with_decryptor(pdf_syntax::SharedBytes::from_vector(*twice),
                                                               pdf->xref().decryptor(), true,
                                                               pdf_syntax::PdfLimits::unlimited());
        ASSERT_TRUE(keyed);
        const auto again = folivane_sign::validate_signatures(*keyed, trust);
        ASSERT_EQ(again.size(), 2u);
        EXPECT_EQ(again[1].status.to_string(), "valid");
        auto loaded =
            Document::load_mem_with_options(*twice, folivane_objkit::load_options::LoadOptions::with_password("user"));
        ASSERT_TRUE(loaded) << loaded.error().message();
        const auto [widget, sig] = newest(*loaded);
        ASSERT_NE(sig, nullptr);
        EXPECT_EQ(sig->find("Contents")->if_string()->bytes.size(), 8192u);
    }
}

// Tries the limit from both sides: a CMS that fills the room to the last byte, and one that is a
// single byte longer.
TEST(SignPdf, TheCmsMustFitItsRoom) {
    REQUIRE_IDENTITIES();
    const auto input = bytes_of(folivane_test::simple_document(1));
    // The CMS grows by exactly the size of what is added to the chain (its
    // lengths already take two bytes), and an RSA signature has one length.
    const std::uint8_t none[] = {0};
    // The size of a CMS with the ordinary chain. What is signed does not matter, because only a
    // digest of fixed length enters the message, so one zero byte will do.
    const std::size_t base = folivane_sign::cms_builder::build_cms_signed_data(
                                 rsa_signer(), none, folivane_sign::SubFilter::EtsiCadesDetached)
                                 ->size();
    // Makes an extra "certificate" of exactly `total` bytes: the tag 0x04, the length mark 0x82,
    // two length bytes and then zeros. With a total of 300 the length is 296, written 01 28. The
    // total must leave room for the four header bytes.
    auto with_filler = [&](std::size_t total) {
        std::vector<std::uint8_t> filler(total, 0);
        filler[0] = 0x04;
        filler[1] = 0x82;
        filler[2] = static_cast<std::uint8_t>((total - 4) >> 8);
        filler[3] = static_cast<std::uint8_t>(total - 4);
        auto chain = rsa_signer().cert_chain();
        chain.push_back(filler);
        // The key is read anew on each call because from_parts takes it over by move.
        auto key = folivane_sign::signer::detect_and_load_key(read_bytes(identities() / "leaf.p8"));
        return Pkcs12Signer::from_parts(std::move(chain), std::move(*key));
    };
    // Filler of 8192 - base bytes makes the CMS exactly 8192 bytes long. Such a fit must be
    // accepted, so the limit includes the room's full size.
    const auto fits = sign::sign_pdf(input, with_filler(8192 - base), {});
    EXPECT_TRUE(fits) << fits.error().to_string();
    const auto over = sign::sign_pdf(input, with_filler(8193 - base), {});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().to_string(), "CMS build error: CMS signature (8193 bytes) exceeds placeholder (8192 bytes)");
}

// A signature followed only by a later signature is as good as one over the
// whole file; one followed by a change of the document (another field, a
// page's content) and then a later signature was changed after signing. The
// later signature is intact either way.
TEST(SignPdf, ALaterSignatureAloneChangesNothingTheFirstSigned) {
    REQUIRE_IDENTITIES();
    // A second identity under the same CA, so that the two signatures in a file come from
    // different signers and both chains end at the one anchor.
    static const auto second = Pkcs12Signer::from_pkcs12(read_bytes(identities() / "second.p12"), "pw");
    ASSERT_TRUE(second);
    folivane_sign::ValidationOptions trust;
    trust.trust_anchor_dirs.clear();
    trust.trust_anchor_files.push_back(identities() / "ca.pem");
    const auto first = sign::sign_pdf(bytes_of(fixture()), rsa_signer(), {});
    ASSERT_TRUE(first);
    // An update of the signed file: `change` edits its model.
    const auto updated = [&](auto change) {
        Document previous = load(*first);
        Document current = load(*first);
        change(current);
        auto bytes = Document::save_incremental(*first, previous, current);
        EXPECT_TRUE(bytes) << bytes.error().message;
        return bytes ? *bytes : std::vector<std::uint8_t>{};
    };
    const auto catalog_id = [](const Document& d) { return *d.trailer.find("Root")->if_reference(); };
    const struct {
        const char* label;
        // The file as it is when the second signature is put on it. `changed` says whether it
        // already holds something that the first signer did not see.
        std::vector<std::uint8_t> before_second;
        bool changed;
    } cases[] = {
        {"only the later signature", *first, false},
        {"a page's content changed first", updated([](Document& d) {
             const auto page = d.get_pages().at(1);
             const auto content =
                 d.add_object(Object(folivane_objkit::object::Stream(Dictionary{}, bytes_of("0 g 1 1 5 5 re f"))));
             (*d.get_dictionary_mut(page))->set("Contents", Object(content));
         }),
         true},
        {"a catalog entry added first",
         updated([&](Document& d) { (*d.get_dictionary_mut(catalog_id(d)))->set("Lang", Object::string("en")); }),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto both = sign::sign_pdf(c.before_second, *second, {});
        ASSERT_TRUE(both) << both.error().to_string();
        auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::from_vector(*both));
        ASSERT_TRUE(pdf);
        const auto results = folivane_sign::validate_signatures(*pdf, trust);
        ASSERT_EQ(results.size(), 2u);
        // Intact in all three cases, because the bytes that the first signature covers are still
        // there. What was added later shows in changed_after and in the status, and does not count
        // as damage.
        EXPECT_TRUE(results[0].intact);
        EXPECT_TRUE(results[0].trusted);
        EXPECT_EQ(results[0].changed_after, c.changed);
        if (c.changed) {
            EXPECT_TRUE(results[0].status.message().starts_with("valid, but the document was changed after signing"))
                << results[0].status.to_string();
        } else {
            EXPECT_EQ(results[0].status.to_string(), "valid");
        }
        EXPECT_EQ(results[1].status.to_string(), "valid");
        // The last signature covers the file up to its end, with the earlier change in it, so to
        // this signer nothing was changed.
        EXPECT_FALSE(results[1].changed_after);
    }
}

}  // namespace

namespace {

// One page with a content stream, a text field "Name" (its widget on the
// page, its appearance an object of its own) and a text note; an information
// dictionary and XMP metadata.
struct FormFixture {
    std::string bytes;
    // Object numbers, all of generation 0. Signing only appends, so the numbers still hold in the
    // signed file, and a later change can address an object without searching for it.
    std::uint32_t page = 0, field = 0, appearance = 0, info = 0, xmp = 0, content = 0;
};

// An XMP packet as filling tools rewrite it on each save: the modification
// date changes.
std::string xmp_packet(std::string_view modified) {
    // Two packets for different dates differ in this one attribute only, so a rewritten packet is
    // a pure metadata update and nothing else.
    return fmt::format(
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
        "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:ModifyDate=\"{}\"/></rdf:RDF></x:xmpmeta><?xpacket "
        "end=\"w\"?>",
        modified);
}

FormFixture form_fixture() {
    PdfBuilder b;
    FormFixture f;
    const auto pages = b.reserve();
    // Reserved as well, because the field's /P has to name the page before the page can list the
    // field among its annotations.
    f.page = b.reserve();
    // The appearance has an object number of its own so that a change can either overwrite it or
    // leave it and point to a new one.
    f.appearance = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20]", "BT ET");
    f.field = b.add("<< /FT /Tx /T (Name) /V (old) /Type /Annot /Subtype /Widget /Rect [10 10 110 30] /P " +
                    PdfBuilder::ref(f.page) + " /AP << /N " + PdfBuilder::ref(f.appearance) + " >> >>");
    const auto note = b.add("<< /Type /Annot /Subtype /Text /Rect [200 200 220 220] /Contents (note) >>");
    f.content = b.add_stream("", "0 g 100 100 50 50 re f");
    // The resources are kept apart from the page so that a later change can replace the reference
    // with a copy, a rewrite of the page that alters nothing to be seen.
    const auto resources = b.add("<< /ProcSet [/PDF] >>");
    b.set(f.page, "<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /MediaBox [0 0 612 792] /Resources " +
                      PdfBuilder::ref(resources) + " /Contents " + PdfBuilder::ref(f.content) + " /Annots [" +
                      PdfBuilder::ref(f.field) + " " + PdfBuilder::ref(note) + "] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(f.page) + "] /Count 1 >>");
    f.xmp = b.add_stream("/Type /Metadata /Subtype /XML", xmp_packet("2026-01-01T10:00:00Z"));
    f.info = b.add("<< /Producer (first) /ModDate (D:20260101100000Z) >>");
    const auto catalog =
        b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " /Metadata " + PdfBuilder::ref(f.xmp) +
              " /AcroForm << /Fields [" + PdfBuilder::ref(f.field) + "] >> >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog) + " /Info " + PdfBuilder::ref(f.info));
    f.bytes = b.build();
    return f;
}

// What a certification permits after it: form filling and signing at /P 2,
// annotating too at /P 3, nothing at /P 1; a change it does not permit makes
// the certification invalid. Without a certification nothing says what may
// change: the verdict stays "changed after signing". Later signatures alone
// are always fine but at /P 1 (which our signer refuses to add).
TEST(SignPdf, LaterChangesAgainstTheCertification) {
    REQUIRE_IDENTITIES();
    static const auto second = Pkcs12Signer::from_pkcs12(read_bytes(identities() / "second.p12"), "pw");
    ASSERT_TRUE(second);
    folivane_sign::ValidationOptions trust;
    trust.trust_anchor_dirs.clear();
    trust.trust_anchor_files.push_back(identities() / "ca.pem");
    const FormFixture form = form_fixture();
    using folivane_objkit::object::ObjectId;
    using folivane_objkit::object::Stream;
    using Verdict = folivane_sign::LaterChangesVerdict;

    using Change = std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)>;
    // Turns an edit of the model into a function from signed bytes to updated bytes. It runs only
    // later, once for each case that names it, and so keeps the edit by value. On failure it
    // returns no bytes, which the loop below catches.
    const auto updated = [](auto change) -> Change {
        return [change](const std::vector<std::uint8_t>& signed_bytes) {
            Document previous = load(signed_bytes);
            Document current = load(signed_bytes);
            change(current);
            auto bytes = Document::save_incremental(signed_bytes, previous, current);
            EXPECT_TRUE(bytes) << bytes.error().message;
            return bytes ? *bytes : std::vector<std::uint8_t>{};
        };
    };
    const auto field_id = ObjectId{form.field, 0};
    // Fills the field as a viewer does: the value is set, and a new appearance stream becomes the
    // field's /AP. The old stream stays in the file, no longer used.
    const Change fill_new_appearance = updated([&](Document& d) {
        const auto ap = d.add_object(Object(Stream(Dictionary{}, bytes_of("BT /Helv 10 Tf (new) Tj ET"))));
        Dictionary faces;
        faces.set("N", Object(ap));
        auto* field = *d.get_dictionary_mut(field_id);
        field->set("V", Object::string("new"));
        field->set("AP", Object(std::move(faces)));
    });
    // The same fill with the stream overwritten under its old number, so /AP does not change. The
    // validator has to recognise the stream as the field's appearance from where it is used.
    const Change fill_in_place = updated([&](Document& d) {
        (*d.get_dictionary_mut(field_id))->set("V", Object::string("new"));
        d.objects[ObjectId{form.appearance, 0}] = Object(Stream(Dictionary{}, bytes_of("BT /Helv 10 Tf (new) Tj ET")));
    });
    // Adds a square annotation, which is drawn on the page but has nothing to do with the form.
    // This makes the difference between /P 2 and /P 3.
    const Change annotate = updated([&](Document& d) {
        Dictionary note;
        note.set("Type", Object::name("Annot"));
        note.set("Subtype", Object::name("Square"));
        note.set("Rect", Object(folivane_objkit::object::Array{Object(0.0), Object(0.0), Object(50.0), Object(50.0)}));
        const auto added = d.add_object(Object(std::move(note)));
        (*d.get_dictionary_mut(ObjectId{form.page, 0}))->find_mut("Annots")->if_array()->push_back(Object(added));
    });
    const Change drop_note = updated([&](Document& d) {
        // The note is listed second, after the field's widget and before the
        // certification's own.
        auto* annots = (*d.get_dictionary_mut(ObjectId{form.page, 0}))->find_mut("Annots")->if_array();
        annots->erase(annots->begin() + 1);
    });
    // Gives the page other content under a new number. No level permits this, so the cases expect
    // it to be refused even at /P 3.
    const Change page_content = updated([&](Document& d) {
        const auto content = d.add_object(Object(Stream(Dictionary{}, bytes_of("0 g 1 1 5 5 re f"))));
        (*d.get_dictionary_mut(ObjectId{form.page, 0}))->set("Contents", Object(content));
    });
    const Change field_added = updated([&](Document& d) {
        // A field is no form filling: it changes the form itself.
        Dictionary field;
        field.set("FT", Object::name("Tx"));
        field.set("T", Object::string("Extra"));
        const auto added = d.add_object(Object(std::move(field)));
        const auto catalog = *d.trailer.find("Root")->if_reference();
        (*d.get_dictionary_mut(catalog))
            ->find_mut("AcroForm")
            ->if_dict()
            ->find_mut("Fields")
            ->if_array()
            ->push_back(Object(added));
    });
    // The case with this change expects the verdict None even at /P 1: data that only helps to
    // verify a signature does not count as a change of the document.
    const Change validation_data = updated([&](Document& d) {
        // What a long-term validation adds: certificates and revocation data.
        Dictionary dss;
        dss.set("Certs", Object(folivane_objkit::object::Array{}));
        const auto added = d.add_object(Object(std::move(dss)));
        const auto catalog = *d.trailer.find("Root")->if_reference();
        (*d.get_dictionary_mut(catalog))->set("DSS", Object(added));
    });
    // What every save by another filling tool rewrites: ModDate and
    // Producer in the information dictionary, the XMP packet in place or as
    // a new stream.
    const auto touch_info = [&](Document& d) {
        Dictionary info;
        info.set("Producer", Object::string("another tool"));
        info.set("ModDate", Object::string("D:20260301090000Z"));
        d.objects[ObjectId{form.info, 0}] = Object(std::move(info));
    };
    const auto xmp_stream = [](std::string_view modified) {
        Dictionary dict;
        dict.set("Type", Object::name("Metadata"));
        dict.set("Subtype", Object::name("XML"));
        return Object(Stream(std::move(dict), bytes_of(xmp_packet(modified))));
    };
    const Change metadata_in_place = updated([&](Document& d) {
        touch_info(d);
        d.objects[ObjectId{form.xmp, 0}] = xmp_stream("2026-03-01T09:00:00Z");
    });
    const Change metadata_anew = updated([&](Document& d) {
        touch_info(d);
        const auto xmp = d.add_object(xmp_stream("2026-03-01T09:00:00Z"));
        (*d.get_dictionary_mut(*d.trailer.find("Root")->if_reference()))->set("Metadata", Object(xmp));
    });
    // What other savers write instead: the information dictionary as a new
    // object that the update's trailer names, the old one left as it was;
    // or no information dictionary any more.
    const Change info_anew = updated([&](Document& d) {
        Dictionary info;
        info.set("Producer", Object::string("another tool"));
        info.set("ModDate", Object::string("D:20260301090000Z"));
        d.trailer.set("Info", Object(d.add_object(Object(std::move(info)))));
    });
    const Change info_dropped = updated([&](Document& d) {
        d.trailer.remove("Info");
        // Something for the update to hold: the old dictionary's number freed.
        d.objects.erase(ObjectId{form.info, 0});
    });
    // The page's content rewritten, the catalog calling it its metadata.
    const Change content_as_metadata = updated([&](Document& d) {
        Dictionary dict;
        dict.set("Type", Object::name("Metadata"));
        dict.set("Subtype", Object::name("XML"));
        d.objects[ObjectId{form.content, 0}] = Object(Stream(std::move(dict), bytes_of("1 0 0 rg 0 0 612 792 re f")));
        (*d.get_dictionary_mut(*d.trailer.find("Root")->if_reference()))
            ->set("Metadata", Object(ObjectId{form.content, 0}));
    });
    // The page changed, the trailer calling it the information dictionary.
    const Change page_as_info = updated([&](Document& d) {
        (*d.get_dictionary_mut(ObjectId{form.page, 0}))->set("Rotate", Object(90.0));
        // The same trick through the trailer: the page gets a rotation and is then named as /Info.
        // It was a page to the signer and has to be judged as one.
        d.trailer.set("Info", Object(ObjectId{form.page, 0}));
    });
    // How other tools write a fill: the form as an object of its own with a
    // /Fields array of its own, /NeedAppearances and /DR, the page's /Annots
    // as an array object that lists the field's widget once more; `extra`
    // adds a field to the form instead, and leaves the page alone.
    const auto rewrite_form = [&](bool extra) {
        return updated([&, extra](Document& d) {
            const auto catalog = *d.trailer.find("Root")->if_reference();
            auto* catalog_dict = *d.get_dictionary_mut(catalog);
            // A copy, edited on its own and stored at the end as a new object that the catalog
            // then refers to. The form changes its place in the file and still means the same.
            Dictionary form_dict = *catalog_dict->find_mut("AcroForm")->if_dict();
            auto fields = *form_dict.find_mut("Fields")->if_array();
            if (extra) {
                Dictionary field;
                field.set("FT", Object::name("Tx"));
                field.set("T", Object::string("Extra"));
                fields.push_back(Object(d.add_object(Object(std::move(field)))));
            }
            form_dict.set("Fields", Object(d.add_object(Object(std::move(fields)))));
            form_dict.set("NeedAppearances", Object(true));
            Dictionary fonts;
            Dictionary helv;
            helv.set("Type", Object::name("Font"));
            helv.set("Subtype", Object::name("Type1"));
            helv.set("BaseFont", Object::name("Helvetica"));
            fonts.set("Helv", Object(d.add_object(Object(std::move(helv)))));
            Dictionary dr;
            dr.set("Font", Object(std::move(fonts)));
            form_dict.set("DR", Object(std::move(dr)));
            catalog_dict->set("AcroForm", Object(d.add_object(Object(std::move(form_dict)))));
            (*d.get_dictionary_mut(field_id))->set("V", Object::string("new"));
            // With the extra field the form alone must be enough to get the update refused, so
            // nothing on the page is touched.
            if (extra) return;
            auto* page = *d.get_dictionary_mut(ObjectId{form.page, 0});
            auto annots = *page->find_mut("Annots")->if_array();
            // The widget is now listed twice. A validator that only counted annotations would take
            // this for a new one and refuse a harmless fill.
            annots.push_back(Object(field_id));
            page->set("Annots", Object(d.add_object(Object(std::move(annots)))));
        });
    };
    const Change form_rewritten = rewrite_form(false);
    // The page written anew with a copy of its resources in place of their
    // reference.
    const Change resources_inlined = updated([&](Document& d) {
        auto* page = *d.get_dictionary_mut(ObjectId{form.page, 0});
        const auto ref = *page->find_mut("Resources")->if_reference();
        Object copy = d.objects.at(ref);
        page->set("Resources", std::move(copy));
    });
    const Change form_rewritten_with_field = rewrite_form(true);
    // Adds an approval signature by the second identity. Combined with `then` it follows another
    // change, which shows that a signature on top does not make an earlier change acceptable.
    const Change cosign = [&](const std::vector<std::uint8_t>& signed_bytes) {
        auto both = sign::sign_pdf(signed_bytes, *second, {});
        EXPECT_TRUE(both) << both.error().to_string();
        return both ? *both : std::vector<std::uint8_t>{};
    };
    // pdfsig, an independent verifier, judges the first signature intact
    // and says whether it covers the whole file; it does not judge later
    // changes against a certification.
    const bool pdfsig = folivane_test::have_tool("pdfsig");
    folivane_test::TempDir dir("later-changes");
    // FOLIVANE_SIGN_CASES names a folder that keeps each case's file, for a
    // look with other tools.
    const char* keep = std::getenv("FOLIVANE_SIGN_CASES");
    // The starting point for the others: the certified file as it came from the signer.
    const Change nothing = [](const std::vector<std::uint8_t>& signed_bytes) { return signed_bytes; };
    // Bytes no revision explains: nothing shows a forbidden change either.
    const Change appended = [](std::vector<std::uint8_t> signed_bytes) {
        const std::string_view comment = "% appended after signing\n";
        signed_bytes.insert(signed_bytes.end(), comment.begin(), comment.end());
        return signed_bytes;
    };
    // Runs one change after the other, each as an update of its own, so the file gets two
    // revisions after the certification. Both functions are kept by value.
    const auto then = [](Change a, Change b) -> Change {
        return [a, b](const std::vector<std::uint8_t>& bytes) { return b(a(bytes)); };
    };

    // Each row signs with a level, applies a change and states the verdict on the first signature.
    // The same change returns at several levels, and only the level may then alter the verdict.
    // The full status texts also fix which kind of change is named as the reason.
    const struct {
        const char* label;
        std::uint8_t level;  // 0: an approval signature
        Change change;
        Verdict verdict;
        const char* status;  // of the first signature; a prefix
    } cases[] = {
        {"P1, nothing after", 1, nothing, Verdict::None, "valid"},
        {"P1, validation data added", 1, validation_data, Verdict::None, "valid"},
        {"P1, form filled", 1, fill_new_appearance, Verdict::Forbidden,
         "invalid: the document was changed after certification in a way the certification does not permit "
         "(form filling; it permits no changes)"},
        {"P1, annotated", 1, annotate, Verdict::Forbidden, "invalid: the document was changed after certification"},
        {"P1, page content", 1, page_content, Verdict::Forbidden,
         "invalid: the document was changed after certification"},
        {"P1, metadata updated", 1, metadata_in_place, Verdict::Forbidden,
         "invalid: the document was changed after certification in a way the certification does not permit "
         "(metadata updates; it permits no changes)"},
        {"P1, information written anew: metadata updated", 1, info_anew, Verdict::Forbidden,
         "invalid: the document was changed after certification in a way the certification does not permit "
         "(metadata updates; it permits no changes)"},
        {"P1, information dropped: metadata updated", 1, info_dropped, Verdict::Forbidden,
         "invalid: the document was changed after certification in a way the certification does not permit "
         "(metadata updates; it permits no changes)"},
        {"P2, form filled", 2, fill_new_appearance, Verdict::Permitted, "valid"},
        {"P2, form filled in place", 2, fill_in_place, Verdict::Permitted, "valid"},
        {"P2, signed", 2, cosign, Verdict::None, "valid"},
        {"P2, form filled, then signed", 2, then(fill_new_appearance, cosign), Verdict::Permitted, "valid"},
        {"P2, annotated", 2, annotate, Verdict::Forbidden,
         "invalid: the document was changed after certification in a way the certification does not permit "
         "(annotations; it permits form filling and signing)"},
        {"P2, field added", 2, field_added, Verdict::Forbidden,
         "invalid: the document was changed after certification in a way the certification does not permit "
         "(changes other than form filling, signing and annotating; it permits form filling and signing)"},
        {"P2, bytes appended", 2, appended, Verdict::Unchecked,
         "unknown: valid, but the document was changed after signing"},
        {"P2, page content", 2, page_content, Verdict::Forbidden,
         "invalid: the document was changed after certification"},
        {"P2, metadata updated in place", 2, metadata_in_place, Verdict::Permitted, "valid"},
        {"P2, form filled, metadata updated", 2, then(fill_new_appearance, metadata_anew), Verdict::Permitted, "valid"},
        {"P2, form filled, information written anew: metadata updated", 2, then(fill_new_appearance, info_anew),
         Verdict::Permitted, "valid"},
        {"P2, form rewritten by another tool", 2, form_rewritten, Verdict::Permitted, "valid"},
        {"P2, form filled, page resources inlined", 2, then(fill_new_appearance, resources_inlined), Verdict::Permitted,
         "valid"},
        {"P2, form rewritten with a field added", 2, form_rewritten_with_field, Verdict::Forbidden,
         "invalid: the document was changed after certification in a way the certification does not permit "
         "(changes other than form filling, signing and annotating; it permits form filling and signing)"},
        {"P2, page content called metadata", 2, content_as_metadata, Verdict::Forbidden,
         "invalid: the document was changed after certification"},
        {"P2, page called the information", 2, page_as_info, Verdict::Forbidden,
         "invalid: the document was changed after certification"},
        {"P3, form filled", 3, fill_new_appearance, Verdict::Permitted, "valid"},
        {"P3, signed", 3, cosign, Verdict::None, "valid"},
        {"P3, annotated", 3, annotate, Verdict::Permitted, "valid"},
        {"P3, note removed", 3, drop_note, Verdict::Permitted, "valid"},
        {"P3, annotated, then signed", 3, then(annotate, cosign), Verdict::Permitted, "valid"},
        {"P3, metadata updated", 3, metadata_anew, Verdict::Permitted, "valid"},
        {"P3, page content", 3, page_content, Verdict::Forbidden,
         "invalid: the document was changed after certification in a way the certification does not permit "
         "(changes other than form filling, signing and annotating; it permits form filling, signing and "
         "annotating)"},
        {"P3, page content, then signed", 3, then(page_content, cosign), Verdict::Forbidden,
         "invalid: the document was changed after certification"},
        {"approval, form filled", 0, fill_new_appearance, Verdict::Unchecked,
         "unknown: valid, but the document was changed after signing"},
        {"approval, signed", 0, cosign, Verdict::None, "valid"},
        {"approval, information written anew: metadata updated", 0, info_anew, Verdict::Unchecked,
         "unknown: valid, but the document was changed after signing"},
        {"approval, page content", 0, page_content, Verdict::Unchecked,
         "unknown: valid, but the document was changed after signing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        sign::SignOptions options;
        options.docmdp_permissions = c.level;
        const auto certified = sign::sign_pdf(bytes_of(form.bytes), rsa_signer(), options);
        ASSERT_TRUE(certified) << certified.error().to_string();
        const auto file = c.change(*certified);
        // The changes report a failure by returning no bytes; this stops the case before an empty
        // file reaches the readers.
        ASSERT_FALSE(file.empty());
        const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
        const auto path = dir.file("case.pdf");
        folivane_test::write_file(path, text);
        // The label serves as the file name, so labels must be unique and may not contain a
        // character such as "/".
        if (keep) folivane_test::write_file(std::filesystem::path(keep) / fmt::format("{}.pdf", c.label), text);
        if (pdfsig) {
            const auto report = folivane_test::run_tool(fmt::format("pdfsig -nocert '{}'", path.string()),
                                                        folivane_test::Stderr::Merge);
            // Keeps the part about the first signature. With a single signature the search finds
            // nothing, and substr then returns the whole report.
            const auto first = report.output.substr(0, report.output.find("Signature #2"));
            EXPECT_NE(first.find("Signature is Valid."), std::string::npos) << report.output;
            // Both phrases are looked for, so a report with neither does not pass as covering the
            // file. They cannot be confused, since one has a capital "T" and the other a small
            // one.
            const bool whole = first.find("Not total document signed") == std::string::npos &&
                               first.find("Total document signed") != std::string::npos;
            // The signature covers the whole file only where the change added no bytes, which the
            // two sizes show without knowing what the change was.
            EXPECT_EQ(whole, file.size() == certified->size()) << report.output;
        }
        auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::from_vector(file));
        ASSERT_TRUE(pdf);
        const auto results = folivane_sign::validate_signatures(*pdf, trust);
        ASSERT_GE(results.size(), 1u);
        EXPECT_TRUE(results[0].intact);
        EXPECT_TRUE(results[0].trusted);
        EXPECT_EQ(results[0].later_changes, c.verdict);
        // changed_after says only that something was changed, permitted or not: it is true for
        // Permitted, Forbidden and Unchecked alike, and false for None.
        EXPECT_EQ(results[0].changed_after, c.verdict != Verdict::None);
        EXPECT_TRUE(results[0].status.to_string().starts_with(c.status)) << results[0].status.to_string();
        // A metadata update is a kind of its own in the record.
        const auto& kinds = results[0].later_change_kinds;
        // The label decides what is expected here. A case whose metadata is updated must end in
        // one of these two phrases, and no other case may, or the check fails. "page content
        // called metadata" ends differently, so the kind must be absent there.
        EXPECT_EQ(std::string_view(c.label).ends_with("metadata updated") ||
                      std::string_view(c.label).ends_with("metadata updated in place"),
                  std::ranges::find(kinds, "metadata") != kinds.end())
            << fmt::format("{}", fmt::join(kinds, ","));
        if (c.level != 0) {
            EXPECT_EQ(results[0].certification_level, c.level);
        } else {
            // An approval signature has no level at all, which is not the same as a level of 0.
            EXPECT_FALSE(results[0].certification_level);
        }
        // A later signature covers the whole file: nothing follows it.
        for (std::size_t i = 1; i < results.size(); ++i) {
            EXPECT_EQ(results[i].status.to_string(), "valid");
            EXPECT_EQ(results[i].later_changes, Verdict::None);
        }
    }
}

// A certified form filled and saved by another tool: pypdf and pikepdf fill
// the field, set /NeedAppearances and update the information dictionary
// (pikepdf the XMP packet too). The certification permits all of it; pdfsig
// finds the signature intact and not over the whole file.
TEST(SignPdf, AFormFilledByAnotherToolStaysPermitted) {
    REQUIRE_IDENTITIES();
    // Imports both modules in one command, so the test is skipped as a whole unless the two are
    // there.
    const auto modules =
        folivane_test::run_tool("/usr/bin/python3 -c 'import pypdf, pikepdf'", folivane_test::Stderr::Merge);
    if (modules.status != 0) GTEST_SKIP() << "no pypdf or pikepdf";
    folivane_sign::ValidationOptions trust;
    trust.trust_anchor_dirs.clear();
    trust.trust_anchor_files.push_back(identities() / "ca.pem");
    sign::SignOptions options;
    // Level 2 is the strictest one that permits filling in the form, so anything more that a tool
    // writes along with the value would show as a refusal.
    options.docmdp_permissions = 2;
    const auto certified = sign::sign_pdf(bytes_of(form_fixture().bytes), rsa_signer(), options);
    ASSERT_TRUE(certified) << certified.error().to_string();
    folivane_test::TempDir dir("other-tools");
    const auto in = dir.file("certified.pdf");
    folivane_test::write_file(in,
                              std::string_view(reinterpret_cast<const char*>(certified->data()), certified->size()));
    const std::string script = std::string(FOLIVANE_SOURCE_DIR) + "/libs/pdf-sign/tests/fill_by_other_tool.py";
    for (const char* tool : {"pypdf", "pikepdf"}) {
        SCOPED_TRACE(tool);
        const auto out = dir.file(fmt::format("{}.pdf", tool));
        // The script is told the tool, the input, the name of the field, the new value and the
        // output. "Name" is the text field that form_fixture puts on its page.
        const auto fill = folivane_test::run_tool(
            fmt::format("/usr/bin/python3 '{}' {} '{}' Name filled '{}'", script, tool, in.string(), out.string()),
            folivane_test::Stderr::Merge);
        ASSERT_EQ(fill.status, 0) << fill.output;
        const auto file = read_bytes(out);
        // The tools have to append to the certified file. An output that is no longer than the
        // input would mean that it was written anew, and the signed bytes would be gone.
        ASSERT_GT(file.size(), certified->size());
        if (folivane_test::have_tool("pdfsig")) {
            const auto report =
                folivane_test::run_tool(fmt::format("pdfsig -nocert '{}'", out.string()), folivane_test::Stderr::Merge);
            EXPECT_NE(report.output.find("Signature is Valid."), std::string::npos) << report.output;
            EXPECT_NE(report.output.find("Not total document signed"), std::string::npos) << report.output;
        }
        auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::from_vector(file));
        ASSERT_TRUE(pdf);
        const auto results = folivane_sign::validate_signatures(*pdf, trust);
        // Neither tool signs, so the certification stays the only signature.
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].status.to_string(), "valid");
        EXPECT_EQ(results[0].later_changes, folivane_sign::LaterChangesVerdict::Permitted);
        // The comparison covers the order as well: the form fill comes before the metadata. An
        // additional kind, such as an annotation, would fail here even if the status still read
        // "valid".
        EXPECT_EQ(results[0].later_change_kinds, (std::vector<std::string>{"form_fill", "metadata"}));
    }
}

}  // namespace
