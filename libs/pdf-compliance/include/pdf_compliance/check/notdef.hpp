// Text that shows the .notdef glyph: CID 0 in PDF/A-4, code 0 or CID 0 in
// PDF/A-2 and PDF/A-3.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pdf_compliance/check/stream_cache.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// Whether a hex string token holds a four-digit group "0000" (its digits
// cut in fours from the start, a trailing partial group ignored).
bool cid_hex_has_notdef(std::string_view token);

// "Text operator references .notdef glyph (CID 0x0000)" (6.2.10.9): a hex
// string shown with a Type0 font that holds CID 0, in any content stream a
// page shows (its content, forms, tiling patterns, Type 3 glyph procedures,
// appearances), each through the fonts it is read under; one finding per
// stream, streams over 1,000,000 bytes passed over. `streams` is the run's
// cache, when it has one.
void check_notdef_glyph_usage(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues,
                              DecodedStreamCache* streams = nullptr);

// "Content stream contains reference to .notdef glyph (code 0 / CID 0)",
// "Form XObject content stream contains reference to .notdef glyph" and the
// same for an "Annotation appearance stream", a "Tiling pattern" and a
// "Type 3 glyph procedure" (6.2.11.8): the first content stream a page
// shows, in page order and as the content stream walk visits them, that
// shows a zero code, through the fonts it is read under; at most one
// finding per run, where the stream stands ("page 1", "page 1 form Fm0").
// Composite text is assumed where those fonts hold a Type0 font. A code 0
// that a simple font's /Differences names a glyph (TeX's OT1 Gamma) is no
// .notdef. `streams` is the run's cache, when it has one.
void check_notdef_glyph_reference(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues,
                                  DecodedStreamCache* streams = nullptr);

// Hex text with its ASCII white space removed, then read in digit pairs (a
// last lone digit as if followed by 0); none when another byte remains.
std::optional<std::vector<std::uint8_t>> decode_hex_to_bytes(std::string_view text);

}  // namespace pdf_compliance::check
