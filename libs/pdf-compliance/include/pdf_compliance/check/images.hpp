// Image XObjects. The restriction rule: no /Interpolate true (in the inline
// images of every content stream a page shows either), no /Alternates, no
// OPI keys, and a JPEG 2000 colour specification that PDF/A allows (METH
// 1, 2 or 3; for METH 1 only sRGB, greyscale and sYCC). The colour-space
// rule: an image painted in a device colour space needs a Default colour
// space of its family on the page or an output intent that covers it.
//
// Both rules read dictionaries and never decode an image; the JPEG 2000
// test looks only at the first "colr" box of the raw data.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pdf_compliance/check/device_colour.hpp"
#include "pdf_compliance/check/stream_cache.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// Per page: the images of its own /Resources and of the forms they hold
// (two levels deep, at "page {}/XObject"), the first inline image asking
// for interpolation in each content stream the page shows (its content, the
// forms and tiling patterns it draws at any depth, Type 3 glyph procedures,
// every appearance state, at "page 1", "page 1 form Fm0", "page 1
// annotation 2 AP/N state Off" and so on), and the images of its
// annotations' appearance streams (at "page {}/Annot/AP"). `streams` is the
// run's cache, when it has one.
void check_image_xobjects(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues,
                          DecodedStreamCache* streams = nullptr);

// The image rules for the images of `resources`' /XObject dictionary, at
// `location`.
void check_image_restrictions_in_res(const pdf_syntax::object::Dict& resources, std::string_view location,
                                     std::vector<ComplianceIssue>& issues);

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

// Every page's images, in its effective resources and in forms two levels
// deep, and those of its annotations' appearance streams, against the
// page's Default colour spaces and the output intent.
void check_image_xobject_colorspaces(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);

// The colour-space rule for the images of one /XObject dictionary and of
// the forms it holds, entered while `depth` is below 2.
void check_image_cs_in_xobjects(const pdf_syntax::object::Dict& xobjects, DeviceAllowance allowed,
                                std::string_view location, std::vector<ComplianceIssue>& issues, std::uint32_t depth);

}  // namespace pdf_compliance::check
