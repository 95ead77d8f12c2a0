// The clause numbers per part: what every row of the table must be, every
// tag in each of its three columns as written out here, the clauses the
// validator's own messages cite after whole runs, and what the renumbering
// leaves alone.
#include "pdf_compliance/pdfa/clause_map.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "pdf_compliance/pdfa/validate.hpp"
#include "pdfa_fixture.hpp"

namespace clause_map_test {

namespace {

using pdf_compliance::ComplianceIssue;
using pdf_compliance::PdfALevel;
using pdf_compliance::Severity;
using pdf_compliance::pdfa::clause_rows;
using pdf_compliance::pdfa::ClauseRow;

// The table written out again: tag, part 1, parts 2 and 3, part 4. In parts
// 2 and 3 the image dictionary keys stand under 6.2.8.1 and the form and
// reference XObjects under 6.2.9.1 and 6.2.9.2.
struct Row {
    std::string_view tag, part1, part2_3, part4;
};
constexpr Row TABLE[] = {
    {"6.1.6.1", "6.1.6.1", "6.5.2", "6.6.3"},
    {"6.1.7-names", "6.1.7", "6.1.8", "6.1.7"},
    {"6.1.7.1", "6.1.7", "6.1.7.1", "6.1.6.1"},
    {"6.1.7.1-len", "6.1.7", "6.1.7.1", "6.1.6.1"},
    {"6.1.8", "6.1.8", "6.1.6.2", "6.1.6.2"},
    {"6.1.8-obj", "6.1.8-obj", "6.1.8-obj", "6.1.8"},
    {"6.1.10", "6.1.10", "6.1.10", "6.1.6.2"},
    {"6.1.13", "6.1.12", "6.1.13", "6.1.13"},
    {"6.1.13-ocprops", "6.1.13", "6.1.13-ocprops", "6.1.13-ocprops"},
    {"6.2.3", "6.2.2", "6.2.3", "6.2.3"},
    {"6.2.3.3", "6.2.3.3", "6.2.4.3", "6.2.4.3"},
    {"6.2.3.3-iccver", "6.2.2", "6.2.3.3", "6.2.3.3"},
    {"6.2.4.2", "6.2.3.2", "6.2.4.2", "6.2.4.2"},
    {"6.2.4.3", "6.2.3.3", "6.2.4.3", "6.2.4.3"},
    {"6.2.4.4", "6.2.3.4", "6.2.4.4", "6.2.4.4"},
    {"6.2.5-hto", "6.2.5-hto", "6.2.5-hto", "6.2.5"},
    {"6.2.6", "6.2.9", "6.2.6", "6.2.9"},
    {"6.2.6-img", "SUPPRESS", "6.2.6", "6.2.9"},
    {"6.2.7.1", "6.2.4", "6.2.8.1", "6.2.7.1"},
    {"6.2.8.1", "6.2.4", "6.2.8.1", "6.2.7.1"},
    {"6.2.8.2", "6.2.4", "6.2.8", "6.2.8.2"},
    {"6.2.8.3", "6.2.4", "6.2.8.3", "6.2.7.1"},
    {"6.2.9", "6.2.6", "6.2.9", "6.2.9"},
    {"6.2.9-form-bbox", "6.2.5", "6.2.9.1", "6.2.8.1"},
    {"6.2.9-form-opi", "6.2.4", "6.2.9.1", "6.2.8.1"},
    {"6.2.9-form-ps", "6.2.5", "6.2.9.1", "6.2.8.1"},
    {"6.2.9-form-ref", "6.2.6", "6.2.9.2", "6.2.8.2"},
    {"6.2.10", "6.2.10", "6.2.10", "6.2.5"},
    {"6.2.10-tgroup", "6.4", "6.2.10", "6.2.10-tgroup"},
    {"6.2.10.3.1", "6.3.3.1", "6.2.11.3.1", "6.2.10.3.1"},
    {"6.2.10.4.1", "6.2.10.4.1", "6.2.10.4.1", "6.2.5"},
    {"6.2.10.4.1-tt", "6.2.10.4.1-tt", "6.2.10.4.1-tt", "6.2.10.4.1"},
    {"6.2.10.5", "6.2.8", "6.2.5", "6.2.5"},
    {"6.2.10.6", "6.4", "6.2.10.6", "6.2.10.6"},
    {"6.2.10.7", "6.4", "6.2.10.7", "6.2.10.7"},
    {"6.2.11.4.1", "6.3.5", "6.2.11.4.1", "6.2.10.4.1"},
    {"6.2.11.4.2", "6.3.5", "6.2.11.4.2", "6.2.10.4.2"},
    {"6.2.11.5", "6.2.11.5", "6.2.11.5", "6.2.10.5"},
    {"6.2.11.6", "6.3.7", "6.2.11.6", "6.2.10.6"},
    {"6.2.11.7.2", "6.2.11.7.2", "6.2.11.7.2", "6.2.10.7"},
    {"6.2.11.7.3", "6.2.11.7.3", "6.2.11.7.3", "6.2.10.9"},
    {"6.3.3", "6.3.4", "6.2.11.4.1", "6.2.10.4.1"},
    {"6.3.3-nd", "6.3.4", "6.2.11.4.2", "6.2.10.4.1"},
    {"6.3.3.1", "6.3.3.1", "6.2.11.3.1", "6.2.10.3.1"},
    {"6.3.3.3", "6.3.3.3", "6.2.11.3.3", "6.2.10.3.3"},
    {"6.3.4", "6.3.4", "6.2.11.4.1", "6.2.10.4.1"},
    {"6.3.5", "6.3.5", "6.2.11.5", "6.2.10.4.1"},
    {"6.3.5-fw", "6.3.6", "6.2.11.5", "6.2.10.5"},
    {"6.3.7", "6.3.7", "6.2.11.3.2", "6.2.10.3.2"},
    {"6.3.7-absent", "6.3.3.2", "6.2.11.3.2", "6.2.10.3.2"},
    {"6.3.7-cmap", "6.3.7", "SUPPRESS", "SUPPRESS"},
    {"6.3.7-se", "6.3.7", "6.2.11.6", "6.2.10.6"},
    {"6.4.1", "6.6.1", "6.4.1", "6.4.1"},
    {"6.4.2", "6.4", "6.4.2", "6.4.2"},
    {"6.5.3", "6.5.3", "6.3.3", "6.3.3"},
    {"6.6.2-oi", "6.2.2", "6.6.2-oi", "6.6.2-oi"},
    {"6.6.2.3.1", "6.7.8", "6.6.2.3.1", "6.6.2.3.1"},
    {"6.6.2.3.3", "6.7.8", "6.6.2.3.3", "6.6.2.3.3"},
    {"6.7.9.1", "6.7.9", "6.6.2.3.1", "6.7.9.1"},
    {"6.7.9.2", "6.7.9", "6.6.2.3.1", "6.7.9.2"},
    {"6.7.9.3", "6.7.9", "6.6.2.3.1", "6.7.9.3"},
    {"6.7.9.3-la", "6.7.9", "6.6.2.3.1", "6.5.2"},
    {"6.7.11-rdf", "6.7.11", "6.7.11", "6.7.11"},
    {"6.12", "6.8.3.4", "6.7.3.4", "6.12"},
};

template <class R>
std::string_view expected(const R& row, PdfALevel level) {
    return level.part() == 1 ? row.part1 : level.part() == 4 ? row.part4 : row.part2_3;
}

ComplianceIssue issue(std::string_view rule, std::string_view message = "m") {
    return {std::string(rule), std::string(message), std::nullopt, Severity::Error};
}

std::vector<std::string> remapped(std::vector<std::string_view> tags, PdfALevel level) {
    std::vector<ComplianceIssue> issues;
    for (const auto tag : tags) issues.push_back(issue(tag));
    pdf_compliance::pdfa::remap_clause_numbers(issues, level);
    std::vector<std::string> out;
    for (const auto& i : issues) out.push_back(i.rule);
    return out;
}

// What a report may show: a clause number ("6.2.11.4.1"), or a tag left as
// recorded (the only way a suffix reaches a report), or "SUPPRESS". A tag
// is listed once: the index keeps the first of two rows.
TEST(ClauseMap, EveryRowIsWellFormed) {
    const std::regex clause(R"(6(\.[1-9][0-9]*)+)");
    const std::regex tag(R"(6(\.[1-9][0-9]*)+(-[a-z0-9]+)*)");
    std::set<std::string_view> tags;
    ASSERT_FALSE(clause_rows().empty());
    for (const ClauseRow& row : clause_rows()) {
        SCOPED_TRACE(row.tag);
        EXPECT_TRUE(tags.insert(row.tag).second) << "listed twice";
        EXPECT_TRUE(std::regex_match(row.tag.begin(), row.tag.end(), tag));
        bool renumbers = false;
        for (const std::string_view cell : {row.part1, row.part2_3, row.part4}) {
            EXPECT_TRUE(cell == "SUPPRESS" || cell == row.tag || std::regex_match(cell.begin(), cell.end(), clause))
                << "'" << cell << "'";
            renumbers = renumbers || cell != row.tag;
        }
        EXPECT_TRUE(renumbers) << "a row that changes nothing";
    }
}

TEST(ClauseMap, EveryTagInEveryColumn) {
    static_assert(std::size(TABLE) == 64);
    ASSERT_EQ(clause_rows().size(), std::size(TABLE));
    for (const PdfALevel level : PdfALevel::all()) {
        std::vector<ComplianceIssue> issues;
        for (const Row& row : TABLE) issues.push_back(issue(row.tag, row.tag));
        pdf_compliance::pdfa::remap_clause_numbers(issues, level);
        std::vector<std::string> got, want;
        for (const auto& i : issues) got.push_back(i.message + " -> " + i.rule);
        for (const Row& row : TABLE) {
            if (expected(row, level) != "SUPPRESS")
                want.push_back(std::string(row.tag) + " -> " + std::string(expected(row, level)));
            EXPECT_EQ(pdf_compliance::pdfa::mapped_clause(row.tag, level), expected(row, level));
        }
        EXPECT_EQ(got, want) << level.name();
    }
}

// The rules that write their clause into the message, in each part's own
// numbering (missing ToUnicode maps, /NeedsRendering, /XFA in part 4, the
// tagged-conformance ones), recorded under the table's tags: after a whole
// run at each level the reported clause is the one the message cites.
TEST(ClauseMap, WholeRunsReportTheClausesTheirMessagesCite) {
    const std::regex cited("\xC2\xA7(6(\\.[0-9]+)+)");
    for (const PdfALevel level : PdfALevel::all()) {
        SCOPED_TRACE(level.name());
        pdfa_test::PdfaFixture f(level);
        f.add_font("F1",
                   "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 1 /LastChar 1 /Widths [500] "
                   "/Encoding << /Differences [1 /a] >> >>");
        f.content = "BT /F1 5 Tf <01> Tj ET";
        f.catalog.set("AcroForm", "<< /Fields [] /XFA null >>");
        f.catalog.set("NeedsRendering", "false");
        f.catalog.set("MarkInfo", "<< /Marked false >>");
        const auto pdf = f.open();
        ASSERT_TRUE(pdf);
        std::size_t citing = 0;
        for (const ComplianceIssue& i : pdf_compliance::pdfa::validate(*pdf, level).issues) {
            std::smatch m;
            if (!std::regex_search(i.message, m, cited)) continue;
            ++citing;
            EXPECT_EQ(i.rule, m[1].str()) << i.message;
        }
        // PDF/A-1b has none of these rules.
        if (level != PdfALevel::A1b) {
            EXPECT_GT(citing, 0u);
        }
    }
}

TEST(ClauseMap, EdgeCases) {
    // Looked up once: the two swap at part 1 and do not swap back.
    EXPECT_EQ(remapped({"6.2.6", "6.2.9"}, PdfALevel::A1b), (std::vector<std::string>{"6.2.9", "6.2.6"}));
    EXPECT_EQ(remapped({"6.2.11.5"}, PdfALevel::A4), (std::vector<std::string>{"6.2.10.5"}));
    // Suppressed tags disappear, directly recorded "SUPPRESS" at every level.
    EXPECT_EQ(remapped({"6.2.6-img"}, PdfALevel::A1b), std::vector<std::string>{});
    EXPECT_EQ(remapped({"6.2.6-img"}, PdfALevel::A2b), std::vector<std::string>{"6.2.6"});
    EXPECT_EQ(remapped({"6.2.6-img"}, PdfALevel::A4), std::vector<std::string>{"6.2.9"});
    EXPECT_EQ(remapped({"6.3.7-cmap"}, PdfALevel::A2a), std::vector<std::string>{});
    EXPECT_EQ(remapped({"6.3.7-cmap"}, PdfALevel::A1a), std::vector<std::string>{"6.3.7"});
    for (const PdfALevel level : PdfALevel::all()) {
        EXPECT_EQ(remapped({"SUPPRESS", "6.1.2", "SUPPRESS"}, level), std::vector<std::string>{"6.1.2"});
    }
    EXPECT_EQ(remapped({"6.1.13"}, PdfALevel::A1a), std::vector<std::string>{"6.1.12"});
    EXPECT_EQ(remapped({"6.1.13"}, PdfALevel::A3a), std::vector<std::string>{"6.1.13"});
    // Not recognised: other case, trailing white space, unlisted tags.
    EXPECT_EQ(remapped({"6.2.9 ", "6.2.9-FORM-OPI", "6.1.2", "6.1.12", "6.8", ""}, PdfALevel::A1b),
              (std::vector<std::string>{"6.2.9 ", "6.2.9-FORM-OPI", "6.1.2", "6.1.12", "6.8", ""}));
    // Parts 2 and 3 number alike.
    for (const ClauseRow& row : clause_rows()) {
        EXPECT_EQ(remapped({row.tag}, PdfALevel::A3u), remapped({row.tag}, PdfALevel::A2b)) << row.tag;
    }
}

TEST(ClauseMap, KeepsEverythingButTheRule) {
    std::vector<ComplianceIssue> issues = {
        {"6.1.13",
         "Too many (\xC2\xA7"
         "6.1.11)",
         "page 3", Severity::Warning},
        issue("6.2.6-img", "gone"),
        {"6.1.13",
         "Too many (\xC2\xA7"
         "6.1.11)",
         "page 3", Severity::Warning},
        issue("6.3.4", "last"),
    };
    pdf_compliance::pdfa::remap_clause_numbers(issues, PdfALevel::A1b);
    const std::vector<ComplianceIssue> want = {
        {"6.1.12",
         "Too many (\xC2\xA7"
         "6.1.11)",
         "page 3", Severity::Warning},
        {"6.1.12",
         "Too many (\xC2\xA7"
         "6.1.11)",
         "page 3", Severity::Warning},
        issue("6.3.4", "last"),
    };
    EXPECT_EQ(issues, want);
    std::vector<ComplianceIssue> none;
    pdf_compliance::pdfa::remap_clause_numbers(none, PdfALevel::A4e);
    EXPECT_TRUE(none.empty());
}

}  // namespace

}  // namespace clause_map_test
