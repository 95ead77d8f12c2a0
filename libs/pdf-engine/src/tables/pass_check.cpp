/*
 * Measures what the table passes do to a block list without changing that list. The state taken by
 * begin() travels to end() in an optional, so an empty one carries "off" through and end() returns
 * at once. In between, the caller runs the real passes on its own list; end() then compares
 * character counts from before and after. Text that only moves between blocks leaves the counts
 * equal.
 */
#include "tables/pass_check.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "folivane_support/text.hpp"
#include "pdf_engine/tables/cell_tidy.hpp"
#include "pdf_engine/tables/continuation_rows.hpp"
#include "pdf_engine/tables/edges.hpp"
#include "pdf_engine/tables/empty_lines.hpp"
#include "pdf_engine/tables/regrid.hpp"
#include "pdf_engine/tables/split_merged_rows.hpp"
#include "pdf_engine/tables/stub_wrap.hpp"
#include "pdf_engine/tables/table_row_reclaim.hpp"
#include "pdf_engine/tables/trailing_sign.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::table_pass_check {

namespace chars = text::chars;

namespace {

// The environment is read on the first call only; a later change to it has no effect in this
// process.
bool enabled() {
    static const bool on = std::getenv("FOLIVANE_TABLE_PASS_CHECK") != nullptr;
    return on;
}

// Counts per code point over the whole list, whatever the block's kind. Order and position are not
// kept, and whitespace is left out because joining cells may add or drop spaces.
std::map<char32_t, long> visible_chars(const std::vector<blocks::Block>& list) {
    std::map<char32_t, long> out;
    for (const auto& b : list)
        for (std::size_t i = 0; i < b.text.size();) {
            const auto d = chars::decode_at(b.text, i);
            if (!chars::is_whitespace(d.c)) ++out[d.c];
            i += d.len;
        }
    return out;
}

// A sample of characters in quotes ("-" would read as a hyphen), "-" when
// there is none.
std::string sample_text(const std::string& sample) {
    return sample.empty() ? std::string("-") : folivane_support::text::debug_quoted(sample);
}

// Boxes, spans and pages are not compared, so lists that differ only in those count as the same.
bool same_blocks(const std::vector<blocks::Block>& a, const std::vector<blocks::Block>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].text != b[i].text || a[i].reading_index != b[i].reading_index) return false;
    return true;
}

}  // namespace

// Each pass edits the list in place and sees what the ones before it left. tables_across_pages
// links two parts only where nothing but page furniture stands between them, so the state of the
// page edges at that point matters.
void run_table_passes(std::vector<blocks::Block>& list, std::span<const std::vector<text::Ruling>> rulings) {
    table_row_reclaim::reclaim_table_edge_rows(list, rulings);
    blocks::peel_table_edges(list);
    blocks::tables_across_pages(list);
    split_merged_rows::split_merged_rows(list);
    empty_lines::drop_empty_lines(list);
    continuation_rows::join_continuation_rows(list);
    stub_wrap::join_wrapped_stubs(list);
    trailing_sign::move_trailing_signs(list);
    cell_tidy::tidy_cells(list);
}

std::optional<Before> begin(const std::vector<blocks::Block>& list,
                            std::span<const std::vector<text::Ruling>> rulings) {
    if (!enabled()) return std::nullopt;
    Before b;
    b.chars = visible_chars(list);
    // Both variants edit their argument, so each gets a copy of its own.
    auto resumed = list;
    auto restarted = list;
    table_row_reclaim::reclaim_table_edge_rows(resumed, rulings);
    table_row_reclaim::reclaim_table_edge_rows_restarting(restarted, rulings);
    b.reclaim_same = same_blocks(resumed, restarted);
    // Copied before the clock starts, so that the time covers the passes alone.
    auto timed = list;
    const auto t0 = std::chrono::steady_clock::now();
    run_table_passes(timed, rulings);
    b.pass_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return b;
}

void end(const std::optional<Before>& before, const std::vector<blocks::Block>& list) {
    if (!before) return;
    const auto after = visible_chars(list);
    long dots = 0, lost = 0, gained = 0;
    std::string lost_sample, gained_sample;
    auto keys = before->chars;
    // Adds characters found only afterwards with a count of 0; counts already there stay as they
    // are.
    for (const auto& [c, n] : after) keys.try_emplace(c, 0);
    for (const auto& [c, _] : keys) {
        const auto was = before->chars.contains(c) ? before->chars.at(c) : 0;
        const auto now = after.contains(c) ? after.at(c) : 0;
        // Full stops and ellipses that go are counted apart: 12 before and 2 after adds 10 to dots
        // and nothing to lost. Gained ones fall through to the last branch.
        if (now < was && (c == U'.' || c == U'\u2026')) {
            dots += was - now;
        } else if (now < was) {
            lost += was - now;
            // The limit is in bytes and tested before appending, so the last character may run
            // past it. A character enters once, however many were lost.
            if (lost_sample.size() < 40) chars::append(lost_sample, c);
        } else if (now > was) {
            gained += now - was;
            if (gained_sample.size() < 40) chars::append(gained_sample, c);
        }
    }
    const std::string line = fmt::format(
        "TABLEPASSES ms={:.2f} reclaim_same={} dots_removed={} lost={} lost_chars={} gained={} "
        "gained_chars={}\n",
        before->pass_ms, before->reclaim_same ? 1 : 0, dots, lost, sample_text(lost_sample), gained,
        sample_text(gained_sample));
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace pdf_engine::table_pass_check
