// Rules on stream objects: the keywords and the declared length in the raw
// bytes, and the filters, keys and external files of every cached stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pdf_compliance/check/object_cache.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// In every object the table names at a file offset: "stream" followed by
// CR LF or LF, "endstream" preceded by an end-of-line marker, and the
// declared /Length equal to the bytes between them (embedded files exempt).
// Keyword findings under "6.1.7.1" (any number); at most one "endstream" or
// length finding ("6.1.7.1-len"), which ends the rule.
void check_stream_length(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);

// The /Length of the stream whose keyword stands at `stream_at`: the last
// "/Length" key in the 500 bytes before it (none before `floor`, the start
// of its object), a number or a reference resolved to an integer through
// the table; none when there is no such key or it cannot be read.
std::optional<std::uint64_t> find_length_value(const pdf_syntax::xref::XRef& xref, std::string_view file,
                                               std::size_t stream_at, std::size_t floor = 0);

// The filters of every cached stream: no LZW, no JPEG 2000 in part 1, no
// JBIG2 global segments, nothing outside the standard set.
void check_stream_filters_cached(const ObjectCache& cache, std::uint8_t part, std::vector<ComplianceIssue>& issues);

// One filter name of a stream with dictionary `dict`.
void check_single_filter(std::string_view name, std::uint8_t part, const pdf_syntax::object::Dict& dict,
                         std::vector<ComplianceIssue>& issues);

// No cached stream dictionary holds the empty key; at most one issue.
void check_stream_empty_keys_cached(const ObjectCache& cache, std::vector<ComplianceIssue>& issues);

// No cached stream dictionary names an external file (/FFilter,
// /FDecodeParms, /F outside embedded files); every one reported.
void check_stream_external_refs_cached(const ObjectCache& cache, std::vector<ComplianceIssue>& issues);

}  // namespace pdf_compliance::check
