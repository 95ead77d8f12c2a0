/*
 * Translates the internal rule tags carried by compliance issues into the clause numbers of the
 * PDF/A part being checked. A constant table has one row per tag and one column per group of
 * parts; a hash index built on first use finds the row, and the level picks the column. The same
 * lookup serves a query for a single tag and the rewriting of a whole issue list, but only the
 * latter acts on the "SUPPRESS" entries by dropping those issues.
 */
#include "pdf_compliance/pdfa/clause_map.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>

namespace pdf_compliance::pdfa {

namespace {

constexpr ClauseRow ROWS[] = {
    // File structure and implementation limits.
    {"6.1.6.1", "6.1.6.1", "6.5.2", "6.6.3"},
    {"6.1.7-names", "6.1.7", "6.1.8", "6.1.7"},
    {"6.1.7.1", "6.1.7", "6.1.7.1", "6.1.6.1"},
    {"6.1.7.1-len", "6.1.7", "6.1.7.1", "6.1.6.1"},
    {"6.1.8", "6.1.8", "6.1.6.2", "6.1.6.2"},
    {"6.1.8-obj", "6.1.8-obj", "6.1.8-obj", "6.1.8"},
    {"6.1.10", "6.1.10", "6.1.10", "6.1.6.2"},
    {"6.1.13", "6.1.12", "6.1.13", "6.1.13"},
    {"6.1.13-ocprops", "6.1.13", "6.1.13-ocprops", "6.1.13-ocprops"},
    // Graphics, colour and font programs. In parts 2 and 3 the image
    // dictionary keys (/Alternates, /OPI, /Interpolate) stand under 6.2.8.1
    // and the form and reference XObjects under 6.2.9.1 and 6.2.9.2, the
    // clauses of ISO 19005-2 that hold these requirements, rather than their
    // parents.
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
    // Fonts in part 1 numbering, transparency, annotations, output intents
    // and metadata.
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
// Adding or removing a row fails to compile until this count is changed with it.
static_assert(std::size(ROWS) == 64);

// Returns nullptr for a tag without a row. The pointers stay valid for the whole run because the
// table is static, and the index is built once, even with several threads calling.
const ClauseRow* find_row(std::string_view tag) {
    static const absl::flat_hash_map<std::string_view, const ClauseRow*> INDEX = [] {
        absl::flat_hash_map<std::string_view, const ClauseRow*> index;
        // emplace keeps the first row of a tag, so a duplicate added further down would be ignored
        // silently.
        for (const ClauseRow& row : ROWS) index.emplace(row.tag, &row);
        return index;
    }();
    const auto it = INDEX.find(tag);
    return it == INDEX.end() ? nullptr : it->second;
}

// Any part other than 1 and 4 gets the column of parts 2 and 3.
std::string_view column(const ClauseRow& row, PdfALevel level) {
    switch (level.part()) {
        case 1:
            return row.part1;
        case 4:
            return row.part4;
        default:
            return row.part2_3;
    }
}

}  // namespace

std::span<const ClauseRow> clause_rows() { return ROWS; }

// "SUPPRESS" comes back like any clause, so callers must test for it; nullopt means only that the
// tag has no row.
std::optional<std::string_view> mapped_clause(std::string_view tag, PdfALevel level) {
    const ClauseRow* row = find_row(tag);
    if (!row) return std::nullopt;
    return column(*row, level);
}

// Call this once per list: results can be tags themselves. In part 1 "6.2.6" becomes "6.2.9", and
// a second call would turn it back into "6.2.6". Issues whose rule has no row, such as "6.7.8",
// keep it unchanged.
void remap_clause_numbers(std::vector<ComplianceIssue>& issues, PdfALevel level) {
    for (ComplianceIssue& issue : issues) {
        const ClauseRow* row = find_row(issue.rule);
        if (!row) continue;
        const std::string_view mapped = column(*row, level);
        if (mapped != issue.rule) issue.rule.assign(mapped);
    }
    // Runs after the loop because the loop is what writes "SUPPRESS" into the rules. The remaining
    // issues keep their order.
    std::erase_if(issues, [](const ComplianceIssue& issue) { return issue.rule == "SUPPRESS"; });
}

}  // namespace pdf_compliance::pdfa
