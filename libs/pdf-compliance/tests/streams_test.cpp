// The stream rules: keywords and lengths over byte strings with the object
// spans the table would give, filters, empty keys and external files over
// cached objects of built documents, and whole runs where a part decides
// the clause.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/object_spans.hpp"
#include "check/raw_scans.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "pdf_compliance/check/object_cache.hpp"
#include "pdf_compliance/check/streams.hpp"
#include "pdf_compliance/pdfa/validate.hpp"
#include "pdfa_fixture.hpp"
#include "rule_tests.hpp"

namespace streams_test {

namespace {

using pdf_compliance::ComplianceIssue;
using pdf_compliance::PdfALevel;
using pdfa_test::PdfaFixture;
using L = PdfALevel;
using folivane_test::PdfBuilder;
using pdfa_test::cached;
using pdfa_test::Issues;
using pdfa_test::Lines;
using pdfa_test::lines_of;
using pdfa_test::open_built;
using Objects = pdfa_test::RawObjects;

// An empty `listed` names every body in the table. Otherwise the flag at the same index decides,
// so {true, false, true} leaves the second body in the file bytes but without an entry.
Objects objects(const std::vector<std::string>& bodies, const std::vector<bool>& listed = {}) {
    return pdfa_test::raw_objects(bodies, listed);
}

// Runs the length rule on raw bytes, with spans worked out from the offsets alone. The
// cross-reference table passed in is empty, so a /Length given as a reference cannot be resolved
// here; IndirectLengths opens a real document for that and uses the other overload.
Lines stream_length(const Objects& o) {
    Issues issues;
    const auto spans = pdf_compliance::check::object_spans(o.file, o.offsets);
    pdf_compliance::check::check_stream_length(o.file, spans, pdf_syntax::xref::XRef(), issues);
    return lines_of(issues);
}

// Contains no CR, LF or space, so the data length is 10 whatever line end a case puts around it.
const std::string TEN = "0123456789";
const std::string KEYWORD = "6.1.7.1 Stream keyword not followed by required CR LF or LF end-of-line";

// `after_keyword` and `before_end` go in byte for byte, with nothing added, so a case can leave a
// line end out or write a wrong one. The LF between ">>" and the keyword is fixed.
std::string stream(std::string_view dict, std::string_view after_keyword, std::string_view data,
                   std::string_view before_end) {
    return fmt::format("<< {} >>\nstream{}{}{}endstream", dict, after_keyword, data, before_end);
}

// Expected lines are compared in order and in full, so a case also shows where the rule stops. A
// length mismatch or a bad endstream ends the scan, while a bad line end after the keyword is
// reported for each stream.
TEST(StreamLength, KeywordsAndLengths) {
    struct Case {
        std::string name;
        std::vector<std::string> bodies;
        Lines expected;
    };
    // With CR LF before endstream the data may be measured in two ways. For ten bytes plus CR LF,
    // 10 leaves both bytes out and 11 counts the CR as data with the LF as the line end; 12 would
    // count the line end itself and is reported against 10. Where a case says the rule ends, its
    // second stream has a fault of its own, which would add a line if the scan went on.
    const Case cases[] = {
        {"CR LF, ten bytes, /Length 10", {stream("/Length 10", "\r\n", TEN, "\n")}, {}},
        {"data right before endstream",
         {stream("/Length 10", "\n", TEN, "")},
         {"6.1.7.1 endstream keyword not preceded by required end-of-line marker"}},
        {"/Length 11, later streams not examined",
         {stream("/Length 11", "\r\n", TEN, "\n"), stream("/Length 99", "\n", TEN, "\n")},
         {"6.1.7.1-len Stream Length mismatch: declared 11, actual 10"}},
        {"CR LF before endstream: the data length", {stream("/Length 10", "\n", TEN, "\r\n")}, {}},
        {"CR LF before endstream: one more", {stream("/Length 11", "\n", TEN, "\r\n")}, {}},
        {"CR LF before endstream: two more",
         {stream("/Length 12", "\n", TEN, "\r\n")},
         {"6.1.7.1-len Stream Length mismatch: declared 12, actual 10"}},
        {"a lone CR after the keyword, twice",
         {stream("/Length 10", "\r", TEN, "\n"), stream("/Length 10", " ", TEN, "\n")},
         {KEYWORD, KEYWORD}},
        {"a lone CR without /Length", {stream("/Type /X", "\r", TEN, "\n")}, {}},
        {"endstream after a space ends the rule",
         {stream("/Length 10", "\n", TEN, " "), stream("/Length 10", "\r", TEN, "\n")},
         {"6.1.7.1 endstream keyword not preceded by required end-of-line marker"}},
        {"/Length1 and /Length", {stream("/Length1 999 /Length 10 /Length2 7", "\n", TEN, "\n")}, {}},
        {"embedded files are exempt, the scan goes on",
         {stream("/Type /EmbeddedFile /Length 3", "\n", TEN, "\n"), stream("/Length 4", "\n", TEN, "\n")},
         {"6.1.7.1-len Stream Length mismatch: declared 4, actual 10"}},
        // The word in a string is no keyword: no ">" before it.
        {"a word stream not after >", {"<< /T (a stream\n of bytes) /Length 1 >>"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stream_length(objects(c.bodies)), c.expected);
    }
}

// The rule looks only inside the spans of named objects. The same bytes are tested with and
// without a table entry, so the entry alone makes the difference.
TEST(StreamLength, OnlyTheObjectsTheTableNames) {
    // A left-over object with a wrong /Length between two named ones, and
    // the same object named.
    const std::vector<std::string> bodies = {"<< /A 1 >>", stream("/Length 0", "\n", "abcd", "\n"), "<< /B 2 >>"};
    // The middle object declares 0 for four bytes of data, yet gives no finding because no offset
    // points to it.
    EXPECT_EQ(stream_length(objects(bodies, {true, false, true})), Lines{});
    EXPECT_EQ(stream_length(objects(bodies)), Lines{"6.1.7.1-len Stream Length mismatch: declared 0, actual 4"});
    // Bytes between objects that look like a stream.
    Objects o = objects({"<< /A 1 >>"});
    // The insertion lies after the only object, so the offset recorded for that object still
    // holds. If these bytes were scanned, they would be reported as declared 0, actual 4.
    o.file.insert(o.file.find("xref"), stream("/Length 0", "\n", "abcd", "\n") + "\n");
    EXPECT_EQ(stream_length(o), Lines{});
    // The /Length of the object before does not stand in for a missing one.
    EXPECT_EQ(stream_length(objects({"<< /Length 3 >>", stream("/Type /X", "\n", TEN, "\n")})), Lines{});
}

// A usable referenced number is compared like a direct one. An unusable one switches the
// comparison off and is not itself a finding of this rule.
TEST(StreamLength, IndirectLengths) {
    struct Case {
        std::string length_object;
        std::size_t declared_data;
        Lines expected;
    };
    const Case cases[] = {
        {"10", 10, {}},
        {"11", 10, {"6.1.7.1-len Stream Length mismatch: declared 11, actual 10"}},
        // Missing, a name or negative: no length test.
        {"", 10, {}},
        {"/Ten", 10, {}},
        {"-4", 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length_object);
        PdfBuilder b;
        // The number is reserved first so that the stream can refer to it whether or not a body
        // follows. An empty `length_object` leaves it without one, which is the missing case.
        const auto length = b.reserve();
        if (!c.length_object.empty()) b.set(length, c.length_object);
        b.add("<< /Length " + PdfBuilder::ref(length) + " >>\nstream\n" + TEN + "\nendstream");
        auto pdf = open_built(b);
        ASSERT_TRUE(pdf);
        Issues issues;
        pdf_compliance::check::check_stream_length(*pdf, issues);
        EXPECT_EQ(lines_of(issues), c.expected);
    }
}

TEST(FindLengthValue, DeclaredLengths) {
    // Resolves nothing, so "5 0 R" must give no value and must not fall back to the 5.
    const pdf_syntax::xref::XRef none;
    struct Case {
        std::string text;
        std::optional<std::uint64_t> value;
    };
    // The key has to end after "Length", so /Length1 never matches. The twenty nines exceed the
    // largest 64-bit value, 18446744073709551615, and give no value instead of a wrapped or
    // clamped one. "/Len" is shorter than the key searched for.
    const Case cases[] = {
        {"<< /Length 12 >>", 12},
        {"<< /Length\r\n 12 /Filter /Fl >>", 12},
        {"<< /Length 12 /Length1 40 >>", 12},
        {"<< /Length1 40 >>", std::nullopt},
        {"<< /Length /Twelve >>", std::nullopt},
        // A reference the table does not resolve.
        {"<< /Length 5 0 R >>", std::nullopt},
        // Two numbers without R: the first.
        {"<< /Length 12 0 >>", 12},
        {"<< /Length 99999999999999999999 >>", std::nullopt},
        {"/Len", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text + "\nstream\n";
        // "\nstream\n" is 8 bytes long, so size - 8 is the position of the LF before the keyword:
        // for "<< /Length 12 >>" that is 16, just past the dictionary.
        EXPECT_EQ(pdf_compliance::check::find_length_value(none, text, text.size() - 8), c.value);
    }
    // Only the 500 bytes before the keyword are read.
    const std::string far = "<< /Length 12 " + std::string(600, ' ') + ">>\nstream\n";
    // The keyword position is 14 + 600 + 2 = 616, so the window opens at 116, well after the
    // /Length within the first 14 bytes.
    EXPECT_EQ(pdf_compliance::check::find_length_value(none, far, far.size() - 8), std::nullopt);
}

// The data is the same four plain bytes whatever filter is named, since these rules judge the
// dictionary entries. /Length matches the data, so no length finding joins the expected lines in a
// whole run.
std::string with_filter(std::string_view entries) {
    return fmt::format("<< {} /Length 4 >>\nstream\nabcd\nendstream", entries);
}

TEST(StreamFilters, NamesByPart) {
    const std::string lzw = "LZWDecode filter is forbidden in PDF/A";
    struct Case {
        std::string entries;
        std::uint8_t part;
        Lines expected;
    };
    const Case cases[] = {
        {"/Filter [/FlateDecode /LZWDecode]", 1, {"6.1.10 " + lzw}},
        {"/Filter /LZW", 2, {"6.1.7.2 " + lzw}},
        {"/Filter /LZWDecode", 3, {"6.1.7.2 " + lzw}},
        {"/Filter /LZWDecode", 4, {"6.1.8 " + lzw}},
        {"/Filter /JPXDecode", 1, {"6.1.10 JPXDecode (JPEG2000) forbidden in PDF/A-1"}},
        {"/Filter /JPXDecode", 2, {}},
        {"/Filter /Fl", 1, {}},
        {"/Filter [/AHx /A85 /RL /CCF /DCT /Crypt]", 2, {}},
        {"/Filter /ZipDecode", 2, {"6.1.7.2 Non-standard stream filter /ZipDecode"}},
        {"/Filter /ZipDecode", 1, {"6.1.10 Non-standard stream filter /ZipDecode"}},
        {"/Filter /#E9", 4, {"6.1.8 Non-standard stream filter /?"}},
        // Two forbidden filters on one stream: two findings.
        {"/Filter [/LZWDecode /ZipDecode]", 2, {"6.1.7.2 " + lzw, "6.1.7.2 Non-standard stream filter /ZipDecode"}},
        // The walk ends at the first element that is not a name.
        {"/Filter [/FlateDecode 5 /LZWDecode]", 2, {}},
        {"/Filter 7", 2, {}},
        {"/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 3 0 R >>",
         2,
         {"6.1.7.2 JBIG2Decode with global segments"}},
        {"/Filter /JBIG2Decode /DecodeParms [null << /JBIG2Globals 3 0 R >>]", 2, {}},
        {"/Filter [/JBIG2Decode] /DecodeParms [<< /JBIG2Globals 3 0 R >> null]",
         1,
         {"6.1.10 JBIG2Decode with global segments"}},
        {"/Filter /JBIG2Decode", 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} at part {}", c.entries, c.part));
        auto doc = cached({with_filter(c.entries)});
        // Many cases expect no finding, which would prove nothing about a document that failed to
        // open.
        ASSERT_TRUE(doc.pdf);
        Issues issues;
        pdf_compliance::check::check_stream_filters_cached(doc.cache, c.part, issues);
        EXPECT_EQ(lines_of(issues), c.expected);
    }
    // Every stream is reported.
    auto doc = cached({with_filter("/Filter /LZWDecode"), with_filter("/Filter /LZWDecode")});
    Issues issues;
    pdf_compliance::check::check_stream_filters_cached(doc.cache, 1, issues);
    EXPECT_EQ(issues.size(), 2u);
}

// The two rules report differently: empty keys once per document, external file keys once per key
// and stream.
TEST(StreamKeys, EmptyKeysAndExternalFiles) {
    auto doc = cached({with_filter("/ 1"), with_filter("/ 2"), with_filter("/FFilter /Fl /FDecodeParms << >>"),
                       with_filter("/FFilter /Fl")});
    ASSERT_TRUE(doc.pdf);
    Issues empty;
    pdf_compliance::check::check_stream_empty_keys_cached(doc.cache, empty);
    // Two streams have an empty key, but the rule stops at the first.
    EXPECT_EQ(lines_of(empty), Lines{"6.1.7.1 Stream dictionary contains empty key"});
    Issues external;
    pdf_compliance::check::check_stream_external_refs_cached(doc.cache, external);
    // The third stream gives two lines, /FFilter before /FDecodeParms, and the fourth gives one.
    EXPECT_EQ(lines_of(external),
              (Lines{"6.1.7.1 Stream dictionary contains /FFilter key (external file reference)",
                     "6.1.7.1 Stream dictionary contains /FDecodeParms key (external file reference)",
                     "6.1.7.1 Stream dictionary contains /FFilter key (external file reference)"}));
}

TEST(StreamKeys, AStreamWithAnExternalFileReachesOnlyTheFallback) {
    // The reader refuses a stream whose dictionary has /F, so no cached rule
    // sees it; the raw-byte fallback finds the key.
    PdfaFixture f(L::A2b);
    f.add_stream("/F (data.bin)", std::string(300, 'x'));
    auto pdf = f.open();
    ASSERT_TRUE(pdf);
    const auto cache = pdf_compliance::check::ObjectCache::build(*pdf);
    Issues issues;
    pdf_compliance::check::check_stream_external_refs_cached(cache, issues);
    // Shows that the line expected below cannot come from the cached rule.
    EXPECT_EQ(lines_of(issues), Lines{});
    EXPECT_EQ(lines_of(pdf_compliance::pdfa::validate(*pdf, L::A2b).issues),
              Lines{"6.1.7.1 Stream dictionary contains /F file specification (external file reference)"});
}

TEST(StreamRules, ClausesOfEachPartInARun) {
    struct Case {
        PdfALevel level;
        std::string entries;
        Lines expected;
    };
    const std::string lzw = "LZWDecode filter is forbidden in PDF/A";
    const Case cases[] = {
        {L::A1b, "/Filter /LZWDecode", {"6.1.10 " + lzw}},
        {L::A2b, "/Filter /LZWDecode", {"6.1.7.2 " + lzw}},
        {L::A3b, "/Filter /LZWDecode", {"6.1.7.2 " + lzw}},
        {L::A4, "/Filter /LZWDecode", {"6.1.6.2 " + lzw}},
        {L::A4, "/Filter /ZipDecode", {"6.1.6.2 Non-standard stream filter /ZipDecode"}},
        {L::A1b, "/Filter /JPXDecode", {"6.1.10 JPXDecode (JPEG2000) forbidden in PDF/A-1"}},
        {L::A2b, "/Filter /JPXDecode", {}},
        {L::A1b, "/FFilter /Fl", {"6.1.7 Stream dictionary contains /FFilter key (external file reference)"}},
        {L::A4, "/FFilter /Fl", {"6.1.6.1 Stream dictionary contains /FFilter key (external file reference)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} at {}", c.entries, c.level.name()));
        PdfaFixture f(c.level);
        f.add_stream(c.entries, "abcd");
        auto pdf = f.open();
        ASSERT_TRUE(pdf);
        // Compares the complete list of issues, so the fixture must have no findings of its own at
        // any level used here.
        EXPECT_EQ(lines_of(pdf_compliance::pdfa::validate(*pdf, c.level).issues), c.expected);
    }
    // A wrong /Length: "6.1.7" at part 1, "6.1.7.1" at parts 2 and 3,
    // "6.1.6.1" at part 4.
    for (const auto& [level, tag] :
         {std::pair{L::A1b, "6.1.7"}, std::pair{L::A3b, "6.1.7.1"}, std::pair{L::A4, "6.1.6.1"}}) {
        PdfaFixture f(level);
        // Written as a raw object so that the wrong /Length stays as given: 3 against the four
        // bytes of "abcd", with the LF before endstream not counted. The run also drops the "-len"
        // suffix seen in the direct tests.
        f.add_object("<< /Length 3 >>\nstream\nabcd\nendstream");
        auto pdf = f.open();
        ASSERT_TRUE(pdf);
        EXPECT_EQ(lines_of(pdf_compliance::pdfa::validate(*pdf, level).issues),
                  Lines{fmt::format("{} Stream Length mismatch: declared 3, actual 4", tag)});
    }
}

}  // namespace

}  // namespace streams_test
