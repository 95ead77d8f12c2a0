/*
 * Checks how XFA packets are got out of an XDP text and out of whole PDF files. PDFs are built in
 * memory, opened through the small helpers at the top, and the resulting packet names and contents
 * are compared as lists, so order and duplicates count. Extraction from a file first follows the
 * form's /XFA entry, as one stream or as an array of name and content pairs, and falls back to a
 * scan over the file's streams when that yields nothing. Some tests call the first step alone to
 * prove that a result came from the scan. The splitting tests need no PDF.
 */
#include "pdf_xfa/extract.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "folivane_test/xfa_pdf.hpp"
#include "xfa_fixtures.hpp"

namespace {

using folivane_test::PdfBuilder;
using folivane_test::xfa_document;
using folivane_test::xfa_pdf;
using folivane_test::XfaPdfOptions;
using folivane_test::XfaShape;
using pdf_xfa::extract::extract_xfa;
using pdf_xfa::extract::extract_xfa_from_acroform;
using pdf_xfa::extract::extract_xfa_from_bytes;
using pdf_xfa::extract::parse_xfa_xml;
using pdf_xfa::extract::XfaPackets;

// Looked for inside the extracted template, which shows that the packet keeps its own start tag
// with the namespace declaration and not just the inner markup.
constexpr std::string_view TEMPLATE_NS = "http://www.xfa.org/schema/xfa-template/3.3/";

// Keeps the order of extraction and any repeated name, so comparing the result with a list checks
// count, order and duplicates in one step.
std::vector<std::string> names(const XfaPackets& p) {
    std::vector<std::string> out;
    for (const auto& packet : p.packets) out.push_back(packet.name);
    return out;
}

// gtest's ASSERT macros return from a void function and cannot be used in a helper that returns a
// value. The failed EXPECT therefore records the cause, and the abort stops the whole test program
// before an empty result is dereferenced.
pdf_syntax::pdf::Pdf open(const std::string& bytes) {
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(bytes));
    EXPECT_TRUE(pdf.has_value());
    if (!pdf) std::abort();
    return std::move(*pdf);
}

// For files that have to extract: the error's text goes into the failure message before the abort,
// so the cause is seen even though the program ends there. A password is passed on only when a
// test gives one.
XfaPackets must_extract(const std::string& bytes, std::optional<std::string_view> password = std::nullopt) {
    auto packets = extract_xfa_from_bytes(pdf_syntax::SharedBytes::copy_of(bytes), password);
    EXPECT_TRUE(packets.has_value()) << (packets ? "" : packets.error().display());
    if (!packets) std::abort();
    return std::move(*packets);
}

// The opposite of must_extract: returns the error's text for an exact comparison. If extraction
// succeeds after all, it returns an empty string, so the caller's comparison fails as well and the
// run goes on.
std::string failure(const std::string& bytes, std::optional<std::string_view> password = std::nullopt) {
    auto packets = extract_xfa_from_bytes(pdf_syntax::SharedBytes::copy_of(bytes), password);
    EXPECT_FALSE(packets.has_value());
    return packets ? std::string() : packets.error().display();
}

// ---- Splitting an XDP text

TEST(ParseXfaXml, DeclarationRootAndTwoPackets) {
    // The declaration and the line breaks after the template and after the root are there on
    // purpose. None of them may end up in a packet, yet full_xml must give back the text byte for
    // byte.
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"
        "<template xmlns=\"urn:t\"><subform/></template>\n"
        "<xfa:datasets xmlns:xfa=\"urn:d\"><xfa:data/></xfa:datasets></xdp:xdp>\n";
    const auto p = parse_xfa_xml(text);
    // A packet is named without its prefix, so xfa:datasets becomes "datasets", while its content
    // keeps the tags as they were written, prefix included.
    EXPECT_EQ(names(p), (std::vector<std::string>{"template", "datasets"}));
    EXPECT_EQ(p.packets[0].content, "<template xmlns=\"urn:t\"><subform/></template>");
    EXPECT_EQ(p.packets[1].content, "<xfa:datasets xmlns:xfa=\"urn:d\"><xfa:data/></xfa:datasets>");
    EXPECT_EQ(p.full_xml, text);
}

// Design tools write processing instructions into templates; only a prolog
// at the start is dropped, so a text without declaration keeps its template.
TEST(ParseXfaXml, ProcessingInstructionInsideTemplateWithoutDeclaration) {
    const auto p = parse_xfa_xml(
        "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template><?templateDesigner Zoom 100?><subform/></template>"
        "<xfa:datasets><xfa:data/></xfa:datasets></xdp:xdp>");
    EXPECT_EQ(names(p), (std::vector<std::string>{"template", "datasets"}));
    EXPECT_EQ(p.packets[0].content, "<template><?templateDesigner Zoom 100?><subform/></template>");
}

TEST(ParseXfaXml, PrologOfWhiteSpaceInstructionsCommentsAndByteOrderMark) {
    const auto p = parse_xfa_xml(
        "\xEF\xBB\xBF \n<?xml version=\"1.0\"?><!-- made by hand --><?app x?>\n<xdp:xdp><!--c--><?pi?>"
        "<template/><form>f</form></xdp:xdp>");
    // The empty template element gives no packet, so form is the only name. The comment and the
    // instruction between the root and the first element are passed over just like those before
    // the root.
    EXPECT_EQ(names(p), (std::vector<std::string>{"form"}));
}

TEST(ParseXfaXml, EmptyConfigElementGivesNoPacket) {
    const auto p =
        parse_xfa_xml("<xdp:xdp><config xmlns=\"urn:c\"/><template>t</template><localeSet>l</localeSet></xdp:xdp>");
    // The scan has to go on right behind the empty element. Were config treated as an open tag,
    // the search for its end could swallow the packets that follow.
    EXPECT_EQ(names(p), (std::vector<std::string>{"template", "localeSet"}));
}

// A tag name ends at any XML white space, so attributes on the next line
// (or after a tab) do not lose the packet.
TEST(ParseXfaXml, TagNameEndsAtLineBreaksAndTabs) {
    // A carriage return is covered through the two-character line break. The separator is part of
    // the expected content too, since a packet is a plain slice of the text and white space in its
    // start tag is not normalised.
    for (const char* sep : {"\n", "\r\n", "\t", " "}) {
        const std::string tpl = std::string("<template") + sep + "xmlns=\"urn:t\">x</template>";
        const auto p = parse_xfa_xml("<xdp:xdp>" + tpl + "<xfa:datasets\txmlns:xfa=\"u\">d</xfa:datasets></xdp:xdp>");
        // The separator is printed as a number because white space would be invisible in the
        // message: 10 for a line feed, 13 for the carriage return, 9 for a tab. The assertion must
        // hold before packets[0] is read.
        ASSERT_EQ(names(p), (std::vector<std::string>{"template", "datasets"})) << int(sep[0]);
        EXPECT_EQ(p.packets[0].content, tpl);
    }
}

TEST(ParseXfaXml, ClosingTagsAndBodyEnd) {
    // "</xfa:" + local name closes a packet opened with another prefix.
    auto p = parse_xfa_xml("<xdp:xdp><d:datasets>x</xfa:datasets></xdp:xdp>");
    ASSERT_EQ(names(p), (std::vector<std::string>{"datasets"}));
    EXPECT_EQ(p.packets[0].content, "<d:datasets>x</xfa:datasets>");
    // The body ends at the last </xdp:xdp>, else the last </xdp>, else the text's end.
    p = parse_xfa_xml("<xdp><a>1</a></xdp><b>2</b>");
    // The b element lies behind the end of the body and is no packet, although it is well formed.
    EXPECT_EQ(names(p), (std::vector<std::string>{"a"}));
    p = parse_xfa_xml("<root><a>1</a><b>2</b>");
    // With neither end tag present the body runs to the end of the text, so both elements count.
    // The root's own name does not matter here.
    EXPECT_EQ(names(p), (std::vector<std::string>{"a", "b"}));
    // An unterminated comment is taken as an element start; no root end tag
    // at all gives no packet.
    p = parse_xfa_xml("<xdp:xdp><!-- open <a>1</a><b>2</b>");
    // The unclosed comment start runs up to the first closing bracket, which is the one of the a
    // tag. That hides a, and scanning resumes in time to find b.
    EXPECT_EQ(names(p), (std::vector<std::string>{"b"}));
    EXPECT_TRUE(parse_xfa_xml("no markup").packets.empty());
    // Finding no packet is not an error here: the text is still handed back whole.
    EXPECT_EQ(parse_xfa_xml("no markup").full_xml, "no markup");
    // Nested elements are not examined: the scan jumps over a packet whole.
    p = parse_xfa_xml("<xdp:xdp><template><inner>x</inner></template></xdp:xdp>");
    EXPECT_EQ(names(p), (std::vector<std::string>{"template"}));
}

// Without the whole text kept, the packets are the same, the largest one in
// the text's own storage (first, last or in the middle; two alike: the first).
TEST(ParseXfaXml, WithoutFullXmlTheLargestPacketTakesTheText) {
    const pdf_xfa::extract::ExtractOptions no_full{.keep_full_xml = false};
    for (const std::string& text : std::vector<std::string>{
             "<?xml version=\"1.0\"?><xdp:xdp><template>" + std::string(300, 't') +
                 "</template><xfa:datasets>d</xfa:datasets></xdp:xdp>",
             "<xdp:xdp><config>c</config><template>t</template><xfa:datasets>" + std::string(300, 'd') +
                 "</xfa:datasets></xdp:xdp>",
             std::string("<xdp:xdp><a>1</a><template>") + std::string(300, 'x') + "</template><b>2</b></xdp:xdp>",
             std::string("<xdp:xdp><a>1</a><b>2</b></xdp:xdp>"),
             std::string("no markup"),
         }) {
        const auto kept = parse_xfa_xml(text);
        auto whole = text;
        // The address is noted before the move, since whole gives up its buffer to split_xfa_xml.
        // Finding the same address later in a packet proves that the largest content was shifted
        // to the front of that buffer and not copied into a new one.
        const char* storage = whole.data();
        const auto p = pdf_xfa::extract::split_xfa_xml(std::move(whole), no_full);
        EXPECT_FALSE(p.full_xml) << text;
        ASSERT_EQ(names(p), names(kept)) << text;
        // Starts at the first packet and moves only on a strictly greater size, so of two equally
        // long packets the first one stays chosen. With no packets the loop does not run, and the
        // index is then not used either.
        std::size_t largest = 0;
        for (std::size_t i = 0; i < p.packets.size(); ++i) {
            EXPECT_EQ(p.packets[i].content, kept.packets[i].content) << text;
            if (p.packets[i].content.size() > p.packets[largest].content.size()) largest = i;
        }
        // Only the long texts can be checked by address. A short std::string may keep its
        // characters inside the object itself, and moving it then changes their address; the three
        // texts with 300 filler characters need a heap buffer, which a move hands over.
        if (text.size() > 300) {
            EXPECT_EQ(p.packets[largest].content.data(), storage) << text;
        }
    }
}

// Unterminated starts by the million stay linear (no search from every one).
TEST(ParseXfaXml, HostileTextsStayLinear) {
    std::string hostile = "<xdp:xdp>";
    // After the root's tag there is not one closing bracket in the text, so no element, comment or
    // instruction ever ends. A search to the end of the text from each of the 600,000 starts would
    // be quadratic and show as an extremely long run; the tag names repeat only after 5,000
    // pieces.
    for (int i = 0; i < 200'000; ++i) hostile += fmt::format("<a{} <!--<?", i % 5000);
    const auto p = parse_xfa_xml(hostile);
    EXPECT_TRUE(p.packets.empty());
}

// ---- The stream form and the damaged file

TEST(ExtractXfa, StreamFormPlainAndFlate) {
    const std::string xdp = pdf_xfa_test::fixture("packets-basic.xdp");
    for (bool flate : {false, true}) {
        // The same expectations hold for both rounds, so compressing the stream must not change
        // the text, the packets or their order.
        const auto p = must_extract(xfa_pdf(xdp, XfaPdfOptions{XfaShape::Stream, flate}).bytes);
        EXPECT_EQ(names(p), (std::vector<std::string>{"template", "datasets", "localeSet", "form"}));
        EXPECT_EQ(p.full_xml, xdp);
        EXPECT_EQ(p.template_packet()->name, "template");
        EXPECT_NE(p.template_packet()->content.find(TEMPLATE_NS), std::string::npos);
        // The field is set only when the text had to be converted; UTF-8 input leaves it empty.
        EXPECT_FALSE(p.template_packet()->stored_encoding);
    }
}

TEST(ExtractXfa, DamagedCatalogFindsTheXdpStream) {
    const std::string xdp = pdf_xfa_test::fixture("packets-basic.xdp");
    const auto file = xfa_pdf(xdp, XfaPdfOptions{XfaShape::DamagedCatalog, true});
    const auto pdf = open(file.bytes);
    // Pins down the path: the form's entry gives nothing in this file, so the packets checked
    // below can only come from the scan that extract_xfa adds.
    EXPECT_FALSE(extract_xfa_from_acroform(pdf));
    const auto p = extract_xfa(pdf);
    ASSERT_TRUE(p) << p.error().display();
    EXPECT_EQ(names(*p), (std::vector<std::string>{"template", "datasets", "localeSet", "form"}));
    EXPECT_EQ(p->full_xml, xdp);
}

// The scan decodes at most 2,000 streams; image streams do not count.
TEST(ExtractXfa, XdpScanCountsAtMost2000Streams) {
    const std::string xdp = "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><template>t</template></xdp:xdp>";
    // Builds a file whose XDP stream comes after all the filler streams, so the number of fillers
    // decides whether the scan gets that far. The filler entries make them plain streams or image
    // streams.
    auto file_with = [&](int fillers, const char* filler_entries) {
        PdfBuilder b;
        const auto pages = b.reserve();
        const auto page = b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /MediaBox [0 0 9 9] >>");
        b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
        for (int i = 0; i < fillers; ++i) b.add_stream(filler_entries, "q Q");
        b.add_stream("", xdp);
        // The root refers to an object number that is reserved but never given a body. This rules
        // out the way through the form's entry and leaves only the scan.
        b.trailer("/Root " + PdfBuilder::ref(b.reserve()));  // no catalog
        return b.build();
    };
    // With 1,999 fillers the XDP is stream number 2,000 and is still decoded. One filler more
    // makes it number 2,001 and it is not found, while 2,500 image streams use up none of the
    // allowance.
    EXPECT_EQ(names(must_extract(file_with(1999, ""))), (std::vector<std::string>{"template"}));
    EXPECT_EQ(failure(file_with(2000, "")), "XFA packet not found: no XFA content found");
    EXPECT_EQ(names(must_extract(file_with(2500, "/Filter /DCTDecode"))), (std::vector<std::string>{"template"}));
}

TEST(ExtractXfa, UndecodableXfaStreamFallsBackToTheScan) {
    PdfBuilder b;
    // Not UTF-8 and declaring nothing: refused as text.
    const auto bad = b.add_stream("", "<xdp:xdp><template>\xFF\xFE\xFD</template></xdp:xdp>");
    b.add_stream("", "<xdp:xdp><template>found by the scan</template></xdp:xdp>");
    // The form's entry points at the unreadable stream, while the readable one is referred to by
    // nothing. The scan also meets the bad stream, which was added first, and has to go on past
    // it.
    const std::string file = xfa_document(b, PdfBuilder::ref(bad));
    const auto pdf = open(file);
    EXPECT_FALSE(extract_xfa_from_acroform(pdf));
    const auto p = extract_xfa(pdf);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->packets.size(), 1u);
    EXPECT_EQ(p->packets[0].content, "<template>found by the scan</template>");
}

TEST(ExtractXfa, NoXfaEntry) {
    struct Case {
        const char* name;
        std::string file;
    };
    PdfBuilder with_string;
    // The second file does hold XDP text, but as a string object. The entry is accepted as a
    // stream or an array, and the scan looks at streams alone, so neither step picks it up.
    const Case cases[] = {
        {"no AcroForm", folivane_test::simple_document(1)},
        {"XFA is a string", xfa_document(with_string, "(<xdp:xdp><template/></xdp:xdp>)")},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(extract_xfa_from_acroform(open(c.file))) << c.name;
        EXPECT_EQ(failure(c.file), "XFA packet not found: no XFA content found") << c.name;
    }
}

// ---- The array form

std::string array_file(const std::function<std::string(PdfBuilder&)>& array) {
    PdfBuilder b;
    const std::string value = array(b);
    return xfa_document(b, value);
}

TEST(ExtractFromArray, FourPacketsAndNoFullXml) {
    const auto file = array_file([](PdfBuilder& b) {
        // C++ leaves open in which order the arguments are evaluated, so the four streams may get
        // their object numbers in any order. The test does not depend on it, as each name is
        // paired through its reference and the array gives the order.
        return fmt::format("[(preamble) {} (template) {} (datasets) {} (postamble) {}]",
                           PdfBuilder::ref(b.add_stream("", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">")),
                           PdfBuilder::ref(b.add_stream("", "<template>t</template>")),
                           PdfBuilder::ref(b.add_stream("", "<xfa:datasets>d</xfa:datasets>")),
                           PdfBuilder::ref(b.add_stream("", "</xdp:xdp>")));
    });
    const auto p = must_extract(file);
    EXPECT_EQ(names(p), (std::vector<std::string>{"preamble", "template", "datasets", "postamble"}));
    EXPECT_EQ(p.packets[1].content, "<template>t</template>");
    // Preamble and postamble are kept as packets of their own and the pieces are not joined, so
    // there is no single source text to hand back.
    EXPECT_FALSE(p.full_xml);
}

TEST(ExtractFromArray, PairingRules) {
    struct Case {
        const char* name;
        std::function<std::string(PdfBuilder&)> array;
        std::vector<std::string> names;
        std::vector<std::string> contents;
    };
    // The array is read as name, content, name, content. In the first case the 5 is no name and is
    // stepped over alone, so template still meets its stream. In the case with 99 0 R the dangling
    // reference must count as template's content; if it vanished, template would pair with the
    // string "config". A byte FF in a string becomes the replacement character, EF BF BD in UTF-8.
    const Case cases[] = {
        {"a stray number shifts the pairing",
         [](PdfBuilder& b) { return "[5 (template) " + PdfBuilder::ref(b.add_stream("", "<template/>")) + "]"; },
         {"template"},
         {"<template/>"}},
        {"a pair whose content is a number is dropped",
         [](PdfBuilder& b) {
             return "[(template) 7 (datasets) " + PdfBuilder::ref(b.add_stream("", "<xfa:datasets/>")) + "]";
         },
         {"datasets"},
         {"<xfa:datasets/>"}},
        {"names may be name objects; contents strings, converted lossily",
         [](PdfBuilder&) { return std::string("[/template (<t>\xFF</t>)]"); },
         {"template"},
         {"<t>\xEF\xBF\xBD</t>"}},
        {"an undecodable stream drops its pair",
         [](PdfBuilder& b) {
             return "[(template) " + PdfBuilder::ref(b.add_stream("/Filter /NoSuchDecode", "<template/>")) +
                    " (config) (<config/>)]";
         },
         {"config"},
         {"<config/>"}},
        {"a reference to nothing keeps its place",
         [](PdfBuilder&) { return std::string("[(template) 99 0 R (config) (<config/>)]"); },
         {"config"},
         {"<config/>"}},
        {"an odd element at the end is ignored",
         [](PdfBuilder&) { return std::string("[(form) (<form/>) (template)]"); },
         {"form"},
         {"<form/>"}},
    };
    for (const Case& c : cases) {
        const auto p = extract_xfa_from_acroform(open(array_file(c.array)));
        // Losing single pairs must not fail the whole array: each case still has one usable pair
        // and gives a result.
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(names(*p), c.names) << c.name;
        std::vector<std::string> contents;
        for (const auto& packet : p->packets) contents.push_back(packet.content);
        EXPECT_EQ(contents, c.contents) << c.name;
    }
}

// ---- The datasets supplement

TEST(ExtractXfa, DatasetsSupplementBelow200Bytes) {
    const std::string standalone =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- saved apart --><xfa:datasets "
        "xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1><name>" +
        std::string(300, 'x') + "</name></form1></xfa:data></xfa:datasets>";
    auto file_with_embedded = [&](std::size_t size) {
        const std::string open_tag = "<xfa:datasets>";
        const std::string close_tag = "</xfa:datasets>";
        // Pads with spaces to the exact size. The two tags take 14 and 15 bytes, so 199 bytes need
        // 170 spaces and 200 bytes need 171. The size must be at least 29, or the unsigned
        // subtraction would wrap round.
        const std::string embedded = open_tag + std::string(size - open_tag.size() - close_tag.size(), ' ') + close_tag;
        EXPECT_EQ(embedded.size(), size);
        return array_file([&](PdfBuilder& b) {
            // Neither a datasets document (wrong root) nor long enough to matter.
            b.add_stream("", "<xfa:data>" + std::string(400, 'y') + "</xfa:data>");
            b.add_stream("/Filter /DCTDecode", standalone);  // image data is not looked at
            const auto s = b.add_stream("/Filter /FlateDecode", folivane_test::flate(standalone));
            (void)s;
            return "[(template) (<template/>) (datasets) " + PdfBuilder::ref(b.add_stream("", embedded)) + "]";
        });
    };
    const auto small = must_extract(file_with_embedded(199));
    // The supplement is added as a further packet and the short embedded one stays in its place,
    // so the name occurs twice.
    ASSERT_EQ(names(small), (std::vector<std::string>{"template", "datasets", "datasets"}));
    // The supplement is taken as the whole stream, with its byte-order mark, declaration and
    // comment, unlike a packet cut out of an XDP text.
    EXPECT_EQ(small.packets[2].content, standalone);
    EXPECT_EQ(small.datasets_packet()->content, standalone);  // the longest is the one readers take
    // At 200 bytes the embedded packet counts as real data, and the long standalone stream is left
    // alone.
    const auto enough = must_extract(file_with_embedded(200));
    EXPECT_EQ(names(enough), (std::vector<std::string>{"template", "datasets"}));
}

TEST(ExtractXfa, DatasetsSupplementTakesTheLongestQualifyingText) {
    // There is no datasets packet in the array at all, which asks for the supplement just as a
    // short one does. The longest stream does not qualify because its leading comment never ends.
    // Of the others the last two are longest, 110 bytes each, and the earlier one wins.
    const auto file = array_file([](PdfBuilder& b) {
        b.add_stream("", "<d:datasets>" + std::string(50, 'a') + "</d:datasets>");
        b.add_stream("", "<!-- unterminated <xfa:datasets>" + std::string(500, 'b') + "</xfa:datasets>");
        b.add_stream("", "<xfa:datasets\n>" + std::string(80, 'c') + "</xfa:datasets>");
        b.add_stream("", "<xfa:datasets\n>" + std::string(80, 'd') + "</xfa:datasets>");
        return std::string("[(template) (<template/>)]");
    });
    const auto p = must_extract(file);
    ASSERT_EQ(names(p), (std::vector<std::string>{"template", "datasets"}));
    EXPECT_EQ(p.packets[1].content, "<xfa:datasets\n>" + std::string(80, 'c') + "</xfa:datasets>");
}

// ---- Opening

TEST(ExtractXfa, OpenFailuresAreLoadFailedWithTheDebugForm) {
    EXPECT_EQ(failure("not a PDF at all"), "failed to load PDF: Invalid");
    const auto file_with = [](std::size_t n) { return folivane_test::file_with_xref_entries(n); };
    // 500,000 entries open (and hold no XFA); 500,001 do not.
    EXPECT_EQ(failure(file_with(500'000)), "XFA packet not found: no XFA content found");
    // The first number in the message is the count of entries that went over the limit.
    EXPECT_EQ(failure(file_with(500'001)), "failed to load PDF: TooLarge(500001, 0)");
}

TEST(ExtractXfa, UserPassword) {
    if (!folivane_test::have_tool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    folivane_test::TempDir dir("xfa-password");
    const auto plain = dir.file("plain.pdf");
    const auto locked = dir.file("locked.pdf");
    folivane_test::write_file(plain, xfa_pdf(pdf_xfa_test::fixture("packets-basic.xdp")).bytes);
    // The file is encrypted with a 256-bit key, "user" as user password and "owner" as owner
    // password. Error output is merged in so that a failed run explains itself in the assertion.
    const auto r =
        folivane_test::run_tool(fmt::format("qpdf --encrypt user owner 256 -- {} {}", plain.string(), locked.string()),
                                folivane_test::Stderr::Merge);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string bytes = folivane_test::read_file(locked);
    EXPECT_EQ(names(must_extract(bytes, "user")),
              (std::vector<std::string>{"template", "datasets", "localeSet", "form"}));
    EXPECT_EQ(must_extract(bytes, "user").full_xml, pdf_xfa_test::fixture("packets-basic.xdp"));
    EXPECT_EQ(failure(bytes), "failed to load PDF: Decryption(PasswordProtected)");
    // A wrong password reads the same as none at all, so callers cannot tell the two apart by this
    // text.
    EXPECT_EQ(failure(bytes, "wrong"), "failed to load PDF: Decryption(PasswordProtected)");
}

// ---- Encodings

TEST(ExtractXfa, PacketsInOtherEncodingsAreTranscodedAndMarked) {
    const std::string latin1 = pdf_xfa_test::fixture("packets-latin1.xdp");
    const auto p = must_extract(xfa_pdf(latin1).bytes);
    ASSERT_EQ(names(p), (std::vector<std::string>{"template", "datasets"}));
    EXPECT_EQ(
        p.packets[0].content,
        "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"caf\xC3\xA9\"/></template>");
    // Content is handed out as UTF-8, where the accented letter takes the two bytes C3 A9. The
    // packet remembers what the file really holds, because text written back as UTF-8 would
    // contradict the stored encoding; check_utf8_storage refuses on that ground.
    EXPECT_EQ(p.packets[0].stored_encoding, "ISO-8859-1");
    const auto refusal = pdf_xfa::extract::check_utf8_storage(p.packets[1]);
    ASSERT_FALSE(refusal);
    EXPECT_EQ(refusal.error().display(), "XFA datasets writeback failed: XFA packet is not UTF-8");

    // UTF-16 with a byte-order mark, both byte orders.
    const std::string utf8 = pdf_xfa_test::fixture("packets-basic.xdp");
    for (bool big : {true, false}) {
        std::string utf16 = big ? "\xFE\xFF" : "\xFF\xFE";
        for (char c : utf8) {
            // Widening a character by one zero byte is right only for ASCII, so the fixture has to
            // stay within it.
            ASSERT_LT(static_cast<unsigned char>(c), 0x80);
            // The braces build a string of exactly two characters. A literal holding a zero byte
            // would be cut off there when converted to std::string.
            utf16 += big ? std::string{'\0', c} : std::string{c, '\0'};
        }
        const auto q = must_extract(xfa_pdf(utf16).bytes);
        EXPECT_EQ(names(q), (std::vector<std::string>{"template", "datasets", "localeSet", "form"}));
        // The converted text starts without a byte-order mark: the mark served to tell the byte
        // order and is dropped.
        EXPECT_EQ(q.full_xml, utf8);
        EXPECT_EQ(q.packets[0].stored_encoding, big ? "UTF-16BE" : "UTF-16LE");
    }
    // UTF-8 text passes the storage check.
    EXPECT_TRUE(pdf_xfa::extract::check_utf8_storage(must_extract(xfa_pdf(utf8).bytes).packets[0]));

    // An array whose preamble declares ISO-8859-1: the pieces after it are Latin-1 too.
    const auto array = must_extract(xfa_pdf(latin1, XfaPdfOptions{XfaShape::Array}).bytes);
    ASSERT_EQ(names(array), (std::vector<std::string>{"preamble", "template", "datasets", "postamble"}));
    // The pieces carry no declaration of their own, so equal content here shows that the
    // preamble's encoding was applied to them, with the same result as for the single stream.
    EXPECT_EQ(array.packets[1].content, p.packets[0].content);
    EXPECT_EQ(array.packets[2].stored_encoding, "ISO-8859-1");
}

TEST(ExtractXfa, UndecodableBytesStayRefused) {
    struct Case {
        const char* name;
        std::string text;
    };
    // The third text needs its explicit length, since it contains zero bytes: two for the mark,
    // six for three whole units and one left over make 9. In the last one, C0 AF is an overlong
    // sequence, which UTF-8 does not permit.
    const Case cases[] = {
        {"not UTF-8, nothing declared", "<xdp:xdp><template>\xE9</template></xdp:xdp>"},
        {"US-ASCII declared, a byte above 127",
         "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><xdp:xdp><template>\xE9</template></xdp:xdp>"},
        {"UTF-16 cut in the middle of a unit", std::string("\xFF\xFE<\0x\0d\0p\0", 9)},
        {"UTF-8 declared, not UTF-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?><xdp:xdp>\xC0\xAF</xdp:xdp>"},
    };
    // Asks for the form's entry only, so that the scan cannot play a part in the outcome.
    for (const Case& c : cases) EXPECT_FALSE(extract_xfa_from_acroform(open(xfa_pdf(c.text).bytes))) << c.name;
}

}  // namespace
