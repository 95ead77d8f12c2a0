// Appearances drawn on the fly for the widgets of text, choice and button
// fields that carry none, so that a form leaving its values for the reader to draw
// (/NeedAppearances, common on forms filled by other programs) shows them on
// the page, in thumbnails and in every picture of the page, as other readers
// show them. The page interpreter sits below this library and only offers a
// hook; installing puts this library's appearance writer into it.
#pragma once

#include <optional>

#include "pdf_syntax/object.hpp"

namespace folivane_forms::missing_appearance {

// The normal appearance the forms library writes for a widget that has none
// (`appearance::generate_missing_appearances`: text fields and combo boxes
// their value in the /DA font, size and colour, aligned by /Q, turned by
// /MK /R; list boxes their rows with the selection; an empty field its /MK
// background and border; a check box or radio button without appearance
// dictionary its /MK mark in the state its /AS names), as a read-side form
// XObject whose references resolve in a document of its own. The widget's
// own /DA, else its ancestors', else the form's. None for push buttons and
// other field kinds, for nothing to draw, or for a widget without a usable
// /Rect.
std::optional<pdf_syntax::object::Stream> widget_appearance(const pdf_syntax::object::Dict& widget);

// Puts `widget_appearance` behind the interpreter's hook. Idempotent.
void install();

}  // namespace folivane_forms::missing_appearance
