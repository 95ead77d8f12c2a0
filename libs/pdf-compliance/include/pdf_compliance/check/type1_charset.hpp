// Every glyph that a page's content shows with an embedded Type 1 subset is
// one the subset defines: the glyph names of its CFF program, else the names
// its descriptor lists in /CharSet.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf_compliance/check/page_tokens.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// "Content renders '/{}' which is not defined in the embedded Type1 subset
// font (not in /CharSet)": the first such glyph of each page's own content,
// on every page. Codes are named as the font's encoding names them:
// StandardEncoding's names under StandardEncoding, WinAnsiEncoding's under
// it. Fonts that show their program's own codes (no /Encoding, or no
// /BaseEncoding), fonts under other encodings and fonts whose encoding has
// /Differences are passed over until the programs' encodings and the
// /Differences reading of the font-program readers are at hand. A font without a program
// naming its glyphs and without /CharSet is passed over, and part 4, which
// does not use /CharSet, records nothing.
// With `shared`, page content is tokenized through the run's cache.
void check_type1_charset_coverage(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                  std::vector<ComplianceIssue>& issues, PageTokens* shared = nullptr);

}  // namespace pdf_compliance::check
