// The rules the run carries itself, each through a whole run on a
// PdfaFixture document changed in one place: output intents, annotation
// types and actions, device colour spaces without an intent, string lengths
// in page content, the page boxes the pages use, marking, and embedded and
// associated files by part.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "pdf_compliance/pdfa/validate.hpp"
#include "pdfa/run_rules.hpp"
#include "pdfa_fixture.hpp"
#include "rule_tests.hpp"

namespace run_rules_test {

namespace {

using pdfa_test::Lines;
using pdfa_test::PdfaFixture;
using L = pdf_compliance::PdfALevel;

// The run's findings whose message contains `needle`, as
// "E|W rule | message | location" lines.
Lines findings(const PdfaFixture& f, L level, std::string_view needle) {
    // A document that does not open yields a line no case expects, so a fixture broken by its
    // change fails its case, even one that expects no findings.
    const auto pdf = f.open();
    if (!pdf) return {"does not open"};
    Lines out;
    for (const auto& issue : pdf_compliance::pdfa::validate(*pdf, level).issues) {
        // The match is case-sensitive and drops the other findings of the run. An empty expected
        // list therefore says only that no message holds the needle, not that the document is
        // compliant.
        if (issue.message.find(needle) == std::string::npos) continue;
        // Severities other than Error print as W, so a rule that changes from error to warning
        // fails its case although its text stays the same.
        out.push_back(fmt::format("{} {} | {} | {}", issue.severity == pdf_compliance::Severity::Error ? 'E' : 'W',
                                  issue.rule, issue.message, issue.location.value_or("-")));
    }
    return out;
}

// Packs `data` as one zlib stream, with header and checksum. `size` goes in as the worst-case room
// from compressBound and comes back as the bytes written, so the string is cut to it; without the
// resize, zero bytes would trail the stream and its length could not serve as the expected count.
std::string deflated(const std::string& data) {
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size());
    out.resize(size);
    return out;
}

// One row of a table: `change` edits a new fixture of `level` before it is opened, and `expected`
// must equal the filtered findings in full, in order and in number.
struct Case {
    std::string name;
    L level;
    std::function<void(PdfaFixture&)> change;
    std::string needle;
    Lines expected;
};

// Runs the rows one after the other. EXPECT_EQ lets the later rows run after a failure, and the
// trace puts the row's name into the failure message.
void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own fixture, so objects and entries added by one change cannot reach
        // the next or shift its object numbers.
        PdfaFixture f(c.level);
        c.change(f);
        EXPECT_EQ(findings(f, c.level, c.needle), c.expected);
    }
}

// Needles are the part of a message that the rows have in common; the full wording stands in the
// expected lines.
const std::string TWO_INTENTS = "OutputIntents array has more than one entry";
const std::string NO_PROFILE = "OutputIntent has no valid DestOutputProfile";

// Adds the fixture's intent once more as an object of its own and lists both. The literal 6 0 R
// depends on the fixture's object numbering, so renumbering there breaks the rows that use this.
void second_intent(PdfaFixture& f) {
    const std::string again = f.add_object(f.output_intent.dict());
    f.catalog.set("OutputIntents", "[6 0 R " + again + "]");
}

TEST(RunRules, OutputIntents) {
    const std::string two =
        "E 6.2.2 | OutputIntents array has more than one entry with S=GTS_PDFA1 (at most one allowed) | -";
    // The unchanged fixture is searched for "OutputIntent", which is a prefix of both messages
    // tested below, so that row rules out both at once. The last row shows that a missing array
    // does not bring up the message about too many entries.
    run_cases({
        {"one intent at 2b", L::A2b, [](PdfaFixture&) {}, "OutputIntent", {}},
        {"two GTS_PDFA1 intents at 2b", L::A2b, second_intent, TWO_INTENTS, {two}},
        {"two GTS_PDFA1 intents at 4", L::A4, second_intent, TWO_INTENTS, {}},
        {"an intent without a profile at 2b",
         L::A2b,
         [](PdfaFixture& f) { f.output_intent.set("DestOutputProfile", "null"); },
         NO_PROFILE,
         {"E 6.2.2 | GTS_PDFA1 OutputIntent has no valid DestOutputProfile | -"}},
        {"no intent at 2b",
         L::A2b,
         [](PdfaFixture& f) { f.catalog.erase("OutputIntents"); },
         "OutputIntents array",
         {}},
    });
}

TEST(RunRules, AnnotationTypesAndActions) {
    const std::string aa = "/AA << /PO << /S /GoTo /D [0 /Fit] >> >>";
    // Adds two annotations that both break the rule, while the row expects a single finding: this
    // one is given once for the document, without a location.
    const auto text_with_aa = [aa](PdfaFixture& f) {
        for (int i = 0; i < 2; ++i) {
            f.add_annotation("<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /F 4 " + aa + " >>");
        }
    };
    // The needle of the first two rows names PDF/A-1, so the empty result at 2b shows only that
    // this message is absent there, not that Movie is allowed.
    run_cases({
        {"Movie and 3D at 1b",
         L::A1b,
         [](PdfaFixture& f) {
             // Unlike the /AA finding, this one comes once for each annotation, with its page, in
             // the order they are added.
             f.add_annotation("<< /Type /Annot /Subtype /Movie /Rect [0 0 9 9] /F 4 >>");
             f.add_annotation("<< /Type /Annot /Subtype /3D /Rect [0 0 9 9] /F 4 >>");
         },
         "not permitted in PDF/A-1",
         {"E 6.5.2 | Annotation type Movie not permitted in PDF/A-1 | page 1",
          "E 6.5.2 | Annotation type 3D not permitted in PDF/A-1 | page 1"}},
        {"Movie at 2b",
         L::A2b,
         [](PdfaFixture& f) { f.add_annotation("<< /Type /Annot /Subtype /Movie /Rect [0 0 9 9] /F 4 >>"); },
         "not permitted in PDF/A-1",
         {}},
        {"two non-widgets with /AA",
         L::A2b,
         text_with_aa,
         "Non-widget",
         {"E 6.5.2 | Non-widget annotation has /AA entry (forbidden in PDF/A) | -"}},
        {"a widget with /AA",
         L::A2b,
         [aa](PdfaFixture& f) {
             // The entry is the same as in the row before and only the subtype differs, so the
             // empty result rests on /Widget alone.
             f.add_annotation("<< /Type /Annot /Subtype /Widget /Rect [0 0 9 9] /F 4 " + aa + " >>");
         },
         "Non-widget",
         {}},
        {"an /AA that is no dictionary",
         L::A2b,
         [](PdfaFixture& f) { f.add_annotation("<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /F 4 /AA 5 >>"); },
         "Non-widget",
         {}},
    });
}

TEST(RunRules, DeviceSpacesWithoutIntent) {
    const auto two_rgb = [](PdfaFixture& f) {
        // CS0 names the device space directly, CS1 reaches it through a reference, and CS2 is
        // ICC-based and must not count. Two warnings are expected: one for each resource name, not
        // one for each distinct space, with the reference resolved.
        f.color_spaces.set("CS0", "/DeviceRGB");
        f.color_spaces.set("CS1", f.add_object("/DeviceRGB"));
        f.color_spaces.set("CS2", "[/ICCBased 7 0 R]");
    };
    const std::string warning = "W 6.2.3 | Device-dependent color space DeviceRGB on page 1 without output intent | -";
    run_cases({
        {"two names for DeviceRGB, no intent",
         L::A2b,
         [two_rgb](PdfaFixture& f) {
             two_rgb(f);
             f.catalog.erase("OutputIntents");
         },
         "Device-dependent color space",
         {warning, warning}},
        {"the same with an intent", L::A2b, two_rgb, "Device-dependent color space", {}},
    });
}

TEST(RunRules, StringLengthInPageContent) {
    // This needle begins with the words used for page content; the rows on forms, appearances and
    // patterns use a shorter one because their messages begin differently.
    const std::string over = "Content stream contains string literal exceeding";
    // Returns a change that holds its own copy of the text and replaces the page's whole content
    // with it.
    const auto content = [](std::string text) { return [text](PdfaFixture& f) { f.content = text; }; };
    // The pair sits on either side of the limit: 32,767 bytes pass and 32,768 are one too many.
    const std::string a32768(32768, 'a');
    const std::string a32767(32767, 'a');
    const std::string at2 = "E 6.1.13 | Content stream contains string literal exceeding 32767 bytes | page 1";
    // An inline Flate image inflating to 32 MiB, then the long string.
    const std::string bomb = deflated(std::string(32u << 20, '\0'));
    // Lengths are of the decoded string. An odd last hexadecimal digit fills a byte, so 65,535
    // digits make 32,768 bytes and 65,534 make 32,767. The 4,000 backslashes are 2,000 escaped
    // pairs, giving 34,767 bytes, and being even they leave the closing parenthesis unescaped.
    // Inner parentheses count themselves: 32,767 + 2 = 32,769. The large image's 8192 x 4096
    // samples of 8 bits are exactly the 32 MiB packed above.
    run_cases({
        {"32,768 bytes at 2b", L::A2b, content("(" + a32768 + ") pop"), over, {at2}},
        {"32,768 bytes at 1b", L::A1b, content("(" + a32768 + ") pop"), over, {}},
        {"32,767 bytes at 2b", L::A2b, content("(" + a32767 + ") pop"), over, {}},
        {"65,535 hexadecimal digits", L::A2b, content("<" + std::string(65535, '4') + "> pop"), over, {at2}},
        {"65,534 hexadecimal digits", L::A2b, content("<" + std::string(65534, '4') + "> pop"), over, {}},
        {"octal escapes count one each",
         L::A2b,
         content("(" +
                 [] {
                     // Four source characters make one byte, so 131,072 characters decode to
                     // 32,768 bytes, just over the limit.
                     std::string s;
                     for (int i = 0; i < 32768; ++i) s += "\\101";
                     return s;
                 }() +
                 ") pop"),
         over,
         {at2}},
        {"escaped backslashes count one each",
         L::A2b,
         content("(" + a32767 + std::string(4000, '\\') + ")"),
         over,
         {at2}},
        {"backslash-newline pairs",
         L::A2b,
         content("(" + a32767 +
                 [] {
                     // A backslash before a line end continues the line and adds nothing, whether
                     // the line end is LF or CR LF, so the string stays at 32,767 bytes.
                     std::string s;
                     for (int i = 0; i < 1000; ++i) s += "\\\n\\\r\n";
                     return s;
                 }() +
                 ")"),
         over,
         {}},
        {"nested parentheses count", L::A2b, content("(" + a32767 + "())"), over, {at2}},
        {"too deep a nesting ends the measurement",
         L::A2b,
         content(std::string(33, '(') + a32768 + std::string(33, ')')),
         over,
         {}},
        {"a dictionary opener opens no string", L::A2b, content("<<" + a32768 + ">> pop"), over, {}},
        {"a string in a comment", L::A2b, content("% (" + a32768 + ")\n"), over, {}},
        {"inline image data without /Fl is skipped",
         L::A2b,
         content("BI /W 1 /H 1 /CS /G /BPC 8 ID (" + a32768 + " EI "),
         over,
         {}},
        {"the scan resumes after the Flate data",
         L::A2b,
         content("BI /W 8192 /H 4096 /CS /G /BPC 8 /F /Fl ID " + bomb + "\nEI (" + a32768 + ")"),
         over,
         {at2}},
        {"undecodable Flate data falls back to EI",
         L::A2b,
         content("BI /W 1 /H 1 /CS /G /BPC 8 /F /Fl ID (" + a32768 + " EI (x)"),
         over,
         {}},
        // Every content stream the page draws, not its content alone; a
        // form only listed is no part of the page.
        {"in a form the page draws, and one it lists",
         L::A2b,
         [&](PdfaFixture& f) {
             // Both forms carry the same long string, so the only difference between them is
             // whether the content draws them.
             const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 1 1]";
             f.xobjects.set("Fm0", f.add_stream(form, "(" + a32768 + ") pop"));
             f.xobjects.set("Fm1", f.add_stream(form, "(" + a32768 + ") pop"));
             // Fm0 alone is invoked, hence one finding, located by the form's name.
             f.content = "/Fm0 Do";
         },
         "string literal exceeding",
         {"E 6.1.13 | Form XObject Fm0 contains string literal exceeding 32767 bytes | page 1 form Fm0"}},
        {"in an appearance state",
         L::A2b,
         [&](PdfaFixture& f) {
             // The long string sits in the Off state while /AS selects On, so the finding shows
             // that states not currently selected are measured too.
             const std::string off =
                 f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "(" + a32768 + ") pop");
             f.add_annotation(
                 "<< /Type /Annot /Subtype /Widget /FT /Btn /T (b) /Rect [0 0 1 1] /F 4 /AS /On /AP << "
                 "/N << /Off " +
                 off + " >> >> >>");
         },
         "string literal exceeding",
         {"E 6.1.13 | Annotation appearance stream contains string literal exceeding 32767 bytes | page 1 "
          "annotation 1 AP/N state Off"}},
        {"in a tiling pattern cell",
         L::A2b,
         [&](PdfaFixture& f) {
             f.page.set("Resources", "<< /Pattern << /P0 " +
                                         f.add_stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] "
                                                      "/XStep 1 /YStep 1 /Resources << >>",
                                                      "(" + a32768 + ") pop") +
                                         " >> >>");
             // Selects the pattern space, names P0 and fills a rectangle with it, so the page
             // really uses the cell. The content holds no string itself; the finding can come only
             // from the cell.
             f.content = "/Pattern cs /P0 scn 0 0 1 1 re f";
         },
         "string literal exceeding",
         {"E 6.1.13 | Tiling pattern contains string literal exceeding 32767 bytes | page 1 pattern P0"}},
    });
}

// The count has to be exact, since a scan that continues after inline image data needs the
// position where the stream ends.
TEST(RunRules, ZlibConsumedCountsTheStreamOnly) {
    const std::string packed = deflated("hello, inline image");
    const std::string data = packed + "\nEI Q";
    // A view without a copy. The temporary strings passed below live until the end of the full
    // expression, which covers the call; a span kept longer would dangle.
    const auto bytes = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    EXPECT_EQ(pdf_compliance::pdfa::zlib_consumed(bytes(data)), packed.size());
    EXPECT_EQ(pdf_compliance::pdfa::zlib_consumed(bytes("not zlib at all")), std::nullopt);
    // Cutting three bytes leaves the compressed data whole but its four-byte checksum incomplete,
    // and that already counts as no stream.
    EXPECT_EQ(pdf_compliance::pdfa::zlib_consumed(bytes(packed.substr(0, packed.size() - 3))), std::nullopt);
    // Empty input gives no value rather than a count of zero.
    EXPECT_EQ(pdf_compliance::pdfa::zlib_consumed({}), std::nullopt);
}

TEST(RunRules, PageBoxesThePagesUse) {
    const auto page = [](std::string key, std::string box) {
        return [key, box](PdfaFixture& f) { f.page.set(key, box); };
    };
    // A page-tree node above the page, with `entries`.
    const auto node = [](std::string entries) {
        // Only the page's /Parent is pointed at the new node, which has no /Kids, so an inherited
        // box is found by climbing from the page.
        return [entries](PdfaFixture& f) { f.page.set("Parent", f.add_object("<< /Type /Pages " + entries + " >>")); };
    };
    // Both bounds are inclusive, as 3 x 14400 passes, and one side out of range is enough: 2.5 x
    // 700 fails on its width. Messages print sizes with one decimal.
    run_cases({
        {"a crop box of 2.5 x 700",
         L::A2b,
         page("CropBox", "[0 0 2.5 700]"),
         "minimum 3 units",
         {"E 6.1.13 | /CropBox 2.5 x 700.0 less than minimum 3 units | -"}},
        {"a trim box too wide",
         L::A2b,
         page("TrimBox", "[0 0 20000 10]"),
         "maximum 14400",
         {"E 6.1.13 | /TrimBox 20000.0 x 10.0 exceeds maximum 14400 units | -"}},
        {"3 x 14400 passes", L::A2b, page("ArtBox", "[0 0 3 14400]"), "minimum 3 units", {}},
        {"a media box of 2.5 x 700 is not judged here", L::A2b, page("MediaBox", "[0 0 2.5 700]"), "/MediaBox", {}},
        {"a crop box inherited from the node",
         L::A2b,
         node("/CropBox [0 0 2 2]"),
         "/CropBox",
         {"E 6.1.13 | /CropBox 2.0 x 2.0 less than minimum 3 units | -"}},
        {"the node's crop box overridden by the page's",
         L::A2b,
         [node](PdfaFixture& f) {
             // `node` returns a change, which is applied here at once. The page's own 200 x 200
             // box must then win over the node's 2 x 2.
             node("/CropBox [0 0 2 2]")(f);
             f.page.set("CropBox", "[0 0 200 200]");
         },
         "/CropBox",
         {}},
        {"a trim box of the node is not inherited", L::A2b, node("/TrimBox [0 0 1 1]"), "/TrimBox", {}},
        {"box text in a content stream",
         L::A2b,
         [](PdfaFixture& f) { f.content = "% /CropBox [0 0 1 1]\n0 0 10 10 re f\n"; },
         "/CropBox",
         {}},
        {"two small boxes give one finding",
         L::A2b,
         [](PdfaFixture& f) {
             // Both boxes are too small, yet only the crop box is reported.
             f.page.set("CropBox", "[0 0 1 1]");
             f.page.set("BleedBox", "[0 0 1 1]");
         },
         "minimum 3 units",
         {"E 6.1.13 | /CropBox 1.0 x 1.0 less than minimum 3 units | -"}},
    });
}

TEST(RunRules, MarkingAtTheTaggedLevels) {
    const auto tagged = [](bool marked) {
        return [marked](PdfaFixture& f) {
            f.catalog.set("StructTreeRoot", f.add_object("<< /Type /StructTreeRoot /K [] >>"));
            // Unmarked means that MarkInfo is not set here at all, so these rows do not try an
            // explicit /Marked false.
            if (marked) f.catalog.set("MarkInfo", "<< /Marked true >>");
        };
    };
    const std::string not_marked = "E 6.7.2.2 | Document is not marked (MarkInfo/Marked missing or false) | -";
    // The finding needs both a tagged level and a structure tree: 2b with a tree and 2a without
    // one each give nothing.
    run_cases({
        {"a structure tree, not marked, at 2a", L::A2a, tagged(false), "Document is not marked", {not_marked}},
        {"a structure tree, not marked, at 3a", L::A3a, tagged(false), "Document is not marked", {not_marked}},
        {"marked at 2a", L::A2a, tagged(true), "Document is not marked", {}},
        {"not marked at 2b", L::A2b, tagged(false), "Document is not marked", {}},
        {"no structure tree at 2a", L::A2a, [](PdfaFixture&) {}, "Document is not marked", {}},
    });
}

// An embedded text file in the name tree; `af` also lists it in the
// catalog's /AF.
void attach(PdfaFixture& f, bool af) {
    // Built from the inside out, because each object needs the reference of the one before:
    // stream, file specification, name tree. #2F is the escaped slash of text/plain, which a PDF
    // name cannot hold literally.
    const std::string stream = f.add_stream("/Type /EmbeddedFile /Subtype /text#2Fplain", "hello\n");
    const std::string spec =
        f.add_object("<< /Type /Filespec /F (a.txt) /UF (a.txt) /AFRelationship /Data /EF << /F " + stream + " >> >>");
    f.catalog.set("Names", "<< /EmbeddedFiles << /Names [(a.txt) " + spec + "] >> >>");
    // Lists the same specification object as the name tree, so the association is with the
    // attached file itself and not with a copy.
    if (af) f.catalog.set("AF", "[" + spec + "]");
}

TEST(RunRules, EmbeddedAndAssociatedFilesByPart) {
    const std::string no_af = "no /AF array on catalog";
    // The same attachment gives an error at part 1, whose message carries the level's letter, and
    // a warning at 3b without /AF. At 2b only the absence of that warning is checked.
    run_cases({
        {"an attachment at 1b",
         L::A1b,
         [](PdfaFixture& f) { attach(f, false); },
         "forbidden in PDF/A-1",
         {"E 6.1.11 | Document contains embedded files; forbidden in PDF/A-1b | -"}},
        {"an attachment at 1a",
         L::A1a,
         [](PdfaFixture& f) { attach(f, false); },
         "Document contains embedded",
         {"E 6.1.11 | Document contains embedded files; forbidden in PDF/A-1a | -"}},
        {"no /AF at 3b",
         L::A3b,
         [](PdfaFixture& f) { attach(f, false); },
         no_af,
         {"W 6.8 | Embedded files present but no /AF array on catalog (PDF/A-3 requires it) | -"}},
        {"with /AF at 3b", L::A3b, [](PdfaFixture& f) { attach(f, true); }, no_af, {}},
        {"no /AF at 2b", L::A2b, [](PdfaFixture& f) { attach(f, false); }, no_af, {}},
    });
}

// The warning alone would leave the report compliant, but the association
// rule of the embedded-file rules also errs on a file without /AF; with it
// the attachment is compliant at 3b.
TEST(RunRules, AnAssociatedAttachmentIsCompliantAt3b) {
    PdfaFixture f(L::A3b);
    attach(f, true);
    const auto pdf = f.open();
    // Stops the test here if the document does not open, since the next line dereferences the
    // optional.
    ASSERT_TRUE(pdf);
    // This looks at the verdict on the whole report instead of filtered lines, so it also depends
    // on the fixture being compliant at 3b apart from the attachment.
    EXPECT_TRUE(pdf_compliance::pdfa::validate(*pdf, L::A3b).compliant);
}

}  // namespace

}  // namespace run_rules_test
