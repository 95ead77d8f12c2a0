// The CMap rules of composite fonts: embedding by part, the /WMode and
// /UseCMap of embedded CMaps, and both CIDSystemInfo comparisons, with the
// character collections of predefined CMaps taken from the bundle.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "font_docs.hpp"
#include "pdf_compliance/check/cids.hpp"
#include "pdf_compliance/check/cmaps.hpp"
#include "pdf_compliance/check/font_encodings.hpp"
#include "pdf_compliance/check/font_rule_walks.hpp"
#include "pdf_compliance/check/font_walker.hpp"
#include "pdf_font/cmap.hpp"
#include "pdfa_fixture.hpp"
#include "rule_tests.hpp"

namespace cmaps_test {

namespace {

using font_test::FontDoc;
using pdfa_test::Issues;
using pdfa_test::Lines;
using pdfa_test::PdfaFixture;
using pdfa_test::PdfALevel;

// A Type0 font F1 shown on one page. `encoding` is the /Encoding value as
// PDF text; "stream:<dict>|<data>" makes it an embedded CMap stream.
// `descendants` is the /DescendantFonts array's inside, where "{map}"
// stands for a reference to a /CIDToGIDMap stream.
struct Type0Doc {
    // The one document under construction: the CMap stream, the map stream, the font and the page
    // all go into it, so the references stay valid among them. A test may put objects of its own
    // in here before calling open().
    FontDoc doc;
    // Text without the "stream:" prefix goes back as it is, such as "/Identity-H". Otherwise the
    // seven prefix characters are dropped and the first '|' parts dictionary from data, so
    // "stream:/Type /CMap /WMode 1|/WMode 0 pop" gives the dictionary entries "/Type /CMap /WMode
    // 1" and the data "/WMode 0 pop". The bar has to be there, and the dictionary text can't hold
    // one itself; the data can.
    std::string encoding_value(const std::string& encoding) {
        if (!encoding.starts_with("stream:")) return encoding;
        const auto bar = encoding.find('|');
        return doc.stream(encoding.substr(7, bar - 7), encoding.substr(bar + 1));
    }
    // Takes `descendants` by value because the placeholder is replaced in place. The result can be
    // empty, so callers test it before use.
    std::optional<pdf_syntax::pdf::Pdf> open(const std::string& encoding, std::string descendants) {
        // Only the first "{map}" is replaced, 5 being its length. A /CIDToGIDMap stream holds two
        // bytes per CID, so four zero bytes map CIDs 0 and 1 to glyph 0.
        if (const auto at = descendants.find("{map}"); at != std::string::npos)
            descendants.replace(at, 5, doc.stream("", std::string(4, '\0')));
        // The embedded CMap, if there is one, is added while the arguments are evaluated, before
        // the font that refers to it.
        const std::string font =
            doc.object(fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding {} "
                                   "/DescendantFonts [{}] >>",
                                   encoding_value(encoding), descendants));
        // The resource name F1 given here is the one the expected findings quote.
        doc.page("BT /F1 12 Tf <0001> Tj ET", "<< /Font << /F1 " + font + " >> >>");
        return doc.open();
    }
};

// The default descendant of the helpers below. Its Supplement of 6 matters: the Supplement cases
// set CMaps of 5 and 6 against it.
constexpr const char* JAPAN1 =
    "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /X /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) "
    "/Supplement 6 >> >>";

// A CIDFont with a collection of the caller's choice; `extra` is further dictionary text, such as
// a /CIDToGIDMap entry.
std::string cid_font(std::string_view registry, std::string_view ordering, int supplement,
                     std::string_view extra = "") {
    return fmt::format(
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /X /CIDSystemInfo << /Registry ({}) /Ordering ({}) "
        "/Supplement {} >> {} >>",
        registry, ordering, supplement, extra);
}

// Gives the "stream:" form that Type0Doc::encoding_value() takes apart, so none of the dictionary
// arguments may hold a '|'. The default program has no CIDSystemInfo of its own; the collection
// stands in the stream dictionary alone.
std::string embedded(std::string_view registry, std::string_view ordering, int supplement, std::string_view extra = "",
                     std::string_view program = "begincmap endcmap") {
    return fmt::format(
        "stream:/Type /CMap /CMapName /Custom /CIDSystemInfo << /Registry ({}) /Ordering ({}) "
        "/Supplement {} >> {}|{}",
        registry, ordering, supplement, extra, program);
}

// Builds a fresh document for one check and returns its findings as text lines. A document that
// does not open gives a line of its own instead of an empty list, since otherwise every case that
// expects no finding would pass without the check having run.
template <class Check>
Lines type0_lines(const std::string& encoding, const std::string& descendants, Check&& check) {
    Type0Doc t;
    const auto pdf = t.open(encoding, descendants);
    if (!pdf) return {"does not open"};
    Issues issues;
    check(*pdf, issues);
    return pdfa_test::lines_of(issues);
}

// `part` is the number of the PDF/A part, which decides whether a predefined CMap may stay outside
// the file.
Lines embedding_lines(const std::string& encoding, std::uint8_t part, const std::string& descendants = JAPAN1) {
    return type0_lines(encoding, descendants, [part](const auto& pdf, Issues& issues) {
        pdf_compliance::check::check_cmap_embedding(pdf, part, issues);
    });
}

// The wider comparison: it also looks at CMaps given by name and at the Supplement.
Lines compat_lines(const std::string& encoding, const std::string& descendants = JAPAN1) {
    return type0_lines(encoding, descendants, [](const auto& pdf, Issues& issues) {
        pdf_compliance::check::check_cidsysteminfo_compat(pdf, issues);
    });
}

// The narrower comparison: the cases below expect it to report on embedded CMaps only, and on
// Registry and Ordering but not on Supplement.
Lines consistency_lines(const std::string& encoding, const std::string& descendants = JAPAN1) {
    return type0_lines(encoding, descendants, [](const auto& pdf, Issues& issues) {
        pdf_compliance::check::check_cidsystem_info_consistency(pdf, issues);
    });
}

// The whole line as the line helpers give it, the clause in front of the message, for a font whose
// /Encoding is a name.
std::string must_embed(std::string_view name) {
    return fmt::format("6.3.3.3 Type0 font F1 uses non-standard CMap {} that must be embedded", name);
}

// The vectors are compared element by element, so the shorter table must keep the order of the
// full one as well as its names. Adding a name to one table and not to the other fails here.
TEST(Cmaps, StandardNamesAreTheTableOfPredefinedCmaps) {
    const auto& all = pdf_font::cmap::PREDEFINED_CMAP_NAMES;
    std::vector<std::string_view> expected;
    for (const auto name : all) {
        // Both ends of the name are tested: "UniJIS-UCS2-H" also holds "UCS2" but is a real
        // encoding and has to stay.
        if (!(name.starts_with("Adobe-") && name.ends_with("-UCS2"))) expected.push_back(name);
    }
    const auto& standard = pdf_font::cmap::STANDARD_PREDEFINED_CMAP_NAMES;
    EXPECT_EQ(std::vector<std::string_view>(standard.begin(), standard.end()), expected);
    // Fixes the number of names left out, so a further CID-to-Unicode map in the full table is
    // noticed even when the two lists still agree.
    EXPECT_EQ(all.size() - standard.size(), 4u);
}

// A name like "V" or "GBK-EUC-H" says nothing of its collection, so the answer has to come from
// the CMap data. Splitting serves unknown names only: "Foo-Bar" gives Foo and Bar, while "Foo" has
// no second part and gives nothing. "Identity-H" would split too, but must give nothing, since it
// fits any collection.
TEST(Cmaps, NamedCollections) {
    struct Case {
        const char* name;
        const char* registry;  // nullptr: none
        const char* ordering;
    };
    const Case cases[] = {
        {"UniJIS-UCS2-H", "Adobe", "Japan1"},
        {"V", "Adobe", "Japan1"},
        {"UniKS-UTF16-V", "Adobe", "Korea1"},
        {"GBK-EUC-H", "Adobe", "GB1"},
        {"ETen-B5-H", "Adobe", "CNS1"},
        // The CID-to-Unicode maps declare a collection of their own.
        {"Adobe-Japan1-UCS2", "Adobe", "Adobe_Japan1_UCS2"},
        // Names outside the bundle are split.
        {"Adobe-Japan1-6", "Adobe", "Japan1"},
        {"Adobe-Korea1-2", "Adobe", "Korea1"},
        {"Foo-Bar", "Foo", "Bar"},
        {"Identity-H", nullptr, nullptr},
        {"Foo", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const auto got = pdf_compliance::check::named_cmap_collection(c.name);
        // A null registry means that no collection may be found; the case ends here, before the
        // null pointers reach a comparison.
        if (!c.registry) {
            EXPECT_FALSE(got) << c.name;
            continue;
        }
        // Stops the test on an empty result, which the next lines would otherwise dereference.
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(got->registry, c.registry) << c.name;
        EXPECT_EQ(got->ordering, c.ordering) << c.name;
    }
}

// Each case runs the same document under different parts, so the difference between the lists is
// due to the part number alone.
TEST(Cmaps, EmbeddingByPart) {
    struct Case {
        const char* what;
        std::string encoding;
        Lines part1, part2;  // part 4 as part 2
    };
    const std::string use_h_ref = "stream:/Type /CMap /UseCMap 90 0 R|begincmap endcmap";
    // Part 1 accepts only the Identity CMaps by name, both as /Encoding and as /UseCMap; the later
    // parts accept the predefined ones too. The /WMode cases compare the dictionary with the
    // program: in "WMode\t\r\n+1\fdef" tabs, line ends and a form feed all separate, and +1 reads
    // as 1, which differs from the dictionary's 0. With "/WMode 1.0 def /WMode 0 def" nothing is
    // reported, so the integer after the real is not taken in its place. A value that is not
    // followed by "def" doesn't count.
    const Case cases[] = {
        {"Identity-H", "/Identity-H", {}, {}},
        {"Identity-V", "/Identity-V", {}, {}},
        {"a predefined CMap", "/UniJIS-UCS2-H", {must_embed("UniJIS-UCS2-H")}, {}},
        {"no such predefined CMap", "/Adobe-Korea1-2", {must_embed("Adobe-Korea1-2")}, {must_embed("Adobe-Korea1-2")}},
        {"a CID-to-Unicode map is no encoding",
         "/Adobe-Japan1-UCS2",
         {must_embed("Adobe-Japan1-UCS2")},
         {must_embed("Adobe-Japan1-UCS2")}},
        {"case matters", "/identity-h", {must_embed("identity-h")}, {must_embed("identity-h")}},
        {"/UseCMap of a predefined CMap",
         "stream:/Type /CMap /UseCMap /H|begincmap endcmap",
         {"6.3.3.3 Font F1 CMap /UseCMap references non-standard CMap /H"},
         {}},
        {"/UseCMap /UniGB-UCS2-H",
         "stream:/Type /CMap /UseCMap /UniGB-UCS2-H|x",
         {"6.3.3.3 Font F1 CMap /UseCMap references non-standard CMap /UniGB-UCS2-H"},
         {}},
        {"/UseCMap /Identity-H", "stream:/Type /CMap /UseCMap /Identity-H|x", {}, {}},
        {"/UseCMap of an unknown name",
         "stream:/Type /CMap /UseCMap /Mine|x",
         {"6.3.3.3 Font F1 CMap /UseCMap references non-standard CMap /Mine"},
         {"6.3.3.3 Font F1 CMap /UseCMap references non-standard CMap /Mine"}},
        {"/WMode disagrees",
         "stream:/Type /CMap /WMode 1|/CMapName /X def\n/WMode 0 def begincmap",
         {"6.3.3.3 Font F1 embedded CMap /WMode mismatch: dict=1 stream=0"},
         {"6.3.3.3 Font F1 embedded CMap /WMode mismatch: dict=1 stream=0"}},
        {"/WMode written without slash, white space of any kind",
         "stream:/Type /CMap /WMode 0|WMode\t\r\n+1\fdef",
         {"6.3.3.3 Font F1 embedded CMap /WMode mismatch: dict=0 stream=1"},
         {"6.3.3.3 Font F1 embedded CMap /WMode mismatch: dict=0 stream=1"}},
        {"/WMode agrees", "stream:/Type /CMap /WMode 1|/WMode 1 def", {}, {}},
        {"a real in the program is not compared", "stream:/Type /CMap /WMode 1|/WMode 1.0 def /WMode 0 def", {}, {}},
        {"no /WMode in the dictionary", "stream:/Type /CMap|/WMode 1 def", {}, {}},
        {"no triple", "stream:/Type /CMap /WMode 1|/WMode 0 pop", {}, {}},
        {"not UTF-8", "stream:/Type /CMap /WMode 1|\xFF /WMode 0 def", {}, {}},
    };
    // Part 4 is held to the list of part 2, so a rule that treats the two differently needs a list
    // of its own in Case.
    for (const Case& c : cases) {
        EXPECT_EQ(embedding_lines(c.encoding, 1), c.part1) << c.what;
        EXPECT_EQ(embedding_lines(c.encoding, 2), c.part2) << c.what;
        EXPECT_EQ(embedding_lines(c.encoding, 4), c.part2) << c.what;
    }
}

// When /UseCMap is a reference, the name judged is the /CMapName of the stream it leads to. The
// message then shows it without a slash, "CMap H", where a direct name gives "CMap /H". A stream
// without /CMapName and a plain dictionary that is no stream are passed over in silence, even in
// part 1.
TEST(Cmaps, UseCMapByReferenceNamesItsCMapName) {
    struct Case {
        const char* used;  // the referenced object
        Lines part1, part2;
    };
    const Case cases[] = {
        {"<< /Type /CMap /CMapName /H /Length 1 >>\nstream\nx\nendstream",
         {"6.3.3.3 Font F1 CMap /UseCMap references non-standard CMap H"},
         {}},
        {"<< /Type /CMap /CMapName /Mine /Length 1 >>\nstream\nx\nendstream",
         {"6.3.3.3 Font F1 CMap /UseCMap references non-standard CMap Mine"},
         {"6.3.3.3 Font F1 CMap /UseCMap references non-standard CMap Mine"}},
        {"<< /Type /CMap /Length 1 >>\nstream\nx\nendstream", {}, {}},
        {"<< /CMapName /Mine >>", {}, {}},
    };
    for (const Case& c : cases) {
        for (const std::uint8_t part : {1, 2}) {
            // A new document for each part, because open() adds the font and the page to it.
            Type0Doc t;
            // Has to be added to the same document before open(): the reference it returns is
            // written into the CMap dictionary as text.
            const std::string used = t.doc.object(c.used);
            const auto pdf = t.open("stream:/Type /CMap /UseCMap " + used + "|x", JAPAN1);
            ASSERT_TRUE(pdf);
            Issues issues;
            pdf_compliance::check::check_cmap_embedding(*pdf, part, issues);
            EXPECT_EQ(pdfa_test::lines_of(issues), part == 1 ? c.part1 : c.part2) << c.used;
        }
    }
}

// Runs both comparisons on the same input, to show where they differ. The wider one names the
// CMap's value first and reports Ordering before Registry; the narrower one names the CIDFont's
// first and reports Registry before Ordering.
TEST(Cmaps, CidSystemInfoComparisons) {
    const std::string unverifiable = "6.2.10.3.1 Font F1 uses non-embedded CMap '{}'; CIDSystemInfo cannot be verified";
    const std::string ordering = "6.2.10.3.1 CIDSystemInfo Ordering mismatch: CMap='{}', CIDFont='{}' in font F1";
    const std::string registry = "6.2.10.3.1 CIDSystemInfo Registry mismatch: CMap='{}', CIDFont='{}' in font F1";
    // The forms are ordinary strings, known only at run time, so fmt::runtime is needed to get
    // past the compile-time check of format strings.
    const auto f = [](const std::string& form, auto... args) { return fmt::format(fmt::runtime(form), args...); };
    struct Case {
        const char* what;
        std::string encoding;
        std::string descendants;
        Lines compat, consistency;
    };
    // The embedded CMaps of another ordering have Supplement 7, above the 6 of JAPAN1, so no
    // Supplement finding mixes with theirs; only a CIDFont above its CMap is reported, as 6 over
    // 5. "/Adobe-Korea1-2" gives two lines, since the name can't be verified but still splits into
    // a collection to compare, while "/Mine" gives the first line only. A leading 5 in the array
    // silences both checks even though a CIDFont follows it.
    const Case cases[] = {
        {"Identity-H over anything", "/Identity-H", cid_font("Foo", "Bar", 0), {}, {}},
        {"a predefined CMap of the CIDFont's collection", "/UniJIS-UCS2-H", JAPAN1, {}, {}},
        {"a predefined CMap of another collection", "/UniGB-UCS2-H", JAPAN1, {f(ordering, "GB1", "Japan1")}, {}},
        {"a predefined CMap over another registry",
         "/H",
         cid_font("Mine", "Japan1", 0),
         {f(registry, "Adobe", "Mine")},
         {}},
        {"a name outside the predefined ones",
         "/Adobe-Korea1-2",
         JAPAN1,
         {f(unverifiable, "Adobe-Korea1-2"), f(ordering, "Korea1", "Japan1")},
         {}},
        {"a name of one part", "/Mine", JAPAN1, {f(unverifiable, "Mine")}, {}},
        {"an embedded CMap of another ordering",
         embedded("Adobe", "GB1", 7),
         JAPAN1,
         {f(ordering, "GB1", "Japan1")},
         {"6.2.10.3.1 Font F1: CIDFont Ordering (Japan1) != CMap Ordering (GB1)"}},
        {"both differ: the orders of the two checks",
         embedded("Mine", "GB1", 7),
         JAPAN1,
         {f(ordering, "GB1", "Japan1"), f(registry, "Mine", "Adobe")},
         {"6.2.10.3.1 Font F1: CIDFont Registry (Adobe) != CMap Registry (Mine)",
          "6.2.10.3.1 Font F1: CIDFont Ordering (Japan1) != CMap Ordering (GB1)"}},
        {"a CIDFont with a /CIDToGIDMap stream is compared only by the narrower check",
         embedded("Adobe", "GB1", 7),
         cid_font("Adobe", "Japan1", 0, "/CIDToGIDMap {map}"),
         {},
         {"6.2.10.3.1 Font F1: CIDFont Ordering (Japan1) != CMap Ordering (GB1)"}},
        {"a greater Supplement",
         embedded("Adobe", "Japan1", 5),
         JAPAN1,
         {"6.2.10.3.1 CIDFont Supplement (6) > CMap Supplement (5) for font F1"},
         {}},
        {"an equal Supplement", embedded("Adobe", "Japan1", 6), JAPAN1, {}, {}},
        {"a CIDFont without CIDSystemInfo", "/Mine", "<< /Type /Font /Subtype /CIDFontType0 >>", {}, {}},
        {"a first element that is no dictionary", embedded("Adobe", "GB1", 7), "5 " + std::string(JAPAN1), {}, {}},
        {"every CIDFont is compared",
         embedded("Adobe", "GB1", 7),
         std::string(JAPAN1) + " " + cid_font("Adobe", "CNS1", 0),
         {f(ordering, "GB1", "Japan1"), f(ordering, "GB1", "CNS1")},
         {"6.2.10.3.1 Font F1: CIDFont Ordering (Japan1) != CMap Ordering (GB1)",
          "6.2.10.3.1 Font F1: CIDFont Ordering (CNS1) != CMap Ordering (GB1)"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compat_lines(c.encoding, c.descendants), c.compat) << c.what;
        EXPECT_EQ(consistency_lines(c.encoding, c.descendants), c.consistency) << c.what;
    }
}

// One mismatched font on one page gives one finding from each check, and both must say where the
// font is used.
TEST(Cmaps, CidSystemInfoFindingsCarryThePage) {
    Type0Doc t;
    const auto pdf = t.open(embedded("Adobe", "GB1", 7), JAPAN1);
    ASSERT_TRUE(pdf);
    Issues issues;
    // Both checks append to the same list, so index 0 is the narrower check's finding and index 1
    // the wider one's.
    pdf_compliance::check::check_cidsystem_info_consistency(*pdf, issues);
    pdf_compliance::check::check_cidsysteminfo_compat(*pdf, issues);
    // Must stop the test on another size, because the next lines index into the list.
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].location, "page 1");
    EXPECT_EQ(issues[1].location, "page 1");
}

// The whole run on a valid document of each part with a Japanese font
// under a predefined CMap: PDF/A-1 wants the CMap embedded, the later parts
// do not, and no part finds the collections at odds.
TEST(Cmaps, PredefinedCMapThroughTheRun) {
    struct Case {
        PdfALevel level;
        Lines expected;
    };
    const Case cases[] = {
        {PdfALevel::A1b, {"6.3.3.3 Type0 font F1 uses non-standard CMap UniJIS-UCS2-H that must be embedded"}},
        {PdfALevel::A2b, {}},
        {PdfALevel::A4, {}},
    };
    for (const Case& c : cases) {
        // The fixture is built for the level it is then validated at, so the other requirements of
        // that level don't depend on the case.
        PdfaFixture f(c.level);
        const std::string cid = f.add_object(JAPAN1);
        f.add_font("F1", "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /UniJIS-UCS2-H /DescendantFonts [" +
                             cid + "] >>");
        f.content = "BT /F1 12 Tf <3042> Tj ET";
        Lines cmap_lines;
        // The full run can report other things as well, so the lines are filtered and not compared
        // as a whole.
        for (const auto& line : f.run_lines(c.level)) {
            // The ToUnicode rules of part 4 judge the font too; only these
            // rules' lines count here.
            if (line.find("ToUnicode") != std::string::npos) continue;
            // Either word marks a line of these rules. An empty result therefore means that no
            // CMap or CIDSystemInfo finding came up, not that the run had no findings.
            if (line.find("CMap") != std::string::npos || line.find("CIDSystemInfo") != std::string::npos)
                cmap_lines.push_back(line);
        }
        EXPECT_EQ(cmap_lines, c.expected) << c.level.name();
    }
}

}  // namespace

}  // namespace cmaps_test

namespace cmaps_test {

namespace {

// One walk for several rules gives the report of one walk per rule.
TEST(Cmaps, SharedWalksGiveTheFindingsOfSeparateWalks) {
    // The fonts are chosen to break many rules at once, since a comparison of two reports proves
    // little where few findings arise.
    FontDoc doc;
    const std::string japan = doc.object(JAPAN1);
    // The map name is written in lower case, which makes it another name than /Identity, as PDF
    // names are case-sensitive.
    const std::string type2 = doc.object(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDToGIDMap /identity /CIDSystemInfo << "
        "/Registry (Adobe) /Ordering (GB1) /Supplement 0 >> >>");
    // CNS1 agrees with neither descendant of F2, Japan1 or GB1, and /UseCMap /H is a finding in
    // part 1 but not later, so the report also changes with the part.
    const std::string cmap = doc.stream(
        "/Type /CMap /UseCMap /H /CIDSystemInfo << /Registry (Adobe) /Ordering (CNS1) /Supplement 0 >>", "x");
    const std::string fonts = fmt::format(
        "<< /Font << /F1 << /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /UniGB-UCS2-H /DescendantFonts [{}] "
        ">> /F2 << /Type /Font /Subtype /Type0 /BaseFont /X /Encoding {} /DescendantFonts [{} {}] >> /F3 << /Type "
        "/Font /Subtype /TrueType /BaseFont /X /FontDescriptor << /Flags 4 >> /Encoding /WinAnsiEncoding >> /F4 << "
        "/Type /Font /Subtype /Type1 /BaseFont /X /Encoding << /BaseEncoding /StandardEncoding /Differences [1 /f_i] "
        ">> >> >> >>",
        japan, cmap, japan, type2);
    const std::string content = "BT /F1 9 Tf <01> Tj /F2 9 Tf <01> Tj /F3 9 Tf (a) Tj /F4 9 Tf (a) Tj ET";
    // Two pages with the same fonts, so that the comparison covers findings on more than one page
    // and their locations.
    doc.page(content, fonts);
    doc.page(content, fonts);
    const auto pdf = doc.open();
    ASSERT_TRUE(pdf);
    for (const std::uint8_t part : {1, 2, 4}) {
        // New lists for each part; findings carried over from the part before would blur the
        // comparison.
        Issues separate, shared;
        // The rules one at a time, each with its own walk. This is the reference report that the
        // combined calls below must match.
        pdf_compliance::check::check_cidsystem_info_consistency(*pdf, separate);
        pdf_compliance::check::check_font_base_encoding(*pdf, separate);
        pdf_compliance::check::check_symbolic_truetype_encoding(*pdf, separate);
        pdf_compliance::check::check_cidtogidmap_identity(*pdf, separate);
        pdf_compliance::check::check_cmap_embedding(*pdf, part, separate);
        pdf_compliance::check::check_cidsysteminfo_compat(*pdf, separate);
        // The same rules through the two combined entry points. A rule added to one of them also
        // needs its separate call above, or the reports part.
        pdf_compliance::check::check_cidsystem_info_and_base_encoding(*pdf, shared);
        pdf_compliance::check::check_truetype_cid_and_cmap_rules(*pdf, part, shared);
        // Two empty reports would agree as well; the lower bound makes sure that the fonts really
        // do set the rules off.
        EXPECT_GE(separate.size(), 20u) << int(part);
        EXPECT_EQ(pdfa_test::located_lines_of(shared), pdfa_test::located_lines_of(separate)) << int(part);
    }
}

}  // namespace

}  // namespace cmaps_test
