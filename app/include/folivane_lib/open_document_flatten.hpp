// Flattening an AcroForm: every widget with a usable normal appearance is
// drawn into its page as a form XObject, every other widget goes, signature
// widgets stay fillable, and the form dictionary keeps only what is left.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "folivane_lib/open_document.hpp"

namespace folivane_lib::pdf_session {

inline constexpr std::string_view FLATTEN_SIGNED_TEXT =
    "This document is signed. Flattening its form would change the signed pages and break the signature.";
inline constexpr std::string_view FLATTEN_XFA_TEXT =
    "This is an XFA form. Convert it to a standard PDF first, then flatten that form.";
inline constexpr std::string_view FLATTEN_NO_FIELDS_TEXT = "This document has no form fields to flatten.";

// The matrix [sx 0 0 sy tx ty] that fits the appearance box, mapped through
// the appearance's own matrix, to the widget rectangle (single precision);
// none when the mapped box is flat.
std::optional<std::array<float, 6>> appearance_placement(const std::array<float, 4>& rect,
                                                         const std::array<float, 4>& bbox,
                                                         const std::array<float, 6>& matrix);
// "q sx 0 0 sy tx ty cm /NAME Do Q\n", numbers in their shortest form.
std::string flatten_draw_line(const std::array<float, 6>& placement, std::string_view resource);

// Draws the widgets into the pages of the writable document, in place; the
// number of widgets drawn. A failure may leave earlier pages changed.
std::expected<std::uint32_t, std::string> flatten_widgets_into_pages(folivane_objkit::document::Document& document);

// The open document's form flattened (one revision): refused for a signed
// document, an XFA form, a document without fields and a field whose value
// cannot be drawn; nothing changes on any failure. The objects the form
// leaves behind (field values, removed widgets) leave the model too.
std::expected<std::uint32_t, std::string> flatten_acroform(OpenDocument& doc);

}  // namespace folivane_lib::pdf_session
