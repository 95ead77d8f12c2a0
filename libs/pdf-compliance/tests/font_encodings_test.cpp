// The encoding rules of simple fonts: base encodings, the glyph names of
// /Differences (with the Adobe Glyph List as fontTools carries it for a
// peer), and the /Encoding and cmap of symbolic TrueType fonts.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "folivane_test/peer_tools.hpp"
#include "font_docs.hpp"
#include "pdf_compliance/check/font_encodings.hpp"
#include "pdfa_fixture.hpp"
#include "rule_tests.hpp"

namespace font_encodings_test {

namespace {

using font_test::FontDoc;
using pdfa_test::Issues;
using pdfa_test::Lines;

// What `check` finds on a page that shows F1, the font dictionary `font`.
template <class Check>
Lines font_lines(const std::string& font, Check&& check) {
    // Each call builds its own document, so an object reference made elsewhere has no meaning
    // inside `font`. A font that needs a second object has to be built by hand, as the /ToUnicode
    // stream test does.
    FontDoc doc;
    const std::string ref = doc.object(font);
    // The resource key F1 is the name that the findings quote, so changing it here changes every
    // expected message that says Font 'F1'.
    doc.page("BT /F1 12 Tf (A) Tj ET", "<< /Font << /F1 " + ref + " >> >>");
    const auto pdf = doc.open();
    // A document that does not open gives a line that no rule reports. Without it, the many cases
    // that expect no findings would pass on a broken document.
    if (!pdf) return {"does not open"};
    Issues issues;
    check(*pdf, issues);
    return pdfa_test::lines_of(issues);
}

Lines base_lines(const std::string& font) {
    return font_lines(
        font, [](const auto& pdf, Issues& issues) { pdf_compliance::check::check_font_base_encoding(pdf, issues); });
}

Lines differences_lines(std::string_view base, std::string_view differences) {
    // An empty `base` leaves the key out altogether instead of writing a name with no characters.
    // The entry brings its own trailing space because the format string below puts /Differences
    // directly after it.
    const std::string base_entry = base.empty() ? "" : fmt::format("/BaseEncoding /{} ", base);
    return base_lines(fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /X /Encoding << {}/Differences [{}] >> >>",
                                  base_entry, differences));
}

// The bytes of an sfnt program that holds only a table directory whose
// records are `tags` (the cmap's table at the end, declaring `subtables`).
std::string sfnt_with(const std::vector<std::string>& tags, std::uint16_t subtables) {
    // The braces matter: they build a string of exactly two bytes, while parentheses would read
    // the first value as a repeat count. The casts keep one byte each, so 0x0102 becomes 01 02,
    // high byte first as sfnt data requires.
    const auto be16 = [](std::uint32_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v)}; };
    const auto be32 = [&](std::uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); };
    // The 12-byte sfnt header: version 1.0, the number of tables, then the three binary search
    // fields, left at zero.
    std::string out = be32(0x00010000) + be16(static_cast<std::uint32_t>(tags.size())) + std::string(6, '\0');
    // The directory ends here: 12 header bytes plus 16 for each record, so 28 with one tag and 44
    // with two.
    const std::uint32_t table = 12 + 16 * static_cast<std::uint32_t>(tags.size());
    // Each record is tag, checksum, offset and length. All of them point at the same four bytes,
    // so "cmap" may stand anywhere in `tags`. A tag must be exactly four characters, or the
    // following records shift.
    for (const auto& tag : tags) out += tag + be32(0) + be32(table) + be32(4);
    // The cmap table is only its header, a version and a subtable count, with no subtable records
    // after it. The count in a finding therefore has to come from this header field, which lets a
    // test declare any number.
    return out + be16(0) + be16(subtables);
}

// `encoding` is a whole dictionary entry with its key, so an empty string means a font without
// /Encoding. `flags` is the descriptor's /Flags value; the default 4 sets the Symbolic bit.
Lines symbolic_lines(const std::string& encoding, const std::string& program, std::string flags = "4") {
    FontDoc doc;
    std::string file;
    // An empty program gives a descriptor without /FontFile2, which separates the /Encoding rule
    // from the cmap rule: with no program there is nothing to count.
    if (!program.empty()) file = "/FontFile2 " + doc.stream("", program);
    const std::string descriptor =
        doc.object(fmt::format("<< /Type /FontDescriptor /FontName /X /Flags {} {} >>", flags, file));
    const std::string font = doc.object(
        fmt::format("<< /Type /Font /Subtype /TrueType /BaseFont /X /FontDescriptor {} {} >>", descriptor, encoding));
    doc.page("BT /F1 12 Tf (A) Tj ET", "<< /Font << /F1 " + font + " >> >>");
    const auto pdf = doc.open();
    if (!pdf) return {"does not open"};
    Issues issues;
    // One call covers both rules for symbolic fonts, and the lines keep the order in which it
    // reports them.
    pdf_compliance::check::check_symbolic_truetype_encoding(*pdf, issues);
    return pdfa_test::lines_of(issues);
}

// The text starts with the clause and a space, nine characters in all. The /ToUnicode test cuts
// them off with substr(9), so a clause of another length here needs a new offset there.
const std::string BAD_BASE_STANDARD =
    "6.2.11.6 Font 'F1' Encoding has invalid BaseEncoding '/StandardEncoding'; only /WinAnsiEncoding or "
    "/MacRomanEncoding are allowed";

TEST(FontEncodings, BaseEncodings) {
    struct Case {
        const char* what;
        std::string font;
        Lines expected;
    };
    // The cases separate two paths. In the general case only a /BaseEncoding that is present and
    // wrong is reported, so a bare name such as /MacExpertEncoding passes, and so does a
    // dictionary without a base. A non-symbolic TrueType font must have an /Encoding, its name
    // must be one of the two allowed, and a missing base counts as wrong, shown as '/(none)'.
    // Flags 4 moves a TrueType font back to the general case.
    const Case cases[] = {
        {"Type 1 over StandardEncoding",
         "<< /Subtype /Type1 /Encoding << /BaseEncoding /StandardEncoding >> >>",
         {BAD_BASE_STANDARD}},
        {"Type 1 with a name", "<< /Subtype /Type1 /Encoding /MacExpertEncoding >>", {}},
        {"Type 1 over WinAnsi", "<< /Subtype /Type1 /Encoding << /BaseEncoding /WinAnsiEncoding >> >>", {}},
        {"Type 1 without a base", "<< /Subtype /Type1 /Encoding << /Differences [32 /space] >> >>", {}},
        {"Type0 is not judged", "<< /Subtype /Type0 /Encoding << /BaseEncoding /StandardEncoding >> >>", {}},
        {"Type3 is not judged", "<< /Subtype /Type3 /Encoding << /BaseEncoding /StandardEncoding >> >>", {}},
        {"no /Subtype is the general case",
         "<< /Encoding << /BaseEncoding /StandardEncoding >> >>",
         {BAD_BASE_STANDARD}},
        {"TrueType without descriptor or /Encoding",
         "<< /Subtype /TrueType >>",
         {"6.2.11.6 Non-symbolic TrueType font 'F1' missing required /Encoding (/WinAnsiEncoding or "
          "/MacRomanEncoding)"}},
        {"TrueType with another name",
         "<< /Subtype /TrueType /Encoding /StandardEncoding >>",
         {"6.2.11.6 Non-symbolic TrueType font 'F1' has invalid Encoding '/StandardEncoding'; only /WinAnsiEncoding "
          "or /MacRomanEncoding allowed"}},
        {"TrueType over MacRoman", "<< /Subtype /TrueType /Encoding /MacRomanEncoding >>", {}},
        {"TrueType dictionary without a base, names still checked",
         "<< /Subtype /TrueType /Encoding << /Differences [32 /space 33 /euro.alt] >> >>",
         {"6.2.11.6 Font 'F1' Encoding has invalid BaseEncoding '/(none)'; only /WinAnsiEncoding or "
          "/MacRomanEncoding are allowed",
          "6.2.11.6 Font 'F1' Encoding /Differences contains glyph name '/euro.alt' not listed in the Adobe Glyph "
          "List"}},
        {"TrueType names are checked even with /ToUnicode",
         "<< /Subtype /TrueType /ToUnicode 9 0 R /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [33 "
         "/euro.alt] "
         ">> >>",
         {"6.2.11.6 Font 'F1' Encoding /Differences contains glyph name '/euro.alt' not listed in the Adobe Glyph "
          "List"}},
        {"a symbolic TrueType font is the general case",
         "<< /Subtype /TrueType /FontDescriptor << /Flags 4 >> /Encoding /WinAnsiEncoding >>",
         {}},
        {"a symbolic TrueType dictionary is judged as the general case",
         "<< /Subtype /TrueType /FontDescriptor << /Flags 4 >> /Encoding << /BaseEncoding /StandardEncoding >> >>",
         {BAD_BASE_STANDARD}},
    };
    // The whole list is compared, so an extra finding, a missing one or a changed order fails the
    // case.
    for (const Case& c : cases) EXPECT_EQ(base_lines(c.font), c.expected) << c.what;
}

TEST(FontEncodings, ToUnicodeStreamSkipsTheNamesOfGeneralFonts) {
    FontDoc doc;
    const std::string cmap = doc.stream("", "begincmap endcmap");
    // The font has two faults, the base encoding and the unlisted name /euro.alt. With a
    // /ToUnicode stream only the name is excused, so the base finding must remain. For a
    // non-symbolic TrueType font the table above expects the name to be reported all the same.
    const std::string font =
        doc.object("<< /Subtype /Type1 /ToUnicode " + cmap +
                   " /Encoding << /BaseEncoding /StandardEncoding /Differences [33 /euro.alt] >> >>");
    doc.page("BT /F1 12 Tf (A) Tj ET", "<< /Font << /F1 " + font + " >> >>");
    const auto pdf = doc.open();
    ASSERT_TRUE(pdf);
    Issues issues;
    pdf_compliance::check::check_font_base_encoding(*pdf, issues);
    // Located lines have the form "clause | message | place", so this also checks that the finding
    // is tied to the page that shows the font.
    EXPECT_EQ(pdfa_test::located_lines_of(issues), Lines{"6.2.11.6 | " + BAD_BASE_STANDARD.substr(9) + " | page 1"});
}

TEST(FontEncodings, DifferencesNamesAndWinAnsiCodes) {
    // The two templates are strings built at run time, which fmt accepts only through
    // fmt::runtime, since it checks ordinary format strings at compile time.
    const std::string not_listed =
        "6.2.11.6 Font 'F1' Encoding /Differences contains glyph name '/{}' not listed in the Adobe Glyph List";
    const std::string moved =
        "6.2.11.6 Font 'F1' Encoding /Differences maps code {} to '/{}' but WinAnsiEncoding expects '/{}'";
    struct Case {
        const char* base;
        const char* differences;
        Lines expected;
    };
    // A number sets the code and each name then takes one code. For 158 /zcaron /bullet, zcaron
    // matches at 158 and bullet lands on 159, where Ydieresis belongs. Codes are compared only
    // over WinAnsiEncoding: 128 /Euro.alt gives two findings there, the unlisted name first, but
    // one over MacRomanEncoding or without a base.
    const Case cases[] = {
        {"WinAnsiEncoding", "/A /B", {}},
        {"WinAnsiEncoding", "128 /Euro /bullet", {}},
        {"WinAnsiEncoding",
         "128 /Euro.alt",
         {fmt::format(fmt::runtime(not_listed), "Euro.alt"),
          fmt::format(fmt::runtime(moved), 128, "Euro.alt", "Euro")}},
        // "euro" is a name of the Adobe Glyph List (U+20AC), but not WinAnsiEncoding's.
        {"WinAnsiEncoding", "128 /euro", {fmt::format(fmt::runtime(moved), 128, "euro", "Euro")}},
        {"WinAnsiEncoding", "160 /bullet", {}},
        {"WinAnsiEncoding", "158 /zcaron /bullet", {fmt::format(fmt::runtime(moved), 159, "bullet", "Ydieresis")}},
        // 143 and 144 are undefined there.
        {"WinAnsiEncoding", "143 /A /B /C", {fmt::format(fmt::runtime(moved), 145, "C", "quoteleft")}},
        {"MacRomanEncoding", "128 /Euro.alt", {fmt::format(fmt::runtime(not_listed), "Euro.alt")}},
        {"", "128 /Euro.alt", {fmt::format(fmt::runtime(not_listed), "Euro.alt")}},
        // A real truncates toward zero (129, undefined); other elements leave the cursor.
        {"WinAnsiEncoding", "129.9 (x) /Euro", {}},
        {"WinAnsiEncoding", "130.7 true /Euro", {fmt::format(fmt::runtime(moved), 130, "Euro", "quotesinglbase")}},
        // Every finding is reported.
        {"MacRomanEncoding",
         "1 /f_i /A.sc",
         {fmt::format(fmt::runtime(not_listed), "f_i"), fmt::format(fmt::runtime(not_listed), "A.sc")}},
        // The cursor saturates and wraps instead of overflowing.
        {"WinAnsiEncoding", "2147483647 /A /B /C", {}},
        {"WinAnsiEncoding", "-2147483649 /A", {}},
        {"WinAnsiEncoding", "99999999999.5 /A /B", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(differences_lines(c.base, c.differences), c.expected) << c.base << " [" << c.differences << "]";
    }
}

TEST(FontEncodings, GlyphNameFormationRulesAndLists) {
    // Besides listed names, three patterns pass. "uni" takes hex digits in groups of four, in
    // either case, so uni20AC0301 is two groups. "u" is shown with five and six digits. "a" takes
    // a number from 1 to 202 and allows leading zeros, so a007 passes.
    const char* accepted[] = {"uni20AC", "uni20ac", "uni20AC0301", "u1F600", "u10FFFF", "a1", "a202", "a007", ".notdef",
                              ".null", "summationdisplay", "Omegatonos", "A", "zero",
                              // The Adobe Glyph List beyond the two short lists.
                              "Ccircumflex", "Eng", "Gcaron", "afii10017", "phi1", "dalethatafpatah",
                              // In the full list (U+20AC), though not among the Latin names.
                              "euro"};
    for (const char* name : accepted) EXPECT_TRUE(pdf_compliance::check::is_valid_agl_glyph_name(name)) << name;
    // These sit just outside the patterns: uni20A has an incomplete group, u1234567 has one digit
    // too many, and a0 and a203 lie on either side of the range. A suffix as in A.sc or a join as
    // in f_i is not taken apart, and the trailing space in "Euro " is not trimmed.
    const char* rejected[] = {"uni20A", "uni", "u12", "a0", "a203", "a1000", "A.sc", "f_i", "_a", "1a", "", "Euro ",
                              "a#b", "u1234567",
                              // TeX names beyond the Adobe Glyph List.
                              "emptyslot", "interrobangdown", "twelveudash"};
    for (const char* name : rejected) EXPECT_FALSE(pdf_compliance::check::is_valid_agl_glyph_name(name)) << name;
}

// Every name of fontTools' two glyph lists is a known name.
TEST(FontEncodings, GlyphNamesOfFontToolsAreAccepted) {
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    // The script prints both list sizes on the first line, then the sorted union of the names, one
    // on each line. The reading code below depends on that order.
    const auto listed = folivane_test::run_tool(
        "/usr/bin/python3 -c 'import fontTools.agl as a; print(len(a.AGL2UV), len(a.LEGACY_AGL2UV)); "
        "[print(n) for n in sorted(set(a.AGL2UV) | set(a.LEGACY_AGL2UV))]'",
        folivane_test::Stderr::Discard);
    // A nonzero status is taken to mean that the import failed, so the test is skipped rather than
    // failed.
    if (listed.status != 0) GTEST_SKIP() << "python3-fonttools is not installed";
    std::istringstream in(listed.output);
    // The two sizes must be read before the loop, which would otherwise take them for glyph names.
    std::size_t agl = 0, legacy = 0;
    in >> agl >> legacy;
    // The exact sizes show that the tool delivered the lists this test was written for. Output
    // that is empty or has another shape fails here, before the names are considered.
    EXPECT_EQ(agl, 586u);
    EXPECT_EQ(legacy, 4281u);
    std::size_t names = 0;
    std::vector<std::string> refused;
    for (std::string name; in >> name; ++names) {
        if (!pdf_compliance::check::is_valid_agl_glyph_name(name)) refused.push_back(name);
    }
    // The union cannot be smaller than the larger list, so fewer names than 4281 means that the
    // output was cut short.
    EXPECT_GE(names, 4281u);
    // The streamed message is evaluated only when the expectation fails, so `front()` is not
    // called on an empty vector.
    EXPECT_TRUE(refused.empty()) << refused.size() << " refused, first " << refused.front();
}

TEST(FontEncodings, SymbolicTrueType) {
    const std::string se = "6.3.7-se Symbolic TrueType font F1 shall not specify /Encoding";
    const auto cmap = [](int n) {
        return fmt::format("6.3.7-cmap Symbolic TrueType font F1 has {} cmap subtables; exactly 1 required", n);
    };
    struct Case {
        const char* what;
        std::string encoding;
        std::string program;
        std::string flags;
        Lines expected;
    };
    // The /Encoding finding comes before the cmap finding when both apply. A reference to a
    // missing object counts as no /Encoding, since it resolves to null. The short programs test
    // the bounds: 11 bytes is one less than the header, and 27 is one less than the header plus a
    // single record (12 + 16). In both cases nothing is reported. Flags 32 marks the font as
    // non-symbolic.
    const Case cases[] = {
        {"one subtable, no /Encoding", "", sfnt_with({"cmap"}, 1), "4", {}},
        {"/Encoding /WinAnsiEncoding", "/Encoding /WinAnsiEncoding", sfnt_with({"cmap"}, 1), "4", {se}},
        {"/Encoding /MacRomanEncoding", "/Encoding /MacRomanEncoding", "", "4", {se}},
        {"/Encoding a reference to a missing object", "/Encoding 99 0 R", "", "4", {}},
        {"two subtables", "", sfnt_with({"glyf", "cmap"}, 2), "4", {cmap(2)}},
        {"zero subtables", "", sfnt_with({"cmap"}, 0), "4", {cmap(0)}},
        {"both findings, in order", "/Encoding /WinAnsiEncoding", sfnt_with({"cmap"}, 3), "4", {se, cmap(3)}},
        {"an 11-byte program", "", std::string(11, '\0'), "4", {}},
        {"no cmap record", "", sfnt_with({"glyf"}, 2), "4", {}},
        {"records beyond the data are not read", "", sfnt_with({"cmap"}, 2).substr(0, 27), "4", {}},
        {"non-symbolic fonts are not judged", "/Encoding /WinAnsiEncoding", sfnt_with({"cmap"}, 2), "32", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(symbolic_lines(c.encoding, c.program, c.flags), c.expected) << c.what;
}

// Liberation Sans carries three cmap subtables, (0,3), (1,0) and (3,1), as
// fontTools reads the file.
TEST(FontEncodings, LiberationSansHasThreeSubtables) {
    const std::filesystem::path path = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fonts-liberation2 is not installed";
    // With no /Encoding and the default flags, the subtable count is the only finding that a real
    // font file can draw here.
    EXPECT_EQ(symbolic_lines("", folivane_test::read_file(path)),
              Lines{"6.3.7-cmap Symbolic TrueType font F1 has 3 cmap subtables; exactly 1 required"});
}

// The findings through the whole run, in each part's clause numbering. The
// cmap count is a PDF/A-1 rule alone.
TEST(FontEncodings, ClausesThroughTheRun) {
    const std::filesystem::path sans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
    if (!std::filesystem::exists(sans)) GTEST_SKIP() << "fonts-liberation2 is not installed";
    using pdfa_test::PdfALevel;
    // The messages carry no clause here, because the same text appears under a different number
    // for each part.
    const std::string not_listed =
        "Font 'F1' Encoding /Differences contains glyph name '/Euro.alt' not listed in "
        "the Adobe Glyph List";
    const std::string moved =
        "Font 'F1' Encoding /Differences maps code 128 to '/Euro.alt' but WinAnsiEncoding "
        "expects '/Euro'";
    const std::string se = "Symbolic TrueType font F2 shall not specify /Encoding";
    const std::string cmap = "Symbolic TrueType font F2 has 3 cmap subtables; exactly 1 required";
    struct Case {
        PdfALevel level;
        Lines expected;
    };
    const Case cases[] = {
        {PdfALevel::A1b, {"6.3.7 " + not_listed, "6.3.7 " + moved, "6.3.7 " + se, "6.3.7 " + cmap}},
        {PdfALevel::A2b, {"6.2.11.6 " + not_listed, "6.2.11.6 " + moved, "6.2.11.6 " + se}},
        {PdfALevel::A4, {"6.2.10.6 " + not_listed, "6.2.10.6 " + moved, "6.2.10.6 " + se}},
    };
    for (const Case& c : cases) {
        pdfa_test::PdfaFixture f(c.level);
        f.add_font("F1",
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding /WinAnsiEncoding "
                   "/Differences [128 /Euro.alt] >> >>");
        // The program, the descriptor and the font are added in this order because each needs the
        // reference returned by the one before.
        const std::string program = f.add_stream("", folivane_test::read_file(sans));
        const std::string descriptor = f.add_object(
            "<< /Type /FontDescriptor /FontName /LiberationSans /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
            "/Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 " +
            program + " >>");
        f.add_font("F2",
                   "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FirstChar 65 /LastChar 65 "
                   "/Widths [667] /Encoding /WinAnsiEncoding /FontDescriptor " +
                       descriptor + " >>");
        // The content shows text in both fonts, so each is in use on the page and not merely
        // listed in its resources.
        f.content = "BT /F1 12 Tf (A) Tj /F2 12 Tf (A) Tj ET";
        Lines mine;
        for (const auto& line : f.run_lines(c.level)) {
            // A full run applies the other rules as well, so only the lines under test are kept.
            // The search is case-sensitive: "Symbolic TrueType" does not match the "Non-symbolic
            // TrueType" messages.
            if (line.find("/Differences") != std::string::npos || line.find("Symbolic TrueType") != std::string::npos)
                mine.push_back(line);
        }
        EXPECT_EQ(mine, c.expected) << c.level.name();
    }
}

}  // namespace

}  // namespace font_encodings_test
