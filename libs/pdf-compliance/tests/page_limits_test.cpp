// Page boundary sizes and the implementation limits of the page-dimension
// rule: page boxes, numbers in content, name tokens of the file (measured
// after their escapes are decoded), strings, arrays, the root /Kids,
// dictionaries, q nesting and DeviceN colorants.
#include "pdf_compliance/check/page_limits.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folivane_test/pdf_builder.hpp"
#include "located_lines.hpp"
#include "page_tree_doc.hpp"
#include "pdfa_fixture.hpp"

namespace page_limits_test {

namespace {

using pdfa_test::PdfaFixture;
using pdfa_test::TreePage;
using L = pdf_compliance::PdfALevel;
using Findings = std::vector<std::string>;
namespace c = pdf_compliance::check;

// Both checks write to one list, so a MediaBox outside the limits shows up twice: first as "Page
// boundary", then under the box's own name. The expected lists depend on this order of calls.
Findings boundaries(const pdf_syntax::pdf::Pdf& pdf) {
    std::vector<pdf_compliance::ComplianceIssue> issues;
    c::check_page_boundary_sizes(pdf, issues);
    c::check_all_page_boundaries(pdf, issues);
    return pdfa_test::located_lines(issues);
}

// Opens the edited fixture and runs the rule with the part taken from its level, which decides the
// clause: 6.1.12 at part 1 and 6.1.13 at part 2 in the cases below.
Findings limits(const PdfaFixture& f) {
    const auto pdf = f.open();
    // This text is in no expected list, so a document that does not open fails its case even where
    // no finding is expected.
    if (!pdf) return {"does not open"};
    const auto cache = c::ObjectCache::build(*pdf);
    std::vector<pdf_compliance::ComplianceIssue> issues;
    c::check_page_dimensions_with_cache(*pdf, cache, f.level().part(), issues);
    return pdfa_test::located_lines(issues);
}

TEST(PageLimits, BoundarySizes) {
    struct Case {
        std::string_view name;
        std::string pages_entries;
        std::string page_entries;
        Findings found;
    };
    // `pages_entries` go to the page tree node and `page_entries` to the page. 20000 by 2 breaks
    // both limits, so each check reports twice, the minimum first. Both bounds are inclusive: 3
    // and 14400 pass. A box of three numbers, or with a name among them, is passed over. In the
    // last row 14400.5 is printed as 14400 but still exceeds the limit, as the size is compared
    // before it is rounded for the message.
    const Case cases[] = {
        {"[0 0 2 800]",
         "",
         "/MediaBox [0 0 2 800]",
         {"6.1.13 | Page boundary 2.0x800.0 is less than minimum 3 units | page 1",
          "6.1.13 | MediaBox 2.0x800.0 less than 3 units | page 1"}},
        {"[0 0 20000 2]",
         "",
         "/MediaBox [0 0 20000 2]",
         {"6.1.13 | Page boundary 20000.0x2.0 is less than minimum 3 units | page 1",
          "6.1.13 | Page boundary 20000x2 exceeds maximum 14400 units | page 1",
          "6.1.13 | MediaBox 20000.0x2.0 less than 3 units | page 1",
          "6.1.13 | MediaBox 20000x2 exceeds 14400 units | page 1"}},
        {"corners swapped", "", "/MediaBox [612 792 0 0]", {}},
        {"exactly 3 and 14400", "", "/MediaBox [0 0 3 14400]", {}},
        {"inherited",
         "/MediaBox [0 0 2.5 842]",
         "",
         {"6.1.13 | Page boundary 2.5x842.0 is less than minimum 3 units | page 1",
          "6.1.13 | MediaBox 2.5x842.0 less than 3 units | page 1"}},
        {"none anywhere: 612 by 792", "", "", {}},
        {"/CropBox [0 0 1 1]",
         "",
         "/MediaBox [0 0 612 792] /CropBox [0 0 1 1]",
         {"6.1.13 | CropBox 1.0x1.0 less than 3 units | page 1"}},
        {"a CropBox of the parent only", "/CropBox [0 0 1 1]", "/MediaBox [0 0 612 792]", {}},
        {"three numbers, or a name among them",
         "",
         "/MediaBox [0 0 612 792] /TrimBox [0 0 100] /ArtBox [0 0 100 /X]",
         {}},
        {"/BleedBox [0 0 14400 14400] and [0 0 14401 100]",
         "",
         "/MediaBox [0 0 612 792] /BleedBox [0 0 14401 100] /TrimBox [0 0 14400 14400]",
         {"6.1.13 | BleedBox 14401x100 exceeds 14400 units | page 1"}},
        // Whole units, ties to even.
        {"14400.5 by 3.5",
         "",
         "/MediaBox [0 0 14400.5 3.5]",
         {"6.1.13 | Page boundary 14400x4 exceeds maximum 14400 units | page 1",
          "6.1.13 | MediaBox 14400x4 exceeds 14400 units | page 1"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name));
        const auto pdf = pdfa_test::tree_doc({}, k.pages_entries, {TreePage{k.page_entries, ""}});
        // Fatal, because the document is dereferenced on the next line.
        ASSERT_TRUE(pdf);
        EXPECT_EQ(boundaries(*pdf), k.found);
    }
}

// Callers put the separating space into `text`, as in "q ", where the copies must stay apart as
// tokens.
std::string repeated(std::string_view text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
}

TEST(PageLimits, ImplementationLimits) {
    // One byte above the limit of 127. Two edits capture it by reference, so it has to be declared
    // before the table and outlive the loop that runs them.
    const std::string name128(128, 'N');
    struct Case {
        std::string_view name;
        L level;
        std::function<void(PdfaFixture&)> edit;
        Findings found;
    };
    // The first row edits nothing and expects nothing, so what the other rows find comes from
    // their edits. A box from -40000 to 612 is 40612 wide, which gives one finding for the
    // coordinate and one for the size. Of two integers out of range in one stream a single finding
    // is made. A number written with a decimal point is judged as a real, whatever its value.
    const Case cases[] = {
        {"the fixture", L::A2b, [](PdfaFixture&) {}, {}},
        {"coordinates and size",
         L::A2b,
         [](PdfaFixture& f) { f.page.set("MediaBox", "[-40000 0 612 792]"); },
         {"6.1.13 | Absolute real value 40000.0 exceeds maximum 32767.0 | page 1",
          "6.1.13 | Page dimensions 40612x792 exceed maximum 32767.0 | page 1"}},
        {"[0 0 32767 32767]", L::A2b, [](PdfaFixture& f) { f.page.set("MediaBox", "[0 0 32767 32767]"); }, {}},
        {"part 1 tag",
         L::A1b,
         [](PdfaFixture& f) { f.page.set("MediaBox", "[0 0 40000 10]"); },
         {"6.1.12 | Absolute real value 40000.0 exceeds maximum 32767.0 | page 1",
          "6.1.12 | Page dimensions 40000x10 exceed maximum 32767.0 | page 1"}},
        {"the integer bounds pass", L::A2b, [](PdfaFixture& f) { f.content = "2147483647 -2147483648 0 0 re f"; }, {}},
        {"2147483648, then another",
         L::A2b,
         [](PdfaFixture& f) { f.content = "2147483648 -2147483649 0 0 re f"; },
         {"6.1.13 | Content stream contains integer outside ±2147483647 (32-bit signed range) | page 1"}},
        {"3000000000.0 is a real",
         L::A1b,
         [](PdfaFixture& f) { f.content = "3000000000.0 0 0 0 re f"; },
         {"6.1.12 | Content stream contains real value exceeding 32767 or subnormal float | page 1"}},
        {"a form's reals",
         L::A1b,
         [](PdfaFixture& f) {
             // The reals of a form are reported under the form's resource name, apart from those
             // of the page content.
             f.xobjects.set("Fm0", f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "40000.5 0 m"));
         },
         {"6.1.12 | Form XObject Fm0 contains real value exceeding 32767 or subnormal float | page 1"}},
        // After PDF/A-1 a real may have the range of a 32-bit float.
        {"reals beyond 32767 at 2b",
         L::A2b,
         [](PdfaFixture& f) {
             // Both numbers are far above 32767 but well within a 32-bit float, so at part 2
             // neither is reported.
             f.content = "3000000000.0 0 0 0 re f";
             f.xobjects.set("Fm0", f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "40000.5 0 m"));
         },
         {}},
        {"reals beyond a float, or subnormal, at 2b",
         L::A2b,
         [](PdfaFixture& f) {
             // 3.5e38 is above the largest float, about 3.403e38. The form's 1e-39 is below the
             // smallest normal one, about 1.18e-38, and so subnormal. The content has no Do, so
             // the form is examined because the resources list it.
             f.content = "3.5e38 0 0 0 re f";
             f.xobjects.set("Fm0", f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "1e-39 0 m"));
         },
         {"6.1.13 | Content stream contains real value exceeding 3.403e38 or subnormal float | page 1",
          "6.1.13 | Form XObject Fm0 contains real value exceeding 3.403e38 or subnormal float | page 1"}},
        {"a 128-byte name",
         L::A2b,
         [&](PdfaFixture& f) { f.add_object("<< /" + name128 + " 1 >>"); },
         {"6.1.13 | PDF name token exceeds 127 bytes (128 bytes) | -"}},
        {"a 127-byte name", L::A2b, [](PdfaFixture& f) { f.add_object("<< /" + std::string(127, 'N') + " 1 >>"); }, {}},
        // Escapes count one byte each: 60 bytes written with 40 escapes.
        {"60 bytes, 40 of them escaped",
         L::A2b,
         [](PdfaFixture& f) { f.add_object("<< /" + repeated("#41", 40) + std::string(20, 'N') + " 1 >>"); },
         {}},
        {"128 bytes, escaped",
         L::A2b,
         [](PdfaFixture& f) { f.add_object("<< /" + repeated("#20", 100) + std::string(28, 'N') + " 1 >>"); },
         {"6.1.13 | PDF name token exceeds 127 bytes (128 bytes) | -"}},
        {"a # without two hex digits is one byte",
         L::A2b,
         [](PdfaFixture& f) { f.add_object("<< /" + repeated("#G", 64) + " 1 >>"); },
         {"6.1.13 | PDF name token exceeds 127 bytes (128 bytes) | -"}},
        {"inside stream data and strings",
         L::A2b,
         [&](PdfaFixture& f) {
             // The same 128 bytes that are reported as a dictionary key above. In stream data and
             // inside a string they are no name token, so the scan has to pass over both.
             f.add_stream("", "/" + name128);
             f.add_object("(/" + name128 + ")");
         },
         {}},
        {"two long strings: the first one's length",
         L::A2b,
         [](PdfaFixture& f) {
             // Both strings are above 65535 bytes and differ in length by one, which lets the
             // message show that the first is reported and the second adds nothing.
             f.add_object("(" + std::string(70000, 'a') + ")");
             f.add_object("(" + std::string(70001, 'a') + ")");
         },
         {"6.1.13 | String object exceeds 65535 bytes (70000) | -"}},
        {"8191 elements pass", L::A2b, [](PdfaFixture& f) { f.add_object("[" + repeated("0 ", 8191) + "]"); }, {}},
        {"8192 in a dictionary value",
         L::A2b,
         [](PdfaFixture& f) { f.add_object("<< /K [" + repeated("0 ", 8192) + "] >>"); },
         {"6.1.13 | Array object exceeds 8191 elements (8192) | -"}},
        {"4096 keys",
         L::A2b,
         [](PdfaFixture& f) {
             // The keys K0 to K4095 are all different, so the dictionary really has 4096 entries,
             // one above the limit.
             std::string d = "<<";
             for (int i = 0; i < 4096; ++i) d += fmt::format(" /K{} 0", i);
             f.add_object(d + " >>");
         },
         {"6.1.13 | Dictionary object exceeds 4095 entries (4096) | -"}},
        {"29 nested q",
         L::A2b,
         [](PdfaFixture& f) { f.content = repeated("q ", 29) + repeated("Q ", 29); },
         {"6.1.13 | Graphics state nesting depth 29 exceeds maximum 28 | page 1"}},
        {"28 nested q", L::A2b, [](PdfaFixture& f) { f.content = repeated("q ", 28) + repeated("Q ", 28); }, {}},
        // A Q that a delimiter ends restores; q in a string is no operator.
        {"30 saves, each restored by a Q glued to an array",
         L::A2b,
         [](PdfaFixture& f) { f.content = repeated("q 1 w Q[]0 d ", 30); },
         {}},
        {"q in strings and comments",
         L::A2b,
         [](PdfaFixture& f) { f.content = "BT (" + repeated("q ", 29) + ") Tj ET %" + repeated(" q", 29); },
         {}},
        {"29 saves glued to their operands",
         L::A2b,
         [](PdfaFixture& f) { f.content = repeated("q[]0 d ", 29) + repeated("Q ", 29); },
         {"6.1.13 | Graphics state nesting depth 29 exceeds maximum 28 | page 1"}},
        // Each stream the page shows nests on its own: a form drawn at
        // depth 20 that nests 20 deep itself is within the limit, one that
        // nests 29 deep is not, wherever it is drawn from.
        {"29 nested q in a form a form draws, and in an appearance state",
         L::A2b,
         [](PdfaFixture& f) {
             // One level above the limit of 28, and balanced. The same text serves the inner form
             // and the appearance state.
             const std::string deep = repeated("q ", 29) + repeated("Q ", 29);
             // Compressed, so the nesting can be seen only once the stream has been decoded.
             const std::string inner =
                 f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << >> /Filter /FlateDecode",
                              folivane_test::flate(deep));
             // The page, this form and the inner form nest 20, 20 and 29 deep. Counted through,
             // this form would reach 40 and the inner one 69. The expected list has no finding for
             // the page or Fm0 and gives 29 for In, so the count starts at zero in each stream.
             f.xobjects.set("Fm0", f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << "
                                                "/XObject << /In " +
                                                    inner + " >> >>",
                                                repeated("q ", 20) + "/In Do" + repeated(" Q", 20)));
             f.content = repeated("q ", 20) + "/Fm0 Do" + repeated(" Q", 20);
             // The state is found through the /N dictionary, and its name becomes part of the
             // location.
             f.add_annotation(
                 "<< /Type /Annot /Subtype /Widget /FT /Btn /T (b) /Rect [0 0 10 10] /F 4 /AS /Off "
                 "/AP << /N << /Off " +
                 f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", deep) + " >> >> >>");
         },
         {"6.1.13 | Graphics state nesting depth 29 exceeds maximum 28 | page 1 form In",
          "6.1.13 | Graphics state nesting depth 29 exceeds maximum 28 | page 1 annotation 1 AP/N state Off"}},
        {"9 DeviceN colorants at 1b",
         L::A1b,
         [](PdfaFixture& f) {
             // The same name nine times: the entries of the array are counted, not the different
             // names.
             f.color_spaces.set("CS0", "[/DeviceN [" + repeated("/S ", 9) + "] /DeviceCMYK " +
                                           f.add_object("<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>") +
                                           "]");
         },
         {"6.1.12 | DeviceN has 9 components (max 8) | page 1"}},
        {"33 at 2b, 32 pass",
         L::A2b,
         [](PdfaFixture& f) {
             // The limit is 32 after part 1 and inclusive, so CS1 gives nothing. A plain 0 stands
             // where the tint function belongs, which does not keep the colorants from being
             // counted.
             f.color_spaces.set("CS0", "[/DeviceN [" + repeated("/S ", 33) + "] /DeviceCMYK 0]");
             f.color_spaces.set("CS1", "[/DeviceN [" + repeated("/S ", 32) + "] /DeviceCMYK 0]");
         },
         {"6.1.13 | DeviceN has 33 components (max 32) | page 1"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name));
        // A new fixture for each case, so no edit carries over. The edit must come before
        // limits(), which opens the document from the fixture's state at that moment.
        PdfaFixture f(k.level);
        k.edit(f);
        EXPECT_EQ(limits(f), k.found);
    }
}

TEST(PageLimits, RootKids) {
    // One page above the limit of 8191, each with a box whose size gives no finding of its own.
    std::vector<TreePage> pages(8192, TreePage{"/MediaBox [0 0 10 10]", ""});
    const auto pdf = pdfa_test::tree_doc({}, "", pages);
    ASSERT_TRUE(pdf);
    std::vector<pdf_compliance::ComplianceIssue> issues;
    // The cache is a temporary that lives until the end of this statement, long enough for the
    // call that reads it.
    c::check_page_dimensions_with_cache(*pdf, c::ObjectCache::build(*pdf), 2, issues);
    // The /Kids array is a dictionary value of a cached object too.
    EXPECT_EQ(pdfa_test::located_lines(issues),
              (Findings{"6.1.13 | Array object exceeds 8191 elements (8192) | -",
                        "6.1.13 | Pages /Kids array exceeds 8191 elements (8192) | -"}));
}

TEST(PageLimits, NameScanIsOnePassOverTheFile) {
    // The result is the length of the name in bytes without its slash, not its position.
    EXPECT_EQ(c::first_long_name_token("/" + std::string(128, 'a')), 128u);
    // A space between "stream" and the end of line still opens a stream. The scan goes on after
    // "endstream", where /x is too short to report.
    EXPECT_EQ(c::first_long_name_token("stream \r\n/" + std::string(200, 'a') + " endstream\n/x"), std::nullopt);
    // An "endstream" at the very end ends nothing.
    EXPECT_EQ(c::first_long_name_token("stream\n/" + std::string(200, 'a') + "endstream"), std::nullopt);
    // The escaped parenthesis does not close the string, so the long run after it is still text.
    EXPECT_EQ(c::first_long_name_token("(a \\) /" + std::string(200, 'a') + ")"), std::nullopt);
    // The inner pair is part of the string, which ends after c. The name that follows is ended by
    // the next opening parenthesis, giving 130, and that last string need not be closed.
    EXPECT_EQ(c::first_long_name_token("(a (b) c) /" + std::string(130, 'a') + "(x"), 130u);
    // "stream" not followed by an end of line opens no stream.
    EXPECT_EQ(c::first_long_name_token("streamx /" + std::string(129, 'a')), 129u);
}

}  // namespace

}  // namespace page_limits_test
