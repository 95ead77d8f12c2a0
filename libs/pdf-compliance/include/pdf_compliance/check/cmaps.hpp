// The CMap rules of composite (Type0) fonts: a CMap that is not standard is
// embedded, an embedded CMap builds (/UseCMap) only on standard ones and
// its /WMode agrees with its program, and the character collections of the
// CMap and of the CIDFonts agree. Each walks the drawn fonts and judges a
// font wherever a page selects it.
//
// Which CMaps are standard depends on the part: PDF/A-1 knows only
// Identity-H and Identity-V; from the second part on every predefined CMap
// of the PDF standard's table may be named without embedding it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_compliance/report.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// Whether a CMap name (bytes) needs no embedding at `part`.
bool is_standard_cmap(std::string_view name, std::uint8_t part);

// The Registry and Ordering of a CMap given by name: for a predefined CMap
// those of its character collection in the built-in bundle, for any other
// name the first two "-"-parts ("Adobe-Japan1-6" gives Adobe and Japan1);
// none for Identity-H and Identity-V and a name of one part.
struct NamedCollection {
    std::string registry;
    std::string ordering;
};
std::optional<NamedCollection> named_cmap_collection(std::string_view name);

// "Type0 font {} uses non-standard CMap {} that must be embedded", the
// /WMode mismatch of an embedded CMap and its /UseCMap of a non-standard
// CMap.
void check_cmap_embedding(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, std::vector<ComplianceIssue>& issues);

// The CIDSystemInfo of the CMap against each CIDFont's: Ordering, Registry
// and Supplement, and a CMap named outside the predefined ones reported as
// unverifiable.
void check_cidsysteminfo_compat(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);

// Registry and Ordering of an embedded CMap against each CIDFont's, byte
// for byte, in its own wording.
void check_cidsystem_info_consistency(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);

// The per-font rules of the three checks, for a walk that serves several
// rules at once (the page, the resource name and the font as the walker
// hands them over).
void cmap_embedding_rule(std::uint32_t page, std::string_view name, const pdf_syntax::object::Dict& font,
                         std::uint8_t part, std::vector<ComplianceIssue>& issues);
void cidsysteminfo_compat_rule(std::uint32_t page, std::string_view name, const pdf_syntax::object::Dict& font,
                               std::vector<ComplianceIssue>& issues);
void cidsystem_info_consistency_rule(std::uint32_t page, std::string_view name, const pdf_syntax::object::Dict& font,
                                     std::vector<ComplianceIssue>& issues);

}  // namespace pdf_compliance::check
