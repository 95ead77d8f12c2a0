// Resources that content uses, and the XObjects that page resources name.
//
// Explicit resources (PDF/A-2 on, tag "6.2.2"): a page with content but no
// /Resources of its own while the page tree hands it resources; a form
// XObject the page draws at any depth, a tiling pattern cell or an
// appearance state that uses named resources (a font it selects among
// them) without a /Resources of its own, or whose /Resources lacks a name
// its content draws, sets or paints with, each once per page where it
// stands ("page 1 form Fm0", "page 1 pattern P0", "page 1 annotation 2
// AP/N state Off").
//
// Form XObjects of the page's own resources: no /OPI, /PS, /Subtype2 /PS or
// /Ref, and a /BBox. PostScript XObjects of the effective resources are
// forbidden. Every name that a content stream draws with Do or selects with
// Tf is a key of the XObject or Font resources it is read under: the page's
// for its content, a form's, pattern's, Type 3 font's or appearance's own,
// or its caller's when it has none. Findings stand where the stream does
// ("page {}", "page {} form {}", "page {} annotation {} AP/N state Off").
//
// Content names are compared as the names they stand for (#-escapes
// decoded) with the keys' bytes. The other findings are at "page {}".
#pragma once

#include <cstdint>
#include <vector>

#include "pdf_compliance/check/stream_cache.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

class PageTokens;

// `streams` is the run's cache, when it has one.
void check_explicit_resources(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues,
                              DecodedStreamCache* streams = nullptr);

void check_form_xobjects(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);
void check_form_xobject_geometry(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);
// `part` is the PDF/A part, 1 to 4: the clause differs.
void check_postscript_xobjects(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                               std::vector<ComplianceIssue>& issues);
// Every content stream a page shows: its content, the forms and tiling
// patterns it draws at any depth, Type 3 glyph procedures and each
// appearance state. `streams` is the run's cache, when it has one.
void check_resource_names_exist(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues,
                                DecodedStreamCache* streams = nullptr);

// Tag "6.3.4": text shown while no font is selected, before any
// Tf or after a Tf whose name the resources in force lack (or hold with a
// value that is no dictionary, such as a reference to a missing object,
// which is null). The text state
// has no initial font, so a reader shows such text in a font of its own
// choosing, one the file does not embed. Every content stream the page
// draws is read: its content, the forms and tiling patterns it draws, the
// glyph procedures of the Type 3 fonts it shows and its annotations' normal
// appearances (normal, rollover and down, every state), each with what it
// draws in turn. A form starts with the font selected where it is drawn, a
// glyph procedure with its Type 3 font (the state its glyph is shown in);
// a pattern and an appearance start with none. A stream without resources
// of its own reads through its drawer's. One finding per stream, at
// "page {}" (with " form {}", " pattern {}", " Type3Font {} CharProc {}",
// or " annotation {} " and the appearance, "AP/N" or "AP/N state Off": the
// annotation's count in /Annots from 1).
// `shared`: the run's page tokens, read instead of tokenizing again. At
// `part` 2 to 4, whose resource-name rule names a Tf without its font, only
// text shown before any Tf with a name operand is reported (the run moves
// the finding to the embedding clause of the part).
void check_text_without_font(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues,
                             PageTokens* shared = nullptr, std::uint8_t part = 1);

}  // namespace pdf_compliance::check
