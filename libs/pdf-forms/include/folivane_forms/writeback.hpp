// AcroForm fields in the writable model: locating them by fully qualified
// name, their inherited attributes, widgets and options, and the result and
// error every writing operation answers.
//
// The walk is the read side's (one set of rules for both): /Fields and /Kids
// are followed through references, an array's reading ends at its first
// element that is not a dictionary, a dictionary is read once, at most 100
// levels are read, and a name means the first terminal node in pre-order
// whose qualified name it is, answered as that node's field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_forms/metrics.hpp"
#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"

namespace folivane_forms::writeback {

using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;

struct Located {
    std::string name;
    // The /Kids entries that are references (child fields and widgets), in order.
    std::vector<ObjectId> kids;
    ObjectId id;
    // Where in the walk the first terminal node answering for this field
    // stands (the field itself, or a widget below it); none for a field that
    // only has named kids. Lookups by name take the smallest.
    std::size_t terminal_rank = std::numeric_limits<std::size_t>::max();

    bool is_terminal() const { return terminal_rank != std::numeric_limits<std::size_t>::max(); }
};

// A value drawn in a stand-in font though the form's resources hold a font
// of the name its /DA gives: that font cannot draw anything new (a subset,
// a symbolic font, an unknown encoding or no widths), or its encoding has
// no code for a character of the value. `stand_in` is the standard face
// drawn instead (in WinAnsi, or its embedded Liberation substitute).
// SymbolCodes: the field's symbol font (Symbol, ZapfDingbats) itself draws
// the value, but shows some of its characters as the other glyphs their
// codes select ("Hello" as Greek letters); `stand_in` is that font's name.
struct FontStandIn {
    enum class Reason : std::uint8_t { Unusable, LacksCharacters, SymbolCodes };
    Reason reason = Reason::Unusable;
    // The /DA's resource name and the /BaseFont of the font it names.
    std::string resource;
    std::string base_font;
    std::string stand_in;
    friend bool operator==(const FontStandIn&, const FontStandIn&) = default;
};

struct WritebackOutcome {
    std::uint32_t appearances_generated = 0;
    std::uint32_t states_set = 0;
    bool need_appearances = false;
    // What a write by name changed: the fields of that name that took the
    // value, and their widgets (apply_field_value and apply_choice_multi;
    // 0 from the others).
    std::uint32_t fields = 1;
    std::uint32_t widgets = 0;
    // The value was drawn, but not in the font its /DA names, or not as the
    // characters it holds.
    std::optional<FontStandIn> stand_in = std::nullopt;
    friend bool operator==(const WritebackOutcome&, const WritebackOutcome&) = default;
};

struct WritebackError {
    enum class Kind : std::uint8_t { FieldNotFound, ReadOnly, TypeMismatch, InvalidOption, Malformed };
    Kind kind = Kind::Malformed;
    // FieldNotFound, ReadOnly, TypeMismatch, InvalidOption: the field name;
    // Malformed: the detail text.
    std::string name;
    // TypeMismatch: the field-kind label; InvalidOption: the offending value.
    std::string second;
    // TypeMismatch: the value-kind label.
    std::string third;

    static WritebackError field_not_found(std::string name) { return {Kind::FieldNotFound, std::move(name), {}, {}}; }
    static WritebackError read_only(std::string name) { return {Kind::ReadOnly, std::move(name), {}, {}}; }
    static WritebackError type_mismatch(std::string name, std::string field_kind, std::string value_kind) {
        return {Kind::TypeMismatch, std::move(name), std::move(field_kind), std::move(value_kind)};
    }
    static WritebackError invalid_option(std::string name, std::string value) {
        return {Kind::InvalidOption, std::move(name), std::move(value), {}};
    }
    static WritebackError malformed(std::string detail) { return {Kind::Malformed, std::move(detail), {}, {}}; }

    std::string message() const;
    friend bool operator==(const WritebackError&, const WritebackError&) = default;
};

// Every field of the form in walk order (pre-order). Fails when the form or
// its /Fields cannot be found.
std::expected<std::vector<Located>, WritebackError> collect_fields(const Document& document);
// The field a fully qualified name means (see the header comment).
const Located* find_located(const std::vector<Located>& fields, std::string_view name);
// Every terminal field of that qualified name, the one find_located gives
// first, then the others in walk order.
std::vector<const Located*> find_all_located(const std::vector<Located>& fields, std::string_view name);

// An inline /AcroForm dictionary becomes an indirect object; never fails.
void ensure_indirect_acroform(Document& document);
std::expected<ObjectId, WritebackError> acroform_id(const Document& document);
std::expected<const Dictionary*, WritebackError> field_dict(const Document& document, ObjectId id);

// The key on the dictionary or the nearest ancestor (100 dictionaries at
// most), the stored value copied unchanged.
std::optional<Object> inherited(const Document& document, const Dictionary& dict, std::string_view key);
// The inherited /FT when it is a name.
std::optional<std::string> effective_field_type(const Document& document, const Dictionary& dict);
// The kids without /T, or the field itself when it has none.
std::vector<ObjectId> widget_ids(const Document& document, const Located& located);
// (export text, display text) of the inherited /Opt, references followed.
std::vector<std::pair<std::string, std::string>> choice_options(const Document& document, const Dictionary& field);
// The widget's /AP /N dictionary.
const Dictionary* appearance_normal_dict(const Document& document, const Dictionary& widget);
bool widget_has_state(const Document& document, ObjectId widget, std::string_view state);

// A radio group's buttons, one per widget of `widget_ids` in order: the
// widget, the name of its on state (its /AP /N key, or the state it stands
// for without one, as the field model lists it) and whether it has an
// appearance of its own for that state.
struct RadioButton {
    ObjectId widget;
    std::string state;
    bool drawn = false;
    // Without an appearance of its own: whether the field's value (or, with
    // none, its /AS) chooses it.
    bool chosen = false;
};
std::vector<RadioButton> radio_buttons(const Document& document, const Located& located);

// ---- writing values ----------------------------------------------------

// The value handed to apply_field_value (texts borrowed).
struct FieldWriteValue {
    enum class Kind : std::uint8_t { Text, Checkbox, Radio, Choice };
    Kind kind = Kind::Text;
    std::string_view text;
    bool checked = false;

    static FieldWriteValue text_value(std::string_view t) { return {Kind::Text, t, false}; }
    static FieldWriteValue checkbox(bool on) { return {Kind::Checkbox, {}, on}; }
    static FieldWriteValue radio(std::string_view state) { return {Kind::Radio, state, false}; }
    static FieldWriteValue choice(std::string_view option) { return {Kind::Choice, option, false}; }
    // "text", "checkbox", "radio", "choice".
    std::string_view label() const;
};

// A text, checkbox, radio or single choice value for the fields of that name:
// every one that can take it, of the kind of the first that does (the order
// of the fields does not matter); refused, as the first field refuses it,
// only when none can.
std::expected<WritebackOutcome, WritebackError> apply_field_value(Document& document, std::string_view name,
                                                                  const FieldWriteValue& value);
// A plain text for the fields of that name, by the same rule: /V of any
// kind set to the text, text fields and combo boxes drawn anew with it
// (cut to /MaxLen); a signature field, like a read-only one, refuses it, and
// so does one of no type.
std::expected<WritebackOutcome, WritebackError> apply_plain_text(Document& document, std::string_view name,
                                                                 std::string_view value);
// The values of the multi-select list boxes of that name, by the same rule.
std::expected<WritebackOutcome, WritebackError> apply_choice_multi(Document& document, std::string_view name,
                                                                   const std::vector<std::string>& values);
// /V of a text field (cut to /MaxLen) and its widgets drawn with `display`
// when given, else with the value.
std::expected<WritebackOutcome, WritebackError> apply_text_with_display(Document& document, const Located& located,
                                                                        std::string_view value,
                                                                        std::optional<std::string_view> display);
std::expected<WritebackOutcome, WritebackError> apply_checkbox(Document& document, const Located& located,
                                                               bool checked);
std::expected<WritebackOutcome, WritebackError> apply_radio(Document& document, const Located& located,
                                                            std::string_view name, std::string_view state);
std::expected<WritebackOutcome, WritebackError> apply_choice(Document& document, const Located& located,
                                                             std::string_view name, std::string_view option,
                                                             std::uint32_t flags);
std::expected<void, WritebackError> set_field_v(Document& document, ObjectId field, Object value);
bool set_widget_as(Document& document, ObjectId widget, std::string_view state);
std::expected<void, WritebackError> set_need_appearances(Document& document);
void remove_widget_appearances(Document& document, const Located& located);

// The object with references followed; none when missing.
const Object* resolve(const Document& document, const Object* value);

// The /BaseFont name of the font the form's resources (/AcroForm /DR /Font)
// hold under `resource`; none when any of them is missing.
std::optional<std::string> form_font_base_font(const Document& document, std::string_view resource);

// The symbol font a /DA font resource draws in: by the /BaseFont of the
// form's resource of that name, else by the name itself (the abbreviations
// ZaDb and Symb, or a name of the font). The appearances and the viewer's
// form-field overlay both decide by this, so the page and the control show
// the same characters.
std::optional<metrics::SymbolFace> form_font_symbol_face(const Document& document, std::string_view resource);

}  // namespace folivane_forms::writeback
