// Every glyph that a page's content shows with an embedded Type 1 subset is
// one the subset defines: the glyph names of its CFF program, else the names
// its descriptor lists in /CharSet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pdf_compliance/check/page_tokens.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// "Content renders '/{}' which is not defined in the embedded Type1 subset
// font (not in /CharSet)": the first such glyph of each page's own content,
// on every page. Codes are named as the font's encoding names them:
// StandardEncoding's names under StandardEncoding, WinAnsiEncoding's under
// it, the embedded program's own encoding when the font names no base
// encoding, with /Differences over any of them; under another base encoding
// only the codes /Differences names are judged. A font without a program
// naming its glyphs and without /CharSet is passed over, and part 4, which
// does not use /CharSet, records nothing.
// With `shared`, page content is tokenized through the run's cache.
void check_type1_charset_coverage(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                  std::vector<ComplianceIssue>& issues, PageTokens* shared = nullptr);

// "Font {} shows code {} which its encoding maps to .notdef (reference to
// .notdef glyph)" (PDF/A-2 and -3): text may show no code that reaches the
// .notdef glyph, and an embedded Type 1 or CFF font's encoding that names
// .notdef for a code sends it there, whatever the program holds besides.
// Codes are named as for the subset rule above (/Differences over
// StandardEncoding, WinAnsiEncoding or the program's own encoding); of a
// non-symbolic embedded TrueType font only /Differences counts; code 0 is
// the code-0 rule's. The first such code of each page's own content, on
// every page.
void check_notdef_glyph_names(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues,
                              PageTokens* shared = nullptr);

// The glyph name the descriptor's embedded Type 1 (/FontFile) or bare CFF
// (/FontFile3) program gives a code through its own encoding; none when
// the program cannot be read or names no glyph there. A font that names no
// base encoding shows its program's own codes.
std::optional<std::string> embedded_program_code_name(const pdf_syntax::object::Dict& descriptor, std::uint8_t code);

}  // namespace pdf_compliance::check
