// The font dictionary and embedding rules on small documents: the presence
// of programs, their headers, the /FontFile3 subtype, CIDFontType2 maps and
// programs, PDF/A-1's OpenType ban, /Type and /Widths. Embedded programs are
// the machine's own fonts, read at test time.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "../../cff-parser/tests/cff_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "font_docs.hpp"
#include "pdf_compliance/check/font_embedding.hpp"
#include "pdf_compliance/check/font_keys.hpp"
#include "pdf_compliance/check/object_cache.hpp"
#include "pdf_compliance/pdfa/validate.hpp"
#include "pdfa_fixture.hpp"

namespace font_embedding_test {

namespace {

using font_test::FontDoc;
using Lines = std::vector<std::string>;
using pdf_compliance::ComplianceIssue;

// Reads in binary mode so that no byte is translated. A path that cannot be opened gives an empty
// string rather than an error, which is why the tests check the result with empty() before they
// build on it.
std::string file_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file is read on the first call and kept for the rest of the run; later calls hand out the
// same string. A missing font is remembered as empty in the same way.
const std::string& liberation_sans() {
    static const std::string bytes = file_bytes("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    return bytes;
}
// Cached like liberation_sans(). The string is shared by all cases, so code that alters the
// program has to work on a copy.
const std::string& urw_type1() {
    static const std::string bytes = file_bytes("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1");
    return bytes;
}
// The URW program with other bytes written over 64 of its encrypted ones,
// halfway through the private part (inside the CharStrings), or cut there.
std::string urw_type1_damaged(bool cut) {
    // Needs a program that was found: with an empty one both searches below fail and the offsets
    // make no sense. SimpleFontPrograms asserts this before it builds its cases. The copy keeps
    // the cached bytes intact for the cases that expect an undamaged program.
    std::string bytes = urw_type1();
    // Skips the five letters of the first "eexec" and the one byte after them, so `section` is the
    // offset where the encrypted part starts.
    const std::size_t section = bytes.find("eexec") + 6;
    // Searching backwards finds the last "cleartomark", the end of the part. Half the distance is
    // added to the start: with a section at 1000 and the mark at 41000, the middle is 1000 + 40000
    // / 2 = 21000.
    const std::size_t middle = section + (bytes.rfind("cleartomark") - section) / 2;
    // What is kept ends at `middle`, so the rest of the encrypted part and the closing
    // "cleartomark" are gone too.
    if (cut) return bytes.substr(0, middle);
    // The pattern is fixed by the offset, so each run damages the program alike. The cast keeps
    // the low eight bits, and as 73 is odd, the 64 neighbouring values all differ. Length,
    // clear-text header and trailer stay as they were, which leaves the inside of the encrypted
    // part as the one thing wrong.
    for (std::size_t i = middle; i < middle + 64; ++i) bytes[i] = static_cast<char>(i * 73 + 11);
    return bytes;
}
// Builds the smallest CFF program the cases need, once, and keeps it as a string because the
// helpers here take their program bytes that way.
const std::string& built_cff() {
    static const std::string bytes = [] {
        folivane_font_test::CffSpec spec;
        spec.strings = {"Test"};
        // One glyph: the number 500, then operator 14, which ends a glyph in Type 2 charstrings.
        spec.charstrings = {folivane_font_test::Charstring().n(500).op(14)};
        const auto cff = folivane_font_test::build_cff(spec);
        return std::string(cff.begin(), cff.end());
    }();
    return bytes;
}

// Flattens findings to "rule message | location", with "-" where a finding has no location, so
// that a test can compare whole lists and a failure prints readable text. The order is kept:
// expected lists pin order and number of findings as well as their wording.
Lines lines_of(const std::vector<ComplianceIssue>& issues) {
    Lines out;
    for (const auto& issue : issues)
        out.push_back(issue.rule + " " + issue.message + " | " + issue.location.value_or("-"));
    return out;
}

// The rules of this file in run order, at `part`.
Lines run_font_rules(FontDoc& d, std::uint8_t part) {
    // open() writes the page tree, catalog and trailer into the builder, so the document must be
    // complete before it gets here, and a FontDoc is run once.
    const auto pdf = d.open();
    // A line that no case expects. Returning an empty list instead would let a document that does
    // not open pass every case that expects no findings.
    if (!pdf) return {"does not open"};
    std::vector<ComplianceIssue> issues;
    // All the checks append to the same vector, so the order of these calls is the order of the
    // lines in the expected lists. Moving a call means reordering those lists.
    pdf_compliance::pdfa::check_font_embedding(*pdf, issues);
    pdf_compliance::check::check_cidfont_embedding(*pdf, issues);
    pdf_compliance::check::check_font_type_key(*pdf, issues);
    // This check and the /FontFile3 subtype check below are the two that are told the part. Where
    // the same font gives other findings at another part, the difference comes through one of
    // them.
    pdf_compliance::check::check_font_embedding_deep(*pdf, part, issues);
    pdf_compliance::check::check_font_widths(*pdf, issues);
    // This check works from an object cache instead of the document. The cache is a temporary that
    // lives until the call returns.
    pdf_compliance::check::check_font_file_subtype_cached(pdf_compliance::check::ObjectCache::build(*pdf), part,
                                                          issues);
    return lines_of(issues);
}

// A page that shows text with the font /F1, the font made by `make`.
template <class Make>
Lines one_font(Make&& make, std::uint8_t part = 2, std::string_view content = "BT /F1 5 Tf (a) Tj ET") {
    // The template takes any callable, so a test may pass a lambda with captures here, which the
    // function pointer in FontCase does not allow. Every call builds a fresh document, so no case
    // sees the objects of another.
    FontDoc d;
    // The font's objects have to be added before the page, since the resources name the font by
    // the reference returned here.
    const std::string font = make(d);
    // The resource name is fixed as F1. Findings that say "Font F1" go by this name, those that
    // say for instance "Font Garamond" go by /BaseFont.
    d.page(content, "<< /Font << /F1 " + font + " >> >>");
    return run_font_rules(d, part);
}

// A simple font with a descriptor holding `program_entry` (" /FontFile2 8 0 R").
std::string simple_font(FontDoc& d, std::string_view subtype, std::string_view base, const std::string& program_entry) {
    // `program_entry` is joined straight onto "/StemV 80", so it brings its own leading space, as
    // program() returns it. An empty one leaves a descriptor that names no program.
    const std::string descriptor = d.object(
        fmt::format("<< /Type /FontDescriptor /FontName /{} /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
                    "/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80{} >>",
                    base, program_entry));
    // The range 97 to 97 holds the single code of "a", the text one_font() shows by default, so
    // one width is the right number: 97 - 97 + 1 = 1. That keeps the /Widths rule silent and
    // leaves the program to be judged.
    return d.object(fmt::format(
        "<< /Type /Font /Subtype /{} /BaseFont /{} /FirstChar 97 /LastChar 97 /Widths [500] /FontDescriptor {} >>",
        subtype, base, descriptor));
}

// Adds the stream and returns the descriptor entry that names it, such as " /FontFile2 8 0 R",
// ready for simple_font() or composite_font(). `dict` holds the stream's own keys, for instance
// /Subtype or /Length1; left empty, the program comes without them, which some cases rely on.
std::string program(FontDoc& d, std::string_view key, std::string_view bytes, std::string dict = "") {
    return fmt::format(" /{} {}", key, d.stream(std::move(dict), bytes));
}

// A Type0 font over one CIDFont whose descriptor holds `program_entry`.
std::string composite_font(FontDoc& d, std::string_view cid_subtype, const std::string& program_entry,
                           std::string_view cid_extra = "/CIDToGIDMap /Identity /DW 1000") {
    // The three objects are built from the inside out, descriptor, CIDFont, Type0 font, because
    // each names the one before by its reference. As in simple_font(), `program_entry` follows
    // "80" directly.
    const std::string descriptor = d.object(fmt::format(
        "<< /Type /FontDescriptor /FontName /CID /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 800 "
        "/Descent -200 /CapHeight 700 /StemV 80{} >>",
        program_entry));
    // `cid_extra` replaces the default as a whole. A caller that passes "/DW 1000" therefore drops
    // the /CIDToGIDMap, and one that passes only the map drops /DW.
    const std::string cidfont = d.object(
        fmt::format("<< /Type /Font /Subtype /{} /BaseFont /CIDBase /CIDSystemInfo << /Registry (Adobe) /Ordering "
                    "(Identity) /Supplement 0 >> /FontDescriptor {} {} >>",
                    cid_subtype, descriptor, cid_extra));
    // /Identity-H reads two-byte codes and uses them as CIDs unchanged, so <0001> in a page's
    // content is CID 1.
    return d.object(fmt::format(
        "<< /Type /Font /Subtype /Type0 /BaseFont /CIDBase /Encoding /Identity-H /DescendantFonts [{}] >>", cidfont));
}

// One font drawn on one page at a part, and the findings it must give.
struct FontCase {
    // Printed when the case fails; it is the only thing that tells which entry of the table was
    // wrong.
    const char* what;
    // A plain function pointer: lambdas in the tables convert to it only without captures, so
    // whatever they need comes from the FontDoc or from functions of this namespace.
    std::string (*make)(FontDoc&);
    // The PDF/A part number, handed to the checks that differ by part.
    std::uint8_t part;
    // The complete list in run order. An empty list is a claim too: the font must give no finding
    // from any of the checks.
    Lines expected;
};

// EXPECT_EQ rather than an assertion, so one wrong entry does not hide the results of those after
// it.
void expect_findings(std::span<const FontCase> cases) {
    for (const FontCase& c : cases) EXPECT_EQ(one_font(c.make, c.part), c.expected) << c.what;
}

// The same fault is expected under different clauses: an unreadable program is 6.3.3 at part 1 and
// 6.3.4 at parts 2 and 4. When /BaseFont cannot be used as text, as with the bytes FF FE, the
// finding falls back to the resource name F1.
TEST(FontEmbedding, SimpleFontPrograms) {
    // Stops the test here, since an empty program would turn up below as a finding about a corrupt
    // one and hide the real cause.
    ASSERT_FALSE(liberation_sans().empty()) << "fonts-liberation2 is not installed";
    ASSERT_FALSE(urw_type1().empty()) << "fonts-urw-base35 is not installed";
    // The very short programs mark where the header checks begin. Under /FontFile3 three bytes
    // pass and four that are no CFF do not; under /FontFile one byte passes and none does not;
    // under /FontFile2 "ab" fails but "%!" passes, while the longer "%!PS-AdobeFont" fails.
    const FontCase cases[] = {
        {"standard font without descriptor",
         [](FontDoc& d) { return d.font(); },
         2,
         {"6.3.3 Font F1 is not embedded (no FontDescriptor) | page 1",
          "6.3.3-nd Font F1 has no FontDescriptor; cannot verify embedding | page 1"}},
        {"descriptor without program",
         [](FontDoc& d) { return simple_font(d, "Type1", "Garamond", ""); },
         2,
         {"6.3.3 Font F1 is not embedded | page 1",
          "6.3.4 Font Garamond is not embedded (missing FontFile/FontFile2/FontFile3) | page 1"}},
        {"Type 3 font",
         [](FontDoc& d) {
             // Type 3 glyphs are content streams in /CharProcs, so there is no program to embed
             // and the missing descriptor is no finding.
             return d.object(
                 "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
                 "/CharProcs << >> /Encoding << /Differences [] >> /FirstChar 97 /LastChar 97 "
                 "/Widths [1] >>");
         },
         2,
         {}},
        {"TrueType program",
         [](FontDoc& d) {
             // No /Length1 is given: part 2 does not ask for it. FontFileLengthsAtPartOne runs the
             // same font at part 1, where it is a finding.
             return simple_font(d, "TrueType", "LiberationSans", program(d, "FontFile2", liberation_sans()));
         },
         2,
         {}},
        {"Type 1 program",
         [](FontDoc& d) { return simple_font(d, "Type1", "NimbusSans-Regular", program(d, "FontFile", urw_type1())); },
         2,
         {}},
        // Readers refuse a program whose CharStrings break off (Preflight:
        // "The FontFile can't be read") and draw the font with a substitute.
        {"Type 1 program overwritten inside its CharStrings",
         [](FontDoc& d) {
             // The font differs from the accepted "Type 1 program" case in the 64 overwritten
             // bytes alone, so the finding can come from nothing else. Its header is intact, which
             // means that looking at the first bytes would not be enough.
             return simple_font(d, "Type1", "NimbusSans-Regular", program(d, "FontFile", urw_type1_damaged(false)));
         },
         2,
         {"6.3.4 Font NimbusSans-Regular has corrupt/null font program (invalid or empty stream) | page 1"}},
        {"Type 1 program cut inside its CharStrings",
         [](FontDoc& d) {
             // The cut program must end in the same finding as the overwritten one.
             return simple_font(d, "Type1", "NimbusSans-Regular", program(d, "FontFile", urw_type1_damaged(true)));
         },
         2,
         {"6.3.4 Font NimbusSans-Regular has corrupt/null font program (invalid or empty stream) | page 1"}},
        {"CFF program",
         [](FontDoc& d) {
             // /Subtype is needed to keep this case free of findings; the same bytes without it
             // are reported in "/FontFile3 without /Subtype".
             return simple_font(d, "Type1", "Test", program(d, "FontFile3", built_cff(), "/Subtype /Type1C"));
         },
         2,
         {}},
        {"OpenType program under /FontFile2 and TrueType headed true",
         [](FontDoc& d) { return simple_font(d, "TrueType", "T", program(d, "FontFile2", "OTTO....")); },
         2,
         {}},
        {"PostScript under /FontFile2 at part 1",
         [](FontDoc& d) {
             // "%!PS-AdobeFont" is 14 bytes long. The key is there so that part 1's rule on
             // /Length1 has nothing to say and the header is the only finding.
             return simple_font(d, "TrueType", "T", program(d, "FontFile2", "%!PS-AdobeFont", "/Length1 14"));
         },
         1,
         {"6.3.3 Font T has corrupt/null font program (invalid or empty stream) | page 1"}},
        {"PostScript under /FontFile2 at part 2",
         [](FontDoc& d) { return simple_font(d, "TrueType", "T", program(d, "FontFile2", "%!PS-AdobeFont")); },
         2,
         {"6.3.4 Font T has corrupt/null font program (invalid or empty stream) | page 1"}},
        {"three bytes of CFF",
         [](FontDoc& d) { return simple_font(d, "Type1", "C", program(d, "FontFile3", "abc", "/Subtype /Type1C")); },
         4,
         {}},
        {"four bytes that are no CFF",
         [](FontDoc& d) { return simple_font(d, "Type1", "C", program(d, "FontFile3", "abcd", "/Subtype /Type1C")); },
         4,
         {"6.3.4 Font C has corrupt/null font program (invalid or empty stream) | page 1"}},
        {"/FontFile3 without /Subtype",
         [](FontDoc& d) { return simple_font(d, "Type1", "C", program(d, "FontFile3", built_cff())); },
         2,
         {"6.3.3 Font C /FontFile3 missing required /Subtype | page 1"}},
        {"one byte of Type 1",
         [](FontDoc& d) { return simple_font(d, "Type1", "P", program(d, "FontFile", "x")); },
         2,
         {}},
        {"PFB segment header",
         [](FontDoc& d) { return simple_font(d, "Type1", "P", program(d, "FontFile", "\x80\x01rest")); },
         2,
         {}},
        {"sixteen zero bytes",
         [](FontDoc& d) { return simple_font(d, "Type1", "P", program(d, "FontFile", std::string(16, '\0'))); },
         2,
         {"6.3.4 Font P has corrupt/null font program (invalid or empty stream) | page 1"}},
        {"empty program",
         [](FontDoc& d) { return simple_font(d, "Type1", "P", program(d, "FontFile", "")); },
         2,
         {"6.3.4 Font P has corrupt/null font program (invalid or empty stream) | page 1"}},
        {"two bytes under /FontFile2",
         [](FontDoc& d) { return simple_font(d, "TrueType", "T", program(d, "FontFile2", "ab")); },
         2,
         {"6.3.4 Font T has corrupt/null font program (invalid or empty stream) | page 1"}},
        {"two bytes %! under /FontFile2",
         [](FontDoc& d) { return simple_font(d, "TrueType", "T", program(d, "FontFile2", "%!")); },
         2,
         {}},
        {"undecodable program",
         [](FontDoc& d) { return simple_font(d, "Type1", "P", program(d, "FontFile", "zz", "/Filter /NoSuchDecode")); },
         2,
         {}},
        {"/BaseFont not UTF-8",
         [](FontDoc& d) { return simple_font(d, "Type1", "#FF#FE", ""); },
         2,
         {"6.3.3 Font F1 is not embedded | page 1",
          "6.3.4 Font F1 is not embedded (missing FontFile/FontFile2/FontFile3) | page 1"}},
        {"OpenType font file at part 1",
         [](FontDoc& d) {
             // The ban concerns the font file stream, not a font on a page, so the finding has no
             // location and its line ends in "-".
             return simple_font(d, "TrueType", "O", program(d, "FontFile3", "OTTO....", "/Subtype /OpenType"));
         },
         1,
         {"6.3.2 Font file stream has Subtype OpenType, not allowed in PDF/A-1 | -"}},
        {"OpenType font file at part 2",
         [](FontDoc& d) {
             // The same font as in the case before; the part alone makes the finding go away.
             return simple_font(d, "TrueType", "O", program(d, "FontFile3", "OTTO....", "/Subtype /OpenType"));
         },
         2,
         {}},
    };
    expect_findings(cases);
}

TEST(FontEmbedding, CompositeFonts) {
    // A case without a program and without a map gives four lines, because the embedding checks
    // overlap and each reports in its own words. With the program in place and a map that cannot
    // be found, the line about the map is all that remains.
    const FontCase cases[] = {
        {"CIDFontType2 with its program and map",
         [](FontDoc& d) { return composite_font(d, "CIDFontType2", program(d, "FontFile2", liberation_sans())); },
         1,
         {}},
        // Both width keys are optional: every CID is 1000 units wide.
        {"CIDFontType2 without /W and /DW",
         [](FontDoc& d) {
             // Replaces the default extras to leave out /DW while the map stays.
             return composite_font(d, "CIDFontType2", program(d, "FontFile2", liberation_sans()),
                                   "/CIDToGIDMap /Identity");
         },
         2,
         {}},
        {"null CID program",
         [](FontDoc& d) { return composite_font(d, "CIDFontType2", program(d, "FontFile2", std::string(8, '\0'))); },
         1,
         {"6.3.3 CIDFont CIDBase has corrupt/null font program (invalid or empty stream) | page 1",
          "6.3.5 CIDFont CIDBase: glyph metrics unverifiable (corrupt font program) | page 1"}},
        {"CIDFontType2 without program or map",
         [](FontDoc& d) { return composite_font(d, "CIDFontType2", "", "/DW 1000"); },
         2,
         {"6.3.3 Font F1 (CIDFont) is not embedded | page 1",
          "6.3.7-absent CIDFont Type2 'F1' missing /CIDToGIDMap | page 1",
          "6.2.11 CIDFont Type2 'F1' missing /FontFile2 embedding | page 1",
          "6.3.4 CIDFont F1 is not embedded | page 1"}},
        {"map that names a missing object",
         [](FontDoc& d) {
             // No object 999 is ever added to the document. PDF treats a reference to an undefined
             // object as null, so the key counts as absent although it is written.
             return composite_font(d, "CIDFontType2", program(d, "FontFile2", liberation_sans()),
                                   "/CIDToGIDMap 999 0 R");
         },
         2,
         {"6.3.7-absent CIDFont Type2 'F1' missing /CIDToGIDMap | page 1"}},
        {"map as a stream",
         [](FontDoc& d) {
             // The length is given because a string made from the bare literal would end at its
             // first zero byte and be empty. The two bytes 00 01 map CID 0 to glyph 1.
             const std::string map = d.stream("", std::string("\0\1", 2));
             return composite_font(d, "CIDFontType2", program(d, "FontFile2", liberation_sans()),
                                   "/CIDToGIDMap " + map);
         },
         2,
         {}},
        {"CIDFontType0 with a CFF program without /Subtype",
         [](FontDoc& d) { return composite_font(d, "CIDFontType0", program(d, "FontFile3", built_cff())); },
         2,
         {"6.3.3 Font CIDBase /FontFile3 missing required /Subtype | page 1"}},
        {"CIDFontType2 without a descriptor",
         [](FontDoc& d) {
             // Written out by hand, as composite_font() puts a /FontDescriptor into every CIDFont
             // it makes.
             const std::string cid = d.object(
                 "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo "
                 "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>");
             return d.object("<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [" +
                             cid + "] >>");
         },
         2,
         {"6.3.7-absent CIDFont Type2 'F1' missing /CIDToGIDMap | page 1"}},
    };
    expect_findings(cases);
}

// PDF/A-1 takes PDF 1.4's font file dictionaries: /Length1 for a TrueType
// program, /Length1 to /Length3 for a Type 1 program, of simple fonts. Later
// parts do not ask, and a /FontFile with a /Subtype is no Type 1 program.
TEST(FontEmbedding, FontFileLengthsAtPartOne) {
    // Both programs must be present: an empty one would add findings about its content to those
    // about its dictionary.
    ASSERT_FALSE(liberation_sans().empty()) << "fonts-liberation2 is not installed";
    ASSERT_FALSE(urw_type1().empty()) << "fonts-urw-base35 is not installed";
    const FontCase cases[] = {
        {"TrueType without /Length1 at part 1",
         [](FontDoc& d) {
             // This case and the next use the same font and differ only in the part, which shows
             // that the demand for /Length1 belongs to part 1.
             return simple_font(d, "TrueType", "LiberationSans", program(d, "FontFile2", liberation_sans()));
         },
         1,
         {"6.3.3 Font LiberationSans /FontFile2 missing required /Length1 | page 1"}},
        {"TrueType without /Length1 at part 2",
         [](FontDoc& d) {
             return simple_font(d, "TrueType", "LiberationSans", program(d, "FontFile2", liberation_sans()));
         },
         2,
         {}},
        {"TrueType with /Length1 by reference",
         [](FontDoc& d) {
             // The length is an object of its own, so the check has to follow the reference before
             // it looks at the type of the value.
             const std::string length = d.object(std::to_string(liberation_sans().size()));
             return simple_font(d, "TrueType", "LiberationSans",
                                program(d, "FontFile2", liberation_sans(), "/Length1 " + length));
         },
         1,
         {}},
        {"TrueType with /Length1 as a name",
         [](FontDoc& d) {
             // The key is present but its value is a name, not a number, and that counts as
             // missing.
             return simple_font(d, "TrueType", "LiberationSans",
                                program(d, "FontFile2", liberation_sans(), "/Length1 /Ten"));
         },
         1,
         {"6.3.3 Font LiberationSans /FontFile2 missing required /Length1 | page 1"}},
        {"Type 1 with its three lengths",
         [](FontDoc& d) {
             // The numbers are not the real sizes of the program's three sections, and the case
             // still expects nothing: what is judged is that each key holds a number. Zero is
             // accepted as one.
             return simple_font(d, "Type1", "NimbusSans-Regular",
                                program(d, "FontFile", urw_type1(), "/Length1 10 /Length2 20 /Length3 0"));
         },
         1,
         {}},
        {"Type 1 with /Length1 alone",
         [](FontDoc& d) {
             // Every missing key gives its own line, in the order of the keys.
             return simple_font(d, "Type1", "NimbusSans-Regular", program(d, "FontFile", urw_type1(), "/Length1 10"));
         },
         1,
         {"6.3.3 Font NimbusSans-Regular /FontFile missing required /Length2 | page 1",
          "6.3.3 Font NimbusSans-Regular /FontFile missing required /Length3 | page 1"}},
        {"Type 1 without lengths at part 2",
         [](FontDoc& d) { return simple_font(d, "Type1", "NimbusSans-Regular", program(d, "FontFile", urw_type1())); },
         2,
         {}},
        {"/FontFile with a /Subtype",
         [](FontDoc& d) { return simple_font(d, "Type1", "C", program(d, "FontFile", "x", "/Subtype /Type1C")); },
         1,
         {}},
        // As Preflight has it: a CIDFont's program is not asked for /Length1.
        {"CIDFontType2 without /Length1",
         [](FontDoc& d) { return composite_font(d, "CIDFontType2", program(d, "FontFile2", liberation_sans())); },
         1,
         {}},
    };
    expect_findings(cases);
}

// Text rendering mode 3 neither fills nor strokes, as in the text layer over a scanned page, so
// glyph shapes are not needed to show it. These fonts have no program at all and would be reported
// if drawn visibly.
TEST(FontEmbedding, InvisibleTextNeedsNoProgram) {
    const auto helvetica = [](FontDoc& d) { return d.font(); };
    // Without program and map, as in the CompositeFonts case that gives four lines when its text
    // is visible at part 2.
    const auto cid = [](FontDoc& d) { return composite_font(d, "CIDFontType2", "", "/DW 1000"); };
    // Shown only in mode 3, at 1b and 4; then again visibly on a later line.
    EXPECT_EQ(one_font(helvetica, 1, "BT 3 Tr /F1 5 Tf (ocr) Tj ET"), Lines{});
    // The exemption holds at part 4 as well as at part 1.
    EXPECT_EQ(one_font(helvetica, 4, "BT 3 Tr /F1 5 Tf (ocr) Tj ET"), Lines{});
    // For a composite font the exemption must also silence the checks on the CIDFont, here on its
    // missing map and program.
    EXPECT_EQ(one_font(cid, 1, "BT 3 Tr /F1 5 Tf <0001> Tj ET"), Lines{});
    // One visible use is enough to need the program, whatever else the font is used for. The mode
    // is text state that outlives ET, so the second text object has to set 0 Tr itself to become
    // visible.
    EXPECT_EQ(one_font(helvetica, 1, "BT 3 Tr /F1 5 Tf (ocr) Tj ET\nBT 0 Tr /F1 5 Tf (seen) Tj ET"),
              (Lines{"6.3.3 Font F1 is not embedded (no FontDescriptor) | page 1",
                     "6.3.3-nd Font F1 has no FontDescriptor; cannot verify embedding | page 1"}));
}

TEST(FontKeys, TypeAndWidths) {
    // Wrong types count as missing: /Type as the string (Font) and /Widths as a dictionary are
    // reported like absent keys. A Type 3 font without /Widths is reported when it has a
    // descriptor and passes when it has none.
    struct Case {
        const char* font;
        Lines expected;
    };
    // The fonts carry an embedded-looking setup so that only the key rules
    // speak: each is a Type 3 font (never judged for embedding) or a font
    // checked for its keys alone.
    const Case cases[] = {
        {"<< /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << >> /Widths [1] >>",
         {"6.3.1 Font F1 missing /Type key | page 1"}},
        {"<< /Type (Font) /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << >> "
         "/Widths [1] >>",
         {"6.3.1 Font F1 missing /Type key | page 1"}},
        {"<< /Type /FontDescriptor /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << >> "
         "/Widths [1] >>",
         {"6.3.1 Font F1 /Type is FontDescriptor, expected Font | page 1"}},
        {"<< /Type /Font /Subtype /Type3 /FontDescriptor << /Type /FontDescriptor >> /CharProcs << >> >>",
         {"6.3.5 Font F1 missing /Widths array | page 1"}},
        {"<< /Type /Font /Subtype /Type3 /CharProcs << >> >>", {}},
        {"<< /Type /Font /Subtype /Type3 /Widths << >> /FontDescriptor << /Type /FontDescriptor >> >>",
         {"6.3.5 Font F1 missing /Widths array | page 1"}},
    };
    // The lambda captures the case, so these go to one_font() directly instead of through
    // expect_findings(). The part is the default, 2.
    for (const Case& c : cases) {
        EXPECT_EQ(one_font([&](FontDoc& d) { return d.object(c.font); }), c.expected) << c.font;
    }
    // The standard 14 names, subset tag removed, need no /Widths; other
    // names do. The descriptor holds a program so that only /Widths speaks.
    struct Name {
        const char* base;
        // Whether the missing /Widths is expected as a finding; the fonts below are all built
        // without it.
        bool reported;
    };
    // A subset tag is six capital letters and a plus sign. "ABCDEF+" is removed and leaves the
    // standard name Helvetica-Bold; "abcdef+" is in lower case and "ABCDE+" is one letter short,
    // so those names stay whole and match nothing. Helvetica-Narrow is not among the standard 14.
    const Name names[] = {{"Helvetica", false},       {"ABCDEF+Helvetica-Bold", false}, {"abcdef+Helvetica", true},
                          {"Helvetica-Narrow", true}, {"ABCDE+Helvetica", true},        {"ZapfDingbats", false}};
    for (const Name& n : names) {
        const Lines got = one_font([&](FontDoc& d) {
            // A real Type 1 program under /FontFile satisfies the embedding checks. Its stream has
            // no length keys, which part 2 does not ask for.
            const std::string descriptor =
                d.object("<< /Type /FontDescriptor /FontFile " + d.stream("", urw_type1()) + " >>");
            return d.object(
                fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /{} /FontDescriptor {} >>", n.base, descriptor));
        });
        EXPECT_EQ(got, n.reported ? Lines{"6.3.5 Font F1 missing /Widths array | page 1"} : Lines{}) << n.base;
    }
}

TEST(FontKeys, EveryPageThatDrawsTheFontAndThePageLimit) {
    FontDoc shared;
    // The font has no /Type, a finding that needs neither a program nor a descriptor. It is an
    // object of its own, as are the resources, so that all pages can point to the same ones.
    const std::string resources =
        shared.object("<< /Font << /F1 " + shared.object("<< /Subtype /Type3 /CharProcs << >> >>") + " >> >>");
    // The three pages have the same content stream and resource object. Work on them may be
    // shared, but the finding must still be given for every page.
    shared.pages(3, "BT /F1 5 Tf (a) Tj ET", resources);
    EXPECT_EQ(run_font_rules(shared, 2),
              (Lines{"6.3.1 Font F1 missing /Type key | page 1", "6.3.1 Font F1 missing /Type key | page 2",
                     "6.3.1 Font F1 missing /Type key | page 3"}));
    // Pages past the thousandth are judged like the others.
    for (const std::size_t last : {std::size_t{1000}, std::size_t{1200}}) {
        // The filler pages come first, so the page with the font has exactly the number `last`:
        // 999 fillers and one page make 1000, 1199 and one make 1200.
        FontDoc d;
        const std::string empty = d.object("<< >>");
        // A filled rectangle and empty resources: the filler pages draw something but use no font,
        // and so must add no line.
        d.pages(last - 1, "0 0 1 1 re f", empty);
        d.page("BT /F1 5 Tf (a) Tj ET",
               "<< /Font << /F1 " + d.object("<< /Subtype /Type3 /CharProcs << >> >>") + " >> >>");
        // The page number in the line also shows that the fillers were counted.
        EXPECT_EQ(run_font_rules(d, 2), Lines{fmt::format("6.3.1 Font F1 missing /Type key | page {}", last)});
    }
}

// Whole runs on the PDF/A fixture: fonts are judged where content draws them.
TEST(FontEmbedding, DrawnFontsInWholeRuns) {
    using pdf_compliance::PdfALevel;
    using pdfa_test::PdfaFixture;
    const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    // A whole run puts these two findings under 6.3.4, whereas run_font_rules() gives the same
    // messages under 6.3.3 and 6.3.3-nd. The fixture's lines also carry no location, so expected
    // lines cannot be copied between the two kinds of test.
    const Lines missing_1b = {"6.3.4 Font H is not embedded (no FontDescriptor)",
                              "6.3.4 Font H has no FontDescriptor; cannot verify embedding"};
    {
        // Drawn only inside a form inside a form.
        PdfaFixture f(PdfALevel::A1b);
        // The font is named in the resources of this inner form and nowhere else, so a check that
        // reads only the page's own resources would miss it.
        const std::string inner =
            f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Resources << /Font << /H " +
                             f.add_object(helvetica) + " >> >>",
                         "BT /H 12 Tf 5 5 Td (x) Tj ET");
        // The outer form has no font at all; it only leads on to the inner one.
        const std::string outer = f.add_stream(
            "/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Resources << /XObject << /In " + inner + " >> >>",
            "/In Do");
        f.xobjects.set("Out", outer);
        // Without this line the forms would be listed but not drawn, and there would be nothing to
        // judge.
        f.content += "/Out Do\n";
        EXPECT_EQ(f.run_lines(f.level()), missing_1b);
    }
    {
        // Listed by the page and by /AcroForm /DR, selected by nothing.
        PdfaFixture f(PdfALevel::A1b);
        // The same font that gives two findings when drawn. Here it is in the page's resources,
        // but the content does not select it.
        f.add_font("H", helvetica);
        // The form's default resources and its /DA string name the font too, which must not count
        // as drawing it.
        f.catalog.set("AcroForm", "<< /Fields [] /DR << /Font << /Helv " + f.add_object(helvetica) +
                                      " >> >> /DA (/Helv 0 Tf 0 g) >>");
        EXPECT_EQ(f.run_lines(f.level()), Lines{});
    }
    for (const PdfALevel level : {PdfALevel::A1b, PdfALevel::A4}) {
        // Invisible text needs no program; shown on a later line it does.
        PdfaFixture f(level);
        f.add_font("H", helvetica);
        f.content += "BT 3 Tr /H 12 Tf 5 5 Td (ocr) Tj ET\n";
        // Part 4 asks a ToUnicode map of the font without an encoding,
        // invisible text or not: its text is what a reader extracts.
        const Lines tounicode =
            level == PdfALevel::A4 ? Lines{"6.2.10.7 Font H missing /ToUnicode CMap (§6.2.10.7)"} : Lines{};
        // The fixture can be run again after its content has grown: this run sees the invisible
        // line alone, the next one both lines.
        EXPECT_EQ(f.run_lines(level), tounicode) << level.name();
        // Same font, now in mode 0. The invisible line before it stays, so the visible use has to
        // outweigh it.
        f.content += "BT 0 Tr /H 12 Tf 5 25 Td (seen) Tj ET\n";
        const Lines got = f.run_lines(level);
        // Two findings on embedding on top of the earlier ones: 2 + 0 = 2 at 1b and 2 + 1 = 3 at
        // part 4. The exact text is compared at 1b alone.
        EXPECT_EQ(got.size(), 2u + tounicode.size()) << level.name();
        if (level == PdfALevel::A1b) {
            EXPECT_EQ(got, missing_1b);
        }
    }
    {
        // A CIDFontType2 without /W and /DW: no dictionary-key finding.
        PdfaFixture f(PdfALevel::A2b);
        const std::string program = f.add_stream("", liberation_sans());
        const std::string descriptor = f.add_object(
            "<< /Type /FontDescriptor /FontName /LiberationSans /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
            "/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 " +
            program + " >>");
        // /W and /DW are left out on purpose of the case; the map, the system info and the program
        // are there, so that a finding could only be about the widths.
        const std::string cid = f.add_object(
            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /LiberationSans /CIDSystemInfo << /Registry (Adobe) "
            "/Ordering (Identity) /Supplement 0 >> /CIDToGIDMap /Identity /FontDescriptor " +
            descriptor + " >>");
        f.add_font("C",
                   "<< /Type /Font /Subtype /Type0 /BaseFont /LiberationSans /Encoding /Identity-H "
                   "/DescendantFonts [" +
                       cid + "] >>");
        // A two-byte code under /Identity-H: hex 0024 is CID 36, and the identity map makes it
        // glyph 36 of the program. The font has to be drawn, or it would not be judged at all.
        f.content += "BT /C 12 Tf 5 5 Td <0024> Tj ET\n";
        EXPECT_EQ(f.run_lines(f.level()), Lines{});
    }
}

// ghostscript's output without PDF/A and without embedded fonts, at 1b:
// Helvetica has no descriptor, on page 1 (Preflight's 3.1.3 on the same
// file: "FontFile entry is missing from FontDescriptor").
TEST(FontEmbedding, GhostscriptFileWithoutEmbeddedFonts) {
    // The tool is optional, so its absence skips the test, unlike the font packages, whose absence
    // fails the tests that assert them.
    if (!folivane_test::have_tool("gs")) GTEST_SKIP() << "no ghostscript";
    const folivane_test::TempDir dir("pdfa-noembed");
    const auto out = dir.path() / "noembed.pdf";
    // Turning off embedding is what makes the file useful here. The error output is merged into
    // the normal one, so that the assertion on the exit status can show what went wrong.
    const auto made = folivane_test::run_tool(
        fmt::format("gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -dEmbedAllFonts=false -dSubsetFonts=false "
                    "-sOutputFile='{}' '{}/tests/fixtures/pdfa/rgb.ps'",
                    out.string(), FOLIVANE_SOURCE_DIR),
        folivane_test::Stderr::Merge);
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string bytes = file_bytes(out.c_str());
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(bytes));
    ASSERT_TRUE(pdf);
    const auto report = pdf_compliance::pdfa::validate(*pdf, pdf_compliance::PdfALevel::A1b);
    Lines fonts;
    // The file was not made as PDF/A, so the report may hold findings on other subjects; the
    // prefix picks out those about fonts. lines_of() takes a list, hence the list of one.
    for (const auto& issue : report.issues) {
        if (issue.message.starts_with("Font ")) fonts.push_back(lines_of({issue}).front());
    }
    // Asserted, not expected, because the lines below index both entries.
    ASSERT_EQ(fonts.size(), 2u);
    // The resource name between prefix and suffix is chosen by ghostscript, so the test holds to
    // the text around it instead of the whole line.
    EXPECT_TRUE(fonts[0].starts_with("6.3.4 Font ")) << fonts[0];
    EXPECT_TRUE(fonts[0].ends_with(" is not embedded (no FontDescriptor) | page 1")) << fonts[0];
    EXPECT_TRUE(fonts[1].ends_with(" has no FontDescriptor; cannot verify embedding | page 1")) << fonts[1];
}

}  // namespace

}  // namespace font_embedding_test
