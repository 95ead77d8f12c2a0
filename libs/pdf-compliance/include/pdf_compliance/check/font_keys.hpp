// Font dictionary keys the PDF/A font clauses require, judged from the
// dictionaries alone (no font program is read): /Type /Font on every font,
// and /Widths on simple fonts that carry a descriptor. Each walks the drawn
// fonts and reports a faulty font once for every page (and every further
// /Font dictionary of the page) that selects it.
#pragma once

#include <string_view>
#include <vector>

#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// "Font {} missing /Type key", "Font {} /Type is {}, expected Font".
void check_font_type_key(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);

// "Font {} missing /Widths array" for a font other than Type0 with a
// descriptor and no /Widths array, the standard 14 fonts (subset tag
// removed) excepted. A composite font's CIDFont needs neither /W nor /DW:
// both are optional, and without them every CID is 1000 units wide, which
// the width agreement rule compares with the program like any other width.
void check_font_widths(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);

// The name without a subset tag ("ABCDEF+Name" gives "Name"): a tag is six
// capitals A to Z and "+", followed by at least one byte.
std::string_view strip_subset_tag(std::string_view name);
// Whether `name` is one of the standard 14 font names, byte for byte.
bool is_standard_14_name(std::string_view name);

}  // namespace pdf_compliance::check
