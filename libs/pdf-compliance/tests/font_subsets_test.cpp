// The subset declarations: a Type 1 subset's /CharSet against its CFF
// program, a CIDFont subset's /CIDSet against its /W, by part.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../cff-parser/tests/cff_builder.hpp"
#include "check/font_subsets.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "font_docs.hpp"
#include "pdf_compliance/check/font_embedding.hpp"

namespace font_subsets_test {

namespace {

using font_test::cff_with;
using font_test::FontDoc;
using Lines = std::vector<std::string>;

// The deep rule's findings at `part` as "rule message" lines.
Lines deep_rule_lines(FontDoc& d, std::uint8_t part) {
    const auto pdf = d.open();
    // This line matches no finding, so a document that fails to open cannot pass for one without
    // findings.
    if (!pdf) return {"does not open"};
    std::vector<pdf_compliance::ComplianceIssue> issues;
    // `part` is the PDF/A part number, and the same document can be judged differently under each,
    // which is what the tables below compare.
    pdf_compliance::check::check_font_embedding_deep(*pdf, part, issues);
    Lines out;
    for (const auto& issue : issues) out.push_back(issue.rule + " " + issue.message);
    return out;
}

// The deep rule's findings at `part` for one Type 1 font shown on page 1.
Lines type1(std::string_view base, std::string_view charset_entry, const std::string& program, std::uint8_t part) {
    FontDoc d;
    // /Type1C marks the stream as a bare CFF program, whose glyph names the rule can compare with
    // /CharSet.
    const std::string file = program.empty() ? "" : " /FontFile3 " + d.stream("/Subtype /Type1C", program);
    // `charset_entry` is a complete entry, key included, so an empty string leaves /CharSet out,
    // while "/CharSet ()" writes one that is present but empty.
    const std::string descriptor =
        d.object(fmt::format("<< /Type /FontDescriptor /FontName /{} /Flags 4 {}{} >>", base, charset_entry, file));
    const std::string font = d.object(fmt::format(
        "<< /Type /Font /Subtype /Type1 /BaseFont /{} /FirstChar 65 /LastChar 65 /Widths [500] /FontDescriptor {} >>",
        base, descriptor));
    d.page("BT /F1 5 Tf (A) Tj ET", "<< /Font << /F1 " + font + " >> >>");
    return deep_rule_lines(d, part);
}

// The same for a Type0 font over one CIDFontType2 subset whose /CIDSet
// stream holds `cidset` ("-": no /CIDSet); its program is a TrueType header.
Lines cidfont(const std::string& cidset, const std::string& cidset_dict, std::string_view widths, std::uint8_t part,
              std::string_view base = "ABCDEF+Sub") {
    FontDoc d;
    // `cidset` holds the bytes as stored in the file. For compressed data the caller must pass the
    // compressed bytes and name the filter in `cidset_dict`.
    const std::string cidset_entry = cidset == "-" ? "" : "/CIDSet " + d.stream(cidset_dict, cidset);
    // The length 8 has to be given because the header starts with a zero byte; without it the
    // string would end before its first character.
    const std::string descriptor =
        d.object(fmt::format("<< /Type /FontDescriptor /FontName /{} /Flags 4 /FontFile2 {} {} >>", base,
                             d.stream("", std::string("\x00\x01\x00\x00rest", 8)), cidset_entry));
    const std::string cid = d.object(
        fmt::format("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /{} /CIDSystemInfo << /Registry (Adobe) /Ordering "
                    "(Identity) /Supplement 0 >> /CIDToGIDMap /Identity /FontDescriptor {} {} >>",
                    base, descriptor, widths));
    // Identity-H reads two bytes for each code, so <0001> shows CID 1.
    d.page("BT /C0 5 Tf <0001> Tj ET",
           fmt::format("<< /Font << /C0 << /Type /Font /Subtype /Type0 /BaseFont /{} /Encoding /Identity-H "
                       "/DescendantFonts [{}] >> >> >>",
                       base, cid));
    return deep_rule_lines(d, part);
}

TEST(FontSubsets, SubsetTagsAndBitmaps) {
    using pdf_compliance::check::cidset_has;
    using pdf_compliance::check::has_subset_tag;
    // A tag is six capital letters and a plus sign with a name after it. The refused names each
    // break one part of that: nothing after the plus, small letters, a digit, seven letters, no
    // tag.
    EXPECT_TRUE(has_subset_tag("ABCDEF+Times"));
    for (const char* none : {"ABCDEF+", "abcdef+Times", "ABCDE1+Times", "ABCDEFG+Times", "Times"}) {
        EXPECT_FALSE(has_subset_tag(none)) << none;
    }
    // 0xC0 is 1100 0000 in binary and the highest bit stands for CID 0, so exactly CIDs 0 and 1
    // are present.
    const std::uint8_t c0[] = {0xC0};
    const pdf_syntax::Bytes bitmap(c0, 1);
    EXPECT_TRUE(cidset_has(bitmap, 0));
    EXPECT_TRUE(cidset_has(bitmap, 1));
    // 2 and 7 are clear bits in the byte, and 8 is the first CID past its end. 4000000000 would
    // need byte 500000000, so a CID beyond the bitmap must count as absent without being read.
    for (const std::uint32_t absent : {2u, 7u, 8u, 4000000000u}) EXPECT_FALSE(cidset_has(bitmap, absent)) << absent;
}

TEST(FontSubsets, Type1CharSetByPart) {
    // The numbers are CFF standard string identifiers: 34, 35 and 36 are A, B and C, and 37 in a
    // later case is D.
    const std::string abc = cff_with({34, 35, 36});
    struct Case {
        const char* what;
        const char* base;
        std::string charset;
        std::string program;
        Lines part1, part2, part4;
    };
    // A missing or empty /CharSet is reported for part 1 only, and without a further line for each
    // glyph. An incomplete one is reported for parts 1 and 2 under different clauses, naming just
    // the first absent glyph: C and D against /A/B gives only '/C'. Extra names do no harm.
    // <2F41FF> is "/A" and a stray byte, and that byte voids the whole string, so even A counts as
    // missing.
    const Case cases[] = {
        {"empty /CharSet",
         "ABCDEF+Sub",
         "/CharSet ()",
         abc,
         {"6.3.5 Type1 font subset ABCDEF+Sub missing or empty /CharSet"},
         {},
         {}},
        {"no /CharSet",
         "ABCDEF+Sub",
         "",
         abc,
         {"6.3.5 Type1 font subset ABCDEF+Sub missing or empty /CharSet"},
         {},
         {}},
        {"no subset, no /CharSet", "Sub", "", abc, {}, {}, {}},
        {"/A/B over A, B, C",
         "ABCDEF+Sub",
         "/CharSet (/A/B)",
         abc,
         {"6.3.5 CFF font ABCDEF+Sub: /CharSet missing '/C' (glyph present in font program)"},
         {"6.2.11.4.2 CFF font ABCDEF+Sub: /CharSet missing '/C' (glyph present in font program)"},
         {}},
        {"/A/B over C, D: the first only",
         "ABCDEF+Sub",
         "/CharSet (/A/B)",
         cff_with({36, 37}),
         {"6.3.5 CFF font ABCDEF+Sub: /CharSet missing '/C' (glyph present in font program)"},
         {"6.2.11.4.2 CFF font ABCDEF+Sub: /CharSet missing '/C' (glyph present in font program)"},
         {}},
        {"bytes that are not UTF-8 declare nothing",
         "ABCDEF+Sub",
         "/CharSet <2F41FF>",
         cff_with({34}),
         {"6.3.5 CFF font ABCDEF+Sub: /CharSet missing '/A' (glyph present in font program)"},
         {"6.2.11.4.2 CFF font ABCDEF+Sub: /CharSet missing '/A' (glyph present in font program)"},
         {}},
        {"complete, with a name the program lacks", "ABCDEF+Sub", "/CharSet (/A/B/C/Z)", abc, {}, {}, {}},
        // The string is in PDF syntax: white space ends a name.
        {"white space between names", "ABCDEF+Sub", "/CharSet ( /A /B\r\n/C )", abc, {}, {}, {}},
        {"white space does not join names",
         "ABCDEF+Sub",
         "/CharSet (/A /B C)",
         abc,
         {"6.3.5 CFF font ABCDEF+Sub: /CharSet missing '/C' (glyph present in font program)"},
         {"6.2.11.4.2 CFF font ABCDEF+Sub: /CharSet missing '/C' (glyph present in font program)"},
         {}},
    };
    // Every case runs under all three parts, so an expectation that a finding is absent is tested
    // as strictly as one that it is present.
    for (const Case& c : cases) {
        EXPECT_EQ(type1(c.base, c.charset, c.program, 1), c.part1) << c.what;
        EXPECT_EQ(type1(c.base, c.charset, c.program, 2), c.part2) << c.what;
        EXPECT_EQ(type1(c.base, c.charset, c.program, 4), c.part4) << c.what;
    }
}

TEST(FontSubsets, CidSetByPart) {
    struct Case {
        const char* what;
        std::string cidset;  // the stream's data, or "-" for none
        std::string cidset_dict;
        const char* widths;
        // There is no list for part 4, because the loop below expects no findings there in any
        // case.
        Lines part1, part2;
    };
    // In binary these are 1111 0000, CIDs 0 to 3, and 1110 0000, CIDs 0 to 2.
    const std::string f0("\xF0", 1);
    const std::string e0("\xE0", 1);
    // In /W, "1 [500 0 600]" gives widths to CIDs 1, 2 and 3 one by one. The bitmap 0x40 holds
    // only CID 1; CID 2 is passed over for its zero width, so CID 3 is reported. "1 5 500" is the
    // range form, which is not tested. The "empty" finding looks at the stored bytes and the CID
    // test at the decoded bitmap, so plain zeros draw both and compressed zeros only the second.
    // Unlike the /CharSet findings, these keep the same clause under parts 1 and 2.
    const Case cases[] = {
        {"no /CIDSet", "-", "", "/W [1 [500]]", {"6.3.5 Subset CIDFont ABCDEF+Sub missing required /CIDSet"}, {}},
        // CIDs 0 to 3 present; byte for CID 3 cleared.
        {"complete", f0, "", "/W [1 [500 500 500]]", {}, {}},
        {"CID 3 cleared",
         e0,
         "",
         "/W [1 [500 500 500]]",
         {"6.2.11.4.2 CIDFont ABCDEF+Sub: CIDSet missing CID 3 (individually declared in /W array)"},
         {"6.2.11.4.2 CIDFont ABCDEF+Sub: CIDSet missing CID 3 (individually declared in /W array)"}},
        {"a zero width is passed over",
         std::string("\x40", 1),
         "",
         "/W [1 [500 0 600]]",
         {"6.2.11.4.2 CIDFont ABCDEF+Sub: CIDSet missing CID 3 (individually declared in /W array)"},
         {"6.2.11.4.2 CIDFont ABCDEF+Sub: CIDSet missing CID 3 (individually declared in /W array)"}},
        {"ranges are not tested", std::string("\x80", 1), "", "/W [1 5 500]", {}, {}},
        {"CID 0 is passed over",
         std::string("\x80", 1),
         "",
         "/W [0 [500 500]]",
         {"6.2.11.4.2 CIDFont ABCDEF+Sub: CIDSet missing CID 1 (individually declared in /W array)"},
         {"6.2.11.4.2 CIDFont ABCDEF+Sub: CIDSet missing CID 1 (individually declared in /W array)"}},
        {"stored bytes all zero",
         std::string(2, '\0'),
         "",
         "/W [1 [500]]",
         {"6.3.5 Subset CIDFont ABCDEF+Sub has empty /CIDSet stream",
          "6.2.11.4.2 CIDFont ABCDEF+Sub: CIDSet missing CID 1 (individually declared in /W array)"},
         {"6.3.5 Subset CIDFont ABCDEF+Sub has empty /CIDSet stream",
          "6.2.11.4.2 CIDFont ABCDEF+Sub: CIDSet missing CID 1 (individually declared in /W array)"}},
        // Compressed zeros: the stored bytes are not zero, the bitmap is.
        {"compressed zeros",
         folivane_test::flate(std::string(4, '\0')),
         "/Filter /FlateDecode",
         "/W [2 [500]]",
         {"6.2.11.4.2 CIDFont ABCDEF+Sub: CIDSet missing CID 2 (individually declared in /W array)"},
         {"6.2.11.4.2 CIDFont ABCDEF+Sub: CIDSet missing CID 2 (individually declared in /W array)"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cidfont(c.cidset, c.cidset_dict, c.widths, 1), c.part1) << c.what;
        EXPECT_EQ(cidfont(c.cidset, c.cidset_dict, c.widths, 2), c.part2) << c.what;
        EXPECT_EQ(cidfont(c.cidset, c.cidset_dict, c.widths, 4), Lines{}) << c.what;
    }
    // A name without a subset tag is not judged.
    EXPECT_EQ(cidfont("-", "", "/W [1 [500]]", 1, "Sub"), Lines{});
}

}  // namespace

}  // namespace font_subsets_test
