// Default appearances (/DA) and the widget appearance streams drawn for
// field values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_forms/writeback.hpp"

namespace folivane_forms::appearance {

struct DefaultAppearance {
    // The font resource name without its slash.
    std::optional<std::string> font_name;
    float font_size = 0;
    // 1, 3 or 4 components; empty when not given.
    std::vector<float> color;
    // "g", "rg" or "k".
    std::optional<std::string> color_operator;
    friend bool operator==(const DefaultAppearance&, const DefaultAppearance&) = default;
};

// Reads Tf and the non-stroking colour operators of a /DA text; never fails.
DefaultAppearance parse_da(std::string_view text);

// A number of generated content (widget appearances, flattening): the
// shortest decimal that reads back as the same 32-bit float, never in
// exponent form, without ".0" when whole (2, 12, 0.5, 11.851851); a
// non-finite value, which PDF cannot hold, as 0.
std::string content_number(float value);

// What a generator did: refused (a text or option has no WinAnsi form, and
// nothing was written) or how many widgets got a new appearance, and
// whether a stand-in drew them in place of the font the /DA names.
struct GenerateResult {
    bool refused = false;
    std::uint32_t installed = 0;
    std::optional<writeback::FontStandIn> stand_in = std::nullopt;
    friend bool operator==(const GenerateResult&, const GenerateResult&) = default;
};

// The widget's /Rect (four numbers stored directly), normalised.
std::optional<std::array<float, 4>> widget_rect(const writeback::Document& document, writeback::ObjectId widget);
// The form's /DA; none unless the /AcroForm is an indirect dictionary with a string /DA.
std::optional<std::string> acroform_da(const writeback::Document& document);
// The fill colour line of a default appearance ("0 0 1 rg\n"), "0 g\n" without one.
void write_da_color(std::string& out, const DefaultAppearance& da);

// Draws `text` into every widget of a text field or combo box.
GenerateResult generate_text_widget_appearances(writeback::Document& document, const writeback::Located& located,
                                                std::string_view text);
// Draws the option rows of a list box with the selected ones highlighted.
GenerateResult generate_listbox_widget_appearances(writeback::Document& document, const writeback::Located& located,
                                                   const std::vector<std::pair<std::string, std::string>>& options,
                                                   std::span<const std::size_t> selected);
// Stores one normal appearance for the widget: a form XObject of `content`
// with the standard face of `font_name` as its font resource. `rotation`
// (the widget's /MK /R: 90, 180 or 270) gives the form the matching /Matrix;
// the content is then laid out in the turned box.
void install_widget_appearance(writeback::Document& document, writeback::ObjectId widget,
                               const std::array<float, 4>& rect, std::string content, std::string_view font_name,
                               int rotation = 0);
// Redraws every text and list field of the form from its stored value.
std::expected<writeback::WritebackOutcome, writeback::WritebackError> regenerate_appearances(
    writeback::Document& document);
// Draws an appearance for every shown widget that has none to show, so that
// what the form holds is what the page shows (and what flattening keeps):
// a text or choice value as `regenerate_appearances` draws it (other widgets
// of the field keep their own), an empty field's /MK background and border,
// a check box or radio button without appearance dictionary its /MK mark
// (/CA in ZapfDingbats) in its state, with /AS set to that state. Push
// buttons are left alone; a value no face can draw is counted as refused.
std::expected<writeback::WritebackOutcome, writeback::WritebackError> generate_missing_appearances(
    writeback::Document& document);

}  // namespace folivane_forms::appearance
