// The page content stream rule: its steps on page content, annotation
// appearances and the forms a page draws, with the tags of each part.
#include "pdf_compliance/check/page_content.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "folivane_test/pdf_builder.hpp"
#include "pdf_syntax/pdf.hpp"

namespace page_content_test {

namespace {

using folivane_test::PdfBuilder;
using Findings = std::vector<std::string>;

// A document of pages made one by one, with objects of their own.
class Pages {
public:
    // The page tree's object number is taken before there is a page, so that page() can write
    // /Parent into each page; findings() fills the object once /Kids is known. b_ is declared
    // ahead of pages_, and members are built in that order, so the builder exists when reserve()
    // is called on it.
    Pages() : pages_(b_.reserve()) {}

    // Returns the reference to the new object as text, ready to be spliced into another
    // dictionary. Tests therefore build from the inside out: stream first, then the annotation or
    // form that names it, then the page.
    std::string object(std::string body) { return PdfBuilder::ref(b_.add(std::move(body))); }
    // An object number to fill later, for an object that names itself.
    std::uint32_t reserve() { return b_.reserve(); }
    // Fills a number taken with reserve(). A form that draws itself, or two that draw each other,
    // needs its reference before its own dictionary can be written.
    void set_stream(std::uint32_t number, std::string dict, std::string_view data) {
        b_.set_stream(number, std::move(dict), data);
    }
    // The data is passed on as it stands with no /Filter added, so what a test writes as content
    // is what the rule reads.
    std::string stream(std::string dict, std::string_view data) {
        return PdfBuilder::ref(b_.add_stream(std::move(dict), data));
    }
    // A form XObject drawing `content`, with `extra` dictionary entries.
    std::string form(std::string_view content, std::string extra = "") {
        // A form made without `extra` has no /Resources, a state that DrawnFormWalkEdges relies
        // on.
        return stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] " + extra, content);
    }
    // `resources` is a whole dictionary, while `extra` is loose entries set before the closing
    // brackets. The order of the calls gives the page numbers seen in the locations.
    void page(std::string_view content, std::string resources = "<< >>", std::string extra = "") {
        const std::string contents = stream("", content);
        kids_.push_back(
            b_.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 10 10] /Resources {} /Contents {} {} >>",
                               PdfBuilder::ref(pages_), resources, contents, extra)));
    }
    // Leaves out /Resources as well as /Contents, so a test that needs resources has to give them
    // in `extra`.
    void page_without_content(std::string extra) {
        kids_.push_back(b_.add(
            fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 10 10] {} >>", PdfBuilder::ref(pages_), extra)));
    }

    // The rule's findings at `part`, as "tag | message | location".
    Findings findings(std::uint8_t part) {
        // Completes the document and then runs the rule on it. The page tree, the catalog and the
        // trailer are written here, so call it once per Pages object, after the last page is
        // added.
        std::string kids;
        for (const auto kid : kids_) kids += PdfBuilder::ref(kid) + " ";
        b_.set(pages_, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, kids_.size()));
        const auto catalog = b_.add(fmt::format("<< /Type /Catalog /Pages {} >>", PdfBuilder::ref(pages_)));
        b_.trailer("/Root " + PdfBuilder::ref(catalog));
        auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(b_.build()));
        // A fatal assertion needs a function returning void, so the failure is recorded and an
        // empty list returned. A case that expects no findings still fails then, through the
        // recorded failure.
        if (!pdf) {
            ADD_FAILURE() << "the document does not open";
            return {};
        }
        std::vector<pdf_compliance::ComplianceIssue> issues;
        // A new cache for each call, so no stream decoded for one document can be taken for a
        // stream of the next.
        pdf_compliance::check::DecodedStreamCache cache;
        pdf_compliance::check::check_page_content_streams_cached(*pdf, part, issues, cache);
        Findings out;
        for (const auto& issue : issues) {
            // The severity is not part of the text that the tests compare, so it is checked here
            // for each issue.
            EXPECT_EQ(issue.severity, pdf_compliance::Severity::Error);
            out.push_back(fmt::format("{} | {} | {}", issue.rule, issue.message, issue.location.value_or("-")));
        }
        return out;
    }

private:
    PdfBuilder b_;
    std::uint32_t pages_;
    std::vector<std::uint32_t> kids_;
};

// The page has empty resources, so a name in `content` finds no form, font or pattern: the
// findings come from the content's own bytes.
Findings one_page(std::string_view content, std::uint8_t part) {
    Pages doc;
    doc.page(content);
    return doc.findings(part);
}

TEST(PageContent, StepsOnPageContentWithEachPartsTags) {
    struct Case {
        std::string_view content;
        std::uint8_t part;
        Findings findings;
    };
    // The space after \x80 is needed in C++ too: a hex escape takes in as many hex digits as
    // follow, and the E of EI is one.
    const std::string_view lzw = "BI /W 1 /H 1 /BPC 8 /CS /G /F /LZW ID \x80 EI";
    // The unclosed count is openers less closers: "/A BMC /B BDC EMC" gives 2 - 1 = 1. An EMC with
    // nothing open is reported alone, so "EMC /A BMC /B BMC" has no second finding for its two
    // open sequences. The row with all three faults fixes the order of the steps: operators, then
    // marked content, then inline image filters.
    const Case cases[] = {
        {"q 1 0 0 1 0 0 cm foo Q", 1, {"6.2.10 | Content stream contains undefined operator | page 1"}},
        {"q 1 0 0 1 0 0 cm foo Q", 2, {"6.2.2 | Content stream contains undefined operator | page 1"}},
        {"q 1 0 0 1 0 0 cm foo Q", 4, {"6.2.2 | Content stream contains undefined operator | page 1"}},
        {lzw, 1, {"6.1.10 | Inline image uses forbidden LZWDecode filter | page 1"}},
        {lzw, 3, {"6.1.10 | Inline image uses forbidden LZWDecode filter | page 1"}},
        {lzw, 4, {"6.1.9 | Inline image uses forbidden LZWDecode filter | page 1"}},
        {"/P <</MCID 0>> BDC 0 0 m",
         2,
         {"6.8.3.4 | 1 unclosed marked content sequence(s) (BMC/BDC without EMC) | page 1"}},
        {"/A BMC /B BDC EMC", 1, {"6.8.3.4 | 1 unclosed marked content sequence(s) (BMC/BDC without EMC) | page 1"}},
        {"EMC /A BMC /B BMC", 2, {"6.8.3.4 | EMC without matching BMC/BDC | page 1"}},
        // Names and glued operators do not count.
        {"/BDC /EMC /A/BMC BDC", 2, {"6.8.3.4 | 1 unclosed marked content sequence(s) (BMC/BDC without EMC) | page 1"}},
        {"/Span <</ActualText <FEFFE000>>> BDC (x) Tj EMC",
         4,
         {"6.2.10.8 | BDC marked content /ActualText contains PUA codepoint | page 1"}},
        // Parts 1 to 3 set no rule on the characters of /ActualText.
        {"/Span <</ActualText <FEFFE000>>> BDC (x) Tj EMC", 1, {}},
        {"/Span <</ActualText <FEFFE000>>> BDC (x) Tj EMC", 2, {}},
        {"/Span <</ActualText <FEFFE000>>> BDC (x) Tj EMC", 3, {}},
        {"foo BDC BI /F /CR ID x EI",
         2,
         {"6.2.2 | Content stream contains undefined operator | page 1",
          "6.8.3.4 | 1 unclosed marked content sequence(s) (BMC/BDC without EMC) | page 1",
          "6.1.10 | Inline image uses forbidden Crypt filter | page 1"}},
        {"0 0 1 rg 0 0 5 5 re f", 2, {}},
    };
    // The trace gives content and part, as several rows share their content and differ in the part
    // alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} at part {}", c.content, c.part));
        EXPECT_EQ(one_page(c.content, c.part), c.findings);
    }
}

TEST(PageContent, InlineImageFilterWritings) {
    struct Case {
        std::string_view dict;
        bool lzw, crypt;
    };
    // The key may be /F or /Filter and the value a short or a full name, in either letter case and
    // with no space between them. The value may also be an array: [/LZW] sets the flag, while
    // [/AHx /LZW], where another filter comes first, does not. The last two rows are filters that
    // set neither flag.
    const Case cases[] = {
        {"/F /LZW", true, false},      {"/Filter [/LZWDecode]", true, false}, {"/filter/lzw", true, false},
        {"/F[/LZW]", true, false},     {"/Filter [/AHx /LZW]", false, false}, {"/F /Crypt", false, true},
        {"/F [/Crypt]", false, false}, {"/Filter/Crypt", false, true},        {"/F /Fl", false, false},
        {"/F /CCF", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dict));
        // The other keys stay the same in each row, so a flag can come from the row's own entry
        // and not from a name such as /G.
        const std::string content = fmt::format("q BI /W 1 /H 1 /BPC 8 /CS /G {} ID \x01 EI Q", c.dict);
        const auto found = pdf_compliance::check::inline_image_filters(pdf_syntax::as_bytes(content));
        // A fatal check, since found[0] below would read past the end of an empty vector.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].lzw, c.lzw);
        EXPECT_EQ(found[0].crypt, c.crypt);
    }
    // One image may give both findings; "BI" inside a word or a name is no
    // image, and only the first 200 images are examined.
    const std::string both = "BI /F [/LZW] /Filter /Crypt ID x EI ABI /BI /BIx";
    const auto found = pdf_compliance::check::inline_image_filters(pdf_syntax::as_bytes(both));
    // The two flags come from different keys here: /F gives LZW and /Filter gives Crypt, so
    // reading one key must not end the search for the other.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].lzw && found[0].crypt);
    std::string many;
    for (int i = 0; i < 200; ++i) many += "BI /W 1 ID x EI\n";
    // Image 201 is the one with a forbidden filter. The helper returns 200 entries and the whole
    // rule reports nothing, so the limit shows at both levels.
    many += "BI /F /LZW ID x EI\n";
    EXPECT_EQ(pdf_compliance::check::inline_image_filters(pdf_syntax::as_bytes(many)).size(), 200u);
    EXPECT_EQ(one_page(many, 2), Findings{});
}

TEST(PageContent, SizeCapSparesAppearances) {
    // 1,000,001 bytes with an undefined operator: nothing from the content
    // steps; an appearance of any size is still scanned.
    std::string big = "foo BDC BI /F /LZW ID x EI ";
    // The text before the padding is 27 bytes, so 999,974 spaces follow. Spaces add no token,
    // which leaves the length as the one thing that changes between the two runs.
    big += std::string(1'000'001 - big.size(), ' ');
    ASSERT_EQ(big.size(), 1'000'001u);
    EXPECT_EQ(one_page(big, 2), Findings{});
    // Now exactly 1,000,000 bytes, which is still examined: the undefined operator, the open BDC
    // and the LZW image give the three findings.
    big.pop_back();
    EXPECT_EQ(one_page(big, 2).size(), 3u);

    Pages doc;
    // 1,000,000 bytes and " bar" make 1,000,004, above the size at which page content is passed
    // over. The stream has two undefined operators, foo and bar, but the expected list has one
    // such finding: it is given once per stream.
    const std::string appearance = doc.stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", big + " bar");
    const std::string annot =
        doc.object("<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] /AP << /N " + appearance + " >> >>");
    // The added space brings the page content back to 1,000,001 bytes. It is skipped again, so
    // each finding below comes from the appearance.
    doc.page(big + " ", "<< >>", "/Annots [" + annot + "]");
    EXPECT_EQ(doc.findings(2),
              (Findings{"6.2.2 | Annotation appearance stream contains undefined operator | page 1 annotation 1 AP/N",
                        "6.8.3.4 | 1 unclosed marked content sequence(s) (BMC/BDC without EMC) | page 1 annotation 1 "
                        "AP/N",
                        "6.1.10 | Inline image in an annotation appearance stream uses forbidden "
                        "LZWDecode filter | page 1 annotation 1 AP/N"}));
}

// An inline image is read in the forms the page draws and in its
// appearances as in its own content.
TEST(PageContent, InlineImageFiltersInFormsAndAppearances) {
    Pages doc;
    const std::string form = doc.form("q BI /W 1 /H 1 /BPC 8 /CS /G /F /LZW ID \x80 EI Q");
    const std::string appearance =
        doc.stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "BI /W 1 /H 1 /F /Crypt ID x EI");
    const std::string annot =
        doc.object("<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] /AP << /N " + appearance + " >> >>");
    // The page's own content holds no image, just the Do that leads to the form. The form's
    // finding comes before the appearance's, and each has its own wording and location.
    doc.page("/Fm0 Do", "<< /XObject << /Fm0 " + form + " >> >>", "/Annots [" + annot + "]");
    EXPECT_EQ(doc.findings(4),
              (Findings{"6.1.9 | Inline image in Form XObject Fm0 uses forbidden LZWDecode filter | page 1 form Fm0",
                        "6.1.9 | Inline image in an annotation appearance stream uses forbidden Crypt filter | page 1 "
                        "annotation 1 AP/N"}));
}

TEST(PageContent, AnnotationWalkEndsAtTheFirstNonDictionary) {
    Pages doc;
    // No /Type here: /Subtype /Form and the /AP entry that names it are enough for the stream to
    // be read.
    const std::string bad = doc.stream("/Subtype /Form /BBox [0 0 1 1]", "foo");
    const std::string first = doc.object("<< /Subtype /Square /AP << /N " + bad + " >> >>");
    const std::string states =
        doc.object("<< /Subtype /Widget /AP << /N << /On " + bad + " /Off " + bad + " >> /D " + bad + " >> >>");
    // A stream of its own, not `bad` again. Were it the same stream, the once-per-page reading
    // would hide it and the test could not tell that the walk had ended at the 7.
    const std::string hidden = doc.stream("/Subtype /Form /BBox [0 0 1 1]", "bar");
    const std::string third = doc.object("<< /Subtype /Square /AP << /N " + hidden + " >> >>");
    doc.page("0 0 m", "<< >>", "/Annots [" + first + " " + states + " 7 " + third + "]");
    // The second annotation's states and /D are the first one's stream,
    // read once per page; the integer hides the third.
    EXPECT_EQ(doc.findings(1),
              Findings{"6.2.10 | Annotation appearance stream contains undefined operator | page 1 annotation 1 AP/N"});
}

TEST(PageContent, FormsThePageDraws) {
    Pages doc;
    const std::string bad = doc.form("0 0 m foo");
    const std::string nested_bad = doc.form("bar");
    // Outer's own content is clean, so a finding can come only from the form it draws, looked up
    // in Outer's /Resources and not in the page's.
    const std::string outer = doc.form("/Inner Do", "/Resources << /XObject << /Inner " + nested_bad + " >> >>");
    const std::string resources = "<< /XObject << /Fm0 " + bad + " /Outer " + outer + " >> >>";
    doc.page("q /Fm0 Do Q", resources);
    // Listed on page 2 but never drawn there.
    doc.page("0 0 m", resources);
    // Fm0 was already reported on page 1 and is reported again here, so what has been read is
    // remembered per page and not for the document. The nested form is located by its own name,
    // without the name of the form that draws it.
    doc.page("/Fm0 Do /Outer Do", resources);
    EXPECT_EQ(doc.findings(2),
              (Findings{"6.2.2 | Form XObject Fm0 contains undefined operator | page 1 form Fm0",
                        "6.2.2 | Form XObject Fm0 contains undefined operator | page 3 form Fm0",
                        "6.2.2 | Form XObject Inner contains undefined operator | page 3 form Inner"}));
}

TEST(PageContent, DrawnFormWalkEdges) {
    Pages doc;
    // A form without /Resources draws through the page's; one that draws
    // itself is examined once; names are decoded and shown as UTF-8 or "?".
    const std::string child = doc.form("baz");
    // Its content names /Child but it brings no resources, so the name has to be found in the
    // /XObject dictionary of the page.
    const std::string parent = doc.form("/Child Do");
    const std::uint32_t self_number = doc.reserve();
    const std::string self = PdfBuilder::ref(self_number);
    doc.set_stream(self_number,
                   "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Me " + self + " >> >>",
                   "/Me Do foo");
    const std::string named = doc.form("qux");
    // The data would read as an undefined operator if it were scanned. An image drawn with Do is
    // not content, so nothing may be reported for it.
    const std::string image = doc.stream(
        "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "x foo");
    // Me is drawn three times by the page and once by itself, for one finding. #e9 decodes to a
    // single byte that is not valid UTF-8, hence "?" below. The Do inside the string draws
    // nothing.
    doc.page("/Parent Do /Me Do /Me Do /N#e9 Do /Img Do (/Child Do) Tj",
             "<< /XObject << /Parent " + parent + " /Child " + child + " /Me " + self + " /N#e9 " + named + " /Img " +
                 image + " >> >>");
    // Forms the page draws itself come before those reached through another form: Parent is drawn
    // first, yet its Child is reported last.
    EXPECT_EQ(doc.findings(1),
              (Findings{"6.2.10 | Form XObject Me contains undefined operator | page 1 form Me",
                        "6.2.10 | Form XObject ? contains undefined operator | page 1 form ?",
                        "6.2.10 | Form XObject Child contains undefined operator | page 1 form Child"}));
}

TEST(PageContent, FormPrivateUseAtPartFourAndDepthLimit) {
    Pages doc;
    // The BDC is closed and both operators are defined, so the private use character is the one
    // thing to report.
    const std::string pua = doc.form("/Span <</ActualText <FEFFE000>>> BDC EMC");
    doc.page("/P Do", "<< /XObject << /P " + pua + " >> >>");
    EXPECT_EQ(
        doc.findings(4),
        Findings{"6.2.10.8 | BDC marked content /ActualText in Form XObject contains PUA codepoint | page 1 form P"});

    // A chain of forms 40 deep: only the first 32 are entered.
    Pages deep;
    // Built from the innermost form outwards: "foo" is form 40 and the loop wraps it 39 times.
    // Each form is an object of its own, so it is the depth limit and not the once-only reading
    // that ends the walk.
    std::string next = deep.form("foo");
    for (int level = 39; level >= 1; --level) {
        next = deep.form("/F Do", "/Resources << /XObject << /F " + next + " >> >>");
    }
    deep.page("/F Do", "<< /XObject << /F " + next + " >> >>");
    EXPECT_EQ(deep.findings(2), Findings{});
    Pages shallow;
    next = shallow.form("foo");
    // 31 wrappers around "foo" put it in form 32, the last one entered. Together with the chain of
    // 40 this shows that the limit hides nothing within its reach.
    for (int level = 31; level >= 1; --level) {
        next = shallow.form("/F Do", "/Resources << /XObject << /F " + next + " >> >>");
    }
    shallow.page("/F Do", "<< /XObject << /F " + next + " >> >>");
    EXPECT_EQ(shallow.findings(2), Findings{"6.2.2 | Form XObject F contains undefined operator | page 1 form F"});
}

TEST(PageContent, PageWithoutContentGetsOnlyItsAppearances) {
    Pages doc;
    const std::string bad = doc.form("foo");
    const std::string annot = doc.object("<< /Subtype /Square /AP << /N " + bad + " >> >>");
    // The same stream is listed as a form and used as an appearance. With no content nothing draws
    // Fm0, so the stream is reported once, as the annotation's.
    doc.page_without_content("/Resources << /XObject << /Fm0 " + bad + " >> >> /Annots [" + annot + "]");
    EXPECT_EQ(doc.findings(2),
              Findings{"6.2.2 | Annotation appearance stream contains undefined operator | page 1 annotation 1 AP/N"});
}

// Every content stream the page shows is judged as its content is: each
// appearance state, what an appearance draws, forms drawn from forms (a loop
// read once), tiling pattern cells and Type 3 glyph procedures.
TEST(PageContent, EveryContentStreamThePageShows) {
    Pages doc;
    const std::string on = doc.stream("/Subtype /Form /BBox [0 0 1 1]", "0 0 m");
    // /AS selects On, but the state that is not showing is read too and gives the finding with
    // "state Off".
    const std::string off = doc.stream("/Subtype /Form /BBox [0 0 1 1]", "0 0 m foo");
    const std::string unclosed = doc.form("/P BMC 0 0 m");
    // The appearance itself is clean and the form it draws is not, so the location has to carry
    // the whole way: the annotation, AP/D and then the form.
    const std::string down =
        doc.stream("/Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Fm0 " + unclosed + " >> >>", "/Fm0 Do");
    const std::string annot =
        doc.object("<< /Subtype /Widget /AS /On /AP << /N << /On " + on + " /Off " + off + " >> /D " + down + " >> >>");
    // Outer draws Inner, which draws Outer again.
    const std::uint32_t outer_number = doc.reserve();
    const std::string outer = PdfBuilder::ref(outer_number);
    // The lone EMC is reported once although Outer and Inner draw each other: the walk ends when
    // it meets a stream it has already read.
    const std::string inner = doc.form("EMC /Outer Do", "/Resources << /XObject << /Outer " + outer + " >> >>");
    doc.set_stream(outer_number,
                   "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Inner " + inner + " >> >>",
                   "/Inner Do");
    // A pattern is not drawn with Do; it is reached through the /Pattern resources, and its key
    // there, P0, goes into the location.
    const std::string cell =
        doc.stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1", "0 0 1 1 re f qux");
    // d0 is a defined operator that sets the glyph's width, so zz alone is undefined.
    const std::string glyph = doc.stream("", "0 0 d0 0 0 1 1 re f zz");
    const std::string type3 =
        doc.object("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << /a " +
                   glyph + " >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1] >>");
    doc.page("/Outer Do /Pattern cs /P0 scn 0 0 1 1 re f BT /T3 1 Tf (a) Tj ET",
             "<< /XObject << /Outer " + outer + " >> /Pattern << /P0 " + cell + " >> /Font << /T3 " + type3 + " >> >>",
             "/Annots [" + annot + "]");
    // The order is part of the expectation: forms, tiling patterns and glyph procedures of the
    // page come first, then the annotation's appearances. The On state is clean and adds nothing.
    EXPECT_EQ(
        doc.findings(2),
        (Findings{
            "6.8.3.4 | EMC without matching BMC/BDC | page 1 form Inner",
            "6.2.2 | Tiling pattern contains undefined operator | page 1 pattern P0",
            "6.2.2 | Type 3 glyph procedure contains undefined operator | page 1 Type3Font T3 CharProc a",
            "6.2.2 | Annotation appearance stream contains undefined operator | page 1 annotation 1 AP/N state Off",
            "6.8.3.4 | 1 unclosed marked content sequence(s) (BMC/BDC without EMC) | page 1 annotation 1 AP/D "
            "form Fm0",
        }));
    // The part 4 rule on /ActualText reads them as well.
    Pages pua;
    const std::string marked = pua.stream("/Subtype /Form /BBox [0 0 1 1]", "/Span <</ActualText <FEFFE000>>> BDC EMC");
    // The appearance hangs on /R here, so with /N and /D in the cases above the three entries of
    // /AP are covered.
    const std::string note = pua.object("<< /Subtype /Square /Rect [0 0 1 1] /AP << /R " + marked + " >> >>");
    pua.page("0 0 m", "<< >>", "/Annots [" + note + "]");
    EXPECT_EQ(pua.findings(4), Findings{"6.2.10.8 | BDC marked content /ActualText in an annotation appearance stream "
                                        "contains PUA codepoint | page 1 annotation 1 AP/R"});
}

TEST(MarkedContent, BalanceOfTheWalk) {
    struct Case {
        std::string_view content;
        std::optional<std::int32_t> balance;
    };
    // The balance is openers less closers, so "BMC BDC EMC" gives 2 - 1 = 1. There is no value
    // once an EMC comes with nothing open, whatever follows it. Words in strings, hex strings,
    // comments and names do not count, nor do longer words: in "BDCBDC BMC" just the BMC is an
    // operator. Nested parentheses belong to one string, so the BDC ten levels deep is text.
    const Case cases[] = {
        {"/P <</MCID 0>> BDC EMC", 0},
        {"/P <</MCID 0>>BDC", 1},
        {"BMC BDC EMC", 1},
        {"EMC BMC", std::nullopt},
        {"(BDC) % BMC\n<BDC> /BDC", 0},
        {"[/A]BMC", 0},
        {"<< /A <BMC> >> BMC", 1},
        {"BDCx xEMC", 0},
        // A token starts after a byte that ends tokens or where a string
        // ended, whatever the byte before the string.
        {"(x)BDC", 1},
        {"a)BDC", 0},
        {">BDC", 1},
        {"BDC", 1},
        {"BDCBDC BMC", 1},
        {"%BDC\nBMC", 1},
        {"((((((((((BDC)))))))))) BMC", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.content));
        // Compares optionals, and an empty one equals only another empty one, so an early EMC
        // cannot pass for a balance of 0.
        EXPECT_EQ(pdf_compliance::check::marked_content_balance(pdf_syntax::as_bytes(c.content)), c.balance);
    }
}

}  // namespace

}  // namespace page_content_test
