// The output intents: the four queries, the six rules on the intents and
// their ICC profiles (made with lcms2, header bytes patched in copies), the
// page intents of PDF/A-4, and the ICC header fields against exiftool's on
// the profiles installed on the machine (and each as an output intent).
#include "pdf_compliance/check/output_intents.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "folivane_test/peer_tools.hpp"
#include "pdfa_fixture.hpp"

namespace output_intents_test {

namespace {

namespace fs = std::filesystem;
using pdf_compliance::ComplianceIssue;
using pdfa_test::PdfaFixture;
using L = pdf_compliance::PdfALevel;
using Findings = std::vector<std::string>;

// The makers below pass their handle here as their last step and do not use it again.
std::string saved(cmsHPROFILE profile) { return PdfaFixture::saved_profile(profile); }

// The default gives major version 2, which passes at every part tested; cases that need a version
// 4 profile pass 4.3. The version has to be set before saving, because the saved bytes are what
// the rules read.
std::string srgb(double version = 2.1) {
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    cmsSetProfileVersion(p, version);
    return saved(p);
}

// A null white point means D50 to lcms2. The profile is of the abstract class with Lab data, so it
// fails the device class rule and has a component count of 0.
std::string lab() { return saved(cmsCreateLab4Profile(nullptr)); }

std::string gray() {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    // lcms2 copied the curve when it wrote it into the profile, so it can be freed before the
    // profile is saved.
    cmsFreeToneCurve(curve);
    return saved(p);
}

// A copy with four header bytes replaced.
std::string patched(std::string profile, std::size_t at, std::string_view four) {
    // The profile comes in by value, so the caller's string stays as it was and can serve many
    // cases. The cases patch offset 0 for the declared size, 8 for the version, 12 for the device
    // class and 16 for the colour space. `four` must hold four bytes or the length changes; values
    // with NUL bytes need a string_view with an explicit length, since a plain literal would end
    // at the first NUL.
    profile.replace(at, 4, four);
    return profile;
}

// The six rules and the page-intent rule, in the run's order, as
// "tag | message".
Findings rules(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part) {
    namespace c = pdf_compliance::check;
    // All the checks append to this one list, so the order of the calls is the order of the
    // expected findings. With an 11-byte profile, for example, the version finding comes before
    // the one on the header length.
    std::vector<ComplianceIssue> issues;
    c::check_icc_profile_version(pdf, part, issues);
    c::check_output_intent_profile(pdf, part, issues);
    c::check_page_output_intents(pdf, part, issues);
    c::check_output_intent_consistency_pdfa(pdf, part, issues);
    c::check_output_intent_icc_signature(pdf, part, issues);
    c::check_output_intent_profile_class(pdf, part, issues);
    c::check_output_intent_destref(pdf, part, issues);
    Findings out;
    for (const auto& issue : issues) {
        // These hold for each finding of each case, so the cases need not list severity or
        // location. EXPECT also works in a function that returns a value, where ASSERT would not
        // compile.
        EXPECT_EQ(issue.severity, pdf_compliance::Severity::Error);
        EXPECT_FALSE(issue.location);
        out.push_back(issue.rule + " | " + issue.message);
    }
    return out;
}

// What the four queries say about one document, kept together so that a case can state and compare
// them as one value.
struct Answers {
    bool has;
    // Counts GTS_PDFA1 intents only: a GTS_PDFX intent beside the fixture's own leaves it at 1.
    std::uint32_t count;
    // Empty and 0 differ. It is empty when no colour space can be read, as with a missing,
    // undecodable or too short profile; it is 0 when the signature is there but gives no count, as
    // with Lab, ABCD or BCLR.
    std::optional<std::uint32_t> components;
    // Needs less of the header than the component count. A 16-byte profile still holds the class
    // in bytes 12 to 15, so scnr is found there, while the colour space at 16 to 19 is missing.
    // With 11 bytes there is no class to judge and the answer is false.
    bool invalid_class;
    // Compares member by member, which lets EXPECT_EQ take the whole struct.
    friend bool operator==(const Answers&, const Answers&) = default;
};

Answers queries(const pdf_syntax::pdf::Pdf& pdf) {
    namespace c = pdf_compliance::check;
    // Filled by position, so the calls must keep the order of the members.
    return {c::has_output_intent(pdf), c::count_gts_pdfa1_intents(pdf), c::output_intent_profile_components(pdf),
            c::output_intent_has_invalid_device_class(pdf)};
}

// Takes the profile first and the dictionary entries second, the reverse of add_stream. The result
// is text to put after /DestOutputProfile.
std::string stream_of(PdfaFixture& f, const std::string& profile, std::string extra = "") {
    return f.add_stream(extra, profile);
}

TEST(OutputIntents, QueriesAndRulesOnOneDocument) {
    struct Case {
        std::string_view name;
        L level;
        // Changes the fixture before it is opened; the answers and findings are those of the
        // changed document.
        std::function<void(PdfaFixture&)> edit;
        Answers answers;
        Findings findings;
    };
    // Shared by the cases, whose lambdas hold it by reference, so it must outlive the loop. Its
    // length is also part of an expected message: the patched size bytes 00 01 00 00 read as
    // 65536, high byte first, against the real size of this string.
    const std::string rgb = srgb();
    // In the case whose signature is not UTF-8, each of the four bytes is shown as a question
    // mark. The backslashes in that expected text keep the question marks from forming a trigraph
    // and do not appear in the message.
    const Case cases[] = {
        {"unchanged", L::A2b, [](PdfaFixture&) {}, {true, 1, 3, false}, {}},
        {"lab profile",
         L::A2b,
         [](PdfaFixture& f) { f.profile = lab(); },
         {true, 1, 0, true},
         {"6.2.3 | OutputIntent profile device class is 'abst', expected 'prtr' or 'mntr'"}},
        {"gray profile",
         L::A2b,
         [](PdfaFixture& f) {
             // Profile and /N change together. A gray profile has one component, and an /N that
             // disagrees is a finding of its own, as the case with /N 4 against a count of 3
             // shows.
             f.profile = gray();
             f.profile_dict.set("N", "1");
         },
         {true, 1, 1, false},
         {}},
        {"cmyk signature",
         L::A2b,
         [&](PdfaFixture& f) {
             // Only the signature says CMYK; the rest is still the sRGB profile. The count of 4
             // thus comes from those four header bytes, and /N follows it to keep the document
             // free of findings.
             f.profile = patched(rgb, 16, "CMYK");
             f.profile_dict.set("N", "4");
         },
         {true, 1, 4, false},
         {}},
        {"scnr class",
         L::A2b,
         [&](PdfaFixture& f) { f.profile = patched(rgb, 12, "scnr"); },
         {true, 1, 3, true},
         {"6.2.3 | OutputIntent profile device class is 'scnr', expected 'prtr' or 'mntr'"}},
        {"version 4 at part 1",
         L::A1b,
         [](PdfaFixture& f) { f.profile = srgb(4.3); },
         {true, 1, 3, false},
         {"6.2.3.3-iccver | ICC profile version 4.x exceeds maximum v2 for PDF/A-1"}},
        {"version 4 at part 4", L::A4, [](PdfaFixture& f) { f.profile = srgb(4.3); }, {true, 1, 3, false}, {}},
        {"version 5 at part 4",
         L::A4,
         [&](PdfaFixture& f) { f.profile = patched(rgb, 8, std::string_view("\x05\x00\x00\x00", 4)); },
         {true, 1, 3, false},
         {"6.2.3.3-iccver | ICC profile version 5.x exceeds maximum v4 for PDF/A-4"}},
        {"declared size larger",
         L::A2b,
         [&](PdfaFixture& f) { f.profile = patched(rgb, 0, std::string_view("\x00\x01\x00\x00", 4)); },
         {true, 1, 3, false},
         {fmt::format("6.2.3.2 | OutputIntent ICC profile declared size 65536 does not match actual size {}",
                      rgb.size())}},
        {"unknown signature",
         L::A2b,
         [&](PdfaFixture& f) { f.profile = patched(rgb, 16, "ABCD"); },
         {true, 1, 0, false},
         {"6.2.3.2 | OutputIntent ICC profile has unknown color space signature 'ABCD' at bytes 16\u201319"}},
        {"signature not utf-8",
         L::A2b,
         [&](PdfaFixture& f) { f.profile = patched(rgb, 16, "\xff\xfe\xfd\xfc"); },
         {true, 1, 0, false},
         {"6.2.3.2 | OutputIntent ICC profile has unknown color space signature '?\?\?\?' at bytes 16\u201319"}},
        {"N against the signature",
         L::A2b,
         [](PdfaFixture& f) { f.profile_dict.set("N", "4"); },
         {true, 1, 3, false},
         {"6.2.3.2 | OutputIntent DestOutputProfile /N 4 does not match ICC profile color space component count 3"}},
        {"CMY with N 3",
         L::A2b,
         [&](PdfaFixture& f) { f.profile = patched(rgb, 16, "CMY "); },
         {true, 1, 0, false},
         {}},
        {"BCLR with any N",
         L::A2b,
         [&](PdfaFixture& f) { f.profile = patched(rgb, 16, "BCLR"); },
         {true, 1, 0, false},
         {}},
        {"16 bytes of scnr",
         L::A2b,
         [&](PdfaFixture& f) { f.profile = patched(rgb.substr(0, 16), 12, "scnr"); },
         {true, 1, std::nullopt, true},
         {"6.2.3.2 | OutputIntent ICC profile too short to contain a valid header (< 20 bytes)"}},
        {"11 bytes",
         L::A2b,
         [&](PdfaFixture& f) { f.profile = rgb.substr(0, 11); },
         {true, 1, std::nullopt, false},
         {"6.2.3.3-iccver | ICC profile too short to parse header",
          "6.2.3.2 | OutputIntent ICC profile too short to contain a valid header (< 20 bytes)"}},
        {"undecodable",
         L::A2b,
         [](PdfaFixture& f) { f.profile_dict.set("Filter", "/NoSuchDecode"); },
         {true, 1, std::nullopt, false},
         {}},
        {"no profile",
         L::A2b,
         [](PdfaFixture& f) { f.output_intent.set("DestOutputProfile", "null"); },
         {true, 1, std::nullopt, false},
         {"6.2.3.2 | OutputIntent GTS_PDFA1 missing DestOutputProfile (ICC profile)"}},
        {"DestOutputProfileRef",
         L::A2b,
         [](PdfaFixture& f) { f.output_intent.set("DestOutputProfileRef", "<< /URLs [] >>"); },
         {true, 1, 3, false},
         {"6.2.3 | OutputIntent contains forbidden /DestOutputProfileRef entry"}},
        {"first element an integer",
         L::A2b,
         [](PdfaFixture& f) { f.catalog.set("OutputIntents", "[5 6 0 R]"); },
         {false, 0, std::nullopt, false},
         {}},
        {"other S",
         L::A2b,
         [&](PdfaFixture& f) {
             // /S decides whether the document has an output intent and how many are counted, but
             // the device class is judged whatever /S says. Hence no intent, a count of 0 and
             // still a finding for scnr.
             f.output_intent.set("S", "/GTS_PDFX");
             f.profile = patched(rgb, 12, "scnr");
         },
         {false, 0, std::nullopt, true},
         {"6.2.3 | OutputIntent profile device class is 'scnr', expected 'prtr' or 'mntr'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        PdfaFixture f(c.level);
        // Must come before open(), which builds the document that the queries and rules read.
        c.edit(f);
        const auto pdf = f.open();
        // A failure here leaves the whole test, not just this case, so later cases do not run; the
        // EXPECTs below let the loop go on.
        ASSERT_TRUE(pdf);
        EXPECT_EQ(queries(*pdf), c.answers);
        EXPECT_EQ(rules(*pdf, c.level.part()), c.findings);
    }
}

TEST(OutputIntents, SeveralIntents) {
    const std::string rgb = srgb();
    struct Case {
        std::string_view name;
        // Handed to the rules as it is, and also picks the fixture's level in the loop. The same
        // finding has a different clause by part: 6.6.1 at part 1, 6.2.2 at part 2 and 6.2.3 at
        // part 4.
        std::uint8_t part;
        // The intents after the fixture's own (object 6), which uses
        // profile object 7.
        std::function<std::string(PdfaFixture&)> more;
        // The component count comes from the fixture's own intent, which stands first, so it stays
        // 3 when the added intent has another profile.
        Answers answers;
        Findings findings;
    };
    const Case cases[] = {
        {"same profile object",
         2,
         [](PdfaFixture&) { return "<< /S /GTS_PDFA1 /DestOutputProfile 7 0 R >>"; },
         {true, 2, 3, false},
         {}},
        {"different objects at 1b",
         1,
         [&](PdfaFixture& f) { return "<< /S /GTS_PDFX /DestOutputProfile " + stream_of(f, rgb, "/N 3") + " >>"; },
         {true, 1, 3, false},
         {"6.6.1 | Multiple OutputIntents have different DestOutputProfile indirect objects"}},
        {"different objects at 2b",
         2,
         [&](PdfaFixture& f) { return "<< /S /GTS_PDFX /DestOutputProfile " + stream_of(f, rgb, "/N 3") + " >>"; },
         {true, 1, 3, false},
         {"6.2.2 | Multiple OutputIntents have different DestOutputProfile indirect objects"}},
        {"different objects at 4",
         4,
         [&](PdfaFixture& f) {
             // Version 4 is within the limit for part 4, so the separate profile object is the one
             // thing reported.
             return "<< /S /GTS_PDFX /DestOutputProfile " + stream_of(f, srgb(4.3), "/N 3") + " >>";
         },
         {true, 1, 3, false},
         {"6.2.3 | Multiple OutputIntents have different DestOutputProfile indirect objects"}},
        {"a reference and a direct value",
         2,
         [](PdfaFixture&) { return "<< /S /GTS_PDFX /DestOutputProfile << /N 3 >> >>"; },
         {true, 1, 3, false},
         {"6.2.2 | Multiple OutputIntents have different DestOutputProfile indirect objects"}},
        {"only the second GTS_PDFA1 has a profile",
         2,
         [](PdfaFixture& f) {
             // Takes the profile from the first intent and leaves object 7 to the second. The
             // component query does not move on to the second intent and stays empty, while a
             // profile on one side and none on the other counts as a difference.
             f.output_intent.set("DestOutputProfile", "null");
             return "<< /S /GTS_PDFA1 /DestOutputProfile 7 0 R >>";
         },
         {true, 2, std::nullopt, false},
         {"6.2.3.2 | OutputIntent GTS_PDFA1 missing DestOutputProfile (ICC profile)",
          "6.2.2 | Multiple OutputIntents have different DestOutputProfile indirect objects"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        // Part 1 gives A1b, part 4 gives A4 and other values give A2b.
        PdfaFixture f(c.part == 1 ? L::A1b : c.part == 4 ? L::A4 : L::A2b);
        // Has to run before open(): it may add a stream or edit the fixture's own intent as well
        // as return text.
        const std::string more = c.more(f);
        // Replaces the fixture's array. Object 6 is written first again, since the order decides
        // which intent the component query reads.
        f.catalog.set("OutputIntents", "[6 0 R " + more + "]");
        const auto pdf = f.open();
        ASSERT_TRUE(pdf);
        EXPECT_EQ(queries(*pdf), c.answers);
        EXPECT_EQ(rules(*pdf, c.part), c.findings);
    }
}

// PDF/A-4 lets a page carry its own output intent: it is the page's when it
// is a GTS_PDFA1 intent; only those may stand there; the profile rules judge
// page intents too. Parts 1 to 3 read the catalog only.
TEST(OutputIntents, PageIntentsAtPartFour) {
    struct Case {
        std::string_view name;
        L level;
        std::function<void(PdfaFixture&)> edit;
        // What PageOutputIntents answers for the first page, which may come from the page itself
        // or from the catalog.
        bool page_has;
        std::optional<std::uint32_t> page_components;
        Findings findings;
    };
    // At part 4 an empty page array, or one with only a GTS_PDFX intent, leaves the catalog's
    // intent in force, so those cases still expect true and 3.
    const Case cases[] = {
        {"catalog intent moved to the page",
         L::A4,
         [](PdfaFixture& f) {
             // Only the entry moves; object 6 stays in the document and the page now refers to it.
             // The catalog has nothing to fall back on, so the answers must come from the page.
             f.catalog.erase("OutputIntents");
             f.page.set("OutputIntents", "[6 0 R]");
         },
         true,
         3,
         {}},
        {"the same at 2b",
         L::A2b,
         [](PdfaFixture& f) {
             // The same edit at part 2 leaves no intent to find, because the page's array is not
             // read there.
             f.catalog.erase("OutputIntents");
             f.page.set("OutputIntents", "[6 0 R]");
         },
         false,
         std::nullopt,
         {}},
        {"empty page array", L::A4, [](PdfaFixture& f) { f.page.set("OutputIntents", "[]"); }, true, 3, {}},
        {"page intent shared with the catalog",
         L::A4,
         [](PdfaFixture& f) {
             // Catalog and page reach the same intent, and so the same profile object 7. Meeting
             // it twice is not a difference, and version 4 is allowed at part 4.
             f.profile = srgb(4.3);
             f.page.set("OutputIntents", "[6 0 R]");
         },
         true,
         3,
         {}},
        {"page GTS_PDFX intent",
         L::A4,
         [](PdfaFixture& f) { f.page.set("OutputIntents", "[<< /S /GTS_PDFX /DestOutputProfile 7 0 R >>]"); },
         true,
         3,
         {"6.2.3 | Page 1 /OutputIntents holds a GTS_PDFX output intent (only GTS_PDFA1 is allowed in PDF/A-4)"}},
        {"page intent with a scnr profile",
         L::A4,
         [](PdfaFixture& f) {
             // Two rules find something here: the new stream is a different object from the
             // catalog's profile, and its class is scnr. The patch leaves the colour space alone,
             // so the page still has 3 components.
             f.page.set("OutputIntents", "[<< /S /GTS_PDFA1 /DestOutputProfile " +
                                             f.add_stream("/N 3", patched(srgb(4.3), 12, "scnr")) + " >>]");
         },
         true,
         3,
         {"6.2.3 | Multiple OutputIntents have different DestOutputProfile indirect objects",
          "6.2.3 | OutputIntent profile device class is 'scnr', expected 'prtr' or 'mntr'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        PdfaFixture f(c.level);
        c.edit(f);
        const auto pdf = f.open();
        ASSERT_TRUE(pdf);
        // Built once for the document and part, then asked about single pages.
        const pdf_compliance::check::PageOutputIntents intents(*pdf, c.level.part());
        EXPECT_EQ(intents.has_output_intent(pdf->pages()[0]), c.page_has);
        EXPECT_EQ(intents.profile_components(pdf->pages()[0]), c.page_components);
        EXPECT_EQ(rules(*pdf, c.level.part()), c.findings);
    }
}

// exiftool reads the same header fields from every profile installed here.
TEST(OutputIntents, IccHeaderAgainstExiftool) {
    // Without the tool there is nothing to compare with, so the test is skipped and does not fail.
    if (!folivane_test::have_tool("exiftool")) GTEST_SKIP() << "no exiftool (libimage-exiftool-perl)";
    std::vector<fs::path> profiles;
    // icc-profiles-free installs its profiles straight into the shared folder.
    for (const char* dir : {"/usr/share/color/icc", "/usr/share/color/icc/ghostscript", "/usr/share/color/icc/colord",
                            "/usr/share/color/icc/Oyranos"}) {
        // directory_iterator throws on a directory that does not exist. It also does not descend,
        // which is why the subfolders are listed by name.
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const auto ext = entry.path().extension().string();
            // The comparison is case-sensitive, so a file ending in .ICC is left out.
            if (ext == ".icc" || ext == ".icm") profiles.push_back(entry.path());
        }
    }
    if (profiles.empty()) GTEST_SKIP() << "no ICC profiles installed";
    // Directory order is unspecified; sorting makes the command and any failure output the same
    // from run to run.
    std::sort(profiles.begin(), profiles.end());
    // One exiftool run for all: a line per file, its path and the three fields.
    std::string command = "exiftool -T -n -FilePath -ProfileVersion -ProfileClass -ColorSpaceData";
    // The quotes keep a path with spaces as one argument.
    for (const fs::path& path : profiles) command += " '" + path.string() + "'";
    // Error output is dropped so that warnings cannot mix with the table parsed below.
    const auto r = folivane_test::run_tool(command, folivane_test::Stderr::Discard);
    ASSERT_EQ(r.status, 0) << r.output;
    std::map<std::string, std::vector<std::string>> fields;
    std::stringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        std::stringstream cs(line);
        // -T separates the fields with tabs, so a path with spaces stays in one cell.
        for (std::string cell; std::getline(cs, cell, '\t');) cells.push_back(cell);
        // Keyed by path, so the lookup does not depend on the order of the output. A line without
        // exactly four cells is passed over; if it belonged to a profile, the lookup below fails
        // for that path.
        if (cells.size() == 4) fields[cells[0]] = {cells[1], cells[2], cells[3]};
    }
    int compared = 0;
    for (const fs::path& path : profiles) {
        SCOPED_TRACE(path.string());
        const std::string data = folivane_test::read_file(path);
        const auto header = pdf_compliance::check::read_icc_header(pdf_syntax::as_bytes(data));
        // The header is dereferenced from here on, so an unreadable one has to end the test.
        ASSERT_TRUE(header);
        const auto it = fields.find(path.string());
        ASSERT_NE(it, fields.end()) << r.output;
        // The cells follow the order of the command: version, class, colour space. For the
        // version, 528 >> 8 is 2, the major number.
        const std::vector<std::string>& theirs = it->second;
        // -n prints the version field's first two bytes as one number: 0x0210 is 528.
        EXPECT_EQ(std::stoi(theirs[0]) >> 8, header->major_version);
        EXPECT_EQ(theirs[1], std::string(header->device_class.data(), 4));
        // The header pads the colour space to four characters and exiftool's value comes without
        // the padding, so "RGB " is cut to "RGB" before comparing.
        std::string space(header->colour_space.data(), 4);
        while (!space.empty() && space.back() == ' ') space.pop_back();
        EXPECT_EQ(theirs[2], space);
        // The declared size must equal the file's length, the same agreement that the output
        // intent rule checks.
        EXPECT_EQ(header->declared_size, data.size());
        // The same profile as a PDF/A output intent: its component count
        // follows exiftool's colour space.
        PdfaFixture f(L::A2b);
        f.profile = data;
        // Any other colour space is given 3. This does not affect the result below, because the
        // component query goes by the signature and not by /N.
        f.profile_dict.set("N", theirs[2] == "CMYK" ? "4" : theirs[2] == "GRAY" ? "1" : "3");
        const auto pdf = f.open();
        ASSERT_TRUE(pdf);
        // Colour spaces other than these three are expected to give 0, as the Lab profile does in
        // the first test.
        const std::uint32_t expected = theirs[2] == "RGB" ? 3 : theirs[2] == "CMYK" ? 4 : theirs[2] == "GRAY" ? 1 : 0;
        EXPECT_EQ(pdf_compliance::check::output_intent_profile_components(*pdf), expected);
        // Reached only when the ASSERTs above have passed, since a failed one leaves the test
        // before the total is printed.
        ++compared;
    }
    std::printf("ICC headers: %d profiles agree with exiftool\n", compared);
}

}  // namespace

}  // namespace output_intents_test
