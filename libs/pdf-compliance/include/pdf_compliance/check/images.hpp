// Image XObjects, wherever a page draws them. The restriction rule: no
// /Interpolate true (in the inline images of every content stream a page
// shows either), no /Alternates, no OPI keys, and a JPEG 2000 colour
// specification that PDF/A allows (METH 1, 2 or 3; for METH 1 only sRGB,
// greyscale and sYCC). The colour-space
// rule: an image painted in a device colour space needs a Default colour
// space of its family on the page or an output intent that covers it.
//
// Both rules read dictionaries and never decode an image; the JPEG 2000
// test looks only at the first "colr" box of the raw data.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pdf_compliance/check/stream_cache.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// Per page, in the order of the content stream walk, for each content
// stream the page shows (its content, the forms and tiling patterns it
// draws at any depth, Type 3 glyph procedures, every appearance state):
// the images it draws ("Do", through the XObject resources it is read
// under), each image once per page, then its first inline image asking for
// interpolation, where the stream stands ("page 1", "page 1 form Fm0",
// "page 1 annotation 2 AP/N state Off" and so on). `streams` is the run's
// cache, when it has one.
void check_image_xobjects(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues,
                          DecodedStreamCache* streams = nullptr);

// The colour specification box a JPEG 2000 test reads: the first "colr"
// in the data, wherever it lies, with its METH byte and, for METH 1 in a
// box of at least 15 bytes, its EnumCS. None without one, or when its
// length is below 9 or runs past the end of the data.
struct Jp2ColourSpecification {
    std::size_t offset = 0;  // of the box (its length field)
    std::uint8_t method = 0;
    std::optional<std::uint32_t> enumerated;
};
std::optional<Jp2ColourSpecification> find_jp2_colour_specification(pdf_syntax::Bytes data);

// Every image a page draws, as `check_image_xobjects` finds them (each
// once per page, where the stream that draws it stands), against the
// page's Default colour spaces and the output intent. `streams` is the
// run's cache, when it has one.
void check_image_xobject_colorspaces(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues,
                                     DecodedStreamCache* streams = nullptr);

}  // namespace pdf_compliance::check
