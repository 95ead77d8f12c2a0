// The metadata packet of a converted file: dates in both notations from one
// instant, the packet written and read back, UTF-16 and refused packets.
#include "pdf_manip/pdfa_xmp.hpp"

#include <gtest/gtest.h>

#include "helpers.hpp"

namespace {

using namespace pdf_manip::pdfa_xmp;

// The span borrows the characters, so the string must outlive the read; the calls below pass named
// strings or views of literals, not temporaries.
std::span<const std::uint8_t> packet_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(PdfaXmp, DatesInBothNotations) {
    // Missing fields fall back to January, the first day and midnight, so "D:2020" is the start of
    // that year. The refused rows each break one rule: 2019 has no 29 February, month 13, hour 25,
    // a two-digit year, no digits at all, an offset of 25 hours.
    const struct {
        std::string_view pdf;
        std::optional<std::string_view> xmp;  // none: refused
    } cases[] = {
        {"D:20200323160633+01'00'", "2020-03-23T16:06:33+01:00"},
        // No offset reads as UTC, and says so.
        {"D:20200323160633", "2020-03-23T16:06:33+00:00"},
        // Ghostscript's form: the same instant as "Z".
        {"D:20200323160633Z00'00'", "2020-03-23T16:06:33+00:00"},
        {"D:20200323160633-05'30", "2020-03-23T16:06:33-05:30"},
        {"D:2020", "2020-01-01T00:00:00+00:00"},
        {"20200229", "2020-02-29T00:00:00+00:00"},
        {"D:20190229", std::nullopt},
        {"D:20201301", std::nullopt},
        {"D:2020032325", std::nullopt},
        {"D:20", std::nullopt},
        {"yesterday", std::nullopt},
        {"D:20200323160633+25'00'", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pdf));
        const auto instant = parse_pdf_date(c.pdf);
        // Must be an ASSERT: the comparison below dereferences c.xmp, which is empty for refused
        // rows. A mismatch ends the whole test, so later rows are not tried.
        ASSERT_EQ(instant.has_value(), c.xmp.has_value());
        if (!instant) continue;
        EXPECT_EQ(xmp_date(*instant), *c.xmp);
        // The other way round gives the same instant.
        EXPECT_EQ(parse_xmp_date(xmp_date(*instant)), instant);
        // Instants are compared, not strings, because short inputs such as "D:2020" are not
        // written back in the form they came in.
        EXPECT_EQ(parse_pdf_date(pdf_date(*instant)), instant);
    }
    // The offset is kept, not converted to UTC: 16:06:33 stays the local time and -05'30' follows
    // it.
    EXPECT_EQ(pdf_date(*parse_pdf_date("D:20200323160633-05'30'")), "D:20200323160633-05'30'");
    // Fractions of a second are dropped, not rounded into the next field, and "Z" is written out
    // as +00:00.
    EXPECT_EQ(xmp_date(*parse_xmp_date("2021-07-04T10:11:12.345Z")), "2021-07-04T10:11:12+00:00");
    EXPECT_EQ(xmp_date(*parse_xmp_date("2021-07")), "2021-07-01T00:00:00+00:00");
    // 951,782,400 s is 11,016 days of 86,400 s: 10,957 up to 2000-01-01 and 59 more, which lands
    // on the leap day of a century year.
    EXPECT_EQ(xmp_date(utc_instant(std::chrono::system_clock::time_point(std::chrono::seconds(951'782'400)))),
              "2000-02-29T00:00:00+00:00");
}

TEST(PdfaXmp, PacketRoundTrip) {
    Properties p;
    // These characters are markup in XML, so the title survives only if the writer escapes them
    // and the reader undoes it.
    p.title = "A < B & \"C\"";
    p.creators = {"\u00C9mile", "Zo\u00E9"};
    // XML 1.0 does not allow U+0007 even as a character reference, so the writer has to drop it;
    // the text read back is "bell here".
    p.description = "bell\x07 here";
    p.keywords = "pdf, archive";
    p.producer = "Folivane";
    p.creator_tool = "TeX";
    p.create_date = parse_pdf_date("D:20200323160633+01'00'");
    p.modify_date = parse_pdf_date("D:20270101000000Z");
    p.metadata_date = p.modify_date;
    p.document_id = derived_uuid("doc");
    p.instance_id = derived_uuid("instance");
    const std::string packet = build_packet(p, {1, 'B'});
    // The three bytes in the begin attribute are the UTF-8 byte order mark.
    EXPECT_TRUE(packet.starts_with("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"));
    EXPECT_TRUE(packet.ends_with("<?xpacket end=\"w\"?>"));
    EXPECT_NE(packet.find("<pdfaid:part>1</pdfaid:part>"), std::string::npos);
    EXPECT_NE(packet.find("<pdfaid:conformance>B</pdfaid:conformance>"), std::string::npos);
    EXPECT_EQ(packet.find('\x07'), std::string::npos);

    const auto back = read_packet(packet_bytes(packet));
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->title, p.title);
    EXPECT_EQ(back->creators, p.creators);
    EXPECT_EQ(back->description, "bell here");
    EXPECT_EQ(back->keywords, p.keywords);
    EXPECT_EQ(back->producer, p.producer);
    EXPECT_EQ(back->creator_tool, p.creator_tool);
    EXPECT_EQ(back->create_date, p.create_date);
    EXPECT_EQ(back->modify_date, p.modify_date);
    EXPECT_EQ(back->document_id, p.document_id);
    // The identifier depends on the seed alone: the same seed gives the same value again, another
    // seed a different one.
    EXPECT_EQ(derived_uuid("doc"), *p.document_id);
    EXPECT_NE(derived_uuid("doc"), derived_uuid("doc2"));

    // Leaves the test early without the tool, so checks that do not need xmllint belong above this
    // line.
    if (!folivane_test::have_tool("xmllint")) return;
    const manip_test::TempDir dir("pdfa-xmp");
    manip_test::write_file(dir.file("packet.xml"), packet);
    const auto lint = manip_test::run_tool("xmllint --noout " + manip_test::quoted(dir.file("packet.xml")));
    EXPECT_EQ(lint.status, 0) << lint.output;
}

// Widens each character to two bytes, which is right for ASCII only: "<" becomes 00 3C in
// big-endian order and 3C 00 in little-endian.
std::string utf16(std::string_view ascii, bool big_endian, bool mark) {
    std::string out;
    if (mark) out += big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char ch : ascii) {
        // The zero is added as a char; as a string literal it would count as empty and add
        // nothing.
        out += big_endian ? '\0' : ch;
        out += big_endian ? ch : '\0';
    }
    return out;
}

TEST(PdfaXmp, ReadsOtherFormsAndRefusesBrokenPackets) {
    // Here the properties are attributes of rdf:Description, RDF's short form, instead of child
    // elements.
    const std::string attributes =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
        "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" pdf:Producer=\"Writer\" xmp:CreateDate=\"2019-05-06\"/>"
        "</rdf:RDF></x:xmpmeta>";
    // Without a mark the reader has only the zero bytes between the ASCII characters to tell the
    // encoding by.
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"utf-8", attributes},
             {"utf-16be with mark", utf16(attributes, true, true)},
             {"utf-16le with mark", utf16(attributes, false, true)},
             {"utf-16be without mark", utf16(attributes, true, false)},
         }) {
        SCOPED_TRACE(name);
        const auto read = read_packet(packet_bytes(text));
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(read->producer, "Writer");
        ASSERT_TRUE(read->create_date.has_value());
        EXPECT_EQ(xmp_date(*read->create_date), "2019-05-06T00:00:00+00:00");
    }
    // Not XML, an unbound prefix, a DTD: refused with the reader's text.
    for (const std::string_view broken :
         {"<x:xmpmeta", "<rdf:RDF><dc:title/></rdf:RDF>", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>"}) {
        SCOPED_TRACE(std::string(broken));
        const auto read = read_packet(packet_bytes(broken));
        EXPECT_FALSE(read.has_value());
    }
}

}  // namespace
