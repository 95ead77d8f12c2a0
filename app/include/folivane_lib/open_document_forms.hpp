// The AcroForm of the open document: its fields as a flat list and as the
// front end's field model (read from the engine view), value writes into the
// writable model with new widget appearances, and the form lookups that
// flattening shares.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_lib/open_document.hpp"
#include "folivane_lib/records/answer_records.hpp"
#include "folivane_lib/records/arg_records.hpp"

namespace folivane_lib::pdf_session {

// One record per terminal field, in tree order; [] without an AcroForm.
// Rectangles are in the displayed page's space.
std::vector<commands::FormFieldInfo> get_form_fields(const OpenDocument& doc);
// The field model; [] without an AcroForm. Widget rectangles are in the
// displayed page's space, as every rectangle the front end is given.
std::vector<commands::FormFieldModelDto> get_form_model(const OpenDocument& doc);

// Writes the value through the write-back (new appearances), recalculates,
// rebuilds the views and counts a revision. "Could not fill field '{}': {}".
// `changes`, when given, is called once the value is written and answers
// the change as a sparse snapshot against the model as it was before (the
// undo step's record): the view is then patched from it, without a copy of
// the model made here to compare with.
std::expected<commands::FormCalcReport, std::string> apply_form_value(
    OpenDocument& doc, const commands::FormWriteRequest& request,
    const std::function<const DocSnapshot*()>& changes = {});
// The plain text write: "Document has no form fields", "Failed to set field
// value: {}", "Field not found: {}". A field without an object of its own
// succeeds without a change. Answers the fill's warnings, as set_form_value
// gives them.
std::expected<std::vector<commands::FormCalcReport::Warning>, std::string> set_form_field_value(OpenDocument& doc,
                                                                                                std::string_view name,
                                                                                                std::string_view value);
// The calculation report; empty for an XFA document and while the form's
// scripts are not allowed. Neither rebuilds the views nor counts a revision.
commands::FormCalcReport recalculate_forms(OpenDocument& doc);

// A hybrid form's values as its XFA form holds them, written into the
// AcroForm fields of the same full name (the SOM path, "form1[0].a[0]"):
// a text field or list that shows another value gets the new one in /V and
// new appearances, so that a reader without XFA shows the filled form. A
// check box is turned on when the XFA value is its on value and off when it
// is its off value (or empty); a radio group shows the member whose on value
// the XFA value is: the AcroForm kid of that state name, else the kid at
// that member's position. A list open to several choices holds them one a
// line; its twin, when it is a multiple-selection list, gets them as the /V
// array (with /I and new appearances), dropping any the twin does not offer.
// Fields without an AcroForm twin, and other kinds, are left as they are.
struct AcroFormMirrorValue {
    enum class Kind : std::uint8_t { Text, Checkbox, Radio, MultiChoice };
    std::string name;
    std::string value;
    Kind kind = Kind::Text;
    // Check box: the on and off values of its items ("1" and "0" when the
    // form gives none). Radio group: each member's on value, in order.
    std::string on_value = "1";
    std::string off_value = "0";
    std::vector<std::string> members{};
};
std::expected<void, std::string> mirror_into_acroform(folivane_objkit::document::Document& document,
                                                      const std::vector<AcroFormMirrorValue>& values);

// The catalog's /AcroForm dictionary (references followed), or none.
const folivane_objkit::object::Dictionary* acroform_dict(const folivane_objkit::document::Document& document);
// The /FT name of the dictionary or of one of its 31 nearest ancestors, or none.
std::optional<std::string> widget_field_type(const folivane_objkit::document::Document& document,
                                             const folivane_objkit::object::Dictionary& dict);

}  // namespace folivane_lib::pdf_session
