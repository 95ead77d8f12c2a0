// The raw scans of stream keywords and lengths, hexadecimal strings and
// object headers over given object spans, for the document rules to call
// with the spans of the table and for tests and the fuzz target to call on
// byte strings. Library-internal.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/object_spans.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/xref.hpp"

namespace pdf_compliance::check {

void check_stream_length(std::string_view file, std::span<const ObjectSpan> spans, const pdf_syntax::xref::XRef& xref,
                         std::vector<ComplianceIssue>& issues);

// The file part of the hexadecimal-string rule: each span scanned with its
// stream data skipped. True when it recorded an issue.
bool check_hex_strings_in_objects(std::string_view file, std::span<const ObjectSpan> spans, std::string_view tag,
                                  std::vector<ComplianceIssue>& issues);

// The content part: inline image data replaced, then scanned.
// `location` names a content stream other than a page's content (the
// finding then stands there); a page's findings have none.
bool check_hex_strings_in_content(std::string_view content, std::string_view tag, std::vector<ComplianceIssue>& issues,
                                  const std::string* location = nullptr);

void check_object_syntax_spacing(std::string_view file, std::span<const ObjectSpan> spans, std::uint8_t part,
                                 std::vector<ComplianceIssue>& issues);

}  // namespace pdf_compliance::check
