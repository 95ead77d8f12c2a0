// The XMP text functions: locating the packet, reading it as text in any of
// its encodings, the value extractors, the entity and text-string decoders,
// the identification reader's close-tag test and the /Order collector.
#include "pdf_compliance/check/xmp_text.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "folivane_support/text.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "pdf_compliance/xmp/text.hpp"
#include "pdfa_fixture.hpp"

namespace xmp_text_test {

namespace {

using folivane_test::PdfBuilder;
using pdf_syntax::as_bytes;
namespace check = pdf_compliance::check;
namespace xmp = pdf_compliance::xmp;

std::optional<pdf_syntax::pdf::Pdf> open(const std::string& bytes) {
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(bytes));
    if (!pdf) {
        ADD_FAILURE() << "document does not open";
        return std::nullopt;
    }
    return std::move(*pdf);
}

std::optional<std::string> packet_of(const std::string& file) {
    auto pdf = open(file);
    if (!pdf) return std::nullopt;
    auto bytes = check::get_xmp_metadata(*pdf);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

constexpr std::string_view PACKET =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta "
    "xmlns:x=\"adobe:ns:meta/\"><pdfaid:part>1</pdfaid:part></x:xmpmeta>\n<?xpacket end=\"w\"?>";

// A catalog whose /Metadata entry is `metadata` (written as given), with the
// object `extra` beside it.
std::string file_with(std::string_view metadata, std::string_view extra = "") {
    PdfBuilder b;
    const auto pages = b.add("<< /Type /Pages /Kids [] /Count 0 >>");
    if (!extra.empty()) b.add(std::string(extra));
    b.trailer("/Root " + PdfBuilder::ref(b.add(
                             fmt::format("<< /Type /Catalog /Pages {} {} >>", PdfBuilder::ref(pages), metadata))));
    return b.build();
}

TEST(GetXmpMetadata, DecodesFallsBackToStoredBytesAndScansTheFile) {
    {
        // A FlateDecode packet is inflated.
        PdfBuilder b;
        const auto pages = b.add("<< /Type /Pages /Kids [] /Count 0 >>");
        const auto meta =
            b.add_stream("/Type /Metadata /Subtype /XML /Filter /FlateDecode", folivane_test::flate(PACKET));
        b.trailer("/Root " + PdfBuilder::ref(b.add(fmt::format("<< /Type /Catalog /Pages {} /Metadata {} >>",
                                                               PdfBuilder::ref(pages), PdfBuilder::ref(meta)))));
        EXPECT_EQ(packet_of(b.build()), PACKET);
    }
    {
        // A filter chain that fails gives the bytes as stored.
        PdfBuilder b;
        const auto pages = b.add("<< /Type /Pages /Kids [] /Count 0 >>");
        const auto meta = b.add_stream("/Filter /FlateDecode", "not zlib at all");
        b.trailer("/Root " + PdfBuilder::ref(b.add(fmt::format("<< /Type /Catalog /Pages {} /Metadata {} >>",
                                                               PdfBuilder::ref(pages), PdfBuilder::ref(meta)))));
        EXPECT_EQ(packet_of(b.build()), "not zlib at all");
    }
    const std::string stray = fmt::format("<< /Length {} >>\nstream\n{}\nendstream", PACKET.size(), PACKET);
    // A dangling reference: the file scan finds the packet through the "?>"
    // after "<?xpacket end".
    EXPECT_EQ(packet_of(file_with("/Metadata 95 0 R", stray)), PACKET);
    // A value that is no stream counts like a dangling one.
    EXPECT_EQ(packet_of(file_with("/Metadata 42", stray)), PACKET);
    // Without the key nothing is scanned.
    EXPECT_EQ(packet_of(file_with("", stray)), std::nullopt);
    // Without "<?xpacket end" the packet runs to the end of the file.
    const std::string file = file_with("/Metadata 95 0 R", "(<?xpacket begin and no end)");
    const auto open_at = file.find("<?xpacket");
    EXPECT_EQ(packet_of(file), file.substr(open_at));
    // "<?xpacket end" without "?>" ends just after the mark.
    const std::string cut = file_with("/Metadata 95 0 R", "(<?xpacket begin <?xpacket end)");
    EXPECT_EQ(packet_of(cut), "<?xpacket begin <?xpacket end");
    EXPECT_EQ(packet_of(file_with("/Metadata 95 0 R")), std::nullopt);
}

// The packet in another encoding, as an XMP writer would store it.
std::string encode(std::string_view utf8, std::string_view form, bool mark) {
    std::u32string chars;
    for (std::string_view rest = utf8; !rest.empty();) chars.push_back(*folivane_support::text::next_utf8(rest));
    std::string out;
    auto unit16 = [&](char32_t u, bool big) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += big ? std::string{hi, lo} : std::string{lo, hi};
    };
    auto put = [&](char32_t c) {
        if (form == "utf-8") {
            folivane_support::text::append_utf8(out, c);
        } else if (form.starts_with("utf-16")) {
            const bool big = form == "utf-16be";
            if (c >= 0x10000) {
                unit16(0xD800 + ((c - 0x10000) >> 10), big);
                unit16(0xDC00 + ((c - 0x10000) & 0x3FF), big);
            } else {
                unit16(c, big);
            }
        } else {
            const bool big = form == "utf-32be";
            const char b[4] = {static_cast<char>(c >> 24), static_cast<char>(c >> 16), static_cast<char>(c >> 8),
                               static_cast<char>(c)};
            out += big ? std::string(b, 4) : std::string{b[3], b[2], b[1], b[0]};
        }
    };
    if (mark) put(0xFEFF);
    for (const char32_t c : chars) put(c);
    return out;
}

TEST(XmpPacketText, ReadsEveryEncodingAsTheSameText) {
    const std::string text =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"x\"?>\n<dc:title>A\xE2\x80\x94"
        "B \xE2\x82\xAC "
        "\xF0\x9D\x84\x9E</dc:title><?xpacket end=\"w\"?>";
    for (const std::string_view form : {"utf-8", "utf-16be", "utf-16le", "utf-32be", "utf-32le"}) {
        for (const bool mark : {false, true}) {
            SCOPED_TRACE(fmt::format("{} mark {}", form, mark));
            const std::string bytes = encode(text, form, mark);
            EXPECT_EQ(check::xmp_packet_text(as_bytes(bytes)), text);
        }
    }
    // Leading white space before the first "<" does not hide the form: the
    // zero bytes are read at the units' places.
    for (const std::string_view form : {"utf-16be", "utf-16le", "utf-32be", "utf-32le"}) {
        const std::string spaced = encode("  \n<a/>", form, false);
        EXPECT_EQ(check::xmp_packet_text(as_bytes(spaced)), "  \n<a/>") << form;
    }
    // Unpaired surrogates and values beyond Unicode become U+FFFD; a
    // cut-off last unit is dropped.
    EXPECT_EQ(check::xmp_packet_text(as_bytes(std::string("\x00<\xD8\x00\x00>\x00", 7))), "<\xEF\xBF\xBD>");
    EXPECT_EQ(check::xmp_packet_text(as_bytes(std::string("<\x00\x00\x00\x00\x00\x11\x00\x41", 9))), "<\xEF\xBF\xBD");
    // Bytes that are none of the forms.
    EXPECT_EQ(check::xmp_packet_text(as_bytes("<a>\xC0\xAF</a>")), std::nullopt);
    EXPECT_EQ(check::xmp_packet_text(as_bytes("\xEF\xBB\xBF<a>\xFF</a>")), std::nullopt);
    EXPECT_EQ(check::xmp_packet_encoding(as_bytes("<a/>")), check::XmpEncoding::Utf8);
}

TEST(XmpPacketText, FixtureAtOneBClaimsOneAInEveryEncoding) {
    // The LibreOffice PDF/A-1 export's identification, stored in each form
    // as the catalog's metadata of the 1b fixture: the claim is read from
    // the transcoded text.
    const std::string text = pdfa_test::PdfaFixture::default_xmp(pdf_compliance::PdfALevel::A1a);
    for (const std::string_view form : {"utf-8", "utf-16be", "utf-16le", "utf-32be", "utf-32le"}) {
        for (const bool mark : {false, true}) {
            SCOPED_TRACE(fmt::format("{} mark {}", form, mark));
            pdfa_test::PdfaFixture f(pdf_compliance::PdfALevel::A1b);
            f.xmp = encode(text, form, mark);
            auto pdf = f.open();
            ASSERT_TRUE(pdf);
            const auto packet = check::get_xmp_metadata(*pdf);
            ASSERT_TRUE(packet);
            EXPECT_EQ(check::xmp_packet_text(*packet), text);
            EXPECT_EQ(pdf_compliance::detect_pdfa_level(*pdf), pdf_compliance::PdfALevel::A1a);
        }
    }
}

TEST(Extractors, ElementAttributeAndLanguageAlternativeForms) {
    struct Case {
        std::string_view name;
        std::optional<std::string> value, attr, nested;
        std::string_view text;
    };
    const Case cases[] = {
        {"pdfaid:part", "2", std::nullopt, "2", "<pdfaid:part>2</pdfaid:part>"},
        {"pdfaid:part", "3", std::nullopt, "3", "<pdfaid:part>\n 3 \t</pdfaid:part>"},
        // The nested reader takes double quotation marks only.
        {"pdfaid:part", std::nullopt, "2", std::nullopt, "<x pdfaid:part='2'/>"},
        {"pdfaid:part", std::nullopt, "2", "2", "<x pdfaid:part=\"2\"/>"},
        // Opening tag with attributes: no element value.
        {"pdfaid:part", std::nullopt, std::nullopt, std::nullopt, "<pdfaid:part a=\"b\">2</pdfaid:part>"},
        {"dc:x", "A&B<", std::nullopt, "A&amp;B&lt;", "<dc:x> A&amp;B&lt; </dc:x>"},
        {"dc:x", std::nullopt, "a&b", "a&amp;b", "<y dc:x=\"a&amp;b\"/>"},
        // Nested markup: the element value is the markup, the nested reader
        // rejects it and finds no attribute.
        {"dc:title", "<rdf:Alt/>", std::nullopt, std::nullopt, "<dc:title><rdf:Alt/></dc:title>"},
        {"dc:x", "", std::nullopt, std::nullopt, "<dc:x>  </dc:x>"},
        {"dc:x", std::nullopt, "", "", "<y dc:x=\"\"/>"},
        // Double quote without its closing one: the apostrophe form.
        {"dc:x", std::nullopt, "v", std::nullopt, "<y dc:x=\"v' dc:x='v'/>"},
        {"dc:x", std::nullopt, std::nullopt, std::nullopt, "<dc:x>no end"},
        {"pdfaid:part", std::nullopt, "2", "2", "<y xpdfaid:part=\"2\"/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(check::extract_xmp_value(c.text, c.name), c.value);
        EXPECT_EQ(check::extract_xmp_attr(c.text, c.name), c.attr);
        EXPECT_EQ(xmp::extract_nested_value(c.text, c.name), c.nested);
    }
}

TEST(Extractors, LanguageAlternativeTakesTheFirstItem) {
    struct Case {
        std::string_view text;
        std::optional<std::string> check_value, xmp_value;
    };
    const Case cases[] = {
        {"<dc:title><rdf:Alt><rdf:li xml:lang=\"de\">Titel</rdf:li><rdf:li xml:lang=\"x-default\">Title</rdf:li>"
         "</rdf:Alt></dc:title>",
         "Titel", "Titel"},
        {"<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\"> A &amp; B </rdf:li></rdf:Alt></dc:title>", "A & B",
         "A & B"},
        {"<dc:title><rdf:Alt></rdf:Alt></dc:title>", std::nullopt, std::nullopt},
        {"<dc:title><rdf:Alt><rdf:li>x</rdf:Alt></dc:title>", std::nullopt, std::nullopt},
        // A closing tag before the opening one: the check copy searches it
        // from the start and gives nothing, the pass's copy from the opening
        // tag on.
        {"</dc:title><dc:title><rdf:Alt><rdf:li>late</rdf:li></rdf:Alt></dc:title>", std::nullopt, "late"},
        {"</dc:title><dc:title><rdf:li>x</rdf:li>", std::nullopt, std::nullopt},
        {"<dc:title><rdf:li>x</rdf:li>", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(check::extract_rdf_alt_value(c.text, "dc:title"), c.check_value);
        EXPECT_EQ(xmp::extract_rdf_alt_value(c.text, "dc:title"), c.xmp_value);
    }
}

TEST(Extractors, ElementStretchesAreFoundLazily) {
    const std::string_view text = "<rdf:li>a</rdf:li> <rdf:li> b </rdf:li><rdf:li>c";
    std::vector<std::string_view> all;
    for (const std::string_view v : check::find_xml_element_values(text, "<rdf:li>", "</rdf:li>")) all.push_back(v);
    EXPECT_EQ(all, (std::vector<std::string_view>{"a", " b "}));
    // A caller that stops after the first stretch has searched no further.
    auto values = check::find_xml_element_values(text, "<rdf:li>", "</rdf:li>");
    for (const std::string_view v : values) {
        EXPECT_EQ(v, "a");
        break;
    }
    EXPECT_EQ(values.position(), text.find("</rdf:li>") + 9);
    EXPECT_EQ(values.next(), " b ");
    EXPECT_EQ(values.next(), std::nullopt);
    EXPECT_EQ(values.next(), std::nullopt);
}

TEST(Decoders, EntitiesOncePredefinedOnly) {
    struct Case {
        std::string_view in, out;
    };
    const Case cases[] = {
        {"&amp;lt;", "&lt;"},
        {"&lt;&gt;&apos;&quot;", "<>'\""},
        {"&#169; &#xA9;", "&#169; &#xA9;"},
        {"a & b &amp", "a & b &amp"},
        {"&&amp;", "&&"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check::decode_xml_entities(c.in), c.out);
        EXPECT_EQ(xmp::decode_xml_entities(c.in), c.out);
    }
}

TEST(Decoders, PdfTextStringsPerCaller) {
    struct Case {
        std::string_view name;
        std::string bytes;
        std::optional<std::string> structure, info;
        std::string xmp;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"unpaired surrogate", "\xFE\xFF\x00\x41\xD8\x00"s, std::nullopt, std::nullopt, "A\xEF\xBF\xBD"},
        {"Latin letters", "A\xE9"s, std::nullopt, "A\xC3\xA9", "A\xC3\xA9"},
        // PDFDocEncoding: 0x84 em dash, 0xA0 euro sign.
        {"em dash and euro",
         "A\x84"
         "B \xA0"s,
         std::nullopt,
         "A\xE2\x80\x94"
         "B \xE2\x82\xAC",
         "A\xE2\x80\x94"
         "B \xE2\x82\xAC"},
        {"quotes",
         "\x8D"
         "q\x8E \x8F"
         "q\x90"s,
         std::nullopt, "\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x98q\xE2\x80\x99",
         "\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x98q\xE2\x80\x99"},
        // Undefined codes: none from the strict decoder; the lenient one
        // keeps the code point, U+FFFD from 0x80 to 0x9F.
        {"undefined codes", "A\x7F\x9F"s, std::nullopt, std::nullopt, "A\x7F\xEF\xBF\xBD"},
        {"UTF-8 first", "\xC3\x84"s, "\xC3\x84", "\xC3\x84", "\xC3\x83\xE2\x80\x94"},
        {"UTF-16 with odd byte", "\xFE\xFF\x00\x41\x00"s, "A", "A", "A"},
        {"UTF-16 pair", "\xFE\xFF\xD8\x34\xDD\x1E"s, "\xF0\x9D\x84\x9E", "\xF0\x9D\x84\x9E", "\xF0\x9D\x84\x9E"},
        {"empty", ""s, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check::decode_pdf_string(as_bytes(c.bytes)), c.structure);
        EXPECT_EQ(check::decode_pdf_info_string(as_bytes(c.bytes)), c.info);
        EXPECT_EQ(xmp::decode_pdf_string(as_bytes(c.bytes)), c.xmp);
    }
}

TEST(Decoders, BareLangAttribute) {
    struct Case {
        std::string_view text;
        bool bare;
    };
    const Case cases[] = {
        {"<rdf:li lang=\"de\">x</rdf:li>", true},
        {"<rdf:li\tlang=\"de\">x</rdf:li>", true},
        {"<rdf:li xml:lang=\"de\" lang=\"x\">x</rdf:li>", false},
        {"<rdf:li>x</rdf:li><rdf:li a=\"1\" lang=\"fr\">", true},
        {"<rdf:lilang=\"x\">", false},
        {"<rdf:li lang=\"x\"", false},
        {"<rdf:li> lang=\"x\"</rdf:li>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(xmp::rdf_li_has_bare_lang(c.text), c.bare);
    }
}

// The close-tag test exactly as the rule reads: each closing name searched
// in the whole text.
bool mismatched_by_search(std::string_view text) {
    std::size_t pos = 0;
    while (true) {
        const std::size_t at = text.find("</", pos);
        if (at == std::string_view::npos) return false;
        const std::size_t gt = text.find('>', at + 2);
        if (gt == std::string_view::npos) return false;
        const std::string_view name = folivane_support::text::trim_unicode_ws(text.substr(at + 2, gt - at - 2));
        pos = gt + 1;
        if (name.empty() || name[0] == '?' || name[0] == '!') continue;
        if (text.find("<" + std::string(name) + ">") != std::string_view::npos) continue;
        const std::size_t open = text.find("<" + std::string(name));
        if (open == std::string_view::npos) return true;
        const std::size_t after = open + 1 + name.size();
        if (after >= text.size()) return true;
        const char c = text[after];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return true;
    }
}

TEST(CloseTags, CasesOfTheRule) {
    struct Case {
        std::string_view text;
        bool mismatched;
    };
    const Case cases[] = {
        {"<a>x</a>", false},
        {"<a b=\"1\">x</a>", false},
        {"<a\nb=\"1\">x</a>", false},
        {"</a><a>", false},  // order is not checked
        {"</dc:title>", true},
        {"<dc:titlex> <dc:title >x</dc:title>", true},  // the first "<dc:title" is followed by "x"
        {"<dc:titlex> <dc:title>x</dc:title>", false},  // "<dc:title>" stands somewhere
        {"<a/></a>", true},
        {"<a", false},
        {"<a</a>", true},
        {"x</a", false},  // no ">": the walk ends
        {"</ ><?x?></?x></!-- -->", false},
        {"<a>x</ a\t>", false},   // the name is trimmed
        {"<a b>x</a b>", false},  // a name with a space, as written
        {"<a bc>x</a b>", true},
        {"</a</b>", true},        // the name is "a</b"
        {"<a</b></a</b>", true},  // "</b>" has no "<b"
        {"<a>", false},
        {"</a>", true},
        {"<x></a></a></x>", true},
        {"<a/><a c></a>", true},  // the first "<a" is followed by "/"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(check::xmp_has_mismatched_close_tags(c.text), c.mismatched);
        EXPECT_EQ(mismatched_by_search(c.text), c.mismatched);
    }
}

TEST(CloseTags, IndexAnswersAsTheSearchDoes) {
    // Random texts over a few tag pieces: the indexed test and the search
    // agree on every one.
    const std::string_view pieces[] = {
        "<a>", "</a>", "<a ",   "<ab>", "</ab>", "<a\t", "<b",  "</b >", "</b>",          "<", ">", "/", " ", "a",
        "b",   "</",   "<?x?>", "</ab", "\n",    "<a/>", "<b>", "<//a>", "<a><b></b></a>"};
    std::mt19937 rng(20240315);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(0, 12);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int i = length(rng); i > 0; --i) text += pieces[pick(rng)];
        ASSERT_EQ(check::xmp_has_mismatched_close_tags(text), mismatched_by_search(text)) << text;
    }
}

TEST(OrderRefs, CollectsReferencesOfNestedArrays) {
    PdfBuilder b;
    const auto pages = b.add("<< /Type /Pages /Kids [] /Count 0 >>");
    const auto order = b.add("[3 0 R % a comment\n [2 0 R 1 0 R] /Name (text) [[4 1 R]] << /K 5 0 R >> 6 0 R]");
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>")));
    auto pdf = open(b.build());
    ASSERT_TRUE(pdf);
    const auto array = pdf->xref().get<pdf_syntax::object::Array>(
        pdf_syntax::object::ObjectIdentifier{static_cast<std::int32_t>(order), 0});
    ASSERT_TRUE(array);
    xmp::ObjRefSet refs;
    xmp::collect_order_refs(*array, refs);
    const std::vector<pdf_syntax::object::ObjRef> expected = {{1, 0}, {2, 0}, {3, 0}, {4, 1}, {6, 0}};
    EXPECT_EQ(std::vector<pdf_syntax::object::ObjRef>(refs.begin(), refs.end()), expected);
}

}  // namespace

}  // namespace xmp_text_test
