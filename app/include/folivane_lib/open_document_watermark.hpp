// The text watermark of the open document: the user's text, grey, 72 points,
// turned 45 degrees, at the centre of every page, under the page content or,
// when the user asks, over it (slides with opaque backgrounds hide anything
// drawn under them).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "folivane_lib/open_document.hpp"
#include "pdf_manip/watermark.hpp"

namespace folivane_lib::pdf_session {

// The library settings the watermark command uses, with the opacity
// clamped to 0..1 (NaN counts as 0).
pdf_manip::watermark::TextWatermarkOptions watermark_options(std::string_view text, float opacity,
                                                             bool over_content = false);

// Stamps every page and ends with sync_after_mutation. A refusal ("Failed to
// add watermark: {}") leaves the document unchanged and not modified.
std::expected<void, std::string> add_watermark(OpenDocument& doc, std::string_view text, float opacity,
                                               bool over_content = false);

}  // namespace folivane_lib::pdf_session
