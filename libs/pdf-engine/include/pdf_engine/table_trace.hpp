// The table trace: one diagnostic line on standard error for each table
// that reaches a decision point, while FOLIVANE_TABLE_TRACE is present in
// the environment (any value, the empty one included). The trace only reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "pdf_engine/tables.hpp"

namespace pdf_engine::table_trace {

// The page the paragraph builder is working on, per thread: set just before
// a finder call, reset to none right after. The finders are not told the
// page; a dropped candidate's line takes it from here.
inline thread_local std::optional<std::size_t> TRACE_PAGE;

// Whether FOLIVANE_TABLE_TRACE is present; looked up on every call.
[[nodiscard]] bool enabled();

// A candidate a finder dropped because it looked like a figure fragment;
// origin 1 for `find`, 2 for `find_whole`, with the inputs that finder had.
void emit_candidate(std::uint8_t origin, const pdf_engine::tables::Table& table, pdf_engine::tables::Lines lines,
                    std::span<const pdf_engine::tables::Row> rows, pdf_engine::tables::Rules rules);

}  // namespace pdf_engine::table_trace
