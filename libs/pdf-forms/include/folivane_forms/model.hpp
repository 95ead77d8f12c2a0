// One terminal field as the user interface shows and fills it, with every
// inherited attribute resolved.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "folivane_forms/appearance.hpp"
#include "folivane_forms/tree.hpp"

namespace folivane_forms::model {

struct TextKind {
    bool multiline = false;
    bool comb = false;
    bool password = false;
};
struct CheckboxKind {
    bool checked = false;
    std::string on_state;
};
struct RadioGroupKind {
    std::vector<std::string> options;
};
struct ComboBoxKind {
    bool editable = false;
    std::vector<tree::ChoiceOption> options;
};
struct ListBoxKind {
    bool multi_select = false;
    std::vector<tree::ChoiceOption> options;
};
struct PushButtonKind {};
struct SignatureKind {};

using FormFieldKind =
    std::variant<TextKind, CheckboxKind, RadioGroupKind, ComboBoxKind, ListBoxKind, PushButtonKind, SignatureKind>;

// "text", "checkbox", "radio", "combo", "list", "push-button", "signature".
std::string_view kind_label(const FormFieldKind& kind);

struct WidgetModel {
    std::optional<std::size_t> page_index;
    std::array<float, 4> rect{};
    std::optional<std::string> on_state;
    std::optional<std::string> appearance_state;
    // The author hid the widget (/F Hidden or NoView): no viewer shows it or
    // lets the user reach it, and it is often a helper of the form's
    // arithmetic that typing into would break.
    bool hidden = false;
    // /MK /R, else the turn of the appearance's /Matrix; counterclockwise
    // on the page: 0, 90, 180 or 270.
    std::uint32_t rotation = 0;
    // /MK /BG: the colour the widget is filled with (1, 3 or 4 components);
    // none when it is left transparent.
    std::optional<std::vector<float>> background;
    // The other pages that list the widget and draw it (a fill changes their
    // drawing too), in page order; it is filled on `page_index`.
    std::vector<std::size_t> other_pages;
    // /F NoRotate: viewers keep the widget upright on a turned page, its
    // upper-left corner where the page puts it.
    bool no_rotate = false;
};

struct FormFieldModel {
    std::string name;
    FormFieldKind kind;
    std::optional<std::string> value;
    std::optional<std::vector<std::string>> selected_values;
    std::optional<std::string> default_value;
    std::optional<std::string> tooltip;
    bool read_only = false;
    bool required = false;
    std::optional<std::uint32_t> max_len;
    std::uint8_t quadding = 0;
    appearance::DefaultAppearance da;
    std::vector<WidgetModel> widgets;
    // The node the record describes (not part of what the front end sees).
    tree::FieldId node;
    // The effective /Ff.
    std::uint32_t flags = 0;
};

// One record per terminal field, in ascending node order.
std::vector<FormFieldModel> build_form_model(const tree::FieldTree& tree);

}  // namespace folivane_forms::model
