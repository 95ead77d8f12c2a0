// Reading a document's AcroForm through the read-only object model.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "folivane_forms/tree.hpp"
#include "pdf_syntax/object/dict.hpp"
#include "pdf_syntax/pdf.hpp"

namespace folivane_forms::parse {

// None when the document has no catalog or the catalog no /AcroForm
// dictionary; a tree otherwise, possibly without nodes.
std::optional<tree::FieldTree> parse_acroform(const pdf_syntax::pdf::Pdf& pdf);

// The catalog's /AcroForm dictionary of the document `xref` reads; none
// without a catalog or such a dictionary.
std::optional<pdf_syntax::object::Dict> acroform_dict(const pdf_syntax::xref::XRef& xref);

// A widget of a radio group without an appearance of its own: the on state
// the field model lists for it and whether the field's value chooses it;
// none when it is not among its parent's kids.
struct RadioWidgetState {
    std::string state;
    bool chosen = false;
};
std::optional<RadioWidgetState> radio_widget_state(const pdf_syntax::object::Dict& widget);

// Entry readers of the walk.
// A string (text-string decoded) or a name (name decoded); none otherwise.
std::optional<std::string> get_string_value(const pdf_syntax::object::Dict& dict, std::string_view key);
// A string or name gives Text; an array gives List of its strings and names.
std::optional<tree::FieldValue> parse_field_value(const pdf_syntax::object::Dict& dict, std::string_view key);
// An array of numbers, up to the first element that is not one; none when empty.
std::optional<std::vector<float>> parse_color_array(const pdf_syntax::object::Dict& dict, std::string_view key);

}  // namespace folivane_forms::parse
