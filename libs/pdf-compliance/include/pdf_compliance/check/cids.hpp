// The CID rules of composite fonts: no CID above 65535 (in a CIDFont's /W
// or an embedded CMap's program), a CIDFontType2's /CIDToGIDMap name is
// Identity, and every CID a page shows with a subset CIDFont is marked in
// its /CIDSet.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "pdf_compliance/check/font_walker.hpp"
#include "pdf_compliance/check/page_tokens.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// "CID value ({}) exceeded 65535 in font {}" for the first top-level number
// of a descendant's /W above the limit, else "CMap CID value ({}) exceeds
// 65535 in font {}" for the first number written after a ">" of the
// embedded CMap's program above it.
void check_cid_value_limit(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);

// "CIDFont Type2 {} has CIDToGIDMap={}, expected Identity" for a /CIDToGIDMap
// name other than Identity. A font that the page shows only invisibly (text
// rendering mode 3, as OCR layers write) draws no glyph and is passed over.
void check_cidtogidmap_identity(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);

// The per-font rule of `check_cidtogidmap_identity`, for a walk that
// serves several rules at once.
void cidtogidmap_identity_rule(std::uint32_t page, std::string_view name, const pdf_syntax::object::Dict& font,
                               const FontUse& use, std::vector<ComplianceIssue>& issues);

// "CID 0x{:04X} used in content stream but absent from CIDSet": the first CID
// of a page's own content that a subset CIDFont's /CIDSet does not mark,
// once per page (twice at parts 2 and 3, under their two clauses). Codes
// are taken as CIDs under the identity CMaps and through the CMap otherwise
// (a predefined one or the font's own stream); CID 0 and codes the CMap
// leaves unmapped are not reported. A font without /CIDSet is passed over,
// and part 4, which has no /CIDSet rule, records nothing.
// With `shared`, page content is tokenized through the run's cache.
void check_cidset_content_coverage(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                   std::vector<ComplianceIssue>& issues, PageTokens* shared = nullptr);

// The CIDs one shown string token holds: a literal string's unescaped bytes
// one per CID (`one_byte`) or in pairs, high byte first (an odd last byte as
// the high byte of a CID); a hexadecimal string's digits four per CID,
// leftover digits ignored. Any other token holds none.
std::vector<std::uint32_t> extract_cids_from_token(std::string_view token, bool one_byte);

}  // namespace pdf_compliance::check
