// The encoding rules of simple fonts: an encoding dictionary builds only on
// WinAnsiEncoding or MacRomanEncoding, a non-symbolic TrueType font names
// one of the two, the glyph names of /Differences are known names (and keep
// WinAnsiEncoding's names for codes 128 to 159 over that base), and a
// symbolic TrueType font carries no /Encoding and a program whose cmap has
// exactly one subtable. Each walks the drawn fonts and keeps no record of
// fonts seen, so a faulty font is reported wherever a page selects it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "pdf_compliance/report.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// "Font '{}' Encoding has invalid BaseEncoding '/{}'; ...", the two
// non-symbolic TrueType findings, and the /Differences names through
// `check_encoding_differences_agl` (passed over for a font other than a
// non-symbolic TrueType one that has a /ToUnicode stream).
void check_font_base_encoding(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);

// The names of the encoding dictionary's /Differences: each unknown name,
// and over /BaseEncoding /WinAnsiEncoding each name that moves one of the
// defined codes 128 to 159 to another glyph. Every finding is reported.
void check_encoding_differences_agl(const pdf_syntax::object::Dict& encoding, std::string_view font, std::uint32_t page,
                                    std::vector<ComplianceIssue>& issues);

// Whether a glyph name (the name's bytes without "/") is one the font rules
// know: ".notdef", ".null", ".nonmarkingreturn", aN (1 to 202), uniXXXX
// groups, uXXXX to uXXXXXX, the Latin and symbol names fonts commonly use,
// and every name of the Adobe Glyph List. Allocates nothing.
bool is_valid_agl_glyph_name(std::string_view name);

// "Symbolic TrueType font {} shall not specify /Encoding" and "Symbolic
// TrueType font {} has {} cmap subtables; exactly 1 required" (the count
// read from the table directory of the decoded /FontFile2).
void check_symbolic_truetype_encoding(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);

// The per-font rules of the checks above, for a walk that serves several
// rules at once (the page, the resource name and the font as the walker
// hands them over).
void font_base_encoding_rule(std::uint32_t page, std::string_view name, const pdf_syntax::object::Dict& font,
                             std::vector<ComplianceIssue>& issues);

// Keeps the cmap count of each program written as a reference, so that a
// font met on every page is decoded once per walk.
class SymbolicTrueTypeRule {
public:
    void operator()(std::uint32_t page, std::string_view name, const pdf_syntax::object::Dict& font,
                    std::vector<ComplianceIssue>& issues);

private:
    std::map<pdf_syntax::object::ObjectIdentifier, std::optional<std::uint32_t>> counts_;
};

}  // namespace pdf_compliance::check
